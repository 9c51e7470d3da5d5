// The series grid's paging against loopback TMDb, Trakt and backend servers.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "catalogue/series_grid_view_model.hpp"
#include "catalogue_fixture.hpp"

namespace tavek::catalogue::testing {
namespace {

std::vector<std::int64_t> ids(const std::vector<SeriesItem>& items) {
  std::vector<std::int64_t> out;
  for (const auto& item : items) out.push_back(item.id);
  return out;
}

class SeriesGrid : public CatalogueTest {
 protected:
  // A model that never began to load passes as well, so this tells only that nothing is in flight,
  // not that a page arrived. The tests check ids or request counts for that.
  bool loaded(const SeriesGridViewModel& model) { return drainUntil([&] { return !model.isLoading(); }); }
  // Loads pages the way the grid does, by showing the last card, until nothing more is asked.
  void scrollToTheEnd(SeriesGridViewModel& model) {
    // Ten rounds bound a model that would ask for pages without end. Running out of rounds is no
    // failure here; the callers' counts of requests and ids show it. A failed ASSERT leaves only
    // this helper, and the test body goes on.
    for (int guard = 0; guard < 10; ++guard) {
      ASSERT_TRUE(loaded(model));
      // An empty list has no last card, and back() on an empty vector is undefined.
      if (model.seriesList().empty()) return;
      model.itemAppeared(model.seriesList().back());
      // This check relies on itemAppeared raising the loading flag before it returns. A model that
      // is idle right after its last card was shown has nothing more to ask for.
      if (!model.isLoading()) return;
    }
  }
  // A TMDb series list whose page N holds ids N*10+1 .. N*10+2.
  void pagedPopular(std::optional<int> totalPages) {
    tmdbServer.on("GET", "/3/tv/popular", [totalPages](const test::RecordedRequest& r) {
      // A request without a page number counts as page 0 and gives ids 1 and 2, which none of the
      // expected lists holds, so a lost parameter shows up as wrong ids.
      const int page = std::stoi(r.queryValue("page").value_or("0"));
      return FakeReply::json(tmdbPage({page * 10 + 1, page * 10 + 2}, page, totalPages, true));
    });
  }
};

TEST_F(SeriesGrid, PagesThroughATMDbListAndStopsAtItsLastPage) {
  pagedPopular(3);
  SeriesGridViewModel model(app, SeriesCategory::popular);
  model.loadSeries();
  ASSERT_TRUE(loaded(model));
  // Only the last card asks for more.
  model.itemAppeared(model.seriesList().front());
  // Checked without draining the queue: a request begun by the first card would still be marked as
  // loading here.
  EXPECT_FALSE(model.isLoading());
  scrollToTheEnd(model);
  EXPECT_EQ(ids(model.seriesList()), (std::vector<std::int64_t>{11, 12, 21, 22, 31, 32}));
  ASSERT_EQ(tmdbServer.requestCount(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(tmdbServer.requests()[i].queryValue("page"), std::to_string(i + 1));
    EXPECT_EQ(tmdbServer.requests()[i].queryValue("language"), "cs");
  }
  // The model holds the number of the page to ask for next. After page 3 of 3 that is 4, which is
  // past the total, so showing the last card again asks for nothing.
  EXPECT_EQ(model.currentPage(), 4);
  EXPECT_EQ(model.totalPages(), 3);
}

TEST_F(SeriesGrid, AReplyWithoutAPageCountIsTheLastPage) {
  // With no total to compare against, the model must stop after page 1. Taking the missing count
  // as "more to come" would show as a second request with ids 21 and 22.
  pagedPopular(std::nullopt);
  SeriesGridViewModel model(app, SeriesCategory::popular);
  model.loadSeries();
  scrollToTheEnd(model);
  EXPECT_EQ(ids(model.seriesList()), (std::vector<std::int64_t>{11, 12}));
  EXPECT_EQ(tmdbServer.requestCount(), 1u);
}

TEST_F(SeriesGrid, ASeriesRepeatedOnALaterPageIsShownOnce) {
  tmdbServer.on("GET", "/3/tv/top_rated", [](const test::RecordedRequest& r) {
    const bool first = r.queryValue("page") == "1";
    // Page 2 brings back 3 and 1 around the new 4. Only 4 may be appended, and the cards already
    // shown keep their places, which gives 1, 2, 3, 4.
    return FakeReply::json(first ? tmdbPage({1, 2, 3}, 1, 2, true) : tmdbPage({3, 4, 1}, 2, 2, true));
  });
  SeriesGridViewModel model(app, SeriesCategory::topRated);
  model.loadSeries();
  scrollToTheEnd(model);
  EXPECT_EQ(ids(model.seriesList()), (std::vector<std::int64_t>{1, 2, 3, 4}));
  EXPECT_EQ(model.currentPage(), 3) << "the page still counts";
}

TEST_F(SeriesGrid, TraktPagesTakeTheRecordsAsTheyAreAndAShortPageIsTheLast) {
  // Page 1: 20 shows, three without a TMDb id; page 2: 5 shows.
  traktServer.on("GET", "/shows/popular", [](const test::RecordedRequest& r) {
    if (r.queryValue("page") == "1") {
      auto shows = someIds(100, 20);
      // The gaps sit at the start, in the middle and at the end of the page, so 20 records leave
      // 17 cards and the first card is id 101, not 100.
      shows[0] = shows[5] = shows[19] = std::nullopt;
      return FakeReply::json(traktList(shows));
    }
    return FakeReply::json(traktList(someIds(200, 5)));
  });
  SeriesGridViewModel model(app, SeriesCategory::traktPopular);
  model.loadSeries();
  ASSERT_TRUE(loaded(model));
  ASSERT_EQ(model.seriesList().size(), 17u);
  EXPECT_EQ(model.seriesList()[0].id, 101);
  EXPECT_EQ(model.seriesList()[0].name, "T");
  EXPECT_FALSE(model.seriesList()[0].backdropPath);
  // Page 2 is asked for although page 1 gave only 17 cards: a page is full by its 20 records, not
  // by the cards left over. The 5 records of page 2 are fewer than the limit of 20, so paging ends
  // with 17 + 5 = 22 cards.
  scrollToTheEnd(model);
  EXPECT_EQ(model.seriesList().size(), 22u);
  ASSERT_EQ(traktServer.requestCount(), 2u);
  EXPECT_EQ(traktServer.requests()[1].queryValue("limit"), "20");
  EXPECT_EQ(tmdbServer.requestCount(), 0u) << "no details are fetched for the grid";
}

TEST_F(SeriesGrid, TheBackendCategoryPagesThroughItsNewSeriesAsItsRepliesCount) {
  backendServer.on("GET", "/v1/titlesWithStreams", [](const test::RecordedRequest& r) {
    const bool first = r.queryValue("page") == "1";
    // Both pages hold a full 20 titles, so a short page cannot be what ends this list. Only the
    // total given in the reply can stop it after two requests.
    std::string reply = first ? backendTitles(someIds(50, 20)) : backendTitles(someIds(90, 20));
    // Two pages, as the reply says.
    reply.replace(reply.find(R"("total_pages":1)"), 15, R"("total_pages":2)");
    return FakeReply::json(reply);
  });
  SeriesGridViewModel model(app, SeriesCategory::ombexNewAdded);
  model.loadSeries();
  scrollToTheEnd(model);
  EXPECT_EQ(model.seriesList().size(), 40u);
  ASSERT_EQ(backendServer.requestCount(), 2u);
  // The raw query is compared, so the order of the parameters and the unescaped comma count as
  // well as the values.
  EXPECT_EQ(backendServer.requests()[1].rawQuery, "language=sk,cs&page=2&limit=20&type=tv&sort_by=date_added");
}

TEST_F(SeriesGrid, AFailedPageKeepsTheListAndIsAskedForAgain) {
  platform::setUiLanguage("en");
  std::atomic<int> calls{0};
  tmdbServer.on("GET", "/3/tv/on_the_air", [&calls](const test::RecordedRequest& r) {
    // The count runs over all requests: the first is page 1, the second is page 2 and fails, the
    // third is page 2 again and succeeds.
    if (++calls == 2) return FakeReply::json(R"({"status_message":"busy"})", 503);
    const int page = std::stoi(r.queryValue("page").value_or("0"));
    return FakeReply::json(tmdbPage({page * 10 + 1}, page, 3, true));
  });
  SeriesGridViewModel model(app, SeriesCategory::onTheAir);
  model.loadSeries();
  ASSERT_TRUE(loaded(model));
  model.itemAppeared(model.seriesList().back());
  ASSERT_TRUE(loaded(model));
  ASSERT_TRUE(model.errorMessage());
  // rfind with position 0 matches only at the start of the text, so this is a test for the prefix;
  // the rest of the message is left open.
  EXPECT_EQ(model.errorMessage()->rfind("TMDb error: ", 0), 0u) << *model.errorMessage();
  EXPECT_EQ(ids(model.seriesList()), (std::vector<std::int64_t>{11}));
  // The page number moves on only when a page has arrived. Staying at 2 is what makes the next
  // appearance of the last card ask for the same page again.
  EXPECT_EQ(model.currentPage(), 2);

  model.itemAppeared(model.seriesList().back());
  EXPECT_FALSE(model.errorMessage()) << "cleared while the page loads again";
  ASSERT_TRUE(loaded(model));
  EXPECT_EQ(ids(model.seriesList()), (std::vector<std::int64_t>{11, 21}));
  ASSERT_EQ(tmdbServer.requestCount(), 3u);
  EXPECT_EQ(tmdbServer.requests()[2].queryValue("page"), "2");

  // A failure that is not TMDb's is worded as a failed series load.
  traktServer.on("GET", "/shows/trending", FakeReply::withStatus(500));
  SeriesGridViewModel trakt(app, SeriesCategory::traktTrending);
  trakt.loadSeries();
  ASSERT_TRUE(loaded(trakt));
  ASSERT_TRUE(trakt.errorMessage());
  EXPECT_EQ(trakt.errorMessage()->rfind("Could not load series: ", 0), 0u) << *trakt.errorMessage();
}

TEST_F(SeriesGrid, ARefreshWhileAPageLoadsDropsThatPageAndStartsOver) {
  // Shared with the handler: the server's thread may still look at it after the test body ends.
  auto release = std::make_shared<std::atomic<bool>>(false);
  tmdbServer.on("GET", "/3/tv/airing_today", [release](const test::RecordedRequest& r) {
    const int page = std::stoi(r.queryValue("page").value_or("0"));
    if (page == 2) {
      // The deadline frees the server's thread even when an assertion ends the test before the
      // release flag is set.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!*release && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return FakeReply::json(tmdbPage({page * 10 + 1}, page, 5, true));
  });
  SeriesGridViewModel model(app, SeriesCategory::airingToday);
  model.loadSeries();
  ASSERT_TRUE(loaded(model));
  model.itemAppeared(model.seriesList().back());
  // Waits until the server has received the request for page 2, so that the refresh really meets a
  // page in flight.
  ASSERT_TRUE(drainUntil([&] { return tmdbServer.requestCount() == 2; }));

  model.refresh();
  EXPECT_EQ(ids(model.seriesList()), (std::vector<std::int64_t>{11})) << "the cards stay until page 1 is back";
  EXPECT_TRUE(model.isLoading());
  EXPECT_EQ(model.currentPage(), 1);
  // The server still holds back page 2 at this point, so it is the new page 1 that ends the
  // loading.
  ASSERT_TRUE(loaded(model));
  *release = true;
  // That something does not happen can only be checked by waiting a while: the late reply gets 100
  // ms to arrive. If it were taken, the list would be 11, 21 and the next page 3.
  drainFor(std::chrono::milliseconds(100));
  EXPECT_EQ(ids(model.seriesList()), (std::vector<std::int64_t>{11})) << "page 2 of the old list never lands";
  EXPECT_EQ(model.currentPage(), 2);
}

}  // namespace
}  // namespace tavek::catalogue::testing
