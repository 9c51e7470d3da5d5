#pragma once
// What every file host's file record shares: the classification of a file name (movie, episode,
// trailer, not a video), the quality and the year found in it, and the role through which a host's
// record becomes an OmbexMovieStream.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "streams/ombex_movie_stream.hpp"

namespace tavek::streams {

// The classification of one file. Equality is case by case and, for episodes, compares both
// numbers exactly (an absent number equals only an absent number).
struct OmbexFileType {
  enum class Kind { episode, trailer, movie, other };

  Kind kind = Kind::other;
  std::optional<std::int64_t> season{};   // only meaningful for an episode
  std::optional<std::int64_t> episode{};  // only meaningful for an episode

  static OmbexFileType makeEpisode(std::optional<std::int64_t> season, std::optional<std::int64_t> episode) {
    return OmbexFileType{Kind::episode, season, episode};
  }
  static OmbexFileType trailer() { return OmbexFileType{Kind::trailer, std::nullopt, std::nullopt}; }
  static OmbexFileType movie() { return OmbexFileType{Kind::movie, std::nullopt, std::nullopt}; }
  static OmbexFileType other() { return OmbexFileType{Kind::other, std::nullopt, std::nullopt}; }

  bool isEpisode() const { return kind == Kind::episode; }
  // The numbers of an episode; absent for the other cases.
  std::optional<std::int64_t> seasonNumber() const { return isEpisode() ? season : std::nullopt; }
  std::optional<std::int64_t> episodeNumber() const { return isEpisode() ? episode : std::nullopt; }

  friend bool operator==(const OmbexFileType& lhs, const OmbexFileType& rhs) {
    return lhs.kind == rhs.kind && lhs.seasonNumber() == rhs.seasonNumber() &&
           lhs.episodeNumber() == rhs.episodeNumber();
  }
};

// The stream type of the same case, both numbers carried over.
StreamType streamType(const OmbexFileType& fileType);
std::string describe(const OmbexFileType& type);
std::ostream& operator<<(std::ostream& out, const OmbexFileType& type);

// Classifications by file, kept for the life of the process so that a file's name is analysed
// once however often its record is filtered, mapped and described. Keyed by the host and the
// file's identifier there, since identifiers of different hosts may collide. Thread-safe.
class FileTypeCache {
 public:
  static FileTypeCache& shared();

  std::optional<OmbexFileType> find(StreamSource source, const std::string& ident) const;
  // Keeps an existing entry (a classification never changes) and returns what is stored.
  OmbexFileType insert(StreamSource source, const std::string& ident, OmbexFileType type);
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<StreamSource, std::string>, OmbexFileType> entries_;
};

// Quality class named in a file name (4k/2160p/uhd, 1080p/fullhd/fhd, 720p/hd, 480p/sd, as
// whole words, any letter case); unknown when none is.
StreamQuality parseQuality(std::string_view text);
// The first stand-alone four-digit number, when it is a year from 1900 to the current year.
std::optional<std::int64_t> parseYear(std::string_view text);
// Same, against a given current year (tests, and callers that loop over many names).
std::optional<std::int64_t> parseYear(std::string_view text, std::int64_t currentYear);
// The calendar year now, in the user's time zone (Gregorian); read again at most once a minute.
std::int64_t currentCalendarYear();
// Makes the shared state of the file-name analysis (patterns, calendar, normalizers), which
// costs milliseconds the first time: a search calls it beside its first request, so the first
// replies are not held up by it.
void prepareFileNameAnalysis();

// Classifies a file: not a video (by the name's extension, else `fileExtension`), trailer,
// episode (with the season and episode numbers found) or movie. Served from the cache when the
// (source, ident) pair was classified before, whatever name is passed now.
OmbexFileType parseFileType(StreamSource source, std::string_view name, const std::string& ident,
                            std::string_view fileExtension, FileTypeCache& cache = FileTypeCache::shared());
// The classification alone, without the cache.
OmbexFileType classifyFileName(std::string_view name, std::string_view fileExtension);

// The role of a host's file record that can become an OmbexMovieStream. Hosts implement it with
// an adapter over their own record (the records keep their wire fields as plain members).
class OmbexFileModelProtocol {
 public:
  virtual ~OmbexFileModelProtocol() = default;

  virtual OmbexFileType fileType() const = 0;
  virtual std::optional<std::int64_t> year() const = 0;
  virtual StreamQuality quality() const = 0;
  virtual std::int64_t size() const = 0;
  virtual std::string name() const = 0;
  virtual std::string description() const = 0;
  virtual std::string normalizedName() const = 0;

  // description() followed by ", <season>: S <episode>: E" in the user's language.
  std::string descripion(std::int64_t season, std::int64_t episode) const;

 protected:
  OmbexFileModelProtocol() = default;
  OmbexFileModelProtocol(const OmbexFileModelProtocol&) = default;
  OmbexFileModelProtocol& operator=(const OmbexFileModelProtocol&) = default;
};

}  // namespace tavek::streams
