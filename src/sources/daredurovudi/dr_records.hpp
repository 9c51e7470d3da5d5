#pragma once
// The records of a Daredu Rovudi reply: a title with its identifiers in other catalogues and its
// video files, each with the file's ident and video facts. Keys are the reply's own ("name_en",
// "strms", "isHLG"), read and written literally under either key strategy.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "accounts/networking.hpp"
#include "platform/coding.hpp"

namespace tavek::daredurovudi {

struct VideoInfo {
  std::optional<std::int64_t> width;
  std::optional<std::int64_t> height;
  std::optional<std::int64_t> bitrate;
  std::optional<std::string> codec;
  bool isHdr = false;
  bool isHLG = false;
  bool isDoVi = false;
  bool operator==(const VideoInfo&) const = default;
  TAVEK_CODABLE(VideoInfo, (width, platform::wire("width")), (height, platform::wire("height")),
                (bitrate, platform::wire("bitrate")), (codec, platform::wire("codec")),
                (isHdr, platform::wire("isHdr")), (isHLG, platform::wire("isHLG")), (isDoVi, platform::wire("isDoVi")))
};

// An audio track language; the reply carries none, so every list of them is empty.
struct AudioLanguage {
  std::string code = "en";
  explicit AudioLanguage(std::optional<std::string> languageCode = std::nullopt)
      : code(languageCode.value_or("en")) {}
  bool operator==(const AudioLanguage&) const = default;
};

struct DRStream {
  std::string ident;
  std::optional<VideoInfo> video;

  bool isHdr() const { return video && video->isHdr; }
  bool isHLG() const { return video && video->isHLG; }
  bool isDoVi() const { return video && video->isDoVi; }
  std::optional<std::int64_t> bitrate() const { return video ? video->bitrate : std::nullopt; }
  std::vector<AudioLanguage> audioLanguages() const { return {}; }

  bool operator==(const DRStream&) const = default;
  TAVEK_CODABLE(DRStream, (ident, platform::wire("ident")), (video, platform::wire("video")))
};

struct DRMovieStreamInfo {
  std::int64_t id = 0;
  std::int64_t csfd = 0;
  std::int64_t imdb = 0;  // the number of the IMDb identifier, without its letters
  std::int64_t tmdb = 0;
  std::int64_t trakt = 0;
  std::string type;
  std::string name;
  std::string nameEn;
  std::string nameSk;
  std::vector<DRStream> data;

  bool operator==(const DRMovieStreamInfo&) const = default;
  TAVEK_CODABLE(DRMovieStreamInfo, (id, platform::wire("id")), (csfd, platform::wire("csfd")),
                (imdb, platform::wire("imdb")), (tmdb, platform::wire("tmdb")), (trakt, platform::wire("trakt")),
                (type, platform::wire("type")), (name, platform::wire("name")), (nameEn, platform::wire("name_en")),
                (nameSk, platform::wire("name_sk")), (data, platform::wire("strms")))
};

// The reply: titles under keys that mean nothing.
using DRMovieStreamInfoMap = std::map<std::string, DRMovieStreamInfo>;
static_assert(accounts::Model<DRMovieStreamInfoMap>);

enum class DRType { movie, tvshow, season, episode, unknown };

// "movie", "tvshow", "season", "episode", "unknown".
std::string rawValue(DRType type);
// Exact, case-sensitive.
std::optional<DRType> drTypeFromRaw(const std::string& raw);

}  // namespace tavek::daredurovudi

// JSON: written as its raw text; read lower-cased, any other text is unknown (a non-text fails).
template <>
struct tavek::platform::Coder<tavek::daredurovudi::DRType> {
  static daredurovudi::DRType decode(const Json& json, const CodingOptions& options);
  static OrderedJson encode(const daredurovudi::DRType& value, const CodingOptions& options);
};
