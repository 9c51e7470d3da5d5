// The paged grid of one movie category: gates, paging rules, refresh stamps and the scroll trigger.
#include <gtest/gtest.h>

#include "catalogue/movie_grid_view_model.hpp"
#include "catalogue_fixture.hpp"

namespace tavek::catalogue::testing {
namespace {

std::vector<std::int64_t> range(std::int64_t first, int count) {
  std::vector<std::int64_t> ids;
  for (int i = 0; i < count; ++i) ids.push_back(first + i);
  return ids;
}

class MovieGrid : public CatalogueTest {
 protected:
  std::unique_ptr<MovieGridViewModel> grid(MovieCategory category) {
    return std::make_unique<MovieGridViewModel>(app, category, *cache);
  }
  bool load(MovieGridViewModel& model, std::int64_t page) {
    model.loadMovies(page);
    return drainUntil([&] { return !model.isLoading(); });
  }
  std::size_t listRequests(const std::string& path) { return tmdbServer.requests("GET", path).size(); }
  // TMDb popular pages of `perPage` items, `total` pages.
  void popularPages(int perPage, int total) {
    tmdbServer.on("GET", "/3/movie/popular", [perPage, total](const test::RecordedRequest& r) {
      const int page = std::stoi(r.queryValue("page").value_or("0"));
      return FakeReply::json(tmdbPage(range(page * 100, perPage), page, total));
    });
  }
};

TEST_F(MovieGrid, TmdbPagesFollowTheReplysFigures) {
  popularPages(20, 3);
  auto model = grid(MovieCategory::popular);
  ASSERT_TRUE(load(*model, 1));
  EXPECT_EQ(model->movies().size(), 20u);
  EXPECT_EQ(model->currentPage(), 1);
  EXPECT_EQ(model->totalPages(), 3);
  EXPECT_TRUE(model->canLoadMore());
  EXPECT_EQ(cache->lastRefreshDate(MovieCategory::popular), clock->time);
  model->loadNextPage();
  ASSERT_TRUE(drainUntil([&] { return !model->isLoading(); }));
  EXPECT_EQ(model->currentPage(), 2);
  EXPECT_TRUE(model->canLoadMore());  // page 2 of 3
  ASSERT_TRUE(load(*model, 3));
  EXPECT_EQ(model->movies().size(), 60u);
  EXPECT_EQ(model->movies()[40].id, 300);
  EXPECT_FALSE(model->canLoadMore());  // page 3 of 3
  ASSERT_EQ(tmdbServer.requestCount(), 3u);
  EXPECT_EQ(tmdbServer.requests()[2].queryValue("page"), "3");
  EXPECT_EQ(tmdbServer.requests()[2].queryValue("language"), "cs");
  EXPECT_EQ(app->traktReads, 0);  // a TMDb grid never makes the Trakt service

  // A reply without page figures ends paging.
  tmdbServer.on("GET", "/3/movie/upcoming", FakeReply::json(tmdbPage({1, 2}, std::nullopt, std::nullopt)));
  auto upcoming = grid(MovieCategory::upcoming);
  ASSERT_TRUE(load(*upcoming, 1));
  EXPECT_EQ(upcoming->movies().size(), 2u);
  EXPECT_FALSE(upcoming->canLoadMore());
}

TEST_F(MovieGrid, GatesRefuseWithoutChangingAnything) {
  popularPages(20, 1);
  auto model = grid(MovieCategory::popular);
  // A new grid loads page 1 although the stamp is fresh.
  cache->setLastRefreshDate(MovieCategory::popular, clock->time);
  ASSERT_TRUE(load(*model, 1));
  ASSERT_EQ(listRequests("/3/movie/popular"), 1u);
  ASSERT_FALSE(model->canLoadMore());

  struct Case {
    std::int64_t page;
    double stampAge;  // seconds
    bool loads;
  };
  const Case cases[] = {
      {2, 0, false},       // no more pages
      {1, 0, false},       // items shown and the stamp is fresh
      {1, 86400, false},   // equal to the lifetime is not due
      {1, 86401, true},    // due
      {1, -5000, false},   // a stamp in the future is not due
  };
  for (const auto& c : cases) {
    cache->setLastRefreshDate(MovieCategory::popular,
                              clock->time - std::chrono::duration_cast<platform::Date::duration>(
                                                std::chrono::duration<double>(c.stampAge)));
    const auto before = listRequests("/3/movie/popular");
    const auto version = model->version();
    model->loadMovies(c.page);
    EXPECT_EQ(model->isLoading(), c.loads) << c.page << " " << c.stampAge;
    ASSERT_TRUE(drainUntil([&] { return !model->isLoading(); }));
    EXPECT_EQ(listRequests("/3/movie/popular"), before + (c.loads ? 1 : 0)) << c.page << " " << c.stampAge;
    if (!c.loads) {
      EXPECT_EQ(model->version(), version);
    }
  }

  // While a page loads, every further request is refused, page 1 included.
  jitter = 0;
  clock->time += std::chrono::hours(48);
  model->loadMovies(1);
  ASSERT_TRUE(model->isLoading());
  const auto version = model->version();
  model->loadMovies(1);
  model->loadNextPage();
  EXPECT_EQ(model->version(), version);
  ASSERT_TRUE(drainUntil([&] { return !model->isLoading(); }));
  EXPECT_EQ(listRequests("/3/movie/popular"), 3u);
}

TEST_F(MovieGrid, DetailPagesCountTheirEntriesAndSkipUnresolvableTitles) {
  // Trakt: 20 entries, one without a TMDb id and one whose details fail; paging goes on.
  auto entries = someIds(1, 20);
  entries[4] = std::nullopt;
  failingDetails = {9};
  traktServer.on("GET", "/movies/popular", FakeReply::json(traktList(entries)));
  auto model = grid(MovieCategory::traktPopular);
  ASSERT_TRUE(load(*model, 1));
  EXPECT_EQ(model->movies().size(), 18u);
  EXPECT_EQ(model->movies()[4].id, 6);
  EXPECT_EQ(model->currentPage(), 1);
  EXPECT_TRUE(model->canLoadMore());
  EXPECT_EQ(app->traktReads, 1);

  traktServer.on("GET", "/movies/popular", FakeReply::json(traktList(someIds(100, 7))));
  model->loadNextPage();
  ASSERT_TRUE(drainUntil([&] { return !model->isLoading(); }));
  EXPECT_EQ(model->movies().size(), 25u);
  EXPECT_EQ(model->currentPage(), 2);
  EXPECT_FALSE(model->canLoadMore());  // a short page is the last
  ASSERT_EQ(traktServer.requestCount(), 2u);
  EXPECT_EQ(traktServer.requests()[1].queryValue("page"), "2");
  EXPECT_EQ(traktServer.requests()[1].queryValue("limit"), "20");

  // Backend media streams: only whole decimal numbers are TMDb ids.
  legacyServer.on("GET", "/tavek/ombex_api_get_media_streams.php",
                  FakeReply::json(mediaStreams({"", "abc", "12.5", " 7", "603"})));
  auto streams = grid(MovieCategory::ombexMediaStreams);
  ASSERT_TRUE(load(*streams, 1));
  ASSERT_EQ(streams->movies().size(), 1u);
  EXPECT_EQ(streams->movies()[0].id, 603);
  EXPECT_EQ(streams->movies()[0].streamCount, 0);
  EXPECT_EQ(detailPaths(tmdbServer, "/3/movie/").back(), "/3/movie/603");

  // Dubbed and top-viewed titles: plain cards, backend paging values.
  backendServer.on("GET", "/v1/titlesWithStreams", FakeReply::json(backendTitles({20, std::nullopt})));
  backendServer.on("GET", "/v1/stats/top-titles", FakeReply::json(topTitles({30})));
  auto dubbed = grid(MovieCategory::ombexDubbed);
  auto top = grid(MovieCategory::ombexTopViews);
  ASSERT_TRUE(load(*dubbed, 1));
  ASSERT_TRUE(load(*top, 1));
  EXPECT_EQ(dubbed->movies().size(), 1u);
  EXPECT_EQ(dubbed->movies()[0].streamCount, std::nullopt);
  EXPECT_EQ(top->movies()[0].id, 30);
  ASSERT_EQ(backendServer.requestCount(), 2u);
  EXPECT_EQ(backendServer.requests()[1].rawQuery, "limit=20&page=1&language=sk,cs&stat_type=watch&days=14&type=movie");
}

TEST_F(MovieGrid, FailuresKeepTheListStopPagingAndStampNothing) {
  popularPages(20, 5);
  auto model = grid(MovieCategory::popular);
  ASSERT_TRUE(load(*model, 1));
  ASSERT_TRUE(load(*model, 2));
  tmdbServer.on("GET", "/3/movie/popular", FakeReply::withStatus(401));
  ASSERT_TRUE(load(*model, 3));
  EXPECT_EQ(model->movies().size(), 40u);
  EXPECT_EQ(model->errorMessage(), "TMDb Error: Unauthorised");
  EXPECT_FALSE(model->canLoadMore());
  model->loadNextPage();
  EXPECT_FALSE(model->isLoading());

  // A due refresh of page 1 that fails keeps the shown list too, and no stamp is written.
  const auto stamped = cache->lastRefreshDate(MovieCategory::popular);
  clock->time += std::chrono::hours(48);
  ASSERT_TRUE(load(*model, 1));
  EXPECT_EQ(model->movies().size(), 40u);
  EXPECT_EQ(model->errorMessage(), "TMDb Error: Unauthorised");
  EXPECT_EQ(cache->lastRefreshDate(MovieCategory::popular), stamped);

  // A refresh that arrives replaces the list and clears the message.
  popularPages(3, 5);
  ASSERT_TRUE(load(*model, 1));
  EXPECT_EQ(model->movies().size(), 3u);
  EXPECT_FALSE(model->errorMessage());
  EXPECT_TRUE(model->canLoadMore());
  EXPECT_EQ(cache->lastRefreshDate(MovieCategory::popular), clock->time);

  // Other sources' failures are worded as load failures.
  backendServer.on("GET", "/v1/titlesWithStreams", FakeReply::withStatus(500));
  auto dubbed = grid(MovieCategory::ombexDubbed);
  ASSERT_TRUE(load(*dubbed, 1));
  EXPECT_TRUE(dubbed->movies().empty());
  ASSERT_TRUE(dubbed->errorMessage());
  EXPECT_EQ(dubbed->errorMessage()->rfind("Failed to load movies: ", 0), 0u) << *dubbed->errorMessage();
  EXPECT_FALSE(dubbed->canLoadMore());
  EXPECT_FALSE(cache->lastRefreshDate(MovieCategory::ombexDubbed));
}

// A grid of a service the configuration leaves out says so in the viewer's language.
TEST_F(MovieGrid, AServiceLeftOutOfTheConfigurationIsNamedInTheViewersLanguage) {
  trakt::TraktClientInfo::setClientCredentials("", "");  // no client id: Trakt is not configured
  for (const auto& [language, reason] : {std::pair<std::string, std::string>{"cs", "Trakt není nastaven"},
                                         {"sk", "Trakt nie je nastavený"}}) {
    SCOPED_TRACE(language);
    platform::setUiLanguage(language);
    auto model = grid(MovieCategory::traktTrending);
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(load(*model, 1));
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(model->errorMessage(), platform::localized("Failed to load movies: %@", {reason}));
  }
  platform::setUiLanguage("en");
}

TEST_F(MovieGrid, FavouritesLoadNothingButStampTheirFirstPage) {
  auto model = grid(MovieCategory::traktFavorites);
  model->loadMovies(1);
  EXPECT_FALSE(model->isLoading());
  EXPECT_TRUE(model->movies().empty());
  EXPECT_FALSE(model->errorMessage());
  EXPECT_EQ(cache->lastRefreshDate(MovieCategory::traktFavorites), clock->time);
  drainFor(std::chrono::milliseconds(50));
  EXPECT_EQ(tmdbServer.requestCount() + traktServer.requestCount(), 0u);
}

TEST_F(MovieGrid, OnlyTheFirstOccurrenceOfTheCardFiveFromTheEndTriggersTheNextPage) {
  struct Case {
    int items;
    int position;  // the card that comes into view; -1: none
    bool triggers;
  };
  const Case cases[] = {
      {40, 35, true}, {40, 36, false}, {40, 39, false}, {40, 34, false}, {4, 0, false}, {4, 3, false}, {5, 0, true},
  };
  for (const auto& c : cases) {
    popularPages(c.items, 9);
    auto model = grid(MovieCategory::popular);
    ASSERT_TRUE(load(*model, 1));
    ASSERT_EQ(model->movies().size(), static_cast<std::size_t>(c.items));
    model->loadMoreIfNeeded(model->movies()[static_cast<std::size_t>(c.position)]);
    EXPECT_EQ(model->isLoading(), c.triggers) << c.items << " items, card " << c.position;
    model->cancel();
  }

  // The same movie earlier in the list: its later card does not trigger.
  tmdbServer.on("GET", "/3/movie/popular", FakeReply::json(tmdbPage({1, 2, 3, 1, 5, 6, 7, 8}, 1, 9)));
  auto model = grid(MovieCategory::popular);
  ASSERT_TRUE(load(*model, 1));
  model->loadMoreIfNeeded(model->movies()[3]);
  EXPECT_FALSE(model->isLoading());

  // No card: page 1.
  auto fresh = grid(MovieCategory::popular);
  fresh->loadMoreIfNeeded(std::nullopt);
  EXPECT_TRUE(fresh->isLoading());
  ASSERT_TRUE(drainUntil([&] { return !fresh->isLoading(); }));
  EXPECT_EQ(tmdbServer.requests().back().queryValue("page"), "1");
}

TEST_F(MovieGrid, TheCardFiveFromTheEndOrAnyAfterItOnScreenTriggersTheNextPage) {
  struct Case {
    int items;
    std::optional<std::size_t> lastShown;  // the last card on screen
    bool triggers;
  };
  // A list shorter than five cards triggers from its first card: a full page whose titles mostly
  // could not be shown must not leave the grid waiting on nothing.
  const Case cases[] = {
      {40, 35, true}, {40, 39, true}, {40, 34, false}, {40, std::nullopt, false}, {5, 0, true}, {4, 0, true},
  };
  for (const auto& c : cases) {
    popularPages(c.items, 9);
    auto model = grid(MovieCategory::popular);
    ASSERT_TRUE(load(*model, 1));
    model->loadMoreIfShown(c.lastShown);
    EXPECT_EQ(model->isLoading(), c.triggers) << c.items << " items, last shown " << c.lastShown.value_or(999);
    model->cancel();
  }
  // Nothing more to load: no card asks.
  popularPages(20, 1);
  auto last = grid(MovieCategory::popular);
  ASSERT_TRUE(load(*last, 1));
  last->loadMoreIfShown(19);
  EXPECT_FALSE(last->isLoading());
}

TEST_F(MovieGrid, ARefreshNotificationForTheCategoryReloadsADuePage) {
  popularPages(2, 9);
  auto model = grid(MovieCategory::popular);
  model->observeNeedsRefresh();
  ASSERT_TRUE(load(*model, 1));
  ASSERT_TRUE(load(*model, 2));
  ASSERT_EQ(model->movies().size(), 4u);

  platform::NotificationCenter::shared().post(kNeedsRefresh, MovieCategory::upcoming);
  clock->time += std::chrono::hours(48);
  platform::NotificationCenter::shared().post(kNeedsRefresh, MovieCategory::popular);
  ASSERT_TRUE(drainUntil([&] { return model->movies().size() == 2u && !model->isLoading(); }));
  EXPECT_EQ(model->currentPage(), 1);
  EXPECT_EQ(listRequests("/3/movie/popular"), 3u);
  EXPECT_EQ(listRequests("/3/movie/upcoming"), 0u);
}

}  // namespace
}  // namespace tavek::catalogue::testing
