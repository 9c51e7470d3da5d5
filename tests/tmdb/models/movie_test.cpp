/*
 * Checks how a full movie reply decodes into Movie, which fields may be blank or absent, and what
 * is written back. Tests start from one valid reply and alter single keys; decodeFailure turns the
 * outcome into a path and kind, with a default Failure standing for success. Round trips compare
 * whole Movie values, so a field lost in either direction shows up if it takes part in equality.
 * The last test covers sparse movies and the status spellings.
 */
#include "tmdb/models/movie.hpp"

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

// Includes nulls at two depths, belongs_to_collection and the second company's logo_path, so the
// plain decoding test covers them without further edits.
Json movieJson() {
  return Json::parse(R"({"adult": false, "backdrop_path": "/hZkgoQYus5vegHoetLkCJzb17zJ.jpg",
    "belongs_to_collection": null, "budget": 63000000, "genres": [{"id": 18, "name": "Drama"}],
    "homepage": "http://www.foxmovies.com/movies/fight-club", "id": 550, "imdb_id": "tt0137523",
    "original_language": "en", "original_title": "Fight Club", "overview": "A ticking-time-bomb insomniac...",
    "popularity": 61.4, "poster_path": "/pB8BM7pdSp6B6Ih7QZ4DrQ3PmJK.jpg",
    "production_companies": [{"id": 508, "logo_path": "/7cxRWzi4LsVm4Utfpr1hfARNurT.png", "name": "Regency Enterprises",
                              "origin_country": "US"},
                             {"id": 711, "logo_path": null, "name": "Fox 2000 Pictures", "origin_country": "US"}],
    "production_countries": [{"iso_3166_1": "US", "name": "United States of America"}],
    "release_date": "1999-10-15", "revenue": 100853753, "runtime": 139,
    "spoken_languages": [{"english_name": "English", "iso_639_1": "en", "name": "English"}],
    "status": "Released", "tagline": "Mischief. Mayhem. Soap.", "title": "Fight Club", "video": false,
    "vote_average": 8.4, "vote_count": 26280})");
}

TEST(Movie, DetailsReply) {
  auto movie = platform::decode<Movie>(movieJson(), wireCoding);
  EXPECT_EQ(movie.id, 550);
  EXPECT_EQ(movie.releaseDate, 1999y / October / 15);
  EXPECT_EQ(movie.homepageURL->text(), "http://www.foxmovies.com/movies/fight-club");
  EXPECT_EQ(movie.imdbID, "tt0137523");
  EXPECT_EQ(movie.status, Status::released);
  EXPECT_EQ(movie.budget, 63000000.0);
  EXPECT_EQ(movie.runtime, 139);
  ASSERT_EQ(movie.productionCompanies->size(), 2u);
  EXPECT_FALSE((*movie.productionCompanies)[1].logoPath);
  EXPECT_EQ((*movie.productionCountries)[0].id(), "US");
  EXPECT_EQ((*movie.spokenLanguages)[0].id(), "en");
  EXPECT_EQ(movie.hasVideo, false);

  // Encoding may rename keys, so the round trip compares decoded values and not the JSON text.
  EXPECT_EQ(platform::decode<Movie>(platform::encode(movie, wireCoding), wireCoding), movie);
  auto written = platform::encode(movie, wireCoding);
  // The key read as iso_3166_1 is written as iso31661. Decoding accepts both, as the round trip
  // above shows, and failures name the second form.
  EXPECT_EQ(written["production_countries"][0], (platform::OrderedJson{{"iso31661", "US"}, {"name", "United States of America"}}));
  EXPECT_EQ(written["status"], "Released");
  EXPECT_EQ(written["release_date"], "1999-10-15");
}

TEST(Movie, FieldRules) {
  // Replaces one key of the first company only, so an expected path begins with
  // production_companies[0]. It copies the fixture and leaves the shared builder untouched.
  auto withCompany = [](const char* key, Json value) {
    auto json = movieJson();
    json["production_companies"][0] = with(json["production_companies"][0], key, value);
    return json;
  };
  // An empty Failure means the reply must decode. Blank, null or absent dates pass, but a blank
  // character or another date format does not. Status must match its exact text: "released" in
  // lower case is rejected, and so is "Returning Series".
  const std::pair<Json, Failure> cases[] = {
      {with(movieJson(), "release_date", ""), {}},
      {with(movieJson(), "release_date", nullptr), {}},
      {with(movieJson(), "release_date", missing()), {}},
      {with(movieJson(), "homepage", ""), {}},
      {with(movieJson(), "homepage", nullptr), {}},
      {with(movieJson(), "poster_path", ""), {}},
      {with(movieJson(), "status", nullptr), {}},
      {with(movieJson(), "release_date", "15.10.1999"), {"release_date", Kind::dataCorrupted}},
      {with(movieJson(), "release_date", " "), {"release_date", Kind::dataCorrupted}},
      {with(movieJson(), "release_date", 1999), {"release_date", Kind::typeMismatch}},
      {with(movieJson(), "homepage", 5), {"homepage", Kind::typeMismatch}},
      {with(movieJson(), "status", "released"), {"status", Kind::dataCorrupted}},
      {with(movieJson(), "status", "Returning Series"), {"status", Kind::dataCorrupted}},
      {with(movieJson(), "title", missing()), {"title", Kind::keyNotFound}},
      {with(movieJson(), "id", "550"), {"id", Kind::typeMismatch}},
      {with(movieJson(), "genres", Json::array({Json{{"id", 18}}})), {"genres[0].name", Kind::keyNotFound}},
      {withCompany("origin_country", nullptr), {"production_companies[0].origin_country", Kind::valueNotFound}},
      {with(movieJson(), "production_countries", Json::array({Json{{"name", "X"}}})),
       {"production_countries[0].iso31661", Kind::keyNotFound}},
  };
  for (const auto& [json, failure] : cases) EXPECT_EQ(decodeFailure<Movie>(json), failure) << json.dump();

  // Beyond being accepted, empty strings must come out as empty optionals, not as an invalid date
  // or an empty URL.
  auto blank = platform::decode<Movie>(with(with(movieJson(), "release_date", ""), "homepage", ""), wireCoding);
  EXPECT_FALSE(blank.releaseDate);
  EXPECT_FALSE(blank.homepageURL);
}

TEST(Movie, CreditEntryAndMinimalForm) {
  // A person's movie-credit entry: unnamed keys ignored, most fields absent.
  auto entry = platform::decodeText<Movie>(
      R"({"id": 550, "title": "Fight Club", "character": "The Narrator", "credit_id": "52fe", "order": 0,
          "genre_ids": [18], "release_date": ""})",
      wireCoding);
  EXPECT_EQ(entry.id, 550);
  EXPECT_FALSE(entry.genres);
  EXPECT_FALSE(entry.releaseDate);

  // id and title are enough for a movie. Unset fields are left out of the text, so this value
  // writes two keys and reads back equal.
  Movie bare;
  bare.id = 550;
  bare.title = "Fight Club";
  EXPECT_EQ(platform::encodeText(bare, wireCoding), R"({"id":550,"title":"Fight Club"})");
  EXPECT_EQ(platform::decodeText<Movie>(platform::encodeText(bare, wireCoding), wireCoding), bare);
  // An empty genre list differs from an absent one, so equality must not treat the two as the
  // same.
  auto noGenres = bare;
  noGenres.genres = std::vector<Genre>{};
  EXPECT_NE(noGenres, bare);

  // Raw values use the one-l "Canceled" and "Rumored" while the enumerators are spelled
  // differently. Lookup is exact, so the two-l form finds nothing.
  EXPECT_EQ(statusFromRawValue("Canceled"), Status::cancelled);
  EXPECT_EQ(statusFromRawValue("Cancelled"), std::nullopt);
  EXPECT_EQ(rawValue(Status::rumoured), "Rumored");

  // Identity is the country code alone, while equality also compares the name; renaming a country
  // changes the second and not the first.
  ProductionCountry us{"US", "United States of America"}, renamed{"US", "USA"};
  EXPECT_NE(us, renamed);
  EXPECT_EQ(us.id(), renamed.id());
}

}  // namespace
}  // namespace tavek::tmdb
