// The result record and its two mappings, the history's stored form, and SearchService.
#include <gtest/gtest.h>

#include "platform/coding.hpp"
#include "platform/localization.hpp"
#include "search/search_history_item.hpp"
#include "search/search_result.hpp"
#include "platform/text.hpp"
#include "support.hpp"

namespace tavek::search {
namespace {

using namespace std::chrono_literals;

// Checks how search data changes form: a raw word to a result type, a decoded TMDB hit to a result
// record, a history list to its stored JSON and back, and a timestamp to words. These cases call
// the conversion functions directly and compare complete values, the unreadable inputs included.
// The last one runs SearchService against a fake server, where a reply takes effect once the main
// queue is drained, and follows its results, error and loading flag over three searches in a row.
TEST(SearchResultType, RawWordsMatchExactlyAndCodeAsThemselves) {
  EXPECT_EQ(SearchResult::typeFromRaw("tv"), SearchResultType::tvSeries);
  EXPECT_EQ(SearchResult::typeFromRaw("person"), SearchResultType::person);
  EXPECT_EQ(SearchResult::typeFromRaw("movie"), SearchResultType::movie);
  EXPECT_FALSE(SearchResult::typeFromRaw("TV"));
  EXPECT_FALSE(SearchResult::typeFromRaw("series"));
  EXPECT_EQ(platform::encode(SearchResultType::tvSeries, platform::exactCoding), "tv");
  EXPECT_EQ(platform::decode<SearchResultType>(platform::Json("person"), platform::exactCoding),
            SearchResultType::person);
  // An unknown word fails in two ways: typeFromRaw returns nothing, while decoding throws. Letter
  // case counts in both.
  EXPECT_THROW(platform::decode<SearchResultType>(platform::Json("Person"), platform::exactCoding),
               platform::DecodingError);
}

TEST(SearchResultMapping, TabAndServiceDifferOnlyInTheSeriesTitle) {
  // The helpers build TMDB's JSON, so the decoding of its snake-case keys is covered too. The film
  // and the series share id 5 on purpose, and the first person has an empty third argument.
  auto page = platform::decodeText<tmdb::PageableListResult<tmdb::Media>>(
      testing::multiPage(testing::movieHit(5, "Pelíšky", "Cosy Dens") + "," +
                         testing::seriesHit(5, "Přátelé", "Friends") + "," + testing::personHit(9, "Eva", "") + "," +
                         testing::personHit(10, "Jan", "Acting")),
      platform::snakeCaseCoding);
  ASSERT_EQ(page.results.size(), 4u);
  struct Row {
    std::int64_t id;
    std::string tabTitle, serviceTitle, overview;
    SearchResultType type;
    bool hasPoster;
  };
  // The film takes its third argument as title in both mappings. For the series the tab takes the
  // second, "Přátelé", and the service the third, "Friends". A person has no overview text, so the
  // third argument stands in for it: "Acting", or nothing for Eva.
  const Row rows[] = {{5, "Cosy Dens", "Cosy Dens", "A film", SearchResultType::movie, true},
                      {5, "Přátelé", "Friends", "A series", SearchResultType::tvSeries, false},
                      {9, "Eva", "Eva", "", SearchResultType::person, true},
                      {10, "Jan", "Jan", "Acting", SearchResultType::person, true}};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const SearchResult tab = searchTabResult(page.results[i]);
    const SearchResult service = serviceResult(page.results[i]);
    EXPECT_EQ(tab.id, rows[i].id);
    EXPECT_EQ(tab.title, rows[i].tabTitle);
    EXPECT_EQ(service.title, rows[i].serviceTitle);
    EXPECT_EQ(tab.overview, rows[i].overview);
    EXPECT_EQ(service.overview, rows[i].overview);
    EXPECT_EQ(tab.mediaType, rows[i].type);
    EXPECT_EQ(tab.posterPath.has_value(), rows[i].hasPoster);
  }
  // A movie and a series sharing an id are still two rows.
  EXPECT_NE(searchTabResult(page.results[0]).listKey(), searchTabResult(page.results[1]).listKey());
}

TEST(SearchHistoryRecord, StoredFormUsesShortKeysAndSecondsSince2001) {
  const platform::Timestamp reference(kHistoryReferenceEpoch);
  std::vector<SearchHistoryItem> items{SearchHistoryItem("Matrix", reference + 60s),
                                       SearchHistoryItem("a\"b", reference)};
  const std::string text = encodeHistoryText(items);
  // Each item gets an id of its own when made, so the expected text is put together from the
  // actual ids. Whole seconds are still written as decimals, 60.0 and 0.0, and the quote inside a
  // query is escaped.
  EXPECT_EQ(text, R"([{"i":")" + items[0].id + R"(","q":"Matrix","t":60.0},{"i":")" + items[1].id +
                      R"(","q":"a\"b","t":0.0}])");
  EXPECT_EQ(items[0].id.size(), 36u);
  EXPECT_EQ(items[0].id, platform::toUpper(items[0].id));

  // The first entry has an id that must be ignored, the second has none and is read all the same.
  // Half a second becomes 500 ms, and a negative number is a moment before the reference.
  auto decoded = decodeHistory(platform::parseJson(R"([{"i":"SAME","q":"x","t":0.5},{"q":"y","t":-60}])"));
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->items.size(), 2u);
  EXPECT_EQ(decoded->items[0].timestamp, reference + 500ms);
  EXPECT_EQ(decoded->items[1].timestamp, reference - 60s);
  EXPECT_NE(decoded->items[0].id, "SAME") << "ids are never read back";
  EXPECT_NE(decoded->items[0].id, decoded->items[1].id);
  // An empty list decodes to a value without items, not to a failure; the direct dereference
  // relies on that.
  EXPECT_EQ(decodeHistory(platform::Json::array())->items.size(), 0u);
}

TEST(SearchHistoryRecord, UnreadableElementsAreSkippedButANonListFails) {
  // Two of the seven are readable. The five skipped ones have no time, no query, a number as
  // query, a string as time, and one is not an object at all.
  auto decoded = decodeHistory(platform::parseJson(
      R"([{"q":"good","t":1},{"q":"no time"},{"t":2},{"q":3,"t":4},{"q":"bad time","t":"5"},7,{"q":"also good","t":9}])"));
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->items.size(), 2u);
  EXPECT_EQ(decoded->items[0].query, "good");
  EXPECT_EQ(decoded->items[1].query, "also good");
  EXPECT_EQ(decoded->skipped, 5u);
  EXPECT_FALSE(decodeHistory(platform::parseJson(R"({"q":"x","t":1})")));

  // Moments the clock cannot hold (synced in from another device) are unreadable, not wrapped round.
  decoded = decodeHistory(platform::parseJson(R"([{"q":"far","t":1e11},{"q":"past","t":-1e11},{"q":"ok","t":8e9}])"));
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->items.size(), 1u);
  EXPECT_EQ(decoded->items[0].query, "ok");
  EXPECT_EQ(decoded->skipped, 2u);
  // This is a JSON string whose text happens to be [], not a parsed list, so it fails as a whole.
  EXPECT_FALSE(decodeHistory(platform::Json("[]")));
}

TEST(SearchHistoryRecord, RelativeTimeNamesTheLargestUnitInTheInterfaceLanguage) {
  platform::setUiLanguage("en");
  // A fixed moment 7000 days after the reference is handed to relativeTime(), so the wording does
  // not depend on the day the test runs.
  const platform::Timestamp now = platform::Timestamp(kHistoryReferenceEpoch) + std::chrono::hours(24 * 7000);
  auto ago = [&](std::chrono::seconds d) { return SearchHistoryItem("q", now - d).relativeTime(now); };
  EXPECT_EQ(ago(3h), "3 hours ago");
  // One day back is put as a word of its own, not as a number of days; the Czech check below
  // expects the same.
  EXPECT_EQ(ago(24h), "yesterday");
  EXPECT_EQ(ago(5min), "5 minutes ago");
  EXPECT_EQ(ago(std::chrono::hours(24 * 14)), "2 weeks ago");
  platform::setUiLanguage("cs");
  EXPECT_EQ(ago(24h), "včera");
  // The language set here outlasts the call, so it is put back to English for whatever runs next
  // in the process.
  platform::setUiLanguage("en");
  EXPECT_FALSE(SearchHistoryItem("q", now).formattedTimestamp().empty());
}

// Adds nothing to the shared fixture but a suite name. The tests make the service themselves from
// the fixture's `client`, with no view model in between.
class SearchServiceTest : public testing::SearchFixture {};

TEST_F(SearchServiceTest, SendsTheQueryUnchangedWithoutAdultHitsAndKeepsResultsOnFailure) {
  // The replies are used in order: the first search gets a series, the second a status 500.
  server.onSequence("GET", "/3/search/multi",
                    {test::FakeReply::json(testing::multiPage(testing::seriesHit(3, "Přátelé", "Friends"))),
                     test::FakeReply::withStatus(500)});
  auto service = std::make_shared<SearchService>(client);
  // Unlike the search tab, which trims what is typed, the service sends the text as it is; only a
  // text of length zero counts as no query.
  service->search("  ", "sk");  // blanks are a query
  platform::MainQueue::drain();
  ASSERT_EQ(server.requestCount(), 1u);
  auto request = server.requests()[0];
  EXPECT_EQ(request.queryValue("query"), "  ");
  EXPECT_EQ(request.queryValue("include_adult"), "false");
  EXPECT_EQ(request.queryValue("page"), "1");
  EXPECT_EQ(request.queryValue("language"), "sk");
  ASSERT_EQ(service->searchResults.size(), 1u);
  EXPECT_EQ(service->searchResults[0].title, "Friends");
  EXPECT_FALSE(service->isLoading);

  service->search("x", "sk");
  platform::MainQueue::drain();
  // The failure sets the error and ends the loading, but leaves the one result of the former
  // search in place.
  EXPECT_TRUE(service->error);
  EXPECT_FALSE(service->isLoading);
  EXPECT_EQ(service->searchResults.size(), 1u);

  service->search("", "sk");  // no request; the error stays
  platform::MainQueue::drain();
  // Still the two requests from before: an empty text empties the results without asking the
  // server, and so nothing comes back that could replace the earlier error.
  EXPECT_EQ(server.requestCount(), 2u);
  EXPECT_TRUE(service->searchResults.empty());
  EXPECT_TRUE(service->error);
}

}  // namespace
}  // namespace tavek::search
