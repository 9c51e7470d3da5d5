#pragma once
// Movies, series and playable links of the Sosac catalogue and player. JSON members have short
// names matched literally ("_id" is the identifier; "id" is the parent's); the quality text of a
// title is held in `quailty`, and `quality()` reads it as a SosacQuality.
#include <compare>
#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/coding.hpp"
#include "platform/url.hpp"
#include "sources/sosac/sosac_show_records.hpp"
#include "streams/catalogue_items.hpp"

namespace tavek::sosac {

// Declared from worst to best. tvrip and kinorip rank alike (neither is less than the other)
// and below sd; equality stays per case.
enum class SosacQuality { tvrip, kinorip, sd, hd, fhd, uhd };
TAVEK_ENUM_CODING(SosacQuality, {SosacQuality::tvrip, "tvrip"}, {SosacQuality::kinorip, "kinorip"},
                  {SosacQuality::sd, "sd"}, {SosacQuality::hd, "hd"}, {SosacQuality::fhd, "fhd"},
                  {SosacQuality::uhd, "uhd"})

// One of the six texts exactly (case-sensitive), else nullopt.
std::optional<SosacQuality> sosacQuality(std::string_view rawValue);
std::string rawValue(SosacQuality quality);
// tvrip 0, kinorip 1, sd 2, hd 3, fhd 4, uhd 5: the order in which player links are listed.
int sortIndex(SosacQuality quality);
// The rank the quality order compares: tvrip and kinorip 0, sd 1, hd 2, fhd 3, uhd 4.
int rank(SosacQuality quality);

// A strict weak order on rank (these hide the enumeration's built-in comparisons).
inline bool operator<(SosacQuality a, SosacQuality b) { return rank(a) < rank(b); }
inline bool operator>(SosacQuality a, SosacQuality b) { return rank(a) > rank(b); }
inline bool operator<=(SosacQuality a, SosacQuality b) { return rank(a) <= rank(b); }
inline bool operator>=(SosacQuality a, SosacQuality b) { return rank(a) >= rank(b); }

struct SosacRating {
  double value = 0;
  std::optional<std::int64_t> votes;

  SosacRating() = default;
  SosacRating(double value, std::optional<std::int64_t> votes) : value(value), votes(votes) {}
  bool operator==(const SosacRating&) const = default;
  TAVEK_CODABLE_WITH_KEYS(SosacRating, platform::KeyStrategy::exact, value, votes)
};

struct SosacRatings {
  std::optional<SosacRating> csfd;
  std::optional<SosacRating> imdb;

  SosacRatings() = default;
  SosacRatings(std::optional<SosacRating> csfd, std::optional<SosacRating> imdb)
      : csfd(std::move(csfd)), imdb(std::move(imdb)) {}
  bool operator==(const SosacRatings&) const = default;
  TAVEK_CODABLE_WITH_KEYS(SosacRatings, platform::KeyStrategy::exact, (csfd, "c"), (imdb, "m"))
};

// A text member whose absence (or null) reads as a fixed text.
template <const char* Fallback>
struct TextIfAbsent {
  template <class T>
  static void decode(const platform::Json* value, T& out, const platform::CodingOptions& options) {
    if (!value || value->is_null()) {
      out = Fallback;
      return;
    }
    out = platform::decodeValue<T>(*value, options);
  }
  template <class T>
  static void encode(const T& in, platform::OrderedJson& object, const std::string& key,
                     const platform::CodingOptions& options) {
    object[key] = platform::encodeValue(in, options);
  }
};
inline constexpr char movieStreamIdFallback[] = "Unknown";
inline constexpr char seriesStreamIdFallback[] = "unknown";

// True when a genre is "Erotické" as a whole (composed or decomposed é).
bool hasAdultGenre(const std::vector<std::string>& genres);

// Equal and hashed by `id` alone.
struct SosacMovie {
  std::int64_t id = 0;
  std::optional<std::string> quailty;
  std::optional<std::string> parentId;
  std::map<std::string, std::vector<std::string>> title;  // per language code
  std::optional<std::string> epTitle;
  std::optional<std::string> image;
  std::optional<SosacRatings> ratings;
  std::optional<std::string> plot;
  std::optional<std::int64_t> duration;
  std::optional<std::string> year;
  std::vector<std::string> genres;
  std::vector<std::string> languages;
  std::string streamId = movieStreamIdFallback;  // what the player's video-link lookup takes
  bool isAdult = false;                         // set when decoded, never coded

  // `quailty` as one of the six texts exactly; tvrip for anything else or nothing.
  SosacQuality quality() const;
  // The first title of "en", else "cs", else "sk"; "Unknown" when none has one.
  std::string displayTitle() const;
  // The display title without ".mkv", with "_", "-" and "." as blanks and pairs of blanks halved.
  std::string normalizedName() const;
  // The localised "year" and the year, or "" without a year.
  std::string streamDescription() const;
  // The first title of every language, normalised for comparison and lower-cased.
  std::vector<std::string> searchTitles() const;
  // A catalogue item: the first title of "sk", else "cs", else "en"; the image as the backdrop.
  streams::MovieItem toMovieItem() const;

  friend bool operator==(const SosacMovie& a, const SosacMovie& b) { return a.id == b.id; }

  TAVEK_CODABLE_WITH_KEYS(SosacMovie, platform::KeyStrategy::exact, (id, "_id"), (quailty, "q"), (parentId, "id"),
                          (title, "n"), (epTitle, "ne"), (image, "i"), ratings, (plot, "p"), (duration, "dl"),
                          (year, "y"), (genres, "g", platform::DefaultIfAbsent), (languages, "d"),
                          (streamId, "l", TextIfAbsent<movieStreamIdFallback>))
};

// Equal and hashed by `id` alone.
struct SosacSeries {
  std::int64_t id = 0;
  std::optional<std::string> quailty;
  std::optional<std::string> parentId;
  std::map<std::string, std::vector<std::string>> title;
  std::optional<std::string> epTitle;
  std::optional<std::string> image;
  std::optional<SosacRatings> ratings;
  std::optional<std::string> plot;
  std::optional<std::int64_t> duration;
  std::optional<std::string> year;
  std::vector<std::string> genres;
  std::vector<std::string> languages;
  std::string streamId = seriesStreamIdFallback;
  std::int64_t watched = 0;  // as the service reports it
  bool isAdult = false;
  std::optional<std::int64_t> season;
  std::optional<std::int64_t> episode;

  SosacQuality quality() const;
  // A catalogue item: the first title of "cs", else "en"; the image as the backdrop.
  streams::SeriesItem toSeriesItem() const;

  friend bool operator==(const SosacSeries& a, const SosacSeries& b) { return a.id == b.id; }

  TAVEK_CODABLE_WITH_KEYS(SosacSeries, platform::KeyStrategy::exact, (id, "_id"), (quailty, "q"), (parentId, "id"),
                          (title, "n"), (epTitle, "ne"), (image, "i"), ratings, (plot, "p"), (duration, "dl"),
                          (year, "y"), (genres, "g", platform::DefaultIfAbsent), (languages, "d"),
                          (streamId, "l", TextIfAbsent<seriesStreamIdFallback>),
                          (watched, "w", platform::DefaultIfAbsent), (season, "s"), (episode, "ep"))
};

// The shape both title records share.
template <class T>
concept SosacMediaItem = requires(const T& item) {
  { item.id } -> std::convertible_to<std::int64_t>;
  { item.quailty } -> std::convertible_to<std::optional<std::string>>;
  { item.parentId } -> std::convertible_to<std::optional<std::string>>;
  { item.title } -> std::convertible_to<std::map<std::string, std::vector<std::string>>>;
  { item.epTitle } -> std::convertible_to<std::optional<std::string>>;
  { item.image } -> std::convertible_to<std::optional<std::string>>;
  { item.ratings } -> std::convertible_to<std::optional<SosacRatings>>;
  { item.plot } -> std::convertible_to<std::optional<std::string>>;
  { item.duration } -> std::convertible_to<std::optional<std::int64_t>>;
  { item.year } -> std::convertible_to<std::optional<std::string>>;
  { item.genres } -> std::convertible_to<std::vector<std::string>>;
  { item.languages } -> std::convertible_to<std::vector<std::string>>;
  { item.streamId } -> std::convertible_to<std::string>;
  { item.isAdult } -> std::convertible_to<bool>;
  { item.quality() } -> std::same_as<SosacQuality>;
  { platform::decode<T>(platform::Json()) } -> std::same_as<T>;
  { std::hash<T>{}(item) } -> std::convertible_to<std::size_t>;
};

// One playable link of the player API.
struct Stream {
  std::optional<std::string> url;
  SosacQuality quality = SosacQuality::tvrip;
  std::string language;  // the language key the service listed it under

  TAVEK_CODABLE_WITH_KEYS(Stream, platform::KeyStrategy::exact, url, quality, language)
};

// One playable link joined with its movie or show; built in memory, never read from JSON.
struct StreamExtended {
  std::optional<platform::Url> url;
  SosacQuality quality = SosacQuality::tvrip;
  std::string language;
  std::int64_t id = 0;
  std::optional<std::string> quailty;  // the link's own quality text
  std::optional<std::string> parentId;
  std::map<std::string, std::vector<std::string>> title;
  std::optional<std::string> epTitle;
  std::optional<std::string> image;
  std::optional<SosacRatings> ratings;
  std::optional<std::string> plot;
  std::optional<std::int64_t> duration;
  std::optional<std::string> year;
  std::vector<std::string> genres;
  std::vector<std::string> languages;
  std::string streamId;
  bool isAdult = false;

  StreamExtended() = default;
  // The movie join: the movie's quality and facts, the link's address, language and quality
  // text; `index` is the link's running number (1, 2, ...), added to the id and the stream id.
  StreamExtended(const SosacMovie& movie, const Stream& stream, std::int64_t index);
  // The show join: the show's facts (ratings in tenths become values), the link's quality.
  StreamExtended(const SosacTVShowItem& show, const Stream& stream, std::int64_t index);

  std::string displayTitle() const;
  std::string normalizedName() const;
  // "<year>: Y" when there is a year, " <quality>" when there is one, then " <language>".
  std::string streamDescription() const;
  // streamDescription() and ", <season>: S <episode>: E".
  std::string streamDescription(std::int64_t season, std::int64_t episode) const;

  bool operator==(const StreamExtended&) const = default;
};

// The address of a player link when it is an absolute http or https address with a host.
std::optional<platform::Url> playableAddress(std::string_view text);

}  // namespace tavek::sosac

namespace tavek::platform {
template <>
struct Coder<sosac::SosacMovie> {
  static sosac::SosacMovie decode(const Json& json, const CodingOptions& options);
  static OrderedJson encode(const sosac::SosacMovie& value, const CodingOptions& options);
};
template <>
struct Coder<sosac::SosacSeries> {
  static sosac::SosacSeries decode(const Json& json, const CodingOptions& options);
  static OrderedJson encode(const sosac::SosacSeries& value, const CodingOptions& options);
};
}  // namespace tavek::platform

namespace std {
template <>
struct hash<tavek::sosac::SosacMovie> {
  size_t operator()(const tavek::sosac::SosacMovie& movie) const { return hash<int64_t>{}(movie.id); }
};
template <>
struct hash<tavek::sosac::SosacSeries> {
  size_t operator()(const tavek::sosac::SosacSeries& series) const { return hash<int64_t>{}(series.id); }
};
}  // namespace std
