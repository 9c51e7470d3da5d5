#pragma once
// A TV series with its networks, seasons and episodes, and the short season summary.
// Optional dates and image paths read "" as absent; a malformed non-empty date still fails the
// whole series (and a season or episode fails the series or season that holds it).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tmdb/models/coding.hpp"
#include "tmdb/models/credits.hpp"
#include "tmdb/models/key_order.hpp"
#include "tmdb/models/movie.hpp"
#include "tmdb/models/reference.hpp"

namespace tavek::tmdb {

struct Network {
  std::int64_t id = 0;
  std::string name;
  std::optional<Url> logoPath;
  std::optional<std::string> originCountry;  // one country, unlike a series' list; "" is kept

  bool operator==(const Network&) const = default;
  TAVEK_CODABLE(Network, id, name, logoPath, originCountry)
};

struct TVEpisode {
  std::int64_t id = 0;
  std::string name;
  std::int64_t episodeNumber = 0;
  std::int64_t seasonNumber = 0;
  std::optional<std::string> overview;
  std::optional<CivilDate> airDate;
  std::optional<std::string> productionCode;
  std::optional<Url> stillPath;
  std::optional<std::vector<CrewMember>> crew;
  std::optional<std::vector<CastMember>> guestStars;
  std::optional<double> voteAverage;
  std::optional<std::int64_t> voteCount;

  bool operator==(const TVEpisode&) const = default;
  TAVEK_CODABLE(TVEpisode, id, name, episodeNumber, seasonNumber, overview, airDate, productionCode, stillPath, crew,
                guestStars, voteAverage, voteCount)
};

struct TVSeason {
  std::int64_t id = 0;
  std::string name;
  std::int64_t seasonNumber = 0;
  std::optional<std::string> overview;
  std::optional<CivilDate> airDate;
  std::optional<Url> posterPath;
  std::optional<std::vector<TVEpisode>> episodes;

  bool operator==(const TVSeason&) const = default;
  TAVEK_CODABLE(TVSeason, id, name, seasonNumber, overview, airDate, posterPath, episodes)
};

// Read in field order; written with the first-air date and home page just before "adult".
struct TVSeries {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::string> tagline;
  std::optional<std::string> originalName;
  std::optional<std::string> originalLanguage;
  std::optional<std::string> overview;
  std::optional<std::vector<std::int64_t>> episodeRunTime;
  std::optional<std::int64_t> numberOfSeasons;
  std::optional<std::int64_t> numberOfEpisodes;
  std::optional<std::vector<TVSeason>> seasons;
  std::optional<std::vector<Genre>> genres;
  std::optional<CivilDate> firstAirDate;
  std::optional<std::vector<std::string>> originCountry;
  std::optional<Url> posterPath;
  std::optional<Url> backdropPath;
  std::optional<Url> homepageURL;
  std::optional<bool> isInProduction;
  std::optional<std::vector<std::string>> languages;
  std::optional<CivilDate> lastAirDate;
  std::optional<std::vector<Network>> networks;
  std::optional<std::vector<ProductionCompany>> productionCompanies;
  std::optional<std::string> status;  // free text, not the movie Status
  std::optional<std::string> type;    // free text
  std::optional<double> popularity;
  std::optional<double> voteAverage;
  std::optional<std::int64_t> voteCount;
  std::optional<bool> isAdultOnly;

  bool operator==(const TVSeries&) const = default;
  TAVEK_CODABLE(TVSeries, id, name, tagline, originalName, originalLanguage, overview, episodeRunTime, numberOfSeasons,
                numberOfEpisodes, seasons, genres, firstAirDate, originCountry, posterPath, backdropPath,
                (homepageURL, "homepage"), (isInProduction, "inProduction"), languages, lastAirDate, networks,
                productionCompanies, status, type, popularity, voteAverage, voteCount, (isAdultOnly, "adult"))
  static constexpr std::string_view tavekWritingOrder[] = {
      "id",        "name",         "tagline",       "originalName", "originalLanguage",
      "overview",  "episodeRunTime", "numberOfSeasons", "numberOfEpisodes", "seasons",
      "genres",    "originCountry", "posterPath",    "backdropPath", "inProduction",
      "languages", "lastAirDate",  "networks",      "productionCompanies", "status",
      "type",      "popularity",   "voteAverage",   "voteCount",    "firstAirDate",
      "homepage",  "adult"};
};

// A short season summary. Its keys are the wire names themselves under every key strategy;
// dates and paths stay plain text. A missing or null season number reads as 0.
struct TVSeasonBasic {
  std::int64_t id = 0;
  std::optional<std::string> airDate;
  std::optional<std::int64_t> episodeCount;
  std::optional<std::string> name;
  std::optional<std::string> overview;
  std::optional<std::string> posterPath;
  std::int64_t seasonNumber = 0;
  std::optional<double> voteAverage;

  bool operator==(const TVSeasonBasic&) const = default;
  TAVEK_CODABLE(TVSeasonBasic, (id, platform::wire("id")),
                (seasonNumber, platform::wire("season_number"), platform::DefaultIfAbsent),
                (airDate, platform::wire("air_date")), (episodeCount, platform::wire("episode_count")),
                (name, platform::wire("name")), (overview, platform::wire("overview")),
                (posterPath, platform::wire("poster_path")), (voteAverage, platform::wire("vote_average")))
  static constexpr std::string_view tavekWritingOrder[] = {"air_date",    "episode_count", "id",
                                                           "name",        "overview",      "poster_path",
                                                           "season_number", "vote_average"};
};

}  // namespace tavek::tmdb

namespace tavek::platform {
template <>
struct Coder<tmdb::TVSeries> : tmdb::WritingOrderCoder<tmdb::TVSeries> {};
template <>
struct Coder<tmdb::TVSeasonBasic> : tmdb::WritingOrderCoder<tmdb::TVSeasonBasic> {};
}  // namespace tavek::platform
