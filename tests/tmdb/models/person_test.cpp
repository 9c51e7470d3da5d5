/*
 * Checks decoding of a person's details and of the credit records, along with the merging of cast
 * and crew. Details start from one valid reply with single keys altered; credits are assembled
 * from small entry builders that take the role as a parameter. mergedCredits walks the cast before
 * the crew and keeps one entry per identity, which is the id within a single-type list and the
 * type with the id in a combined one. A final table applies the same required-key checks to all
 * six credit records.
 */
#include "tmdb/models/person.hpp"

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

Json personJson() {
  return Json::parse(R"({"adult": false, "also_known_as": ["Edward Harrison Norton"], "biography": "An actor...",
    "birthday": "1969-08-18", "deathday": null, "gender": 2, "homepage": null, "id": 819, "imdb_id": "nm0001570",
    "known_for_department": "Acting", "name": "Edward Norton", "place_of_birth": "Boston, Massachusetts, USA",
    "popularity": 26.9, "profile_path": "/8nytsqL59SFJTVYVrN72k6qkGgJ.jpg"})");
}

// The first letter of role picks the key: "character" starts with c and fills character, while
// "job" fills job. Any other role beginning with c would also land under character. credit_id
// derives from the id, so 550 gives "c550".
Json movieCredit(std::int64_t id, const char* title, const char* role) {
  return Json{{"id", id}, {"title", title}, {"original_title", title}, {"original_language", "en"},
              {"overview", ""}, {"genre_ids", Json::array({18})}, {"release_date", ""}, {"media_type", "movie"},
              {"adult", false}, {role[0] == 'c' ? "character" : "job", role}, {"credit_id", "c" + std::to_string(id)}};
}

// Uses the same first-letter rule as movieCredit, but with the series keys name, origin_country
// and first_air_date, which a row of type "tv" needs instead of title and release_date.
Json seriesCredit(std::int64_t id, const char* name, const char* role) {
  return Json{{"id", id}, {"name", name}, {"original_name", name}, {"original_language", "en"}, {"overview", ""},
              {"genre_ids", Json::array()}, {"origin_country", Json::array({"US"})}, {"first_air_date", "2008-01-20"},
              {"media_type", "tv"}, {"episode_count", 3}, {role[0] == 'c' ? "character" : "job", role}};
}

TEST(Person, DetailsReply) {
  auto person = platform::decode<Person>(personJson(), wireCoding);
  EXPECT_EQ(person.birthday, 1969y / August / 18);
  EXPECT_FALSE(person.deathday);
  EXPECT_EQ(person.gender, Gender::male);
  EXPECT_EQ(person.imdbID, "nm0001570");
  EXPECT_FALSE(person.homepageURL);
  EXPECT_EQ(person.alsoKnownAs, (std::vector<std::string>{"Edward Harrison Norton"}));

  auto written = platform::encode(person, wireCoding);
  EXPECT_EQ(written["imdb_id"], "nm0001570");
  EXPECT_EQ(written["gender"], 2);
  EXPECT_EQ(written["birthday"], "1969-08-18");
  // A null deathday is not echoed as null; the key disappears, and reading the result still yields
  // an equal person.
  EXPECT_FALSE(written.contains("deathday"));
  EXPECT_EQ(platform::decode<Person>(written, wireCoding), person);

  // Popularity takes part in equality, so two snapshots of the same person with different scores
  // are unequal.
  auto morePopular = person;
  morePopular.popularity = 27.0;
  EXPECT_NE(morePopular, person);
}

TEST(Person, GenderNeverFailsTheReply) {
  // In the details record a strange gender falls back to unknown, even when it is absent, null or
  // text; PersonListItem rejects those three. The fallback also has to cover 1.5 and numbers too
  // large for a signed 64-bit integer, such as 18446744073709551615, which is 2^64 - 1.
  const std::pair<Json, Gender> cases[] = {
      {2, Gender::male}, {1, Gender::female}, {3, Gender::other}, {7, Gender::unknown}, {-1, Gender::unknown},
      {"2", Gender::unknown}, {1.5, Gender::unknown}, {nullptr, Gender::unknown}, {missing(), Gender::unknown},
      {Json::parse("1e30"), Gender::unknown}, {Json::parse("18446744073709551615"), Gender::unknown},
  };
  for (const auto& [value, gender] : cases) {
    EXPECT_EQ(platform::decode<Person>(with(personJson(), "gender", value), wireCoding).gender, gender) << value.dump();
  }
}

TEST(Person, FieldRules) {
  // Dates are checked against the calendar as well as the format: "2024-02-30" has the right
  // shape, but February 2024 ended on the 29th, so it is dataCorrupted. Empty dates and an empty
  // homepage count as not given.
  const std::pair<Json, Failure> cases[] = {
      {with(personJson(), "homepage", ""), {}},
      {with(personJson(), "homepage", missing()), {}},
      {with(personJson(), "birthday", ""), {}},
      {with(personJson(), "deathday", ""), {}},
      {with(personJson(), "profile_path", ""), {}},
      {with(personJson(), "birthday", "18/08/1969"), {"birthday", Kind::dataCorrupted}},
      {with(personJson(), "deathday", "2024-02-30"), {"deathday", Kind::dataCorrupted}},
      {with(personJson(), "name", nullptr), {"name", Kind::valueNotFound}},
      {with(personJson(), "id", missing()), {"id", Kind::keyNotFound}},
      {with(personJson(), "also_known_as", "Ed"), {"also_known_as", Kind::typeMismatch}},
      {with(personJson(), "popularity", "high"), {"popularity", Kind::typeMismatch}},
      {with(personJson(), "homepage", 1), {"homepage", Kind::typeMismatch}},
  };
  for (const auto& [json, failure] : cases) EXPECT_EQ(decodeFailure<Person>(json), failure) << json.dump();

  auto withHome = platform::decode<Person>(with(personJson(), "homepage", "https://example.org/norton"), wireCoding);
  EXPECT_EQ(withHome.homepageURL->text(), "https://example.org/norton");
}

TEST(PersonCredits, CombinedCreditsAndMerging) {
  // Movie 550 appears in both cast and crew, and a series reuses the number 550. The merge
  // therefore has to drop one entry and keep another with the same id.
  Json reply{{"id", 819},
             {"cast", Json::array({movieCredit(550, "Fight Club", "character"), movieCredit(1, "Primal Fear", "character"),
                                   seriesCredit(550, "Some Series", "character")})},
             {"crew", Json::array({movieCredit(550, "Fight Club", "job"), movieCredit(3, "Keeping the Faith", "job"),
                                   seriesCredit(9, "Other Series", "job")})}};
  auto credits = platform::decode<PersonCombinedCredits>(reply, wireCoding);
  ASSERT_EQ(credits.cast.size(), 3u);
  EXPECT_EQ(credits.cast[0].movie()->title, "Fight Club");
  EXPECT_FALSE(credits.cast[0].movie()->releaseDate);
  EXPECT_EQ(credits.cast[2].tvSeries()->firstAirDate, 2008y / January / 20);

  // Identity is (media type, id): series 550 is not movie 550.
  auto merged = credits.mergedCredits();
  // Reduces the merged list to type and id pairs, so that one comparison covers which entries
  // survive and in what order.
  std::vector<std::pair<Show::MediaType, std::int64_t>> order;
  for (const auto& show : merged) order.emplace_back(show.mediaType(), show.id());
  using MT = Show::MediaType;
  // Six entries become five. The three cast entries come first in their order; then movie 550 from
  // the crew is skipped as already seen, and movie 3 and series 9 are appended.
  EXPECT_EQ(order, (std::vector<std::pair<MT, std::int64_t>>{
                       {MT::movie, 550}, {MT::movie, 1}, {MT::tvSeries, 550}, {MT::movie, 3}, {MT::tvSeries, 9}}));
  EXPECT_EQ(merged[0], credits.cast[0]);

  // One unknown type in the crew fails the whole reply, and the path names the list and the index.
  auto bad = reply;
  bad["crew"][1]["media_type"] = "person";
  EXPECT_EQ(decodeFailure<PersonCombinedCredits>(bad), (Failure{"crew[1].media_type", Kind::dataCorrupted}));
}

TEST(PersonCredits, MovieAndSeriesCreditsMergeById) {
  auto movies = platform::decode<PersonMovieCredits>(
      Json{{"id", 819},
           {"cast", Json::array({movieCredit(1, "A", "character"), movieCredit(2, "B", "character")})},
           {"crew", Json::array({movieCredit(1, "A", "job"), movieCredit(3, "C", "job")})}},
      wireCoding);
  // With a single type the id alone decides: cast 1, 2 and crew 1, 3 merge to 1, 2, 3.
  auto merged = movies.mergedCredits();
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_EQ(merged[0], movies.cast[0]);
  EXPECT_EQ(merged[1].id, 2);
  EXPECT_EQ(merged[2].id, 3);

  auto series = platform::decode<PersonTVSeriesCredits>(
      Json{{"id", 819}, {"cast", Json::array({seriesCredit(5, "S", "character")})},
           {"crew", Json::array({seriesCredit(5, "S", "job")})}},
      wireCoding);
  EXPECT_EQ(series.mergedCredits().size(), 1u);
}

// The six credits records share one shape: id, cast and crew are all required.
TEST(Credits, RequiredListsForEveryRecord) {
  // Both lists are present but empty, which is valid. The checks below each break one key of this
  // object, and since it is const, `with` has to return a changed copy.
  const Json empty{{"id", 1}, {"cast", Json::array()}, {"crew", Json::array()}};
  struct Case {
    const char* name;
    Failure (*decode)(const Json&);
  };
  // Captureless lambdas hide the record type behind one function pointer, so a new credits record
  // needs just one more row here.
  const Case records[] = {
      {"combined", [](const Json& j) { return decodeFailure<PersonCombinedCredits>(j); }},
      {"movies", [](const Json& j) { return decodeFailure<PersonMovieCredits>(j); }},
      {"series", [](const Json& j) { return decodeFailure<PersonTVSeriesCredits>(j); }},
      {"show", [](const Json& j) { return decodeFailure<ShowCredits>(j); }},
      {"aggregate series", [](const Json& j) { return decodeFailure<TVSeriesAggregateCredits>(j); }},
      {"aggregate season", [](const Json& j) { return decodeFailure<TVSeasonAggregateCredits>(j); }},
  };
  for (const auto& r : records) {
    // This success check comes first for a reason: without it, the failures below could stem from
    // a record that rejects the base object itself.
    EXPECT_EQ(r.decode(empty), Failure{}) << r.name;
    EXPECT_EQ(r.decode(with(empty, "crew", missing())), (Failure{"crew", Kind::keyNotFound})) << r.name;
    EXPECT_EQ(r.decode(with(empty, "cast", nullptr)), (Failure{"cast", Kind::valueNotFound})) << r.name;
    EXPECT_EQ(r.decode(with(empty, "id", "1")), (Failure{"id", Kind::typeMismatch})) << r.name;
  }

  // Empty lists say nothing about the entries, so two filled replies follow. The cast entry here
  // has no name and must still decode.
  auto credits = platform::decodeText<ShowCredits>(
      R"({"id": 550, "cast": [{"id": 819, "character": "The Narrator", "credit_id": "52fe", "order": 0}],
          "crew": [{"id": 7467, "credit_id": "52fe4", "name": "David Fincher", "job": "Director", "department": "Directing"}]})",
      wireCoding);
  EXPECT_EQ(credits.cast[0].character, "The Narrator");
  EXPECT_EQ(credits.crew[0].job, "Director");
  // Aggregate entries keep their characters in a nested roles list, each role with its own episode
  // count, rather than directly on the cast entry.
  auto aggregate = platform::decodeText<TVSeriesAggregateCredits>(
      R"({"id": 1396, "cast": [{"id": 17419, "name": "Bryan Cranston", "original_name": "Bryan Cranston", "gender": 2,
          "roles": [{"credit_id": "52542282", "character": "Walter White", "episode_count": 62}],
          "total_episode_count": 62}], "crew": []})",
      wireCoding);
  EXPECT_EQ(aggregate.cast[0].roles[0].character, "Walter White");
}

}  // namespace
}  // namespace tavek::tmdb
