/*
 * Decodes sample movie, series and person rows, alone and inside result pages, then checks field
 * values, failing paths and the JSON written back. Fixture functions return valid rows; a test
 * changes one key through `with` and passes the result to platform::decode, decodeFailure or
 * failurePath. Media picks its record from media_type, and so does Show inside a person's
 * known_for, while a plain MovieListItem decodes without that key. Encoding leaves media_type out,
 * so a written Media cannot be read back as Media.
 */
#include "tmdb/models/list_items.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

#include "decode_helpers.hpp"
#include "tmdb/models/pageable_list_result.hpp"

namespace tavek::tmdb {
namespace {

using platform::Json;
using Kind = platform::DecodingError::Kind;
using testing::decodeFailure;
using testing::failurePath;
using testing::Failure;
using testing::missing;
using testing::with;
using namespace std::chrono;

// Parsed anew on each call, so a test may edit its row without affecting another. The title, date
// and genre ids are asserted literally further down, so a change here has to be repeated there.
Json movieRow() {
  return Json::parse(R"({"adult": false, "backdrop_path": "/hZkgoQYus5vegHoetLkCJzb17zJ.jpg", "genre_ids": [18, 53],
    "id": 550, "original_language": "en", "original_title": "Fight Club", "overview": "An insomniac...",
    "popularity": 61.4, "poster_path": "/pB8BM7pdSp6B6Ih7QZ4DrQ3PmJK.jpg", "release_date": "1999-10-15",
    "title": "Fight Club", "video": false, "vote_average": 8.4, "vote_count": 26280, "media_type": "movie"})");
}

// The null backdrop_path is deliberate input: it decodes to an empty optional, and the key-order
// check in the encoding test relies on that key then being absent.
Json seriesRow() {
  return Json::parse(R"({"backdrop_path": null, "first_air_date": "2008-01-20", "genre_ids": [18], "id": 1396,
    "name": "Breaking Bad", "origin_country": ["US"], "original_language": "en", "original_name": "Breaking Bad",
    "overview": "A chemistry teacher...", "popularity": 300.2, "poster_path": "/ggFHVNu6YYI5L9pCfOacjizRGt.jpg",
    "vote_average": 8.9, "vote_count": 12000, "media_type": "tv"})");
}

// Embeds the same movie and series rows that tests also place at the top level, which lets the
// nested and the top-level decoding be compared for equality.
Json personRow() {
  Json known = Json::array({movieRow(), seriesRow()});
  Json row = Json::parse(R"({"adult": false, "gender": 2, "id": 819, "known_for_department": "Acting",
    "name": "Edward Norton", "original_name": "Edward Norton", "popularity": 26.9,
    "profile_path": "/8nytsqL59SFJTVYVrN72k6qkGgJ.jpg", "media_type": "person"})");
  row["known_for"] = known;
  return row;
}

// The counts are fixed and independent of the rows passed in: a page built from three rows still
// claims 41 results over 3 pages. Nothing in decoding reconciles the two.
Json page(Json rows) {
  return Json{{"page", 1}, {"results", std::move(rows)}, {"total_pages", 3}, {"total_results", 41}};
}

TEST(MultiSearch, MixedPageDecodesEachRowByItsMediaType) {
  auto result = platform::decode<PageableListResult<Media>>(page({movieRow(), seriesRow(), personRow()}), wireCoding);
  EXPECT_EQ(result.page, 1);
  EXPECT_EQ(result.totalPages, 3);
  EXPECT_EQ(result.totalResults, 41);
  ASSERT_EQ(result.results.size(), 3u);

  // The accessor gives a pointer that is tested before use; ASSERT rather than EXPECT ends the
  // test here instead of dereferencing null when the row decoded as another type.
  const auto* movie = result.results[0].movie();
  ASSERT_TRUE(movie);
  EXPECT_EQ(movie->title, "Fight Club");
  EXPECT_EQ(movie->genreIDs, (std::vector<std::int64_t>{18, 53}));
  EXPECT_EQ(movie->releaseDate, 1999y / October / 15);
  EXPECT_EQ(movie->posterPath->text(), "/pB8BM7pdSp6B6Ih7QZ4DrQ3PmJK.jpg");
  EXPECT_EQ(movie->hasVideo, false);
  EXPECT_EQ(movie->isAdultOnly, false);

  const auto* series = result.results[1].tvSeries();
  ASSERT_TRUE(series);
  EXPECT_EQ(result.results[1].mediaType(), Media::MediaType::tvSeries);
  EXPECT_EQ(series->originCountries, (std::vector<std::string>{"US"}));
  EXPECT_EQ(series->firstAirDate, 2008y / January / 20);
  EXPECT_FALSE(series->backdropPath);

  const auto* person = result.results[2].person();
  ASSERT_TRUE(person);
  EXPECT_EQ(person->gender, Gender::male);
  ASSERT_TRUE(person->knownFor);
  ASSERT_EQ(person->knownFor->size(), 2u);
  EXPECT_EQ((*person->knownFor)[0].mediaType(), Show::MediaType::movie);
  // known_for entries are Show values and the page rows are Media values, yet both hold the same
  // record types, so the first nested movie must equal the movie of row 0 in full.
  EXPECT_EQ(*(*person->knownFor)[0].movie(), *movie);
  EXPECT_EQ(*(*person->knownFor)[1].tvSeries(), *series);
  EXPECT_EQ(result.results[2].id(), 819);
}

// The altered row sits at index 1 between two valid rows, so the expected path also proves that
// the index is reported and that one bad row is not skipped but fails the whole page.
TEST(MultiSearch, OneBadMediaTypeFailsThePage) {
  auto person = personRow();
  // "person" is accepted as the type of a page row but not inside known_for, where Show covers
  // movies and series; the failure is therefore dataCorrupted at the inner row.
  person["known_for"][1]["media_type"] = "person";
  // Absent, null, wrong JSON type and unknown text give four different kinds. Matching is
  // case-sensitive, so "TV" is unknown. A series row labelled "movie" passes the type check and
  // then fails on title, because that row carries name instead.
  const std::pair<Json, Failure> cases[] = {
      {with(movieRow(), "media_type", "collection"), {"results[1].media_type", Kind::dataCorrupted}},
      {with(movieRow(), "media_type", missing()), {"results[1].media_type", Kind::keyNotFound}},
      {with(movieRow(), "media_type", nullptr), {"results[1].media_type", Kind::valueNotFound}},
      {with(movieRow(), "media_type", 1), {"results[1].media_type", Kind::typeMismatch}},
      {with(seriesRow(), "media_type", "TV"), {"results[1].media_type", Kind::dataCorrupted}},
      {with(seriesRow(), "media_type", "movie"), {"results[1].title", Kind::keyNotFound}},
      {person, {"results[1].known_for[1].media_type", Kind::dataCorrupted}},
  };
  for (const auto& [row, failure] : cases) {
    EXPECT_EQ(decodeFailure<PageableListResult<Media>>(page({movieRow(), row, seriesRow()})), failure) << row.dump();
  }
}

TEST(PageableListResult, CountsAndResults) {
  // The three counts are optional while results is required. Counts that were absent stay absent
  // when written, rather than turning into null or 0.
  auto empty = platform::decodeText<PageableListResult<MovieListItem>>(R"({"results": []})", wireCoding);
  EXPECT_TRUE(empty.results.empty());
  EXPECT_FALSE(empty.page);
  EXPECT_FALSE(empty.totalResults);
  EXPECT_FALSE(empty.totalPages);
  EXPECT_EQ(platform::encodeText(empty, wireCoding), R"({"results":[]})");

  // A null count reads like an absent one and does not disturb its neighbours: total_results still
  // comes out as 41.
  auto nullTotal = platform::decode<PageableListResult<MovieListItem>>(with(page(Json::array()), "total_pages", nullptr), wireCoding);
  EXPECT_FALSE(nullTotal.totalPages);
  EXPECT_EQ(nullTotal.totalResults, 41);

  // Optional does not mean lenient: a count that is present must be an integer. The text "1" is a
  // typeMismatch, whereas 4.5 is a number without an exact integer value and so dataCorrupted.
  const std::pair<Json, Failure> cases[] = {
      {with(page(Json::array()), "results", missing()), {"results", Kind::keyNotFound}},
      {with(page(Json::array()), "results", nullptr), {"results", Kind::valueNotFound}},
      {with(page(Json::array()), "results", Json::object()), {"results", Kind::typeMismatch}},
      {with(page(Json::array()), "page", "1"), {"page", Kind::typeMismatch}},
      {with(page(Json::array()), "total_results", 4.5), {"total_results", Kind::dataCorrupted}},
      {page({movieRow(), with(movieRow(), "title", missing())}), {"results[1].title", Kind::keyNotFound}},
  };
  for (const auto& [json, failure] : cases) {
    EXPECT_EQ(decodeFailure<PageableListResult<MovieListItem>>(json), failure) << json.dump();
  }
}

// One table over the three row records: empty, null, missing and wrong-type values.
TEST(ListItems, FieldRules) {
  struct Case {
    const char* name;
    // A plain function pointer lets rows for three different record types share one table; it
    // returns the path at which decoding the row failed.
    std::string (*path)(const Json&);
    Json row;
    std::string expected;  // failing path, or "(decoded)"
  };
  // These lambdas capture nothing, which is what allows them to convert to the function pointer in
  // Case. Adding a capture would break the table.
  auto movie = [](const Json& j) { return failurePath<MovieListItem>(j); };
  auto series = [](const Json& j) { return failurePath<TVSeriesListItem>(j); };
  auto person = [](const Json& j) { return failurePath<PersonListItem>(j); };
  // An empty date counts as no date, but a single blank is a malformed one. Lists such as
  // genre_ids may be empty yet not absent. Gender must be present and a number here, though an
  // unlisted number like 9 still decodes; adult is required for a person but optional for a movie.
  const Case cases[] = {
      {"movie release date empty", movie, with(movieRow(), "release_date", ""), "(decoded)"},
      {"movie release date with slashes", movie, with(movieRow(), "release_date", "1999/10/15"), "release_date"},
      {"movie release date one blank", movie, with(movieRow(), "release_date", " "), "release_date"},
      {"movie release date number", movie, with(movieRow(), "release_date", 1999), "release_date"},
      {"movie without title", movie, with(movieRow(), "title", missing()), "title"},
      {"movie without genre ids", movie, with(movieRow(), "genre_ids", missing()), "genre_ids"},
      {"movie genre ids []", movie, with(movieRow(), "genre_ids", Json::array()), "(decoded)"},
      {"movie genre id text", movie, with(movieRow(), "genre_ids", Json::array({"18"})), "genre_ids[0]"},
      {"movie poster empty", movie, with(movieRow(), "poster_path", ""), "(decoded)"},
      {"movie adult missing", movie, with(movieRow(), "adult", missing()), "(decoded)"},
      {"movie video as text", movie, with(movieRow(), "video", "no"), "video"},
      {"movie id as text", movie, with(movieRow(), "id", "550"), "id"},
      {"series first air date empty", series, with(seriesRow(), "first_air_date", ""), "(decoded)"},
      {"series without origin country", series, with(seriesRow(), "origin_country", missing()), "origin_country"},
      {"series origin country []", series, with(seriesRow(), "origin_country", Json::array()), "(decoded)"},
      {"series name null", series, with(seriesRow(), "name", nullptr), "name"},
      {"person gender 9", person, with(personRow(), "gender", 9), "(decoded)"},
      {"person gender missing", person, with(personRow(), "gender", missing()), "gender"},
      {"person gender null", person, with(personRow(), "gender", nullptr), "gender"},
      {"person gender text", person, with(personRow(), "gender", "2"), "gender"},
      {"person without adult", person, with(personRow(), "adult", missing()), "adult"},
      {"person known_for null", person, with(personRow(), "known_for", nullptr), "(decoded)"},
      {"person known_for row without type", person,
       with(personRow(), "known_for", Json::array({with(movieRow(), "media_type", missing())})), "known_for[0].media_type"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.path(c.row), c.expected) << c.name;

  // The table proves that a row decodes, not what came out of it, so the resulting values are
  // checked separately from here on.
  EXPECT_FALSE(platform::decode<MovieListItem>(with(movieRow(), "release_date", nullptr), wireCoding).releaseDate);
  EXPECT_FALSE(platform::decode<MovieListItem>(with(movieRow(), "poster_path", nullptr), wireCoding).posterPath);
  EXPECT_EQ(platform::decode<PersonListItem>(with(personRow(), "gender", -1), wireCoding).gender, Gender::unknown);
  // An empty known_for gives an engaged optional holding no entries, so callers can tell "none"
  // from "not sent".
  auto noneKnown = platform::decode<PersonListItem>(with(personRow(), "known_for", Json::array()), wireCoding);
  ASSERT_TRUE(noneKnown.knownFor);
  EXPECT_TRUE(noneKnown.knownFor->empty());
}

TEST(ListItems, EncodingWritesRowsWithoutMediaType) {
  auto movie = platform::decode<MovieListItem>(movieRow(), wireCoding);
  Media media(movie);
  auto written = platform::encode(media, wireCoding);
  // Wrapping a record in Media adds nothing to the output: both forms must encode identically.
  EXPECT_EQ(written, platform::encode(movie, wireCoding));
  EXPECT_FALSE(written.contains("media_type"));
  EXPECT_EQ(written["release_date"], "1999-10-15");
  const Json reread = Json::parse(written.dump());
  EXPECT_EQ(platform::decode<MovieListItem>(reread, wireCoding), movie);
  // The written row is still a complete MovieListItem, but Media has lost the key it chooses a
  // record by. Whoever stores a Media this way must remember the type separately.
  EXPECT_EQ(failurePath<Media>(reread), "media_type");

  // An empty optional drops its key altogether instead of writing null.
  movie.releaseDate.reset();
  EXPECT_FALSE(platform::encode(movie, wireCoding).contains("release_date"));

  auto series = platform::decode<TVSeriesListItem>(seriesRow(), wireCoding);
  // Collects keys in the order they were written, to pin that order. backdrop_path is missing from
  // the expected list because the fixture has it null, and media_type because it is not encoded.
  std::vector<std::string> keys;
  const auto seriesJson = platform::encode(series, wireCoding);
  for (const auto& [key, value] : seriesJson.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "original_name", "original_language", "overview", "genre_ids",
                                            "origin_country", "poster_path", "popularity", "vote_average", "vote_count",
                                            "first_air_date"}));

  auto person = platform::decode<PersonListItem>(personRow(), wireCoding);
  auto personJson = Json::parse(platform::encodeText(person, wireCoding));
  EXPECT_EQ(personJson["gender"], 2);
  EXPECT_FALSE(personJson["known_for"][0].contains("media_type"));
  // The loss of media_type reaches nested rows too, so a person with a non-empty known_for cannot
  // be decoded again from its own output.
  EXPECT_EQ(failurePath<PersonListItem>(personJson), "known_for[0].media_type");

  // The wire text is "tv" although the enumerator is tvSeries; encoding and decoding must agree on
  // that spelling.
  EXPECT_EQ(platform::encodeText(ShowType::tvSeries), R"("tv")");
  EXPECT_EQ(platform::decodeText<ShowType>(R"("tv")"), ShowType::tvSeries);
  EXPECT_EQ(failurePath<ShowType>(Json("series")), "");
}

TEST(ListItems, EqualityHashingAndIdentity) {
  auto movie = platform::decode<MovieListItem>(movieRow(), wireCoding);
  auto series = platform::decode<TVSeriesListItem>(seriesRow(), wireCoding);
  // Both records get the same id so that the type alone has to keep them apart, in Media as well
  // as in Show.
  movie.id = 7;
  series.id = 7;
  Media a(movie), b(series);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.id(), 7);
  EXPECT_EQ(b.id(), 7);
  EXPECT_NE(Show(movie), Show(series));

  // Equality compares more than the id: a different vote count is enough to make two movies
  // unequal.
  auto recounted = movie;
  recounted.voteCount = 1;
  EXPECT_NE(recounted, movie);
  auto copy = platform::decode<MovieListItem>(platform::encode(movie, wireCoding), wireCoding);
  EXPECT_EQ(copy, movie);
  EXPECT_EQ(std::hash<MovieListItem>{}(copy), std::hash<MovieListItem>{}(movie));

  // copy equals movie and hashes alike, so the third insertion finds a already present. Three
  // values go in and two remain, the movie and the series that share id 7.
  std::unordered_set<Media> seen{a, b, Media(copy)};
  EXPECT_EQ(seen.size(), 2u);
}

}  // namespace
}  // namespace tavek::tmdb
