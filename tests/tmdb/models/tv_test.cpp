/*
 * Decodes TV series, seasons, episodes and networks from sample replies and checks values,
 * failures and the written form. Two builders supply complete replies; the rule tables change one
 * key at a time and compare the outcome of decodeFailure with an expected path and kind. Along the
 * way the tests separate absent, empty and malformed values, which differ from field to field: an
 * empty date counts as absent in TVSeries but stays an empty string in TVSeasonBasic. Round trips
 * and exact key orders guard the encoder.
 */
#include "tmdb/models/tv.hpp"

#include <gtest/gtest.h>

#include "decode_helpers.hpp"

namespace tavek::tmdb {
namespace {

using platform::Json;
using Kind = platform::DecodingError::Kind;
using testing::decodeFailure;
using testing::Failure;
using testing::missing;
using testing::with;
using namespace std::chrono;

// Parses a new object on each call, so a test can alter its copy without touching another's. The
// empty homepage, the empty air_date of the first season and the null logo_path are deliberate
// inputs for the absent-value checks.
Json seriesJson() {
  return Json::parse(R"({"adult": false, "backdrop_path": "/tsRy63Mu5cu8etL1X7ZLyf7UP1M.jpg",
    "created_by": [{"id": 66633, "name": "Vince Gilligan"}], "episode_run_time": [45, 47],
    "first_air_date": "2008-01-20", "genres": [{"id": 18, "name": "Drama"}], "homepage": "",
    "id": 1396, "in_production": false, "languages": ["en"], "last_air_date": "2013-09-29",
    "name": "Breaking Bad", "networks": [{"id": 174, "logo_path": "/alqLicR1ZMHMaZGP3xRQxn9sq7p.png", "name": "AMC",
                                          "origin_country": "US"}],
    "number_of_episodes": 62, "number_of_seasons": 5, "origin_country": ["US"], "original_language": "en",
    "original_name": "Breaking Bad", "overview": "Walter White...", "popularity": 300.2,
    "poster_path": "/ggFHVNu6YYI5L9pCfOacjizRGt.jpg",
    "production_companies": [{"id": 11073, "logo_path": null, "name": "Sony Pictures Television Studios",
                              "origin_country": "US"}],
    "seasons": [{"air_date": "", "episode_count": 9, "id": 3577, "name": "Specials", "overview": "",
                 "poster_path": null, "season_number": 0},
                {"air_date": "2008-01-20", "episode_count": 7, "id": 3572, "name": "Season 1",
                 "overview": "High school chemistry teacher...", "poster_path": "/1BP4xYv9ZG4ZVHkL7ocOziBbSYH.jpg",
                 "season_number": 1}],
    "status": "Ended", "tagline": "Remember my name", "type": "Scripted", "vote_average": 8.9, "vote_count": 12000})");
}

// The first episode is full, while the second has a null air_date, empty people lists and no
// overview, still_path or vote keys. One reply thus covers both the rich and the sparse episode.
Json seasonJson() {
  return Json::parse(R"({"_id": "52542282760ee313280017f9", "air_date": "2008-01-20", "id": 3572, "name": "Season 1",
    "overview": "High school chemistry teacher...", "poster_path": "/1BP4xYv9ZG4ZVHkL7ocOziBbSYH.jpg",
    "season_number": 1,
    "episodes": [
      {"air_date": "2008-01-20", "episode_number": 1, "id": 62085, "name": "Pilot", "overview": "...",
       "production_code": "", "season_number": 1, "still_path": "/ydlY3iPfeOAvu8gVqrxPoMvzNCn.jpg",
       "vote_average": 8.1, "vote_count": 200,
       "crew": [{"job": "Director", "department": "Directing", "credit_id": "52542275760ee313280006ce",
                 "adult": false, "gender": 2, "id": 66633, "name": "Vince Gilligan", "profile_path": null}],
       "guest_stars": [{"character": "Bogdan", "credit_id": "52542273760ee31328000676", "order": 0, "gender": 2,
                        "id": 92495, "name": "Marius Stan", "profile_path": "/5pN2.jpg"}]},
      {"air_date": null, "episode_number": 2, "id": 62086, "name": "Cat's in the Bag...", "season_number": 1,
       "crew": [], "guest_stars": []}]})");
}

TEST(TVSeries, SeriesWithSeasonsAndEpisodes) {
  auto series = platform::decode<TVSeries>(seriesJson(), wireCoding);
  EXPECT_EQ(series.firstAirDate, 2008y / January / 20);
  EXPECT_EQ(series.lastAirDate, 2013y / September / 29);
  // The reply has an empty string here, which reads as no URL instead of failing to parse.
  EXPECT_FALSE(series.homepageURL);
  EXPECT_EQ(series.isInProduction, false);
  EXPECT_EQ(series.episodeRunTime, (std::vector<std::int64_t>{45, 47}));
  EXPECT_EQ(series.status, "Ended");
  EXPECT_EQ(series.type, "Scripted");
  // The size check is an ASSERT because the lines below index into the list and must not run if it
  // is shorter.
  ASSERT_EQ(series.seasons->size(), 2u);
  const auto& specials = (*series.seasons)[0];
  EXPECT_EQ(specials.seasonNumber, 0);
  EXPECT_FALSE(specials.airDate);  // "" is absent, not a failure
  EXPECT_FALSE(specials.posterPath);
  EXPECT_EQ((*series.seasons)[1].airDate, 2008y / January / 20);
  EXPECT_EQ((*series.networks)[0].originCountry, "US");
  EXPECT_FALSE((*series.productionCompanies)[0].logoPath);

  auto season = platform::decode<TVSeason>(seasonJson(), wireCoding);
  ASSERT_EQ(season.episodes->size(), 2u);
  const auto& pilot = (*season.episodes)[0];
  EXPECT_EQ(pilot.episodeNumber, 1);
  // Plain text keeps its empty string, unlike dates, paths and URLs, where an empty string means
  // absent.
  EXPECT_EQ(pilot.productionCode, "");
  EXPECT_EQ(pilot.stillPath->text(), "/ydlY3iPfeOAvu8gVqrxPoMvzNCn.jpg");
  EXPECT_EQ((*pilot.crew)[0].job, "Director");
  EXPECT_EQ((*pilot.guestStars)[0].character, "Bogdan");
  EXPECT_FALSE((*season.episodes)[1].airDate);
  // An empty list is kept as a present, empty list; it does not collapse into an absent one.
  EXPECT_TRUE((*season.episodes)[1].guestStars->empty());

  // Encoding and decoding again must lose nothing, nested seasons, episodes and people included,
  // since equality compares the whole result.
  EXPECT_EQ(platform::decode<TVSeries>(platform::encode(series, wireCoding), wireCoding), series);
  EXPECT_EQ(platform::decode<TVSeason>(platform::encode(season, wireCoding), wireCoding), season);
}

TEST(TVSeries, FieldRules) {
  // Changes one key of the second season, index 1, so expected paths start with seasons[1].
  auto withSeason = [](const char* key, Json value) {
    auto json = seriesJson();
    json["seasons"][1] = with(json["seasons"][1], key, value);
    return json;
  };
  // Pairs a changed reply with its expected failure; an empty Failure means the decode succeeds.
  // Empty and null dates pass, but a single space or a month without its leading zero is corrupted
  // data. A required key fails in three distinct ways: keyNotFound when missing, valueNotFound
  // when null and typeMismatch when it holds another JSON type.
  const std::pair<Json, Failure> cases[] = {
      {with(seriesJson(), "first_air_date", ""), {}},
      {with(seriesJson(), "first_air_date", nullptr), {}},
      {with(seriesJson(), "homepage", missing()), {}},
      {with(seriesJson(), "last_air_date", ""), {}},
      {with(seriesJson(), "last_air_date", nullptr), {}},
      {with(seriesJson(), "status", "Some future status"), {}},
      {with(seriesJson(), "first_air_date", " "), {"first_air_date", Kind::dataCorrupted}},
      {with(seriesJson(), "last_air_date", "2013-9-29"), {"last_air_date", Kind::dataCorrupted}},
      {with(seriesJson(), "name", missing()), {"name", Kind::keyNotFound}},
      {with(seriesJson(), "episode_run_time", 45), {"episode_run_time", Kind::typeMismatch}},
      {with(seriesJson(), "origin_country", "US"), {"origin_country", Kind::typeMismatch}},
      {withSeason("air_date", "20.1.2008"), {"seasons[1].air_date", Kind::dataCorrupted}},
      {withSeason("season_number", nullptr), {"seasons[1].season_number", Kind::valueNotFound}},
      {withSeason("name", 1), {"seasons[1].name", Kind::typeMismatch}},
  };
  // The printed JSON identifies the failing row, as the table has no labels.
  for (const auto& [json, failure] : cases) EXPECT_EQ(decodeFailure<TVSeries>(json), failure) << json.dump();

  auto withEpisode = [](const char* key, Json value) {
    auto json = seasonJson();
    json["episodes"][0] = with(json["episodes"][0], key, value);
    return json;
  };
  // Erases a key two lists deep, which checks that the error path carries both indices, as in
  // episodes[0].guest_stars[0].character.
  auto guestWithout = [](const char* key) {
    auto json = seasonJson();
    json["episodes"][0]["guest_stars"][0].erase(key);
    return json;
  };
  // A fractional vote_count is reported as corrupted data, not as a type mismatch, because the
  // value is a number but not a whole one.
  const std::pair<Json, Failure> seasonCases[] = {
      {withEpisode("air_date", ""), {}},
      {withEpisode("still_path", ""), {}},
      {withEpisode("episode_number", missing()), {"episodes[0].episode_number", Kind::keyNotFound}},
      {withEpisode("air_date", "someday"), {"episodes[0].air_date", Kind::dataCorrupted}},
      {withEpisode("vote_count", 1.5), {"episodes[0].vote_count", Kind::dataCorrupted}},
      {guestWithout("character"), {"episodes[0].guest_stars[0].character", Kind::keyNotFound}},
      {with(seasonJson(), "season_number", missing()), {"season_number", Kind::keyNotFound}},
  };
  for (const auto& [json, failure] : seasonCases) EXPECT_EQ(decodeFailure<TVSeason>(json), failure) << json.dump();

  auto network = platform::decodeText<Network>(R"({"id": 1, "name": "N", "origin_country": ""})", wireCoding);
  // A network's empty country also stays an empty string.
  EXPECT_EQ(network.originCountry, "");
}

TEST(TVSeries, MinimalFormAndKeyOrder) {
  auto bare = platform::decodeText<TVSeries>(R"({"id": 1396, "name": "Breaking Bad"})", wireCoding);
  // Absent optionals are left out rather than written as null, so a series with just an id and a
  // name writes exactly two keys.
  EXPECT_EQ(platform::encodeText(bare, wireCoding), R"({"id":1396,"name":"Breaking Bad"})");

  auto series = platform::decode<TVSeries>(seriesJson(), wireCoding);
  // The sample's homepage is empty and decodes to absent, so it would not be written. Setting it
  // here makes the key appear in the order checked below.
  series.homepageURL = Url::parse("https://www.amc.com/shows/breaking-bad");
  const auto written = platform::encode(series, wireCoding);
  std::vector<std::string> tail;
  for (const auto& [key, value] : written.items()) tail.push_back(key);
  // Keeps the last five keys. The iterator arithmetic needs at least five entries, which the full
  // sample provides.
  tail.erase(tail.begin(), tail.end() - 5);
  // The written order is not the order of the reply: first_air_date, homepage and adult come after
  // the vote fields.
  EXPECT_EQ(tail, (std::vector<std::string>{"vote_average", "vote_count", "first_air_date", "homepage", "adult"}));

  auto morePopular = series;
  // Moves popularity from 300.2 to 301.0 and nothing else, to show that equality covers this field
  // too.
  morePopular.popularity = 301.0;
  EXPECT_NE(morePopular, series);
}

TEST(TVSeasonBasic, ReadsTheWireKeys) {
  const Json json = Json::parse(R"({"air_date": "2010-12-05", "episode_count": 10, "id": 3624, "name": "Season 1",
    "overview": "Trouble is brewing...", "poster_path": "/zwaj4egrhnXOBIit1tyb4Sbt3KP.jpg", "season_number": 3,
    "vote_average": 8.3})");
  // This type reads and writes the underscore keys under both codings, so the same input and
  // expected text serve for the two passes.
  for (const auto& options : {wireCoding, plainCoding}) {
    auto season = platform::decode<TVSeasonBasic>(json, options);
    EXPECT_EQ(season.id, 3624);
    EXPECT_EQ(season.airDate, "2010-12-05");
    EXPECT_EQ(season.episodeCount, 10);
    EXPECT_EQ(season.posterPath, "/zwaj4egrhnXOBIit1tyb4Sbt3KP.jpg");
    EXPECT_EQ(season.seasonNumber, 3);
    EXPECT_EQ(season.voteAverage, 8.3);
    // The literal lists its keys alphabetically, from air_date to vote_average, and the dump must
    // come out in that same order.
    EXPECT_EQ(platform::encode(season, options).dump(), platform::OrderedJson(json).dump());
  }
  // A null season_number falls back to 0 and is then written as 0, so null and 0 cannot be told
  // apart afterwards. Keys that were missing, such as name, stay out of the output.
  auto sparse = platform::decodeText<TVSeasonBasic>(R"({"id": 1, "season_number": null, "air_date": ""})", wireCoding);
  EXPECT_EQ(sparse.seasonNumber, 0);
  EXPECT_EQ(sparse.airDate, "");
  EXPECT_EQ(platform::encodeText(sparse, wireCoding), R"({"air_date":"","id":1,"season_number":0})");
  // The id has no fallback: without it the decode fails.
  EXPECT_EQ(decodeFailure<TVSeasonBasic>(Json{{"season_number", 1}}), (Failure{"id", Kind::keyNotFound}));
}

}  // namespace
}  // namespace tavek::tmdb
