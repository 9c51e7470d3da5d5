#pragma once
// Language filters of the image and video requests, and the query texts they travel as.
#include <optional>
#include <string>
#include <vector>

namespace tavek::tmdb {

// "include_image_language": each entry cut to its first run of characters other than "-"
// ("en-US" -> "en"), entries without one left out, "null" last, joined with ",".
std::string imageLanguagesText(const std::vector<std::string>& languages);
// "include_video_language": the entries as given, joined with ",".
std::string videoLanguagesText(const std::vector<std::string>& languages);

struct LanguageFilter {
  std::optional<std::vector<std::string>> languages;
  bool operator==(const LanguageFilter&) const = default;
};

struct MovieImageFilter : LanguageFilter {};
struct MovieVideoFilter : LanguageFilter {};
struct TVSeriesImageFilter : LanguageFilter {};
struct TVSeriesVideoFilter : LanguageFilter {};
struct TVSeasonImageFilter : LanguageFilter {};
struct TVSeasonVideoFilter : LanguageFilter {};
struct TVEpisodeImageFilter : LanguageFilter {};
struct TVEpisodeVideoFilter : LanguageFilter {};

// The image-language item of an optional filter (absent filter or languages: nothing).
inline std::optional<std::string> imageLanguagesItem(const std::optional<LanguageFilter>& filter) {
  if (!filter || !filter->languages) return std::nullopt;
  return imageLanguagesText(*filter->languages);
}
inline std::optional<std::string> videoLanguagesItem(const std::optional<LanguageFilter>& filter) {
  if (!filter || !filter->languages) return std::nullopt;
  return videoLanguagesText(*filter->languages);
}

}  // namespace tavek::tmdb
