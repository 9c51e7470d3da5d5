#pragma once
// The rows of TMDb's paged lists and searches, and the two media-type dispatchers built on them:
// Show (a movie or a series, as in a person's known-for list and combined credits) and Media (a
// movie, a series or a person, as in the mixed search). A dispatcher reads the row's media_type
// and decodes the row record from the same object; it is written as the bare row, without
// media_type. An unknown or missing media_type fails the row, and with it the page.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tmdb/models/coding.hpp"
#include "tmdb/models/key_order.hpp"
#include "tmdb/models/reference.hpp"

namespace tavek::tmdb {

struct MovieListItem {
  std::int64_t id = 0;
  std::string title;
  std::string originalTitle;
  std::string originalLanguage;
  std::string overview;
  std::vector<std::int64_t> genreIDs;
  std::optional<CivilDate> releaseDate;
  std::optional<Url> posterPath;
  std::optional<Url> backdropPath;
  std::optional<double> popularity;
  std::optional<double> voteAverage;
  std::optional<std::int64_t> voteCount;
  std::optional<bool> hasVideo;
  std::optional<bool> isAdultOnly;

  bool operator==(const MovieListItem&) const = default;
  TAVEK_CODABLE(MovieListItem, id, title, originalTitle, originalLanguage, overview, (genreIDs, "genreIds"),
                releaseDate, posterPath, backdropPath, popularity, voteAverage, voteCount, (hasVideo, "video"),
                (isAdultOnly, "adult"))
};

// Read in field order; written with the first-air date second to last (see tavekWritingOrder).
struct TVSeriesListItem {
  std::int64_t id = 0;
  std::string name;
  std::string originalName;
  std::string originalLanguage;
  std::string overview;
  std::vector<std::int64_t> genreIDs;
  std::optional<CivilDate> firstAirDate;
  std::vector<std::string> originCountries;
  std::optional<Url> posterPath;
  std::optional<Url> backdropPath;
  std::optional<double> popularity;
  std::optional<double> voteAverage;
  std::optional<std::int64_t> voteCount;
  std::optional<bool> isAdultOnly;

  bool operator==(const TVSeriesListItem&) const = default;
  TAVEK_CODABLE(TVSeriesListItem, id, name, originalName, originalLanguage, overview, (genreIDs, "genreIds"),
                firstAirDate, (originCountries, "originCountry"), posterPath, backdropPath, popularity, voteAverage,
                voteCount, (isAdultOnly, "adult"))
  static constexpr std::string_view tavekWritingOrder[] = {
      "id",         "name",         "originalName", "originalLanguage", "overview",  "genreIds",     "originCountry",
      "posterPath", "backdropPath", "popularity",   "voteAverage",      "voteCount", "firstAirDate", "adult"};
};

// A movie or a series, as a request body names it.
enum class ShowType { movie, tvSeries };
TAVEK_ENUM_CODING(ShowType, {ShowType::movie, "movie"}, {ShowType::tvSeries, "tv"})
inline std::string rawValue(ShowType type) { return platform::enumRawText(type); }

namespace detail {
// Reads only the media_type key of a row, through the caller's key strategy.
template <class MediaType>
struct MediaTypeKey {
  MediaType mediaType{};
  TAVEK_CODABLE(MediaTypeKey, mediaType)
};
}  // namespace detail

class Show {
 public:
  enum class MediaType { movie, tvSeries };
  TAVEK_NESTED_ENUM_CODING(MediaType, {MediaType::movie, "movie"}, {MediaType::tvSeries, "tv"})
  using Payload = std::variant<MovieListItem, TVSeriesListItem>;

  Show() = default;
  Show(MovieListItem movie) : value(std::move(movie)) {}
  Show(TVSeriesListItem series) : value(std::move(series)) {}

  Payload value;

  MediaType mediaType() const { return static_cast<MediaType>(value.index()); }
  const MovieListItem* movie() const { return std::get_if<MovieListItem>(&value); }
  const TVSeriesListItem* tvSeries() const { return std::get_if<TVSeriesListItem>(&value); }
  // The payload's id: a movie and a series may share one.
  std::int64_t id() const {
    return std::visit([](const auto& row) { return row.id; }, value);
  }

  bool operator==(const Show&) const = default;
};

}  // namespace tavek::tmdb

namespace tavek::platform {
template <>
struct Coder<tmdb::Show> {
  static tmdb::Show decode(const Json& json, const CodingOptions& options);
  static OrderedJson encode(const tmdb::Show& show, const CodingOptions& options);
};
template <>
struct Coder<tmdb::TVSeriesListItem> : tmdb::WritingOrderCoder<tmdb::TVSeriesListItem> {};
}  // namespace tavek::platform

template <>
struct std::hash<tavek::tmdb::Show> {
  std::size_t operator()(const tavek::tmdb::Show& show) const;
};

namespace tavek::tmdb {

struct PersonListItem {
  std::int64_t id = 0;
  std::string name;
  std::string originalName;
  std::optional<std::string> knownForDepartment;
  Gender gender = Gender::unknown;  // required: missing, null or not an integer fails the row
  std::optional<Url> profilePath;
  std::optional<double> popularity;
  std::optional<std::vector<Show>> knownFor;
  bool isAdultOnly = false;  // required

  bool operator==(const PersonListItem&) const = default;
  TAVEK_CODABLE(PersonListItem, id, name, originalName, knownForDepartment, gender, profilePath, popularity, knownFor,
                (isAdultOnly, "adult"))
};

class Media {
 public:
  enum class MediaType { movie, tvSeries, person };
  TAVEK_NESTED_ENUM_CODING(MediaType, {MediaType::movie, "movie"}, {MediaType::tvSeries, "tv"},
                           {MediaType::person, "person"})
  using Payload = std::variant<MovieListItem, TVSeriesListItem, PersonListItem>;

  Media() = default;
  Media(MovieListItem movie) : value(std::move(movie)) {}
  Media(TVSeriesListItem series) : value(std::move(series)) {}
  Media(PersonListItem person) : value(std::move(person)) {}

  Payload value;

  MediaType mediaType() const { return static_cast<MediaType>(value.index()); }
  const MovieListItem* movie() const { return std::get_if<MovieListItem>(&value); }
  const TVSeriesListItem* tvSeries() const { return std::get_if<TVSeriesListItem>(&value); }
  const PersonListItem* person() const { return std::get_if<PersonListItem>(&value); }
  std::int64_t id() const {
    return std::visit([](const auto& row) { return row.id; }, value);
  }

  bool operator==(const Media&) const = default;
};

inline std::string rawValue(Show::MediaType type) { return platform::enumRawText(type); }
inline std::string rawValue(Media::MediaType type) { return platform::enumRawText(type); }

}  // namespace tavek::tmdb

namespace tavek::platform {
template <>
struct Coder<tmdb::Media> {
  static tmdb::Media decode(const Json& json, const CodingOptions& options);
  static OrderedJson encode(const tmdb::Media& media, const CodingOptions& options);
};
}  // namespace tavek::platform

template <>
struct std::hash<tavek::tmdb::Media> {
  std::size_t operator()(const tavek::tmdb::Media& media) const;
};
