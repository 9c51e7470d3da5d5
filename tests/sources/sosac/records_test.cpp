#include "sources/sosac/sosac_records.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <unordered_set>

#include "platform/localization.hpp"
#include "sources/sosac/sosac_show_records.hpp"

namespace tavek::sosac {
namespace {

using platform::DecodingError;
using Kind = DecodingError::Kind;

constexpr const char* kMovie = R"({"_id":77,"id":"123","q":"hd","n":{"en":["Heat"],"cs":["Nahoru"]},"ne":"Pilot",
  "i":"https://img.example/77.jpg","ratings":{"c":{"value":7.5},"m":{"value":8.1,"votes":10}},"p":"plot","dl":120,
  "y":"1995","g":["Drama","Krimi"],"d":["cz","en"],"l":"A7"})";

template <class T>
std::optional<Kind> failureKind(const std::string& json) {
  try {
    platform::decodeText<T>(json);
    return std::nullopt;
  } catch (const DecodingError& error) {
    return error.kind();
  }
}

TEST(SosacMovieRecord, DecodesShortKeys) {
  auto movie = platform::decodeText<SosacMovie>(kMovie);
  EXPECT_EQ(movie.id, 77);
  EXPECT_EQ(movie.parentId, "123");  // "id" is the parent, "_id" the identifier
  EXPECT_EQ(movie.quailty, "hd");
  EXPECT_EQ(movie.quality(), SosacQuality::hd);
  EXPECT_EQ(movie.title.at("cs"), std::vector<std::string>{"Nahoru"});
  EXPECT_EQ(movie.epTitle, "Pilot");
  EXPECT_EQ(movie.image, "https://img.example/77.jpg");
  ASSERT_TRUE(movie.ratings && movie.ratings->csfd && movie.ratings->imdb);
  EXPECT_EQ(*movie.ratings->csfd, SosacRating(7.5, std::nullopt));
  EXPECT_EQ(*movie.ratings->imdb, SosacRating(8.1, 10));
  EXPECT_EQ(movie.plot, "plot");
  EXPECT_EQ(movie.duration, 120);
  EXPECT_EQ(movie.year, "1995");
  EXPECT_EQ(movie.genres, (std::vector<std::string>{"Drama", "Krimi"}));
  EXPECT_EQ(movie.languages, (std::vector<std::string>{"cz", "en"}));
  EXPECT_EQ(movie.streamId, "A7");
  EXPECT_FALSE(movie.isAdult);
}

TEST(SosacMovieRecord, RequiredMembersAndWrongTypesFail) {
  struct Case {
    const char* json;
    std::optional<Kind> kind;
  } cases[] = {
      {R"({"n":{},"d":[]})", Kind::keyNotFound},
      {R"({"_id":null,"n":{},"d":[]})", Kind::valueNotFound},
      {R"({"_id":"1","n":{},"d":[]})", Kind::typeMismatch},
      {R"({"_id":1.5,"n":{},"d":[]})", Kind::dataCorrupted},
      {R"({"_id":1,"d":[]})", Kind::keyNotFound},
      {R"({"_id":1,"n":{}})", Kind::keyNotFound},
      {R"({"_id":1,"n":{},"d":[],"g":"Drama"})", Kind::typeMismatch},  // fallbacks only for missing or null
      {R"({"_id":1,"n":{},"d":[],"l":5})", Kind::typeMismatch},
      {R"({"_id":1,"n":{},"d":[],"ratings":{"m":{"votes":10}}})", Kind::keyNotFound},
      {R"({"_id":1,"n":{},"d":[],"g":null,"l":null,"q":null})", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(failureKind<SosacMovie>(c.json), c.kind) << c.json;
  EXPECT_TRUE(failureKind<std::vector<SosacMovie>>(R"([{"_id":1,"n":{},"d":[]},{"_id":2,"n":{}}])"));
}

TEST(SosacMovieRecord, FallbacksAndAdultGenre) {
  auto movie = platform::decodeText<SosacMovie>(R"({"_id":1,"n":{},"d":[]})");
  EXPECT_TRUE(movie.genres.empty());
  EXPECT_FALSE(movie.isAdult);
  EXPECT_EQ(movie.streamId, "Unknown");
  auto series = platform::decodeText<SosacSeries>(R"({"_id":1,"n":{},"d":[]})");
  EXPECT_EQ(series.streamId, "unknown");
  EXPECT_EQ(series.watched, 0);
  EXPECT_FALSE(series.season);
  EXPECT_FALSE(series.episode);
  series = platform::decodeText<SosacSeries>(R"({"_id":1,"n":{},"d":[],"w":3,"s":2,"ep":5,"g":["Erotické"]})");
  EXPECT_EQ(series.watched, 3);
  EXPECT_EQ(series.season, 2);
  EXPECT_EQ(series.episode, 5);
  EXPECT_TRUE(series.isAdult);

  struct Case {
    const char* genres;
    bool adult;
  } cases[] = {{R"(["Drama","Erotické"])", true},
               {"[\"Eroticke\u0301\"]", true},  // the same word with a combining accent
               {R"(["erotické"])", false},
               {R"(["Eroticke"])", false},
               {R"(["Erotické drama"])", false}};
  for (const auto& c : cases) {
    auto decoded = platform::decodeText<SosacMovie>(std::string(R"({"_id":1,"n":{},"d":[],"g":)") + c.genres + "}");
    EXPECT_EQ(decoded.isAdult, c.adult) << c.genres;
  }
}

TEST(SosacMovieRecord, EqualAndHashedByIdentifier) {
  auto a = platform::decodeText<SosacMovie>(R"({"_id":5,"n":{"en":["A"]},"d":[]})");
  auto b = platform::decodeText<SosacMovie>(R"({"_id":5,"n":{"en":["B"]},"d":["cz"]})");
  auto c = platform::decodeText<SosacMovie>(R"({"_id":6,"n":{"en":["A"]},"d":[]})");
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  std::unordered_set<SosacMovie> set{a, b, c};
  EXPECT_EQ(set.size(), 2u);
}

TEST(SosacMovieRecord, EncodingWritesFallbacksAndNoAdultFlag) {
  auto movie = platform::decodeText<SosacMovie>(R"({"_id":1,"n":{"en":["X"]},"d":["cz"],"g":["Erotické"]})");
  auto json = platform::encode(movie);
  EXPECT_FALSE(json.contains("isAdult"));
  EXPECT_EQ(json["l"], "Unknown");
  EXPECT_EQ(json["g"], platform::OrderedJson::array({"Erotické"}));
  EXPECT_FALSE(json.contains("q"));
  EXPECT_FALSE(json.contains("ratings"));
  auto series = platform::encode(platform::decodeText<SosacSeries>(R"({"_id":1,"n":{},"d":[]})"));
  EXPECT_EQ(series["w"], 0);
  EXPECT_EQ(series["g"], platform::OrderedJson::array());
  EXPECT_EQ(series["l"], "unknown");
  EXPECT_FALSE(series.contains("s"));
}

TEST(SosacQualityOrder, IsAStrictWeakOrder) {
  using Q = SosacQuality;
  EXPECT_TRUE(Q::sd < Q::hd && Q::hd < Q::fhd && Q::fhd < Q::uhd);
  EXPECT_TRUE(Q::kinorip < Q::sd && Q::tvrip < Q::sd);
  EXPECT_FALSE(Q::tvrip < Q::tvrip);
  EXPECT_FALSE(Q::tvrip < Q::kinorip);
  EXPECT_FALSE(Q::kinorip < Q::tvrip);
  EXPECT_FALSE(Q::sd < Q::tvrip);
  EXPECT_TRUE(Q::uhd > Q::sd);
  EXPECT_NE(Q::tvrip, Q::kinorip);

  const std::vector<Q> all{Q::tvrip, Q::kinorip, Q::sd, Q::hd, Q::fhd, Q::uhd};
  for (Q a : all) {
    EXPECT_FALSE(a < a);
    for (Q b : all) {
      if (a < b) {
        EXPECT_FALSE(b < a);
      }
      for (Q c : all)
        if (a < b && b < c) {
          EXPECT_TRUE(a < c);
        }
    }
  }
  // Sorting a long list with the order stays well defined: best first, tvrip and kinorip last.
  std::vector<Q> many;
  std::mt19937 random(7);
  for (int i = 0; i < 500; ++i) many.push_back(all[random() % all.size()]);
  std::sort(many.begin(), many.end(), [](Q a, Q b) { return a > b; });
  EXPECT_TRUE(std::is_sorted(many.begin(), many.end(), [](Q a, Q b) { return a > b; }));
  EXPECT_EQ(many.front(), Q::uhd);
  EXPECT_TRUE(many.back() == Q::tvrip || many.back() == Q::kinorip);
}

TEST(SosacQualityText, RawValuesAndMovieQuality) {
  EXPECT_EQ(sosacQuality("fhd"), SosacQuality::fhd);
  EXPECT_EQ(sosacQuality("HD"), std::nullopt);
  EXPECT_EQ(rawValue(SosacQuality::kinorip), "kinorip");
  EXPECT_EQ(failureKind<SosacQuality>(R"("4k")"), Kind::dataCorrupted);
  struct Case {
    const char* q;
    SosacQuality quality;
  } cases[] = {{R"("hd")", SosacQuality::hd},   {R"("uhd")", SosacQuality::uhd},   {R"("HD")", SosacQuality::tvrip},
               {R"("720p")", SosacQuality::tvrip}, {"null", SosacQuality::tvrip}, {R"("kinorip")", SosacQuality::kinorip}};
  for (const auto& c : cases) {
    auto movie = platform::decodeText<SosacMovie>(std::string(R"({"_id":1,"n":{},"d":[],"q":)") + c.q + "}");
    EXPECT_EQ(movie.quality(), c.quality) << c.q;
  }
}

TEST(SosacStreamRecord, CodesBothWays) {
  auto stream = platform::decodeText<Stream>(R"({"url":null,"quality":"sd","language":"cz"})");
  EXPECT_FALSE(stream.url);
  EXPECT_EQ(stream.quality, SosacQuality::sd);
  EXPECT_EQ(platform::encodeText(stream), R"({"quality":"sd","language":"cz"})");
  EXPECT_TRUE(failureKind<Stream>(R"({"url":"u","language":"cz"})"));
}

TEST(SosacMovieJoin, NumbersTheLinksOfAMovie) {
  auto movie = platform::decodeText<SosacMovie>(R"({"_id":100,"q":"kinorip","n":{"en":["X"]},"d":["cz"],"l":"A7",
    "y":"2001","g":["Erotické"]})");
  const Stream links[] = {{"https://cdn.example/sd", SosacQuality::sd, "cz"},
                          {"https://cdn.example/hd", SosacQuality::hd, "en"},
                          {std::nullopt, SosacQuality::fhd, "cz"}};
  std::vector<StreamExtended> joined;
  for (int i = 0; i < 3; ++i) joined.emplace_back(movie, links[i], i + 1);
  EXPECT_EQ(joined[0].id, 101);
  EXPECT_EQ(joined[2].id, 103);
  EXPECT_EQ(joined[0].streamId, "A71");
  EXPECT_EQ(joined[1].streamId, "A72");
  EXPECT_EQ(joined[1].quailty, "hd");
  EXPECT_EQ(joined[2].quailty, "fhd");
  for (const auto& j : joined) {
    EXPECT_EQ(j.quality, SosacQuality::kinorip);  // the movie's, not the link's
    EXPECT_EQ(j.year, "2001");
    EXPECT_TRUE(j.isAdult);
  }
  EXPECT_EQ(joined[1].language, "en");
  EXPECT_EQ(joined[0].url->text(), "https://cdn.example/sd");
  EXPECT_FALSE(joined[2].url);  // a link without address still joins

  StreamExtended other = joined[0];
  other.url = platform::Url::parse("https://cdn.example/other");
  EXPECT_NE(other, joined[0]);

  // A link that is no web address never becomes one.
  StreamExtended script(movie, Stream{"javascript:alert(1)", SosacQuality::sd, "cz"}, 1);
  EXPECT_FALSE(script.url);
}

TEST(SosacMovieJoin, IdentifierAtTheEndOfTheRangeDoesNotWrap) {
  SosacMovie movie;
  movie.id = std::numeric_limits<std::int64_t>::max() - 1;
  StreamExtended joined(movie, Stream{"https://cdn.example/a", SosacQuality::sd, "cz"}, 3);
  EXPECT_EQ(joined.id, std::numeric_limits<std::int64_t>::max());
}

// ---- Derived members ---------------------------------------------------------------------------

SosacMovie movieTitled(std::map<std::string, std::vector<std::string>> titles) {
  SosacMovie movie;
  movie.title = std::move(titles);
  return movie;
}

TEST(SosacItemHelpers, TitlesByLanguage) {
  struct Case {
    std::map<std::string, std::vector<std::string>> titles;
    std::string display;
    std::string movieItem;
    std::string seriesItem;
  } cases[] = {
      {{{"en", {"E"}}, {"cs", {"C"}}, {"sk", {"S"}}}, "E", "S", "C"},
      {{{"en", {}}, {"cs", {"A"}}}, "A", "A", "A"},
      {{{"sk", {"B"}}}, "B", "B", "Unknown"},
      {{{"de", {"D"}}}, "Unknown", "Unknown", "Unknown"},
      {{}, "Unknown", "Unknown", "Unknown"},
  };
  for (const auto& c : cases) {
    auto movie = movieTitled(c.titles);
    EXPECT_EQ(movie.displayTitle(), c.display);
    EXPECT_EQ(movie.toMovieItem().title, c.movieItem);
    SosacSeries series;
    series.title = c.titles;
    EXPECT_EQ(series.toSeriesItem().name, c.seriesItem);
    SosacTVShowItem show;
    show.titles = c.titles;
    EXPECT_EQ(show.displayTitle(), c.display);
  }
}

TEST(SosacItemHelpers, NormalisedNames) {
  struct Case {
    const char* title;
    const char* normalized;
  } cases[] = {{"My_Movie-2020.mkv", "My Movie 2020"}, {"A - B", "A  B"}, {"a.mkv.mkv", "a"},
               {"A    B", "A  B"},                    {"Case.Stays", "Case Stays"}};
  for (const auto& c : cases) EXPECT_EQ(movieTitled({{"en", {c.title}}}).normalizedName(), c.normalized) << c.title;
}

TEST(SosacItemHelpers, Descriptions) {
  const std::string year = platform::localized("year");
  auto movie = movieTitled({{"en", {"X"}}});
  EXPECT_EQ(movie.streamDescription(), "");
  movie.year = "2019";
  EXPECT_EQ(movie.streamDescription(), year + ": 2019");

  StreamExtended stream;
  stream.language = "cz";
  EXPECT_EQ(stream.streamDescription(), " cz");
  stream.year = "2019";
  stream.quailty = "hd";
  EXPECT_EQ(stream.streamDescription(), year + ": 2019 hd cz");
  EXPECT_EQ(stream.streamDescription(2, 7), year + ": 2019 hd cz, " + platform::localized("season") + ": 2 " +
                                                platform::localized("episode") + ": 7");
}

TEST(SosacItemHelpers, CatalogueItems) {
  auto movie = platform::decodeText<SosacMovie>(R"({"_id":9,"n":{"sk":["S"]},"d":[],"i":"https://img.example/9.jpg"})");
  EXPECT_EQ(movie.toMovieItem(), streams::MovieItem(9, "S", platform::Url::parse("https://img.example/9.jpg"), std::nullopt));
  movie.image.reset();
  auto item = movie.toMovieItem();
  EXPECT_FALSE(item.backdropPath);
  EXPECT_FALSE(item.posterPath);
  EXPECT_FALSE(item.hasStreams);
  EXPECT_FALSE(item.streamCount);
}

TEST(SosacItemHelpers, ShowJoin) {
  auto show = platform::decodeText<SosacTVShowItem>(R"({"_id":100,"b":"bg","n":{"en":["Show"]},"c":75,"m":81,"mp":9,
    "g":["Erotické"],"y":"2010","d":["cz"],"i":"img","p":"plot","dl":45})");
  StreamExtended second(show, Stream{"https://cdn.example/2", SosacQuality::fhd, "en"}, 2);
  EXPECT_EQ(second.id, 102);
  EXPECT_EQ(second.streamId, "1002");
  EXPECT_EQ(second.quality, SosacQuality::fhd);
  EXPECT_EQ(second.quailty, "fhd");
  EXPECT_EQ(second.language, "en");
  EXPECT_EQ(second.title, show.titles);
  EXPECT_EQ(second.year, "2010");
  EXPECT_EQ(second.image, "img");
  EXPECT_FALSE(second.parentId);
  EXPECT_FALSE(second.epTitle);
  EXPECT_TRUE(second.isAdult);
  ASSERT_TRUE(second.ratings);
  EXPECT_EQ(second.ratings->csfd, SosacRating(7.5, std::nullopt));
  EXPECT_EQ(second.ratings->imdb, SosacRating(8.1, 9));

  show.id = 10;
  show.genres = {"erotické"};
  show.csfdRating.reset();
  show.imdbRating.reset();
  StreamExtended twelfth(show, Stream{"https://cdn.example/12", SosacQuality::sd, "cz"}, 12);
  EXPECT_EQ(twelfth.id, 22);
  EXPECT_EQ(twelfth.streamId, "1012");
  EXPECT_FALSE(twelfth.isAdult);
  ASSERT_TRUE(twelfth.ratings);  // always present, possibly empty
  EXPECT_EQ(*twelfth.ratings, SosacRatings());
}

}  // namespace
}  // namespace tavek::sosac
