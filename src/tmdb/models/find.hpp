/*
 * Holds the find reply as nested records and maps the kinds of outside identifier to their query
 * values. FindResponse is the root: it keeps a separate list for each kind of result, and a person
 * in turn carries a list of known titles. Each record names its members again in TAVEK_CODABLE, so
 * a new member has to be added there as well to take part in the coding. FindServiceType is not a
 * field of the records; its two conversions share one table.
 */
#pragma once
// TMDb's reply to a lookup by another service's identifier. This family is plain-typed on
// purpose: dates and image paths stay the text TMDb sent (an empty date stays ""), and a
// person's gender stays the number sent. The records are only decoded; they have no equality.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tmdb/models/coding.hpp"

namespace tavek::tmdb {

// The source of an identifier; the raw value is the "external_source" query value.
enum class FindServiceType { imdbID, facebookID, instagramID, twitterID, theTVDB, tikTok, wikidata, youTube };
// Both directions use this table, so each enumerator needs a row and each text must be unique. The
// texts cannot be derived from the enumerator names: theTVDB pairs with "tvdb_id".
TAVEK_ENUM_CODING(FindServiceType, {FindServiceType::imdbID, "imdb_id"}, {FindServiceType::facebookID, "facebook_id"},
                  {FindServiceType::instagramID, "instagram_id"}, {FindServiceType::twitterID, "twitter_id"},
                  {FindServiceType::theTVDB, "tvdb_id"}, {FindServiceType::tikTok, "tiktok_id"},
                  {FindServiceType::wikidata, "wikidata_id"}, {FindServiceType::youTube, "youtube_id"})

inline std::string rawValue(FindServiceType type) { return platform::enumRawText(type); }
// Exact, case-sensitive match of a raw value.
inline std::optional<FindServiceType> findServiceTypeFromRawValue(std::string_view raw) {
  // Text outside the table, such as "IMDB_ID", gives an empty optional, so test the result before
  // using it.
  return platform::enumFromRaw<FindServiceType>(raw);
}

// The most lenient of these records: apart from id and genreIds everything is optional, so code
// that shows a movie must cope with a missing title as well as an empty one.
struct MovieResult {
  std::optional<std::string> backdropPath;
  std::int64_t id = 0;
  std::optional<std::string> title;
  std::optional<std::string> originalTitle;
  std::optional<std::string> overview;
  std::optional<std::string> posterPath;
  // Free text; nothing in the record ties it to the list the record arrived in.
  std::optional<std::string> mediaType;
  std::optional<bool> adult;
  std::optional<std::string> originalLanguage;
  // Not optional, so the record itself cannot tell a reply without genres from one with an empty
  // list.
  std::vector<std::int64_t> genreIds;
  std::optional<double> popularity;
  std::optional<std::string> releaseDate;
  std::optional<bool> video;
  std::optional<double> voteAverage;
  std::optional<std::int64_t> voteCount;

  TAVEK_CODABLE(MovieResult, backdropPath, id, title, originalTitle, overview, posterPath, mediaType, adult,
                originalLanguage, genreIds, popularity, releaseDate, video, voteAverage, voteCount)
};

// A movie or a series; which optional fields are present is not checked against mediaType.
struct KnownForItem {
  std::optional<std::string> backdropPath;
  std::int64_t id = 0;
  std::string mediaType;
  bool adult = false;
  std::string originalLanguage;
  std::vector<std::int64_t> genreIds;
  double popularity = 0;
  double voteAverage = 0;
  std::int64_t voteCount = 0;
  std::string overview;
  std::optional<std::string> posterPath;
  // From here on the fields are optional because one record covers both kinds of title: title,
  // originalTitle, releaseDate and video also occur in MovieResult, while name, originalName,
  // firstAirDate and originCountry also occur in TVResult.
  std::optional<std::string> title;
  std::optional<std::string> originalTitle;
  std::optional<std::string> releaseDate;
  std::optional<bool> video;
  std::optional<std::string> name;
  std::optional<std::string> originalName;
  std::optional<std::string> firstAirDate;
  // Absent and empty are distinct here, unlike the plain list in TVResult.
  std::optional<std::vector<std::string>> originCountry;

  TAVEK_CODABLE(KnownForItem, backdropPath, id, mediaType, adult, originalLanguage, genreIds, popularity, voteAverage,
                voteCount, overview, posterPath, title, originalTitle, releaseDate, video, name, originalName,
                firstAirDate, originCountry)
};

struct PersonResult {
  std::int64_t id = 0;
  std::string name;
  std::string originalName;
  std::string mediaType;
  bool adult = false;
  double popularity = 0;
  std::int64_t gender = 0;  // as sent, not mapped to Gender
  std::string knownForDepartment;
  std::optional<std::string> profilePath;
  // Holds the items by value, so KnownForItem must stay defined above this record.
  std::vector<KnownForItem> knownFor;

  TAVEK_CODABLE(PersonResult, id, name, originalName, mediaType, adult, popularity, gender, knownForDepartment,
                profilePath, knownFor)
};

// Stricter than MovieResult: only the two image paths may be absent, and the other fields are
// plain values.
struct TVResult {
  std::optional<std::string> backdropPath;
  std::int64_t id = 0;
  std::string name;
  std::string originalName;
  std::string overview;
  std::optional<std::string> posterPath;
  std::string mediaType;
  bool adult = false;
  std::string originalLanguage;
  std::vector<std::int64_t> genreIds;
  double popularity = 0;
  std::string firstAirDate;
  double voteAverage = 0;
  std::int64_t voteCount = 0;
  std::vector<std::string> originCountry;

  TAVEK_CODABLE(TVResult, backdropPath, id, name, originalName, overview, posterPath, mediaType, adult,
                originalLanguage, genreIds, popularity, firstAirDate, voteAverage, voteCount, originCountry)
};

struct TVEpisodeResult {
  std::int64_t id = 0;
  std::string name;
  std::string overview;
  std::string mediaType;
  double voteAverage = 0;
  std::int64_t voteCount = 0;
  std::string airDate;
  std::int64_t episodeNumber = 0;
  std::string episodeType;
  std::string productionCode;
  // Optional, so an unknown runtime stays distinct from a runtime of 0.
  std::optional<std::int64_t> runtime;
  std::int64_t seasonNumber = 0;
  std::int64_t showId = 0;
  std::optional<std::string> stillPath;

  TAVEK_CODABLE(TVEpisodeResult, id, name, overview, mediaType, voteAverage, voteCount, airDate, episodeNumber,
                episodeType, productionCode, runtime, seasonNumber, showId, stillPath)
};

// Keeps the id alone; a caller that needs a season's name or number cannot get it from here.
struct TVSeasonResult {
  std::int64_t id = 0;

  TAVEK_CODABLE(TVSeasonResult, id)
};

// The lists are independent of each other and any of them may be empty. Nothing here limits a list
// to one match, so check the size before taking the first element.
struct FindResponse {
  std::vector<MovieResult> movieResults;
  std::vector<PersonResult> personResults;
  std::vector<TVResult> tvResults;
  std::vector<TVEpisodeResult> tvEpisodeResults;
  std::vector<TVSeasonResult> tvSeasonResults;

  TAVEK_CODABLE(FindResponse, movieResults, personResults, tvResults, tvEpisodeResults, tvSeasonResults)
};

}  // namespace tavek::tmdb
