// The movies and series home rows against loopback TMDb, Trakt, backend and legacy servers.
#include <gtest/gtest.h>

#include <atomic>

#include "catalogue/movies_view_model.hpp"
#include "catalogue/series_view_model.hpp"
#include "catalogue_fixture.hpp"

namespace tavek::catalogue::testing {
namespace {

std::vector<std::int64_t> ids(const std::vector<MovieItem>& items) {
  std::vector<std::int64_t> out;
  for (const auto& item : items) out.push_back(item.id);
  return out;
}
std::vector<std::int64_t> ids(const std::vector<SeriesItem>& items) {
  std::vector<std::int64_t> out;
  for (const auto& item : items) out.push_back(item.id);
  return out;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Holds every reply of a server until open() (or ten seconds). Copies share one gate: the
// servers' handlers hold a copy, as their threads may still look at it after the test body ends.
struct Gate {
  std::shared_ptr<std::atomic<bool>> isOpen = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<int>> arrived = std::make_shared<std::atomic<int>>(0);
  void open() const { *isOpen = true; }
  // Whether `count` requests have reached the gate (within ten seconds): a request cancelled
  // before it reaches the server is never made at all.
  bool waitUntilHeld(int count) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (*arrived < count && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return *arrived >= count;
  }
  FakeReply hold(FakeReply reply) const {
    ++*arrived;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!*isOpen && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return reply;
  }
  // The server answers `path` with a 500, held until open().
  void failHeld(FakeServer& server, const std::string& path) const {
    server.on("GET", path, [gate = *this](const test::RecordedRequest&) { return gate.hold(FakeReply::withStatus(500)); });
  }
};

// Starts a load, releases the held replies once the first failure's message shows, and waits for
// the end of the load; returns what the load wrote to the console.
template <class Model>
std::string loadReleasingAfterTheFirstMessage(Model& model, const Gate& gate) {
  ::testing::internal::CaptureStdout();
  model.loadAll();
  const bool messageShown = drainUntil([&] { return model.errorMessage().has_value(); });
  gate.open();
  const bool finished = drainUntil([&] { return !model.isLoading(); });
  const std::string console = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(messageShown && finished);
  return console;
}

class MoviesHome : public CatalogueTest {
 protected:
  void scriptEverySource() {
    tmdbServer.on("GET", "/3/movie/upcoming", FakeReply::json(tmdbPage({1, 2})));
    tmdbServer.on("GET", "/3/movie/popular", FakeReply::json(tmdbPage({3})));
    tmdbServer.on("GET", "/3/movie/top_rated", FakeReply::json(tmdbPage({4})));
    tmdbServer.on("GET", "/3/movie/now_playing", FakeReply::json(tmdbPage({5})));
    traktServer.on("GET", "/movies/trending", FakeReply::json(traktList({10, std::nullopt, 11, 12}, "movie")));
    traktServer.on("GET", "/movies/popular", FakeReply::json(traktList({13})));
    const std::string streams =
        R"([{"id":1,"provider":{"id":1,"name":"WS","type":"host"},"quality_score":50},
            {"id":2,"provider":{"id":3,"name":"FS","type":"host"},"quality_score":80}])";
    backendServer.on("GET", "/v1/titlesWithStreams", FakeReply::json(backendTitles({20, std::nullopt, 42}, streams)));
    backendServer.on("GET", "/v1/stats/top-titles", FakeReply::json(topTitles({std::nullopt, 30})));
    legacyServer.on("GET", "/tavek/ombex_api_get_media_streams.php",
                    FakeReply::json(mediaStreams({"603", "abc", "", "12.5", "604"})));
  }
  bool loaded(const MoviesViewModel& model) { return drainUntil([&] { return !model.isLoading(); }); }
};

TEST_F(MoviesHome, LoadsEveryRowWithItsRequestsAndSkipRules) {
  scriptEverySource();
  failingDetails = {11, 42};
  MoviesViewModel model(app);
  EXPECT_TRUE(model.needsInitialLoad());
  ::testing::internal::CaptureStdout();
  model.loadAll();
  EXPECT_TRUE(model.isLoading());
  ASSERT_TRUE(loaded(model));
  const std::string console = ::testing::internal::GetCapturedStdout();

  EXPECT_EQ(ids(model.upcoming()), (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(model.upcoming()[0].title, "Row 1");
  EXPECT_EQ(ids(model.popularMovies()), (std::vector<std::int64_t>{3}));
  EXPECT_EQ(ids(model.topRated()), (std::vector<std::int64_t>{4}));
  EXPECT_EQ(ids(model.nowPlaying()), (std::vector<std::int64_t>{5}));
  // Trakt: an entry without a TMDb id is skipped silently, a failed detail request with a line.
  EXPECT_EQ(ids(model.traktTrending()), (std::vector<std::int64_t>{10, 12}));
  EXPECT_EQ(model.traktTrending()[0].title, "Movie 10");
  EXPECT_EQ(ids(model.traktPopular()), (std::vector<std::int64_t>{13}));
  EXPECT_EQ(ids(model.ombexDubbed()), (std::vector<std::int64_t>{20}));
  EXPECT_EQ(model.ombexDubbed()[0].providerName, "FastShare");  // the home row shows the stream summary
  EXPECT_EQ(ids(model.ombexTopViews()), (std::vector<std::int64_t>{30}));
  // Only whole decimal numbers are TMDb ids.
  EXPECT_EQ(ids(model.ombexMediaStreams()), (std::vector<std::int64_t>{603, 604}));
  EXPECT_TRUE(model.ombexMediaStreams()[0].hasStreams == false && model.ombexMediaStreams()[0].streamCount == 0);
  EXPECT_TRUE(model.traktFavorites().empty());
  EXPECT_FALSE(model.errorMessage());
  EXPECT_FALSE(model.needsInitialLoad());

  EXPECT_NE(console.find("Error fetching TMDb details for movie 11: Not found"), std::string::npos) << console;
  EXPECT_NE(console.find("Error fetching TMDb details for dubbed movie 42: Not found"), std::string::npos) << console;
  EXPECT_EQ(occurrences(console, "Error fetching "), 2u) << console;

  // The fixed request values, and details only for parseable ids, in the content language.
  ASSERT_EQ(legacyServer.requestCount(), 1u);
  EXPECT_EQ(legacyServer.requests()[0].rawQuery, "page=1&per_page=20&provider_id=1&type=movie");
  ASSERT_EQ(traktServer.requestCount(), 2u);
  for (const auto& r : traktServer.requests()) {
    EXPECT_EQ(r.queryValue("page"), "1");
    EXPECT_EQ(r.queryValue("limit"), "20");
  }
  ASSERT_EQ(backendServer.requestCount(), 2u);
  for (const auto& r : backendServer.requests()) {
    EXPECT_EQ(r.queryValue("page"), "1");
    EXPECT_EQ(r.queryValue("limit"), "20");
    EXPECT_EQ(r.queryValue("language"), "sk,cs");
    EXPECT_EQ(r.queryValue("type"), "movie");
  }
  for (const auto& r : tmdbServer.requests()) {
    EXPECT_EQ(r.queryValue("language"), "cs") << r.path;
    EXPECT_FALSE(r.queryValue("region")) << r.path;
  }
  const auto details = detailPaths(tmdbServer, "/3/movie/");
  EXPECT_EQ(details.size(), 9u);  // 603 604, 10 11 12, 13, 20 42, 30
  EXPECT_EQ(std::count(details.begin(), details.end(), "/3/movie/603"), 1);
}

TEST_F(MoviesHome, AnEmptyListReplacesItsRowAndAFailedRowKeepsItsItems) {
  scriptEverySource();
  MoviesViewModel model(app);
  model.loadAll();
  ASSERT_TRUE(loaded(model));
  ASSERT_FALSE(model.upcoming().empty());
  ASSERT_FALSE(model.ombexTopViews().empty());

  tmdbServer.on("GET", "/3/movie/upcoming", FakeReply::json(tmdbPage({})));
  backendServer.on("GET", "/v1/stats/top-titles", FakeReply::json(topTitles({std::nullopt})));
  traktServer.on("GET", "/movies/popular", FakeReply::withStatus(503));
  model.loadAll();
  ASSERT_TRUE(loaded(model));
  EXPECT_TRUE(model.upcoming().empty());
  EXPECT_TRUE(model.ombexTopViews().empty());  // every entry skipped
  EXPECT_EQ(ids(model.traktPopular()), (std::vector<std::int64_t>{13}));
  ASSERT_TRUE(model.errorMessage());
  EXPECT_EQ(model.errorMessage()->rfind("Failed to load traktPopular movies: ", 0), 0u) << *model.errorMessage();

  // The message stays until the next load starts, which clears it.
  traktServer.on("GET", "/movies/popular", FakeReply::json(traktList({13})));
  model.loadAll();
  EXPECT_FALSE(model.errorMessage());
  ASSERT_TRUE(loaded(model));
  EXPECT_FALSE(model.errorMessage());
}

TEST_F(MoviesHome, MessagesNameTheCategoryAndTheKindOfError) {
  struct Case {
    std::function<void()> fail;
    std::string message;  // a prefix for errors whose description is the client's own
    bool exact;
  };
  const std::vector<Case> cases = {
      {[&] { tmdbServer.on("GET", "/3/movie/upcoming", FakeReply::withStatus(401)); },
       "TMDb Error (upcoming): Unauthorised", true},
      {[&] { tmdbServer.on("GET", "/3/movie/now_playing", FakeReply::json("{")); }, "TMDb Error (nowPlaying): Unknown", true},
      {[&] { backendServer.on("GET", "/v1/titlesWithStreams", FakeReply::withStatus(500)); },
       "Failed to load ombexDubbed movies: ", false},
      {[&] { legacyServer.on("GET", "/tavek/ombex_api_get_media_streams.php", FakeReply::json("", 200)); },
       "Failed to load ombexMediaStreams movies: ", false},
      {[&] { traktServer.on("GET", "/movies/trending", FakeReply::withStatus(502)); },
       "Failed to load traktTrending movies: Server error with status code: 502", true},
  };
  for (const auto& c : cases) {
    scriptEverySource();
    c.fail();
    MoviesViewModel model(app);
    model.loadAll();
    ASSERT_TRUE(loaded(model));
    ASSERT_TRUE(model.errorMessage()) << c.message;
    if (c.exact) {
      EXPECT_EQ(*model.errorMessage(), c.message);
    } else {
      EXPECT_EQ(model.errorMessage()->rfind(c.message, 0), 0u) << *model.errorMessage();
      EXPECT_GT(model.errorMessage()->size(), c.message.size());
    }
    // Every other row is filled.
    EXPECT_FALSE(model.popularMovies().empty());
  }
}

TEST_F(MoviesHome, WhenEverySourceFailsTheFirstFailureSetsTheMessageAndEachWritesALine) {
  scriptEverySource();
  MoviesViewModel model(app);
  model.loadAll();
  ASSERT_TRUE(loaded(model));
  const auto before = model.upcoming();

  // Upcoming fails first; every other source fails only once that message is shown.
  Gate gate;
  tmdbServer.on("GET", "/3/movie/upcoming", FakeReply::withStatus(404));
  const std::pair<FakeServer*, const char*> others[] = {
      {&tmdbServer, "/3/movie/popular"},          {&tmdbServer, "/3/movie/top_rated"},
      {&tmdbServer, "/3/movie/now_playing"},      {&traktServer, "/movies/trending"},
      {&traktServer, "/movies/popular"},          {&backendServer, "/v1/titlesWithStreams"},
      {&backendServer, "/v1/stats/top-titles"},   {&legacyServer, "/tavek/ombex_api_get_media_streams.php"}};
  for (const auto& [server, path] : others) gate.failHeld(*server, path);

  const std::string console = loadReleasingAfterTheFirstMessage(model, gate);
  EXPECT_EQ(model.errorMessage(), "TMDb Error (upcoming): Not found");
  EXPECT_EQ(model.upcoming(), before);
  EXPECT_EQ(ids(model.traktTrending()), (std::vector<std::int64_t>{10, 11, 12}));
  EXPECT_EQ(occurrences(console, "Error fetching "), 9u) << console;
  EXPECT_NE(console.find("Error fetching upcoming movies: Not found"), std::string::npos) << console;
}

TEST_F(MoviesHome, ASecondLoadWhileOneRunsIsRefusedAndCancellingReportsNothing) {
  scriptEverySource();
  Gate gate;
  tmdbServer.on("GET", "/3/movie/upcoming", [gate](const test::RecordedRequest&) {
    return gate.hold(FakeReply::json(tmdbPage({1})));
  });
  MoviesViewModel model(app);
  model.loadAll();
  const auto version = model.version();
  model.loadAll();
  EXPECT_EQ(model.version(), version);
  ASSERT_TRUE(drainUntil([&] { return !model.popularMovies().empty(); }));
  EXPECT_TRUE(model.isLoading());
  ASSERT_TRUE(gate.waitUntilHeld(1));

  // Leaving the screen: the held row is cancelled, which is no failure.
  model.cancel();
  EXPECT_FALSE(model.isLoading());
  gate.open();
  drainFor(std::chrono::milliseconds(200));
  EXPECT_FALSE(model.errorMessage());
  EXPECT_TRUE(model.upcoming().empty());
  EXPECT_EQ(tmdbServer.requests("GET", "/3/movie/upcoming").size(), 1u);
}

TEST_F(MoviesHome, TheFavouritesRowIsNeverLoaded) {
  scriptEverySource();
  MoviesViewModel model(app);
  model.loadAll();
  ASSERT_TRUE(loaded(model));
  EXPECT_TRUE(model.traktFavorites().empty());
  const auto version = model.version();
  model.loadTraktFavorites();
  EXPECT_TRUE(model.traktFavorites().empty());
  EXPECT_GT(model.version(), version);
}

// ---- series ------------------------------------------------------------------------------------

class SeriesHome : public CatalogueTest {
 protected:
  void scriptEverySource() {
    tmdbServer.on("GET", "/3/tv/popular", FakeReply::json(tmdbPage({1}, 1, 1, true)));
    tmdbServer.on("GET", "/3/tv/top_rated", FakeReply::json(tmdbPage({2}, 1, 1, true)));
    tmdbServer.on("GET", "/3/tv/on_the_air", FakeReply::json(tmdbPage({3}, 1, 1, true)));
    tmdbServer.on("GET", "/3/tv/airing_today", FakeReply::json(tmdbPage({4, 5}, 1, 1, true)));
    traktServer.on("GET", "/shows/trending", FakeReply::json(traktList({10}, "show")));
    traktServer.on("GET", "/shows/popular", FakeReply::json(traktList({11})));
    backendServer.on("GET", "/v1/titlesWithStreams",
                     FakeReply::json(backendTitles({20, std::nullopt, 21}, "[]", R"("https://img.example/p.jpg")")));
  }
  bool loaded(const SeriesViewModel& model) { return drainUntil([&] { return !model.isLoading(); }); }
};

TEST_F(SeriesHome, LoadsEveryRow) {
  scriptEverySource();
  SeriesViewModel model(app);
  EXPECT_TRUE(model.needsInitialLoad());
  model.loadAll();
  ASSERT_TRUE(loaded(model));
  EXPECT_EQ(ids(model.popularSeries()), (std::vector<std::int64_t>{1}));
  EXPECT_EQ(ids(model.topRatedSeries()), (std::vector<std::int64_t>{2}));
  EXPECT_EQ(ids(model.onTheAirSeries()), (std::vector<std::int64_t>{3}));
  EXPECT_EQ(ids(model.airingTodaySeries()), (std::vector<std::int64_t>{4, 5}));
  EXPECT_EQ(ids(model.trendingSeries()), (std::vector<std::int64_t>{10}));
  EXPECT_EQ(model.trendingSeries()[0].name, "Series 10");
  EXPECT_EQ(ids(model.traktPopularSeries()), (std::vector<std::int64_t>{11}));
  // Backend titles: no TMDb id, no item; the poster address serves as both images.
  ASSERT_EQ(ids(model.newsStreamSeries()), (std::vector<std::int64_t>{20, 21}));
  EXPECT_EQ(model.newsStreamSeries()[0].name, "B0");
  EXPECT_EQ(model.newsStreamSeries()[0].posterPath->text(), "https://img.example/p.jpg");
  EXPECT_EQ(model.newsStreamSeries()[0].backdropPath, model.newsStreamSeries()[0].posterPath);
  EXPECT_FALSE(model.errorMessage());

  ASSERT_EQ(backendServer.requestCount(), 1u);
  EXPECT_EQ(backendServer.requests()[0].rawQuery, "language=sk,cs&page=1&limit=20&type=tv&sort_by=date_added");
  for (const auto& r : tmdbServer.requests()) EXPECT_EQ(r.queryValue("language"), "cs") << r.path;
}

TEST_F(SeriesHome, TraktShowsWithoutIdsOrDetailsAreLeftOutInOrder) {
  scriptEverySource();
  auto shows = someIds(100, 20);
  shows[2] = shows[7] = shows[19] = std::nullopt;
  failingDetails = {104, 110};
  traktServer.on("GET", "/shows/trending", FakeReply::json(traktList(shows, "show")));
  backendServer.on("GET", "/v1/titlesWithStreams", FakeReply::json(backendTitles({20}, "[]", "null")));
  SeriesViewModel model(app);
  model.loadAll();
  ASSERT_TRUE(loaded(model));
  std::vector<std::int64_t> expected;
  for (std::int64_t id : {100, 101, 103, 105, 106, 108, 109, 111, 112, 113, 114, 115, 116, 117, 118}) expected.push_back(id);
  EXPECT_EQ(ids(model.trendingSeries()), expected);
  EXPECT_FALSE(model.errorMessage());
  EXPECT_FALSE(model.newsStreamSeries()[0].posterPath || model.newsStreamSeries()[0].backdropPath);
}

TEST_F(SeriesHome, FirstFailureWinsAndFailedRowsKeepTheirItems) {
  scriptEverySource();
  SeriesViewModel model(app);
  model.loadAll();
  ASSERT_TRUE(loaded(model));

  Gate gate;
  tmdbServer.on("GET", "/3/tv/airing_today", FakeReply::withStatus(404));
  gate.failHeld(backendServer, "/v1/titlesWithStreams");
  const std::string console = loadReleasingAfterTheFirstMessage(model, gate);
  EXPECT_EQ(model.errorMessage(), "TMDb Error (airingToday): Not found");
  EXPECT_EQ(ids(model.airingTodaySeries()), (std::vector<std::int64_t>{4, 5}));
  EXPECT_EQ(ids(model.newsStreamSeries()), (std::vector<std::int64_t>{20, 21}));
  EXPECT_NE(console.find("Error fetching airingToday series: Not found"), std::string::npos) << console;
  EXPECT_NE(console.find("Error fetching ombexNewAdded series: "), std::string::npos) << console;

  // Alone, the backend's failure is worded as a load failure of its row.
  tmdbServer.on("GET", "/3/tv/airing_today", FakeReply::json(tmdbPage({4}, 1, 1, true)));
  model.loadAll();
  ASSERT_TRUE(loaded(model));
  ASSERT_TRUE(model.errorMessage());
  EXPECT_EQ(model.errorMessage()->rfind("Failed to load ombexNewAdded series: ", 0), 0u) << *model.errorMessage();
}

}  // namespace
}  // namespace tavek::catalogue::testing
