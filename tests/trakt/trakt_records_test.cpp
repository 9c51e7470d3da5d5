/*
 * Checks how Trakt replies become records and how a record is written back. Both directions use
 * the snake case coding, which pairs a key such as comment_count with the field commentCount; read
 * hands back the record, while failure turns a decoding error into the path of the key at fault.
 * Together the tests fix which keys may be missing, which must be there, and which key is blamed.
 */
#include <gtest/gtest.h>

#include "platform/coding.hpp"
#include "trakt/trakt_records.hpp"

namespace tavek::trakt {
namespace {

using platform::decodeText;
using platform::DecodingError;
using platform::snakeCaseCoding;

template <class T>
T read(const std::string& json) {
  return decodeText<T>(json, snakeCaseCoding);
}

// Gives the path of the first bad key, such as "[1].watchers" for the second entry of a list.
// Other exception types pass through. The closing marker matches no expected path, so a reply that
// wrongly decodes fails its case.
template <class T>
std::string failure(const std::string& json) {
  try {
    read<T>(json);
  } catch (const DecodingError& error) {
    return error.path();
  }
  return "<decoded>";
}

TEST(TraktRecordsTest, DecodesFullRepliesWithConvertedKeys) {
  // The reply mixes edge cases: the integer rating reads as 8.0, a key that no field takes is
  // ignored, and network, which is left out, stays unset.
  auto show = read<TraktShowSummary>(R"({"title": "Dark", "year": 2017, "ids": {"trakt": 1, "tmdb": 70523},
      "first_aired": "2017-12-01T09:00:00.000Z", "comment_count": 12, "updated_at": "2024-01-01T00:00:00.000Z",
      "airs": {"day": "Friday", "time": "09:00", "timezone": "Europe/Berlin"}, "genres": [], "rating": 8,
      "unknown_key": {"anything": [1, 2]}})");
  EXPECT_EQ(show.title, "Dark");
  EXPECT_EQ(show.firstAired, "2017-12-01T09:00:00.000Z");
  EXPECT_EQ(show.commentCount, 12);
  EXPECT_EQ(show.updatedAt, "2024-01-01T00:00:00.000Z");
  ASSERT_TRUE(show.airs);
  EXPECT_EQ(show.airs->day, "Friday");
  EXPECT_EQ(show.genres, std::vector<std::string>{}) << "an empty list is present";
  EXPECT_EQ(show.rating, 8.0);
  EXPECT_EQ(show.ids.tmdb, 70523);
  EXPECT_FALSE(show.network);

  auto season = read<TraktSeasonSummary>(R"({"number": 1, "ids": {}, "episode_count": 10, "aired_episodes": 9})");
  EXPECT_EQ(season.episodeCount, 10);
  EXPECT_EQ(season.airedEpisodes, 9);
  EXPECT_FALSE(season.title) << "a season without a title decodes";

  auto episode = read<TraktEpisodeSummary>(R"({"season": 1, "number": 2, "ids": {"trakt": 5},
      "comment_count": 3, "first_aired": "x", "updated_at": "y"})");
  EXPECT_EQ(episode.commentCount, 3);
  EXPECT_EQ(episode.firstAired, "x");
  EXPECT_EQ(episode.updatedAt, "y");
  EXPECT_FALSE(episode.title);

  // The list hit decodes with the four checked fields unset instead of failing, so code that reads
  // a hit must test a field before using it.
  auto hits = read<std::vector<TraktSearchResult>>(R"([
      {"type": "person", "score": 10, "person": {"name": "Keanu Reeves", "ids": {"trakt": 9}}},
      {"type": "list", "score": 1.5, "list": {"name": "x"}}])");
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].person->name, "Keanu Reeves");
  EXPECT_FALSE(hits[0].movie || hits[0].show || hits[0].episode);
  EXPECT_FALSE(hits[1].movie || hits[1].show || hits[1].episode || hits[1].person);

  auto airs = read<TraktShowSummary>(R"({"title": "t", "ids": {}, "airs": {}})").airs;
  ASSERT_TRUE(airs) << "an empty airs object is present with all fields absent";
  EXPECT_FALSE(airs->day || airs->time || airs->timezone);
  // Null counts as absent for an optional field, unlike an empty object.
  EXPECT_FALSE(read<TraktShowSummary>(R"({"title": "t", "ids": {}, "airs": null})").airs);
}

TEST(TraktRecordsTest, FailuresNameTheFirstBadKey) {
  struct Case {
    std::string name;
    // A function, because each case decodes into its own record type; the type is fixed inside, so
    // all cases share one signature.
    std::function<std::string()> decode;
    std::string path;
  };
  // Indexes count from zero and nested keys are joined by dots. When several keys are bad, the
  // record's own reading order decides: in the last case comment_count comes first in the text,
  // yet certification is named.
  const std::vector<Case> cases = {
      {"trending entry without watchers",
       [] { return failure<std::vector<TrendiingMovie>>(R"([{"watchers": 1, "movie": {"title": "a", "ids": {}}},
                                                            {"movie": {"title": "b", "ids": {}}}])"); },
       "[1].watchers"},
      {"null watchers", [] { return failure<TrendiingMovie>(R"({"watchers": null, "movie": {"title": "a", "ids": {}}})"); },
       "watchers"},
      {"null title", [] { return failure<std::vector<TraktMovieSummary>>(R"([{"title": null, "ids": {}}])"); },
       "[0].title"},
      {"missing ids", [] { return failure<TraktMovieSummary>(R"({"title": "a"})"); }, "ids"},
      {"genre null element", [] { return failure<TraktMovieSummary>(R"({"title": "a", "ids": {}, "genres": ["x", null]})"); },
       "genres[1]"},
      {"fractional votes", [] { return failure<TraktShowSummary>(R"({"title": "a", "ids": {}, "votes": 12.5})"); },
       "votes"},
      {"tmdb as text", [] { return failure<TraktMovieSummary>(R"({"title": "a", "ids": {"tmdb": "550"}})"); },
       "ids.tmdb"},
      // Keys are visited in reply order: "year" before "ids" although both are bad.
      {"read order", [] { return failure<TraktMovieSummary>(R"({"title": "a", "year": "x"})"); }, "year"},
      {"movie comment count after certification",
       [] { return failure<TraktMovieSummary>(R"({"title": "a", "ids": {}, "comment_count": "x", "certification": 5})"); },
       "certification"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.decode(), c.path);
  }
}

TEST(TraktRecordsTest, EncodingWritesOnlyPresentFieldsInKeyOrder) {
  TraktEpisodeSummary episode;
  episode.season = 1;
  episode.number = 2;
  episode.runtime = 50;
  episode.commentCount = 4;
  // Assigned last but written third: the output order belongs to the record, not to the
  // assignments. Only imdb is set, so it alone appears inside ids.
  episode.ids.imdb = "tt1";
  EXPECT_EQ(platform::encodeText(episode, snakeCaseCoding),
            R"({"season":1,"number":2,"ids":{"imdb":"tt1"},"runtime":50,"comment_count":4})");
}

TEST(TraktRecordsTest, Placeholders) {
  auto trending = TrendiingMovie::empty();
  EXPECT_EQ(trending.watchers, 0);
  EXPECT_EQ(trending.movie.title, "");
  EXPECT_TRUE(trending.movie.ids.sameFields(TraktIds{}));
  EXPECT_FALSE(TrendingTraktShow::empty().show.airs);
  EXPECT_EQ(TraktSearchResult::empty().type, "");
  EXPECT_TRUE(emptyList<TraktMovieSummary>().empty());
  // Checked while compiling, so a record that stops or starts meeting Model breaks the build, not
  // a test run.
  static_assert(Model<TraktPersonSummary> && Model<TraktSeasonSummary> && Model<TraktEpisodeSummary>);
  static_assert(!Model<TraktAirs>);
}

}  // namespace
}  // namespace tavek::trakt
