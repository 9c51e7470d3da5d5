#pragma once
// The image lists of a person, an episode and a season, the videos of a title, and reviews.
// Every field is required. A video's type and size never fail on a value of the right JSON
// type: anything unlisted reads as `unknown` (written back as "unknown" and 1081).
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tmdb/models/coding.hpp"
#include "tmdb/models/image_metadata.hpp"

namespace tavek::tmdb {

// An integer field of these records (the ids, a video's size) that holds a number with a fraction
// holds a value of the wrong JSON type: a type mismatch, not a corrupted integer.
struct WholeNumberField {
  template <class T>
  static void decode(const platform::Json* value, T& out, const platform::CodingOptions& options) {
    if (value && value->is_number_float() && std::trunc(value->get<double>()) != value->get<double>()) {
      platform::detail::throwTypeMismatch("an integer", *value);
    }
    platform::StandardField::decode(value, out, options);
  }
  template <class T>
  static void encode(const T& in, platform::OrderedJson& object, const std::string& key,
                     const platform::CodingOptions& options) {
    platform::StandardField::encode(in, object, key, options);
  }
};

struct PersonImageCollection {
  std::int64_t id = 0;
  std::vector<ImageMetadata> profiles;

  bool operator==(const PersonImageCollection&) const = default;
  TAVEK_CODABLE(PersonImageCollection, (id, "id", WholeNumberField), profiles)
};

struct TVEpisodeImageCollection {
  std::int64_t id = 0;
  std::vector<ImageMetadata> stills;

  bool operator==(const TVEpisodeImageCollection&) const = default;
  TAVEK_CODABLE(TVEpisodeImageCollection, (id, "id", WholeNumberField), stills)
};

struct TVSeasonImageCollection {
  std::int64_t id = 0;
  std::vector<ImageMetadata> posters;

  bool operator==(const TVSeasonImageCollection&) const = default;
  TAVEK_CODABLE(TVSeasonImageCollection, (id, "id", WholeNumberField), posters)
};

enum class VideoType { trailer, teaser, clip, openingCredits, featurette, behindTheScenes, bloopers, unknown };
TAVEK_ENUM_CODING_FALLBACK(VideoType, VideoType::unknown, {VideoType::trailer, "Trailer"},
                           {VideoType::teaser, "Teaser"}, {VideoType::clip, "Clip"},
                           {VideoType::openingCredits, "Opening Credits"}, {VideoType::featurette, "Featurette"},
                           {VideoType::behindTheScenes, "Behind the Scenes"}, {VideoType::bloopers, "Bloopers"},
                           {VideoType::unknown, "unknown"})
// Exact texts only; an unlisted text gives nothing here (decoding gives `unknown` instead).
inline std::optional<VideoType> videoTypeFromRawValue(std::string_view text) {
  return platform::enumFromRaw<VideoType>(text);
}
inline std::string rawValue(VideoType type) { return platform::enumRawText(type); }

enum class VideoSize : std::int64_t { s360 = 360, s480 = 480, s720 = 720, s1080 = 1080, unknown = 1081 };
TAVEK_ENUM_CODING_FALLBACK(VideoSize, VideoSize::unknown, {VideoSize::s360, 360}, {VideoSize::s480, 480},
                           {VideoSize::s720, 720}, {VideoSize::s1080, 1080}, {VideoSize::unknown, 1081})
inline std::optional<VideoSize> videoSizeFromRawValue(std::int64_t number) {
  return platform::enumFromRaw<VideoSize>(number);
}
inline std::int64_t rawValue(VideoSize size) { return platform::enumRawNumber(size); }

struct VideoMetadata {
  std::string id;
  std::string name;
  std::string site;  // the hosting site; no address is built from site and key
  std::string key;
  VideoType type = VideoType::unknown;
  VideoSize size = VideoSize::unknown;

  bool operator==(const VideoMetadata&) const = default;
  TAVEK_CODABLE(VideoMetadata, id, name, site, key, type, (size, "size", WholeNumberField))
};

struct VideoCollection {
  std::int64_t id = 0;
  std::vector<VideoMetadata> results;

  bool operator==(const VideoCollection&) const = default;
  TAVEK_CODABLE(VideoCollection, (id, "id", WholeNumberField), results)
};

struct Review {
  std::string id;
  std::string author;
  std::string content;

  bool operator==(const Review&) const = default;
  TAVEK_CODABLE(Review, id, author, content)
};

}  // namespace tavek::tmdb
