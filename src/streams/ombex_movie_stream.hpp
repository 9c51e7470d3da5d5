#pragma once
// The one record by which every stream source describes a playable file it found, and the
// record every results screen lists. Identity is the file's id at its source.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "streams/stream_provider.hpp"

namespace tavek::streams {

// The service a file is on.
enum class StreamSource { sosac, webshare, fastshare, hellspy };

// Asset name of the source's logo ("sosac", "webshare", "fastshare", "hellspy").
std::string imageName(StreamSource source);
// The provider of the same name.
StreamProvider streamProvider(StreamSource source);
std::string caseName(StreamSource source);

// A coarse resolution class, ordered from worst to best.
enum class StreamQuality { unknown, SD, HD720p, HD1080p, UHD2160p };

// Vertical lines of the class (unknown: 0).
std::int64_t resolution(StreamQuality quality);
// From a known video height; never unknown: at most 480 SD, at most 720 HD720p, at most 1080
// HD1080p, anything above UHD2160p.
StreamQuality streamQualityFromHeight(std::int64_t height);
std::string caseName(StreamQuality quality);

// Movie, episode (with its numbers, each possibly absent), trailer or other.
//
// Equality is deliberately lenient for episodes, so that a file whose name lacks a number
// still matches: two episodes are equal when every number both sides know agrees, and they
// share at least the season or the episode number. Not transitive; do not use it as a key.
struct StreamType {
  enum class Kind { episode, trailer, movie, other };

  Kind kind = Kind::other;
  std::optional<std::int64_t> season{};   // only meaningful for an episode
  std::optional<std::int64_t> episode{};  // only meaningful for an episode

  static StreamType makeEpisode(std::optional<std::int64_t> season, std::optional<std::int64_t> episode) {
    return StreamType{Kind::episode, season, episode};
  }
  static StreamType trailer() { return StreamType{Kind::trailer, std::nullopt, std::nullopt}; }
  static StreamType movie() { return StreamType{Kind::movie, std::nullopt, std::nullopt}; }
  static StreamType other() { return StreamType{Kind::other, std::nullopt, std::nullopt}; }

  bool isEpisode() const { return kind == Kind::episode; }
  std::optional<std::int64_t> seasonNumber() const { return isEpisode() ? season : std::nullopt; }
  std::optional<std::int64_t> episodeNumber() const { return isEpisode() ? episode : std::nullopt; }

  friend bool operator==(const StreamType& lhs, const StreamType& rhs);
};

// "movie", "trailer", "other", "episode(S1, E2)" / "episode(S?, E2)".
std::string describe(const StreamType& type);
std::ostream& operator<<(std::ostream& out, const StreamType& type);
std::ostream& operator<<(std::ostream& out, StreamSource source);
std::ostream& operator<<(std::ostream& out, StreamQuality quality);

struct OmbexMovieStream {
  using StreamSource = streams::StreamSource;
  using StreamQuality = streams::StreamQuality;
  using StreamType = streams::StreamType;

  std::string id{};                       // the file's identifier at its source; the identity
  std::string name{};                     // file name or title as the source gives it
  std::int64_t size = 0;                // bytes
  StreamSource source = StreamSource::webshare;
  std::optional<StreamQuality> quality{};  // absent where the producer has none
  StreamType type{};
  std::string normalizedName{};           // prepared for comparison with title variants
  std::string description{};              // one line of file facts shown under the name
  std::optional<std::string> url{};       // a direct address where the source already knows it
  std::optional<std::string> language{};  // languages as free text
  std::optional<std::string> fileHash{};  // the source's content hash

  // Same id and same file hash (both absent counts as the same). Records equal under this rule
  // always hash alike: the hash covers the id alone.
  friend bool operator==(const OmbexMovieStream& lhs, const OmbexMovieStream& rhs) {
    return lhs.id == rhs.id && lhs.fileHash == rhs.fileHash;
  }
};

}  // namespace tavek::streams

template <>
struct std::hash<tavek::streams::OmbexMovieStream> {
  std::size_t operator()(const tavek::streams::OmbexMovieStream& stream) const noexcept {
    return std::hash<std::string>{}(stream.id);
  }
};
