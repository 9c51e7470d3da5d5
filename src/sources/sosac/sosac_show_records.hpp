#pragma once
// TV shows and their episodes as the Sosac catalogue describes them: one- and two-letter JSON
// members, matched literally. The serial-detail reply is an object whose member "info" is the
// show and whose every other member is a season, keyed by its number as text, holding the
// episodes keyed by their numbers as text.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/coding.hpp"

namespace tavek::sosac {

struct SosacTVShowItem {
  std::int64_t id = 0;
  std::optional<std::string> quality;  // the show's quality label (this record spells it so)
  std::optional<std::string> image;
  std::string backgroundImage;
  std::map<std::string, std::vector<std::string>> titles;  // per language code
  std::vector<std::string> languages;
  std::optional<std::string> releaseYear;
  std::optional<std::int64_t> csfdRating;  // tenths: 75 is 7.5
  std::optional<std::int64_t> csfdRatingCount;
  std::optional<std::int64_t> imdbRating;  // tenths
  std::optional<std::int64_t> imdbRatingCount;
  std::optional<std::int64_t> ageRating;
  std::vector<std::string> originCountries;
  std::vector<std::string> directors;
  std::vector<std::string> actors;
  std::vector<std::string> scenarists;
  std::vector<std::string> genres;
  std::optional<std::string> plot;
  std::optional<std::int64_t> duration;
  std::optional<std::string> soundType;
  std::optional<std::string> dateAdded;
  std::optional<std::int64_t> numberOfSeasons;
  std::optional<std::int64_t> totalNumberOfEpisodes;
  std::optional<std::vector<std::string>> originCountriesISO;  // stays absent rather than empty

  // The first title of "en", else "cs", else "sk"; "Unknown" when none of them has one.
  std::string displayTitle() const;
  // The first title of every language, normalised for comparison and lower-cased.
  std::vector<std::string> searchTitles() const;
  // True when the normalised keyword equals one of searchTitles() as a whole.
  bool matchesTitle(const std::string& keyword) const;

  bool operator==(const SosacTVShowItem&) const = default;

  using Fallback = platform::DefaultIfAbsent;
  TAVEK_CODABLE_WITH_KEYS(SosacTVShowItem, platform::KeyStrategy::exact, (id, "_id", Fallback), (quality, "q"),
                          (image, "i"), (backgroundImage, "b"), (titles, "n"), (languages, "d", Fallback),
                          (releaseYear, "y"), (csfdRating, "c"), (csfdRatingCount, "cp"), (imdbRating, "m"),
                          (imdbRatingCount, "mp"), (ageRating, "a"), (originCountries, "o", Fallback),
                          (directors, "s", Fallback), (actors, "f", Fallback), (scenarists, "h", Fallback),
                          (genres, "g", Fallback), (plot, "p"), (duration, "dl"), (soundType, "e"),
                          (dateAdded, "r"), (numberOfSeasons, "z"), (totalNumberOfEpisodes, "v"),
                          (originCountriesISO, "oi"))
};

struct SosacListedEpisode {
  std::int64_t id = 0;
  std::optional<std::string> quailty;  // the episode's quality label (this record spells it so)
  std::optional<std::string> image;
  std::map<std::string, std::string> title;  // per language code
  std::vector<std::string> languages;
  std::optional<std::string> plot;
  std::optional<std::int64_t> duration;
  std::optional<std::string> streamId;  // what the player's video-link lookup takes; none: no streams
  std::optional<std::string> soundType;
  std::optional<std::string> dateAired;
  std::optional<std::int64_t> watched;

  bool operator==(const SosacListedEpisode&) const = default;

  TAVEK_CODABLE_WITH_KEYS(SosacListedEpisode, platform::KeyStrategy::exact, (id, "_id"), (quailty, "q"),
                          (image, "i"), (title, "n"), (languages, "d"), (plot, "p"), (duration, "dl"),
                          (streamId, "l"), (soundType, "e"), (dateAired, "r"), (watched, "w"))
};

// Season key -> episode key -> episode, keys exactly as received.
using SosacSeasons = std::map<std::string, std::map<std::string, SosacListedEpisode>>;

// The serial-detail reply. Written back as {"seasons": ..., "info": ...}, which is not the shape
// it is read from.
struct SosacTVShowResponse {
  SosacSeasons seasons;
  SosacTVShowItem info;

  // The season keys that read whole as decimal integers, ascending (1 and 01 both appear).
  std::vector<std::int64_t> seasonNumbers() const;
  // The episodes of the season keyed by the number's decimal text, ordered by their stream
  // identifier read as an integer (0 when absent or not a number); nullopt without that season.
  std::optional<std::vector<SosacListedEpisode>> episodes(std::int64_t season) const;
  // The episode keyed by the decimal texts of both numbers; "01" is not "1".
  std::optional<SosacListedEpisode> episode(std::int64_t season, std::int64_t episode) const;
};

// The same wire shape read into another record (written as {"showInfo": ..., "seasons": ...}).
struct SosacEpisodeListResponse {
  SosacTVShowItem showInfo;
  SosacSeasons seasons;
};

}  // namespace tavek::sosac

namespace tavek::platform {
template <>
struct Coder<sosac::SosacTVShowResponse> {
  static sosac::SosacTVShowResponse decode(const Json& json, const CodingOptions& options);
  static OrderedJson encode(const sosac::SosacTVShowResponse& value, const CodingOptions& options);
};
template <>
struct Coder<sosac::SosacEpisodeListResponse> {
  static sosac::SosacEpisodeListResponse decode(const Json& json, const CodingOptions& options);
  static OrderedJson encode(const sosac::SosacEpisodeListResponse& value, const CodingOptions& options);
};
}  // namespace tavek::platform
