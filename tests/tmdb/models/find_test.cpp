/*
 * Decodes a combined search reply whose five lists hold different kinds of entries, and checks
 * which values stay as delivered and which may be absent. The reply is read as a whole: one bad
 * entry deep inside makes the entire decode fail, and the error path leads to it. A separate test
 * covers the text values that name the identifier services.
 */
#include "tmdb/models/find.hpp"

#include <gtest/gtest.h>

namespace tavek::tmdb {
namespace {

using platform::DecodingError;
using platform::Json;

// The entries are deliberately uneven: the movie has little more than its id, other entries carry
// null or empty values, and one person holds a nested list. The failure test edits this same
// reply, so it must decode without error as it stands.
Json findJson() {
  return Json::parse(R"({
    "movie_results": [{"id": 550, "genre_ids": [18]}],
    "person_results": [{"id": 287, "name": "Brad Pitt", "original_name": "Brad Pitt", "media_type": "person",
      "adult": false, "popularity": 40.5, "gender": 7, "known_for_department": "Acting", "profile_path": null,
      "known_for": [{"backdrop_path": "/b.jpg", "id": 1399, "media_type": "tv", "adult": false,
        "original_language": "en", "genre_ids": [10765], "popularity": 8, "vote_average": 8, "vote_count": 21000,
        "overview": "", "name": "Game of Thrones", "original_name": "Game of Thrones", "first_air_date": "",
        "origin_country": ["US"]}]}],
    "tv_results": [{"id": 1399, "name": "GoT", "original_name": "GoT", "overview": "", "media_type": "tv",
      "adult": false, "original_language": "en", "genre_ids": [], "popularity": 1.5, "first_air_date": "2011-04-17",
      "vote_average": 8.4, "vote_count": 21000, "origin_country": ["US"]}],
    "tv_episode_results": [{"id": 63056, "name": "Winter Is Coming", "overview": "", "media_type": "tv_episode",
      "vote_average": 7.8, "vote_count": 300, "air_date": "", "episode_number": 1, "episode_type": "standard",
      "production_code": "101", "runtime": null, "season_number": 1, "show_id": 1399, "still_path": null}],
    "tv_season_results": [{"id": 3624, "name": "Season 1", "poster_path": "/p.jpg", "season_number": 1}]
  })");
}

TEST(Find, DecodesAPlainTypedReply) {
  auto reply = platform::decode<FindResponse>(findJson(), wireCoding);
  const auto& movie = reply.movieResults.at(0);
  EXPECT_EQ(movie.id, 550);
  // The movie entry gave neither title nor vote count, and both stay empty instead of becoming ""
  // or 0.
  EXPECT_FALSE(movie.title);
  EXPECT_FALSE(movie.voteCount);
  const auto& person = reply.personResults.at(0);
  // Here the gender remains the delivered number, even 7, whereas the credits types turn an
  // unlisted number into Gender::unknown.
  EXPECT_EQ(person.gender, 7);
  const auto& known = person.knownFor.at(0);
  // The reply has the whole number 8, which is accepted for a floating-point member.
  EXPECT_EQ(known.voteAverage, 8.0);
  // An empty date is kept as an empty string, so a reader has to check for that besides a missing
  // value.
  EXPECT_EQ(known.firstAirDate, "");
  // One type serves both movies and series in this list. The series entry has a name instead of a
  // title, so the movie members stay empty.
  EXPECT_FALSE(known.title);
  EXPECT_FALSE(known.video);
  EXPECT_EQ(known.originCountry, std::vector<std::string>{"US"});
  EXPECT_EQ(reply.tvEpisodeResults.at(0).airDate, "");
  EXPECT_FALSE(reply.tvEpisodeResults.at(0).runtime);
  EXPECT_EQ(reply.tvSeasonResults.at(0).id, 3624);

  // Empty lists are valid as long as their keys are present; the next test shows that dropping one
  // of the keys fails.
  auto empty = platform::decodeText<FindResponse>(
      R"({"movie_results": [], "person_results": [], "tv_results": [], "tv_episode_results": [], "tv_season_results": []})",
      wireCoding);
  EXPECT_TRUE(empty.movieResults.empty() && empty.tvSeasonResults.empty());
  auto written = platform::encode(reply, wireCoding);
  EXPECT_TRUE(written.contains("tv_episode_results"));
  // Members without a value are left out when written, not set to null.
  EXPECT_FALSE(written["movie_results"][0].contains("title"));
}

TEST(Find, OneMalformedEntryLosesTheReply) {
  struct Case {
    void (*edit)(Json&);
    const char* path;
  };
  // The paths grow with the nesting: the missing vote count is reported with the position of the
  // person and then of the known work. Other rows cover a null where text is required and an id
  // sent as the string "12", which is not converted.
  const Case failures[] = {
      {[](Json& j) { j.erase("tv_season_results"); }, "tv_season_results"},
      {[](Json& j) { j["movie_results"][0].erase("genre_ids"); }, "movie_results[0].genre_ids"},
      {[](Json& j) { j["tv_results"][0].erase("origin_country"); }, "tv_results[0].origin_country"},
      {[](Json& j) { j["person_results"][0]["known_for"][0].erase("vote_count"); },
       "person_results[0].known_for[0].vote_count"},
      {[](Json& j) { j["tv_episode_results"][0].erase("production_code"); }, "tv_episode_results[0].production_code"},
      {[](Json& j) { j["tv_episode_results"][0]["name"] = nullptr; }, "tv_episode_results[0].name"},
      {[](Json& j) { j["movie_results"][0]["id"] = "12"; }, "movie_results[0].id"},
  };
  for (const auto& f : failures) {
    // A fresh reply for each row keeps an earlier edit from causing the failure of a later one.
    auto json = findJson();
    f.edit(json);
    try {
      platform::decode<FindResponse>(json, wireCoding);
      ADD_FAILURE() << f.path;
    } catch (const DecodingError& e) {
      EXPECT_EQ(e.path(), f.path);
    }
  }
}

TEST(Find, ServiceTypeRawValues) {
  EXPECT_EQ(findServiceTypeFromRawValue("tvdb_id"), FindServiceType::theTVDB);
  EXPECT_EQ(rawValue(FindServiceType::imdbID), "imdb_id");
  EXPECT_EQ(rawValue(FindServiceType::youTube), "youtube_id");
  // The match is exact: different case, a shortened name and the empty string are all refused.
  for (const char* raw : {"IMDB_ID", "imdb", ""}) EXPECT_FALSE(findServiceTypeFromRawValue(raw)) << raw;
  // The services are named by text, so looking one up by an integer finds nothing, not even the
  // first enumerator.
  EXPECT_FALSE(platform::enumFromRaw<FindServiceType>(std::int64_t{0}));
}

}  // namespace
}  // namespace tavek::tmdb
