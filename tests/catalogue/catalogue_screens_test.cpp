// The movies and series tabs and the category grids, drawn headless against loopback servers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "catalogue/category_grids.hpp"
#include "catalogue/home_screens.hpp"
#include "catalogue_fixture.hpp"
#include "ui/harness.hpp"
#include "ui/presentation.hpp"
#include "ui/widgets.hpp"

namespace tavek::catalogue::testing {
namespace {

using ui::Role;

// Holds the replies it wraps until open() (or ten seconds).
struct Hold {
  std::atomic<bool> isOpen{false};
  test::FakeServer::Handler wrap(FakeReply reply) {
    return [this, reply](const test::RecordedRequest&) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!isOpen && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return reply;
    };
  }
};

class CatalogueScreens : public CatalogueTest {
 protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    environment.app = app;
    environment.movieDetail = [this](std::int64_t id) -> ui::ScreenPtr {
      openedMovies.push_back(id);
      return std::make_shared<ui::NavigationStack>(
          std::make_shared<ui::FunctionScreen>("Detail " + std::to_string(id), [] {}));
    };
    environment.cacheManager = [this]() -> CacheManager& { return *cache; };
  }
  void TearDown() override {
    h.setRoot(nullptr);
    stack.reset();
    CatalogueTest::TearDown();
  }
  void show(ui::ScreenPtr root) {
    stack = std::make_shared<ui::NavigationStack>(std::move(root));
    h.setRoot(stack);
  }
  // The texts drawn, in order, that are among `wanted`.
  std::vector<std::string> shownOf(const std::vector<std::string>& wanted) const {
    std::vector<std::string> out;
    for (const auto& text : h.texts()) {
      if (std::find(wanted.begin(), wanted.end(), text) != wanted.end()) out.push_back(text);
    }
    return out;
  }
  bool showsTextStartingWith(const std::string& prefix) const {
    for (const auto& text : h.texts()) {
      if (text.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }

  // The movie rows' sources, each answering `reply` (a list of `ids`, or an empty one) or failing.
  enum class Source { items, empty, fails };
  void scriptMovieRows(Source tmdb, Source trakt, Source legacy, Source backend) {
    auto tmdbReply = [&](std::int64_t id) {
      return tmdb == Source::fails ? FakeReply::withStatus(500)
                                   : FakeReply::json(tmdbPage(tmdb == Source::items ? std::vector<std::int64_t>{id, id + 1}
                                                                                    : std::vector<std::int64_t>{}));
    };
    tmdbServer.on("GET", "/3/movie/upcoming", tmdbReply(1));
    tmdbServer.on("GET", "/3/movie/top_rated", tmdbReply(3));
    tmdbServer.on("GET", "/3/movie/now_playing", tmdbReply(5));
    tmdbServer.on("GET", "/3/movie/popular", tmdbReply(7));
    auto list = [](Source source, FakeReply items, FakeReply empty) {
      return source == Source::fails ? FakeReply::withStatus(500) : source == Source::items ? items : empty;
    };
    traktServer.on("GET", "/movies/trending",
                   list(trakt, FakeReply::json(traktList({10}, "movie")), FakeReply::json("[]")));
    traktServer.on("GET", "/movies/popular", list(trakt, FakeReply::json(traktList({11})), FakeReply::json("[]")));
    legacyServer.on("GET", "/tavek/ombex_api_get_media_streams.php",
                    list(legacy, FakeReply::json(mediaStreams({"20"})), FakeReply::json(mediaStreams({}))));
    backendServer.on("GET", "/v1/titlesWithStreams",
                     list(backend, FakeReply::json(backendTitles({30})), FakeReply::json(backendTitles({}))));
    backendServer.on("GET", "/v1/stats/top-titles",
                     list(backend, FakeReply::json(topTitles({31})), FakeReply::json(topTitles({}))));
  }

  ui::Harness h;
  std::shared_ptr<ui::NavigationStack> stack;
  CatalogueEnvironment environment;
  std::vector<std::int64_t> openedMovies;
};

const std::vector<std::string> kMovieHeadings = {
    "New with streams", "Upcoming",          "Top rated",        "Now in cinemas", "Popular",
    "Most watched",     "Dubbed",            "Trending on Trakt", "Popular on Trakt", "Trakt favourites"};

// ---- movies tab -------------------------------------------------------------------------------

TEST_F(CatalogueScreens, MoviesTabShowsWhatItsLoadLeft) {
  struct Case {
    const char* name;
    Source tmdb, trakt, legacy, backend;
    std::vector<std::string> headings;
    bool error;
    bool notice;
  };
  const std::vector<Case> cases = {
      {"every row", Source::items, Source::items, Source::items, Source::items,
       {"New with streams", "Upcoming", "Top rated", "Now in cinemas", "Popular", "Most watched", "Dubbed",
        "Trending on Trakt", "Popular on Trakt"},
       false, false},
      {"only the backend's uncounted rows", Source::empty, Source::empty, Source::empty, Source::items,
       {"Most watched", "Dubbed"}, false, false},
      {"nothing at all", Source::empty, Source::empty, Source::empty, Source::empty, {}, false, true},
      {"every row fails", Source::fails, Source::fails, Source::fails, Source::fails, {}, true, false},
      {"TMDb fails, the rest loads", Source::fails, Source::items, Source::items, Source::empty,
       {"New with streams", "Trending on Trakt", "Popular on Trakt"}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scriptMovieRows(c.tmdb, c.trakt, c.legacy, c.backend);
    auto view = std::make_shared<MoviesView>(environment);
    show(view);
    ASSERT_TRUE(h.waitUntil([&] { return !view->viewModel().isLoading(); }, 10));
    EXPECT_EQ(shownOf(kMovieHeadings), c.headings);
    EXPECT_EQ(showsTextStartingWith("TMDb Error: ") || showsTextStartingWith("Failed to load "), c.error);
    EXPECT_EQ(h.shows("No movies to show right now."), c.notice);
    EXPECT_FALSE(h.find(Role::spinner, "Loading movies…"));
  }
}

// In Czech and Slovak a failed load reads as a sentence of that language: no English words and no
// row's internal name, on the home and in a category's grid.
TEST_F(CatalogueScreens, FailuresReadInTheViewersLanguage) {
  const std::vector<std::string> english = {"Error", "Failed", "load", "upcoming", "traktTrending", "movies"};
  const auto expectNoEnglish = [&](const std::string& shown) {
    for (const auto& word : english) EXPECT_EQ(shown.find(word), std::string::npos) << "\"" << word << "\" in: " << shown;
  };
  for (const std::string language : {"cs", "sk"}) {
    platform::setUiLanguage(language);
    struct Case {
      const char* name;
      Source tmdb, trakt;
    };
    for (const Case& c : {Case{"TMDb fails", Source::fails, Source::items}, Case{"Trakt fails", Source::items, Source::fails}}) {
      SCOPED_TRACE(language + ": " + c.name);
      scriptMovieRows(c.tmdb, c.trakt, Source::items, Source::items);
      auto view = std::make_shared<MoviesView>(environment);
      show(view);
      ASSERT_TRUE(h.waitUntil([&] { return !view->viewModel().isLoading(); }, 10));
      const auto message = view->viewModel().errorMessage();
      ASSERT_TRUE(message);
      EXPECT_TRUE(h.shows(*message));
      expectNoEnglish(*message);
    }
    SCOPED_TRACE(language + ": grid");
    tmdbServer.on("GET", "/3/movie/upcoming", FakeReply::withStatus(500));
    auto grid = std::make_shared<MovieGridView>(MovieCategory::upcoming, "Upcoming", environment);
    show(grid);
    ASSERT_TRUE(h.waitUntil([&] { return !grid->viewModel().isLoading(); }, 10));
    ASSERT_TRUE(grid->viewModel().errorMessage());
    expectNoEnglish(*grid->viewModel().errorMessage());
  }
}

TEST_F(CatalogueScreens, MoviesTabSpinsUntilACountedRowArrivesAndReloadsOnlyWhileThoseAreEmpty) {
  Hold hold;
  scriptMovieRows(Source::items, Source::empty, Source::empty, Source::items);
  tmdbServer.on("GET", "/3/movie/upcoming", hold.wrap(FakeReply::json(tmdbPage({1, 2}))));
  tmdbServer.on("GET", "/3/movie/top_rated", FakeReply::json(tmdbPage({})));
  tmdbServer.on("GET", "/3/movie/now_playing", FakeReply::json(tmdbPage({})));
  tmdbServer.on("GET", "/3/movie/popular", FakeReply::json(tmdbPage({})));
  auto view = std::make_shared<MoviesView>(environment);
  show(view);
  // The backend's rows come in below the spinner; the counted rows are still empty.
  ASSERT_TRUE(h.waitUntil([&] { return h.shows("Dubbed") && h.shows("Most watched"); }, 10));
  EXPECT_TRUE(h.find(Role::spinner, "Loading movies…"));
  EXPECT_FALSE(h.shows("Upcoming"));
  h.press(ui::RemoteKey::refresh);
  hold.isOpen = true;
  ASSERT_TRUE(h.waitUntil([&] { return !view->viewModel().isLoading(); }, 10));
  EXPECT_FALSE(h.find(Role::spinner, "Loading movies…"));
  EXPECT_EQ(shownOf(kMovieHeadings), (std::vector<std::string>{"Upcoming", "Most watched", "Dubbed"}));
  const auto requests = tmdbServer.requestCount();
  EXPECT_EQ(tmdbServer.requests("GET", "/3/movie/upcoming").size(), 1u) << "a refresh during a load starts nothing";

  // Coming back to the tab with a counted row filled loads nothing.
  h.show([] {});
  h.setRoot(stack);
  h.settle();
  EXPECT_EQ(tmdbServer.requestCount(), requests);

  // With only uncounted rows left after a load, coming back loads again.
  tmdbServer.on("GET", "/3/movie/upcoming", FakeReply::json(tmdbPage({})));
  h.press(ui::RemoteKey::refresh);  // reloads whatever is shown
  ASSERT_TRUE(h.waitUntil([&] { return tmdbServer.requestCount() > requests && !view->viewModel().isLoading(); }, 10));
  EXPECT_FALSE(h.shows("No movies to show right now.")) << "two rows are still shown";
  const auto afterRefresh = tmdbServer.requestCount();
  h.show([] {});
  h.setRoot(stack);
  ASSERT_TRUE(h.waitUntil([&] { return tmdbServer.requestCount() > afterRefresh && !view->viewModel().isLoading(); }, 10));
}

TEST_F(CatalogueScreens, MovieCardsOpenTheirDetailCoverAndTheAllContentCardPushesTheRowsGrid) {
  scriptMovieRows(Source::empty, Source::empty, Source::empty, Source::items);
  auto view = std::make_shared<MoviesView>(environment);
  show(view);
  ASSERT_TRUE(h.waitUntil([&] { return h.shows("Most watched"); }, 10));

  // The first row is "Most watched": its movie (details of 31), then the all-content card.
  const auto cards = h.all(Role::card);
  ASSERT_GE(cards.size(), 2u);
  EXPECT_EQ(cards[0].label, "Movie 31");
  EXPECT_EQ(cards[1].label, "All content");
  ASSERT_TRUE(h.focusOn("Movie 31"));
  h.select();
  EXPECT_EQ(h.topLayer().kind, ui::LayerKind::cover);
  EXPECT_EQ(h.topLayer().title, "Detail 31");
  h.back();
  EXPECT_EQ(h.topLayer().kind, ui::LayerKind::root);
  h.select();
  EXPECT_EQ(h.topLayer().title, "Detail 31") << "the same card opens again";
  h.back();
  EXPECT_EQ(openedMovies, (std::vector<std::int64_t>{31, 31}));

  ASSERT_TRUE(h.focusOn("All content"));
  h.select();
  ASSERT_EQ(stack->depth(), 2u);
  auto grid = std::dynamic_pointer_cast<MovieGridView>(stack->top());
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->title(), "Most watched");
  EXPECT_EQ(grid->viewModel().category(), MovieCategory::ombexTopViews);
  h.back();
  EXPECT_EQ(stack->depth(), 1u);
}

// In the application the movies tab's stack sits under the tab bar: Enter on a row's all-content
// card shows its grid with the focus on the grid's first card once it has loaded (the bar above
// never takes it), a card's detail cover gives the focus back to that card, and Back from the
// grid gives it back to the all-content card.
TEST_F(CatalogueScreens, TheGridOfAllContentTakesTheFocusFromTheTabBarAndItsCoverGivesItBack) {
  scriptMovieRows(Source::items, Source::empty, Source::empty, Source::empty);
  stack = std::make_shared<ui::NavigationStack>(std::make_shared<MoviesView>(environment));
  std::string selected = "movies";
  std::vector<ui::TabItem> tabs = {
      {"search", "Search", "magnifyingglass", std::make_shared<ui::FunctionScreen>("", [] {})},
      {"movies", "Movies", "film", stack}};
  h.setRoot(std::make_shared<ui::TabView>(std::move(tabs), [&] { return selected; },
                                          [&](const std::string& tag) { selected = tag; }));
  ASSERT_TRUE(h.waitUntil([&] { return h.shows("Upcoming"); }, 10));
  ASSERT_EQ(h.focusedLabel(), "Movies");
  Hold hold;
  tmdbServer.on("GET", "/3/movie/upcoming", hold.wrap(FakeReply::json(tmdbPage({41, 42, 43}))));
  h.down();
  EXPECT_EQ(h.focusedLabel(), "Row 1");
  h.right();
  h.right();
  ASSERT_EQ(h.focusedLabel(), "All content");

  h.select();
  ASSERT_EQ(stack->depth(), 2u);
  auto grid = std::dynamic_pointer_cast<MovieGridView>(stack->top());
  ASSERT_TRUE(grid);
  EXPECT_FALSE(h.focused() && h.focused()->role == Role::tab) << "the grid is loading; the bar keeps no focus";
  hold.isOpen = true;
  ASSERT_TRUE(h.waitUntil([&] { return h.shows("Row 43"); }, 10));
  auto focused = h.focused();
  ASSERT_TRUE(focused);
  EXPECT_EQ(focused->role, Role::card);
  EXPECT_EQ(focused->label, "Row 41");

  h.right();
  h.select();
  ASSERT_EQ(h.topLayer().title, "Detail 42");
  h.back();
  EXPECT_EQ(h.topLayer().kind, ui::LayerKind::root);
  EXPECT_EQ(h.focusedLabel(), "Row 42");
  h.back();
  EXPECT_EQ(stack->depth(), 1u);
  EXPECT_EQ(h.focusedLabel(), "All content");
}

// The refresh key on the movies tab brings other movies into the focused row: the focus takes
// the card now in its place rather than leaving the row for the tab bar.
TEST_F(CatalogueScreens, ARowsFocusedCardReplacedByAReloadLeavesTheFocusInItsPlace) {
  scriptMovieRows(Source::items, Source::empty, Source::empty, Source::empty);
  auto movies = std::make_shared<MoviesView>(environment);
  stack = std::make_shared<ui::NavigationStack>(movies);
  std::vector<ui::TabItem> tabs = {{"movies", "Movies", "film", stack}};
  h.setRoot(std::make_shared<ui::TabView>(std::move(tabs), [] { return std::string("movies"); },
                                          [](const std::string&) {}));
  // A refresh while the rows still load is ignored: the reload starts from a finished load.
  ASSERT_TRUE(h.waitUntil([&] { return h.shows("Upcoming") && !movies->viewModel().isLoading(); }, 10));
  h.down();
  h.right();
  ASSERT_EQ(h.focusedLabel(), "Row 2");
  tmdbServer.on("GET", "/3/movie/upcoming", FakeReply::json(tmdbPage({51, 52, 53})));
  h.press(ui::RemoteKey::refresh);
  ASSERT_TRUE(h.waitUntil([&] { return h.shows("Row 53"); }, 10));
  h.settle();
  EXPECT_EQ(h.focusedLabel(), "Row 52");
}

// ---- series tab -------------------------------------------------------------------------------

TEST_F(CatalogueScreens, SeriesTabShowsItsRowsInOrderAndCountsFiveOfThem) {
  for (const char* path : {"/3/tv/popular", "/3/tv/top_rated", "/3/tv/on_the_air", "/3/tv/airing_today"}) {
    tmdbServer.on("GET", path, FakeReply::json(tmdbPage({}, 1, 1, true)));
  }
  traktServer.on("GET", "/shows/trending", FakeReply::json("[]"));
  traktServer.on("GET", "/shows/popular", FakeReply::json(traktList({11})));
  backendServer.on("GET", "/v1/titlesWithStreams", FakeReply::json(backendTitles({20})));
  auto view = std::make_shared<SeriesView>(environment);
  show(view);
  ASSERT_TRUE(h.waitUntil([&] { return !view->viewModel().isLoading() && h.shows("Popular on Trakt"); }, 10));
  const std::vector<std::string> headings = {"New with streams", "Trending on Trakt", "Popular on Trakt", "Popular",
                                             "Top rated", "On the air", "Airing today"};
  EXPECT_EQ(shownOf(headings), (std::vector<std::string>{"New with streams", "Popular on Trakt"}));
  EXPECT_FALSE(h.shows("No series to show right now.")) << "rows are shown";
  EXPECT_TRUE(view->isContentEmpty());

  // The five counted rows are empty: coming back loads again, now with every row.
  tmdbServer.on("GET", "/3/tv/popular", FakeReply::json(tmdbPage({1}, 1, 1, true)));
  tmdbServer.on("GET", "/3/tv/airing_today", FakeReply::json(tmdbPage({4}, 1, 1, true)));
  traktServer.on("GET", "/shows/trending", FakeReply::json(traktList({10}, "show")));
  h.show([] {});
  h.setRoot(stack);
  ASSERT_TRUE(h.waitUntil([&] { return !view->viewModel().isLoading() && h.shows("Airing today"); }, 10));
  EXPECT_EQ(shownOf(headings), (std::vector<std::string>{"New with streams", "Trending on Trakt", "Popular on Trakt",
                                                         "Popular", "Airing today"}));

  // The refresh key loads every row again, whatever is shown.
  tmdbServer.on("GET", "/3/tv/top_rated", FakeReply::json(tmdbPage({5}, 1, 1, true)));
  h.press(ui::RemoteKey::refresh);
  ASSERT_TRUE(h.waitUntil([&] { return !view->viewModel().isLoading() && h.shows("Top rated"); }, 10));
  EXPECT_EQ(tmdbServer.requests("GET", "/3/tv/popular").size(), 3u);

  ASSERT_TRUE(h.focusOn("All content"));
  h.select();
  auto grid = std::dynamic_pointer_cast<SeriesGridView>(stack->top());
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->viewModel().category(), SeriesCategory::ombexNewAdded);
  EXPECT_EQ(grid->navigationTitle(), "New with streams");
}

// The backend gives a series' poster as a whole address: its cards ask for that address as it
// stands, not run into the TMDb image host's.
TEST_F(CatalogueScreens, BackendSeriesCardsAskForTheBackendsPosterAddress) {
  for (const char* path : {"/3/tv/popular", "/3/tv/top_rated", "/3/tv/on_the_air", "/3/tv/airing_today"}) {
    tmdbServer.on("GET", path, FakeReply::json(tmdbPage({}, 1, 1, true)));
  }
  traktServer.on("GET", "/shows/trending", FakeReply::json("[]"));
  traktServer.on("GET", "/shows/popular", FakeReply::json("[]"));
  const std::string poster = "https://posters.backend.test/tv/20.jpg";
  backendServer.on("GET", "/v1/titlesWithStreams", FakeReply::json(backendTitles({20}, "[]", "\"" + poster + "\"")));
  auto view = std::make_shared<SeriesView>(environment);
  show(view);
  ASSERT_TRUE(h.waitUntil([&] { return !view->viewModel().isLoading() && h.shows("New with streams"); }, 10));
  std::vector<std::string> asked;
  for (const auto& e : h.all(Role::image)) {
    if (e.label.rfind("http", 0) == 0) asked.push_back(e.label);
  }
  EXPECT_EQ(asked, std::vector<std::string>{poster});
}

// ---- grids ------------------------------------------------------------------------------------

TEST_F(CatalogueScreens, MovieGridFooterShowsLoadingThenErrorThenTheEnd) {
  Hold hold;
  tmdbServer.on("GET", "/3/movie/upcoming", hold.wrap(FakeReply::withStatus(500)));
  auto grid = std::make_shared<MovieGridView>(MovieCategory::upcoming, "Upcoming", environment);
  show(grid);
  EXPECT_TRUE(h.find(Role::spinner, ""));
  EXPECT_FALSE(showsTextStartingWith("Error: "));
  hold.isOpen = true;
  ASSERT_TRUE(h.waitUntil([&] { return !grid->viewModel().isLoading(); }, 10));
  EXPECT_TRUE(showsTextStartingWith("Error: TMDb Error: "));
  EXPECT_FALSE(h.find(Role::spinner, ""));

  // An empty category shows neither cards nor a footer.
  tmdbServer.on("GET", "/3/movie/upcoming", FakeReply::json(tmdbPage({}, 1, 1)));
  h.press(ui::RemoteKey::refresh);
  ASSERT_TRUE(h.waitUntil([&] { return !grid->viewModel().isLoading(); }, 10));
  EXPECT_FALSE(showsTextStartingWith("Error: "));
  EXPECT_FALSE(h.shows("That is everything in this category."));
  EXPECT_TRUE(h.all(Role::card).empty());

  // The last page in: the end-of-list notice below the cards. Only the own category's
  // refresh notice reloads.
  tmdbServer.on("GET", "/3/movie/upcoming", FakeReply::json(tmdbPage({1, 2, 3}, 1, 1)));
  clock->time += std::chrono::hours(48);
  platform::NotificationCenter::shared().post(kNeedsRefresh, MovieCategory::popular);
  platform::NotificationCenter::shared().post(kNeedsRefresh, 7);
  h.settle();
  EXPECT_EQ(tmdbServer.requestCount(), 2u);
  platform::NotificationCenter::shared().post(kNeedsRefresh, MovieCategory::upcoming);
  ASSERT_TRUE(h.waitUntil([&] { return h.shows("That is everything in this category."); }, 10));
  EXPECT_EQ(h.all(Role::card).size(), 3u);
}

TEST_F(CatalogueScreens, SeriesGridAsksForTheNextPageWhenItsLastCardComesIntoView) {
  // Two pages of 30 series: ten rows of three cards each.
  tmdbServer.on("GET", "/3/tv/popular", [](const test::RecordedRequest& r) {
    const int page = std::stoi(r.queryValue("page").value_or("0"));
    std::vector<std::int64_t> ids;
    for (int i = 1; i <= 30; ++i) ids.push_back(page * 100 + i);
    return FakeReply::json(tmdbPage(ids, page, 2, true));
  });
  auto grid = std::make_shared<SeriesGridView>(SeriesCategory::popular, "series_popular", environment);
  show(grid);
  ASSERT_TRUE(h.waitUntil([&] { return grid->viewModel().seriesList().size() == 30u && !grid->viewModel().isLoading(); }, 10));
  EXPECT_EQ(grid->navigationTitle(), "Popular");
  EXPECT_EQ(h.all(Role::card).front().label, "Row 101");
  EXPECT_EQ(tmdbServer.requestCount(), 1u) << "the last card is not in view yet";
  for (int i = 0; i < 9; ++i) h.down();
  ASSERT_TRUE(h.waitUntil([&] { return grid->viewModel().seriesList().size() == 60u; }, 10));
  for (int i = 0; i < 12; ++i) h.down();
  h.settle();
  EXPECT_EQ(tmdbServer.requestCount(), 2u) << "no page after the last";
  EXPECT_EQ(h.focusedLabel(), "Row 228");
}

// A grid asks for its next page when its trigger card (or one after it) comes on screen, and
// again when a page replaced the list or brought new cards while that card was already there.

// The pages of a TMDb list of three pages, 20 titles each.
FakeReply threePages(const test::RecordedRequest& r, bool series) {
  const int page = std::stoi(r.queryValue("page").value_or("0"));
  std::vector<std::int64_t> ids;
  for (int i = 1; i <= 20; ++i) ids.push_back(page * 100 + i);
  return FakeReply::json(tmdbPage(ids, page, 3, series));
}

std::vector<std::string> pagesAsked(const FakeServer& server, const std::string& path) {
  std::vector<std::string> pages;
  for (const auto& r : server.requests("GET", path)) pages.push_back(r.queryValue("page").value_or(""));
  return pages;
}

TEST_F(CatalogueScreens, MovieGridPagesOnAfterARefreshReplacedItsFirstPageOnScreen) {
  tmdbServer.on("GET", "/3/movie/upcoming", [](const test::RecordedRequest& r) { return threePages(r, false); });
  auto grid = std::make_shared<MovieGridView>(MovieCategory::upcoming, "Upcoming", environment);
  show(grid);
  auto& model = grid->viewModel();
  // Page 1's trigger card is on screen at once, so page 2 follows; page 2's is further down.
  ASSERT_TRUE(h.waitUntil([&] { return model.movies().size() == 40u && !model.isLoading(); }, 10));
  h.settle();
  ASSERT_EQ(pagesAsked(tmdbServer, "/3/movie/upcoming"), (std::vector<std::string>{"1", "2"}));

  // The category is due: page 1 replaces the list with the grid's top on screen, and the same
  // trigger card, still on screen, asks for page 2 again.
  clock->time += std::chrono::hours(48);
  platform::NotificationCenter::shared().post(kNeedsRefresh, MovieCategory::upcoming);
  EXPECT_TRUE(h.waitUntil([&] { return pagesAsked(tmdbServer, "/3/movie/upcoming").size() == 4u && !model.isLoading(); }, 10));
  EXPECT_EQ(pagesAsked(tmdbServer, "/3/movie/upcoming"), (std::vector<std::string>{"1", "2", "1", "2"}));
  EXPECT_EQ(model.movies().size(), 40u);
}

TEST_F(CatalogueScreens, MovieGridPagesOnAfterAFullPageThatAddsFewCards) {
  // Page 2 is full (20 titles) but only 3 have a TMDb id: its trigger card was on screen before
  // the page arrived. Page 3 is short: the last.
  traktServer.on("GET", "/movies/popular", [](const test::RecordedRequest& r) {
    const int page = std::stoi(r.queryValue("page").value_or("0"));
    std::vector<std::optional<std::int64_t>> ids;
    if (page == 1) ids = someIds(100, 20);
    if (page == 2) {
      ids = someIds(200, 3);
      ids.resize(20);
    }
    if (page == 3) ids = someIds(300, 2);
    return FakeReply::json(traktList(ids));
  });
  auto grid = std::make_shared<MovieGridView>(MovieCategory::traktPopular, "Popular on Trakt", environment);
  show(grid);
  auto& model = grid->viewModel();
  EXPECT_TRUE(h.waitUntil([&] { return model.movies().size() == 25u && !model.isLoading(); }, 10));
  h.settle();
  EXPECT_EQ(pagesAsked(traktServer, "/movies/popular"), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_TRUE(h.shows("That is everything in this category."));
}

TEST_F(CatalogueScreens, MovieGridWithNoCardAsksForThePageAfterAFullPageOfUnknownTitles) {
  traktServer.on("GET", "/movies/popular", [](const test::RecordedRequest& r) {
    const int page = std::stoi(r.queryValue("page").value_or("0"));
    return FakeReply::json(traktList(page == 1 ? std::vector<std::optional<std::int64_t>>(20) : someIds(300, 2)));
  });
  auto grid = std::make_shared<MovieGridView>(MovieCategory::traktPopular, "Popular on Trakt", environment);
  show(grid);
  EXPECT_TRUE(h.waitUntil([&] { return grid->viewModel().movies().size() == 2u && !grid->viewModel().isLoading(); }, 10));
  EXPECT_EQ(pagesAsked(traktServer, "/movies/popular"), (std::vector<std::string>{"1", "2"}));
}

TEST_F(CatalogueScreens, SeriesGridNeverAsksForAFailedPageFrameAfterFrame) {
  // Three series a page, all on screen; page 2 fails until told otherwise.
  std::atomic<bool> failPage2{true};
  tmdbServer.on("GET", "/3/tv/popular", [&failPage2](const test::RecordedRequest& r) {
    const int page = std::stoi(r.queryValue("page").value_or("0"));
    if (page == 2 && failPage2) return FakeReply::withStatus(500);
    return FakeReply::json(tmdbPage({page * 10 + 1, page * 10 + 2, page * 10 + 3}, page, 3, true));
  });
  auto grid = std::make_shared<SeriesGridView>(SeriesCategory::popular, "series_popular", environment);
  show(grid);
  auto& model = grid->viewModel();
  ASSERT_TRUE(h.waitUntil([&] { return model.errorMessage().has_value(); }, 10));
  EXPECT_EQ(pagesAsked(tmdbServer, "/3/tv/popular"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(model.seriesList().size(), 3u);

  // The failed page is not asked again while its last card stays on screen...
  for (int i = 0; i < 30; ++i) h.frame();
  h.settle();
  EXPECT_EQ(pagesAsked(tmdbServer, "/3/tv/popular").size(), 2u);
  EXPECT_TRUE(h.shows(*model.errorMessage()));

  // ...and a pressed card's cover takes the refresh key from the grid below it.
  ASSERT_TRUE(h.focusOn("Row 11"));
  h.select();
  ASSERT_EQ(h.topLayer().kind, ui::LayerKind::cover);
  h.press(ui::RemoteKey::refresh);
  EXPECT_EQ(pagesAsked(tmdbServer, "/3/tv/popular").size(), 2u);
  h.back();

  // The refresh key starts over from page 1, through to page 3.
  failPage2 = false;
  h.press(ui::RemoteKey::refresh);
  EXPECT_FALSE(model.errorMessage());
  EXPECT_TRUE(h.waitUntil([&] { return model.seriesList().size() == 9u && !model.isLoading(); }, 10));
  EXPECT_EQ(pagesAsked(tmdbServer, "/3/tv/popular"), (std::vector<std::string>{"1", "2", "1", "2", "3"}));
}

// The series tab's grid under the tab bar, opened from the tab's screen as the all-content card
// does: Right while the next page loads, and the refresh key, leave the focus on the grid's cards
// (the movie grid's behaviour), never on the tab bar.
TEST_F(CatalogueScreens, SeriesGridKeepsTheFocusOnItsCardsWhileAPageLoadsAndOnRefresh) {
  Hold laterPages;     // pages 2 and 3
  Hold refreshedPage;  // page 1 once refreshed
  std::atomic<int> refreshes{0};
  tmdbServer.on("GET", "/3/tv/popular", [&](const test::RecordedRequest& r) {
    const int page = std::stoi(r.queryValue("page").value_or("0"));
    // Six series a page, all on screen at once; after a refresh page 1 brings other series.
    const std::int64_t first = page * 100 + refreshes * 1000 + 1;
    const FakeReply reply = FakeReply::json(tmdbPage({first, first + 1, first + 2, first + 3, first + 4, first + 5}, page, 3, true));
    if (page > 1) return laterPages.wrap(reply)(r);
    return refreshes > 0 ? refreshedPage.wrap(reply)(r) : reply;
  });
  auto grid = std::make_shared<SeriesGridView>(SeriesCategory::popular, "series_popular", environment);
  stack = std::make_shared<ui::NavigationStack>(std::make_shared<ui::FunctionScreen>("", [grid] {
    if (ui::button("open", "All content")) ui::push(grid);
  }));
  std::string selected = "series";
  std::vector<ui::TabItem> tabs = {
      {"movies", "Movies", "film", std::make_shared<ui::FunctionScreen>("", [] {})},
      {"series", "Series", "tv", stack},
      {"settings", "Settings", "gear", std::make_shared<ui::FunctionScreen>("", [] {})}};
  h.setRoot(std::make_shared<ui::TabView>(std::move(tabs), [&] { return selected; },
                                          [&](const std::string& tag) { selected = tag; }));
  h.settle();
  h.down();
  ASSERT_EQ(h.focusedLabel(), "All content");
  h.select();
  auto& model = grid->viewModel();
  // Page 1 in, its last card on screen: page 2 is on its way (and held).
  ASSERT_TRUE(h.waitUntil([&] { return h.shows("Row 106") && model.isLoading(); }, 10));
  EXPECT_EQ(h.focusedLabel(), "Row 101");
  EXPECT_TRUE(h.find(Role::spinner, ""));

  h.right();
  EXPECT_EQ(h.focusedLabel(), "Row 102") << "Right while a page loads";
  h.right();
  EXPECT_EQ(h.focusedLabel(), "Row 103") << "a card lined up wins over a tab pill off to the side";
  h.right();
  EXPECT_EQ(h.focusedLabel(), "Row 103") << "the row's end is the end";
  EXPECT_EQ(selected, "series");

  // The refresh key: the cards stay (the spinner below them) until page 1 is back; then the focus
  // takes the card that is in its place.
  refreshes = 1;
  h.press(ui::RemoteKey::refresh);
  EXPECT_EQ(h.focusedLabel(), "Row 103") << "the refresh key while page 1 reloads";
  EXPECT_TRUE(h.find(Role::spinner, ""));
  refreshedPage.isOpen = true;
  ASSERT_TRUE(h.waitUntil([&] { return h.shows("Row 1101"); }, 10));
  EXPECT_EQ(h.focusedLabel(), "Row 1103");
  // Pages 2 and 3 come in below; the focus stays where it is.
  laterPages.isOpen = true;
  ASSERT_TRUE(h.waitUntil([&] { return model.seriesList().size() == 18u && !model.isLoading(); }, 10));
  EXPECT_EQ(h.focusedLabel(), "Row 1103");
  EXPECT_EQ(selected, "series");
}

// A server that gives page 1 for every page number, with thousands of pages: every page after the
// first adds no card. The grid left alone asks for one more page when page 1's last card comes on
// screen, and no more while that same card stays there.
TEST_F(CatalogueScreens, GridsAskNoPageAgainWhileTheSameLastCardStaysOnScreen) {
  tmdbServer.on("GET", "/3/tv/popular", FakeReply::json(tmdbPage({1, 2, 3, 4, 5, 6}, 1, 8098, true)));
  tmdbServer.on("GET", "/3/movie/popular", FakeReply::json(tmdbPage({1, 2, 3, 4, 5, 6}, 1, 8098)));
  struct Case {
    const char* name;
    const char* path;
    std::function<ui::ScreenPtr()> make;
  };
  const std::vector<Case> cases = {
      {"series", "/3/tv/popular",
       [&] { return std::make_shared<SeriesGridView>(SeriesCategory::popular, "series_popular", environment); }},
      {"movies", "/3/movie/popular",
       [&] { return std::make_shared<MovieGridView>(MovieCategory::popular, "Popular", environment); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    show(c.make());
    ASSERT_TRUE(h.waitUntil([&] { return tmdbServer.requests("GET", c.path).size() >= 2u; }, 10));
    // Two seconds of frames with a real pause in each, so that every reply has time to come.
    for (int i = 0; i < 120; ++i) {
      h.frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    h.settle();
    EXPECT_EQ(tmdbServer.requests("GET", c.path).size(), 2u);
  }
}

TEST_F(CatalogueScreens, MovieGridRefreshKeyReloadsPageOneOnlyWhenTheCategoryIsDue) {
  tmdbServer.on("GET", "/3/movie/upcoming", FakeReply::json(tmdbPage({1, 2, 3}, 1, 1)));
  auto grid = std::make_shared<MovieGridView>(MovieCategory::upcoming, "Upcoming", environment);
  show(grid);
  ASSERT_TRUE(h.waitUntil([&] { return grid->viewModel().movies().size() == 3u; }, 10));
  h.press(ui::RemoteKey::refresh);
  h.settle();
  EXPECT_EQ(tmdbServer.requestCount(), 1u) << "the list was just loaded";
  clock->time += std::chrono::hours(48);
  tmdbServer.on("GET", "/3/movie/upcoming", FakeReply::json(tmdbPage({4, 5}, 1, 1)));
  h.press(ui::RemoteKey::refresh);
  EXPECT_TRUE(h.waitUntil([&] { return grid->viewModel().movies().size() == 2u; }, 10));
  EXPECT_EQ(tmdbServer.requestCount(), 2u);
}

}  // namespace
}  // namespace tavek::catalogue::testing
