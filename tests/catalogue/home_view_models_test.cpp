// The movies and series home rows against loopback TMDb, Trakt, backend and legacy servers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "backend/ombex_api_error.hpp"
#include "catalogue/catalogue_loading.hpp"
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

  EXPECT_NE(console.find("Error fetching TMDb details for movie 11: tmdb: Not found (status 404, "), std::string::npos) << console;
  EXPECT_NE(console.find("Error fetching TMDb details for dubbed movie 42: tmdb: Not found (status 404, "), std::string::npos) << console;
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
  EXPECT_EQ(model.errorMessage()->rfind("Failed to load movies: ", 0), 0u) << *model.errorMessage();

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
       "TMDb Error: Unauthorised", true},
      {[&] { tmdbServer.on("GET", "/3/movie/now_playing", FakeReply::json("{")); }, "TMDb Error: TMDb's answer could not be used.", true},
      {[&] { backendServer.on("GET", "/v1/titlesWithStreams", FakeReply::withStatus(500)); },
       "Failed to load movies: ", false},
      {[&] { legacyServer.on("GET", "/tavek/ombex_api_get_media_streams.php", FakeReply::json("", 200)); },
       "Failed to load movies: ", false},
      {[&] { traktServer.on("GET", "/movies/trending", FakeReply::withStatus(502)); },
       "Failed to load movies: Server error with status code: 502", true},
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

// Which failure the message names does not depend on which row ends first: TMDb's before the
// others, then the first row in the load's order.
TEST_F(MoviesHome, WhenEverySourceFailsTheMessageNamesTheFirstTMDbRowAndEachWritesALine) {
  scriptEverySource();
  MoviesViewModel model(app);
  model.loadAll();
  ASSERT_TRUE(loaded(model));
  const auto before = model.upcoming();

  // Every other source fails at once; upcoming only once another's message is shown.
  Gate gate;
  tmdbServer.on("GET", "/3/movie/upcoming",
                [gate](const test::RecordedRequest&) { return gate.hold(FakeReply::withStatus(404)); });
  tmdbServer.on("GET", "/3/movie/popular", FakeReply::withStatus(500));
  tmdbServer.on("GET", "/3/movie/top_rated", FakeReply::withStatus(500));
  tmdbServer.on("GET", "/3/movie/now_playing", FakeReply::withStatus(500));
  traktServer.on("GET", "/movies/trending", FakeReply::withStatus(500));
  traktServer.on("GET", "/movies/popular", FakeReply::withStatus(500));
  backendServer.on("GET", "/v1/titlesWithStreams", FakeReply::withStatus(500));
  backendServer.on("GET", "/v1/stats/top-titles", FakeReply::withStatus(500));
  legacyServer.on("GET", "/tavek/ombex_api_get_media_streams.php", FakeReply::withStatus(500));

  const std::string console = loadReleasingAfterTheFirstMessage(model, gate);
  EXPECT_EQ(model.errorMessage(), "TMDb Error: Not found");
  EXPECT_EQ(model.upcoming(), before);
  EXPECT_EQ(ids(model.traktTrending()), (std::vector<std::int64_t>{10, 11, 12}));
  EXPECT_EQ(occurrences(console, "Error fetching "), 9u) << console;
  EXPECT_NE(console.find("Error fetching upcoming movies: tmdb: Not found (status 404, "), std::string::npos) << console;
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

// Every series row's source answering.
void scriptSeriesSources(FakeServer& tmdbServer, FakeServer& traktServer, FakeServer& backendServer) {
  tmdbServer.on("GET", "/3/tv/popular", FakeReply::json(tmdbPage({1}, 1, 1, true)));
  tmdbServer.on("GET", "/3/tv/top_rated", FakeReply::json(tmdbPage({2}, 1, 1, true)));
  tmdbServer.on("GET", "/3/tv/on_the_air", FakeReply::json(tmdbPage({3}, 1, 1, true)));
  tmdbServer.on("GET", "/3/tv/airing_today", FakeReply::json(tmdbPage({4, 5}, 1, 1, true)));
  traktServer.on("GET", "/shows/trending", FakeReply::json(traktList({10}, "show")));
  traktServer.on("GET", "/shows/popular", FakeReply::json(traktList({11})));
  backendServer.on("GET", "/v1/titlesWithStreams",
                   FakeReply::json(backendTitles({20, std::nullopt, 21}, "[]", R"("https://img.example/p.jpg")")));
}

class SeriesHome : public CatalogueTest {
 protected:
  void scriptEverySource() { scriptSeriesSources(tmdbServer, traktServer, backendServer); }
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

TEST_F(SeriesHome, TMDbsFailureIsNamedWhateverEndsFirstAndFailedRowsKeepTheirItems) {
  scriptEverySource();
  SeriesViewModel model(app);
  model.loadAll();
  ASSERT_TRUE(loaded(model));

  // The backend's row (first in order) fails first; TMDb's every row depends on is named all the same.
  Gate gate;
  tmdbServer.on("GET", "/3/tv/airing_today",
                [gate](const test::RecordedRequest&) { return gate.hold(FakeReply::withStatus(404)); });
  backendServer.on("GET", "/v1/titlesWithStreams", FakeReply::withStatus(500));
  const std::string console = loadReleasingAfterTheFirstMessage(model, gate);
  EXPECT_EQ(model.errorMessage(), "TMDb Error: Not found");
  EXPECT_EQ(ids(model.airingTodaySeries()), (std::vector<std::int64_t>{4, 5}));
  EXPECT_EQ(ids(model.newsStreamSeries()), (std::vector<std::int64_t>{20, 21}));
  EXPECT_NE(console.find("Error fetching airingToday series: tmdb: Not found (status 404, "), std::string::npos) << console;
  EXPECT_NE(console.find("Error fetching ombexNewAdded series: "), std::string::npos) << console;

  // Alone, the backend's failure is worded as a load failure of its row.
  tmdbServer.on("GET", "/3/tv/airing_today", FakeReply::json(tmdbPage({4}, 1, 1, true)));
  model.loadAll();
  ASSERT_TRUE(loaded(model));
  ASSERT_TRUE(model.errorMessage());
  EXPECT_EQ(model.errorMessage()->rfind("Failed to load series: ", 0), 0u) << *model.errorMessage();
}

// A service the configuration leaves out is the viewer's choice: its rows stay empty, the
// console says so once, and the home shows no failure. Without TMDb nothing can load: the home
// says where its key goes, in the viewer's language.
class HomeConfiguration : public MoviesHome {
 protected:
  enum Service { tmdb, trakt, backend, legacyStreams };
  void leaveOut(Service service) {
    auto config = platform::Config::sharedSnapshot();
    switch (service) {
      case tmdb:
        app->tmdb = std::make_shared<tmdb::TMDbClient>(
            std::nullopt, std::make_shared<tmdb::URLSessionHTTPClientAdapter>(platform::makeCurlHttpClient()));
        break;
      case trakt:
        trakt::TraktClientInfo::resetForTesting();
        config.setService("trakt", {});
        break;
      case backend: {
        // Address and key, as a newcomer sets them, but no pins: the one setting it lacks.
        platform::ServiceConfig unpinned;
        unpinned.baseUrl = backendServer.baseUrl();
        unpinned.allowPlainHttp = true;
        unpinned.apiKey = "k";
        config.setService("backend", unpinned);
        platform::Config::setShared(config);
        app->ombex = std::make_shared<backend::OmbexApiService>(false, [] { return std::string("D"); });
        break;
      }
      case legacyStreams:
        config.setService("legacyStreams", {});
        break;
    }
    platform::Config::setShared(config);
  }
};

TEST_F(HomeConfiguration, OnlyFailuresOfConfiguredServicesAreShown) {
  struct Case {
    const char* name;
    std::vector<Service> leftOut;
    const char* language;
    std::optional<std::string> movies;  // the homes' message
    std::optional<std::string> series;
    std::size_t consoleLines;  // services said to be left out, once in the run
  };
  const std::string tmdbHint[] = {
      "To load films and series, set the API key of \"tmdb\" in config.json (see the README).",
      "Ak chcete načítať filmy a seriály, nastavte API kľúč služby \"tmdb\" v config.json (pozri README).",
      "Chcete-li načíst filmy a seriály, nastavte API klíč služby \"tmdb\" v config.json (viz README)."};
  const std::vector<Case> cases = {
      {"everything", {}, "en", std::nullopt, std::nullopt, 0},
      {"no Trakt", {trakt}, "en", std::nullopt, std::nullopt, 1},
      {"no backend", {backend}, "cs", std::nullopt, std::nullopt, 1},
      {"no legacy streams", {legacyStreams}, "sk", std::nullopt, std::nullopt, 1},
      {"TMDb alone", {trakt, backend, legacyStreams}, "en", std::nullopt, std::nullopt, 3},
      {"no TMDb", {tmdb}, "en", tmdbHint[0], tmdbHint[0], 1},
      {"nothing", {tmdb, trakt, backend, legacyStreams}, "sk", tmdbHint[1], tmdbHint[1], 4},
      {"no TMDb, in Czech", {tmdb, backend}, "cs", tmdbHint[2], tmdbHint[2], 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scriptEverySource();
    scriptSeriesSources(tmdbServer, traktServer, backendServer);
    for (Service service : c.leftOut) leaveOut(service);
    platform::setUiLanguage(c.language);

    MoviesViewModel movies(app);
    ::testing::internal::CaptureStdout();
    movies.loadAll();
    ASSERT_TRUE(loaded(movies));
    std::string console = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(movies.errorMessage(), c.movies);
    const bool withTMDb = std::find(c.leftOut.begin(), c.leftOut.end(), tmdb) == c.leftOut.end();
    const std::size_t others = c.consoleLines - (withTMDb ? 0 : 1);
    EXPECT_EQ(occurrences(console, "its rows stay empty"), others) << console;
    EXPECT_EQ(occurrences(console, "not configured"), others) << "each once: " << console;
    EXPECT_EQ(occurrences(console, "Error fetching "), 0u) << console;
    // Each named as config.json and the README's table spell it; TMDb by what it lacks, its key.
    for (Service service : c.leftOut) {
      const char* names[] = {"tmdb", "trakt", "backend", "legacyStreams"};
      const std::string line =
          service == tmdb
              ? "The service \"tmdb\" has no API key (its \"apiKey\" in config.json; see the README's table of "
                "services): no film or series loads\n"
              : "The service \"" + std::string(names[service]) + "\" is not configured in config.json (" +
                    (service == backend ? "missing \"pins\"; " : "") +
                    "see the README's table of services): its rows stay empty\n";
      EXPECT_EQ(occurrences(console, line), 1u) << console;
    }
    EXPECT_EQ(movies.popularMovies().empty(), !withTMDb);

    // Another visit to either home says nothing new: the configuration has not changed.
    SeriesViewModel series(app);
    ::testing::internal::CaptureStdout();
    series.loadAll();
    ASSERT_TRUE(drainUntil([&] { return !series.isLoading(); }));
    movies.loadAll();
    ASSERT_TRUE(loaded(movies));
    console = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(series.errorMessage(), c.series);
    EXPECT_EQ(movies.errorMessage(), c.movies);
    EXPECT_EQ(occurrences(console, "The service "), 0u) << console;
    EXPECT_EQ(occurrences(console, "Error fetching "), 0u) << console;
    TearDown();
    SetUp();  // every service back
  }
}

// A service that did not answer is named, not one that is merely not configured (which fails
// first): TMDb rows whose replies break off mid-way, not Trakt's missing configuration.
TEST_F(HomeConfiguration, AServiceThatDidNotAnswerIsNamedNotOneLeftOut) {
  scriptEverySource();
  leaveOut(trakt);
  for (const char* path : {"/3/movie/upcoming", "/3/movie/popular", "/3/movie/top_rated", "/3/movie/now_playing"})
    tmdbServer.on("GET", path, FakeReply::dropConnection());
  MoviesViewModel model(app);
  ::testing::internal::CaptureStdout();
  model.loadAll();
  ASSERT_TRUE(loaded(model));
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(model.errorMessage(), "TMDb Error: No connection to TMDb.");
}

// With no service reachable, the console names each service once, as config.json does, with its
// host and the cause in English (whatever the viewer's language), and another visit to either
// home adds nothing while the cause stays; the home's message stays in the viewer's language.
TEST_F(HomeConfiguration, AServiceThatCannotBeReachedIsNamedOnceWithItsHost) {
  scriptEverySource();
  auto config = platform::Config::sharedSnapshot();
  platform::ServiceConfig backendAddress;
  backendAddress.baseUrl = backendServer.baseUrl();
  backendAddress.allowPlainHttp = true;
  config.setService("backend", backendAddress);
  platform::Config::setShared(config);
  auto hostOf = [](const FakeServer& server) { return "127.0.0.1:" + std::to_string(server.port()); };
  const std::vector<std::string> expected = {
      "tmdb (" + hostOf(tmdbServer) + "): the server refused the connection",
      "trakt (" + hostOf(traktServer) + "): the server refused the connection",
      "backend (" + hostOf(backendServer) + "): the server refused the connection",
      "legacyStreams (" + hostOf(legacyServer) + "): the server refused the connection",
  };
  for (auto* server : {&tmdbServer, &traktServer, &backendServer, &legacyServer}) server->stop();
  platform::setUiLanguage("cs");

  MoviesViewModel movies(app);
  SeriesViewModel series(app);
  ::testing::internal::CaptureStdout();
  for (int visit = 0; visit < 2; ++visit) {
    movies.loadAll();
    ASSERT_TRUE(loaded(movies));
    series.loadAll();
    ASSERT_TRUE(drainUntil([&] { return !series.isLoading(); }));
  }
  const std::string console = ::testing::internal::GetCapturedStdout();
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = console.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(console.substr(start, end - start));
  std::sort(lines.begin(), lines.end());
  std::vector<std::string> sorted = expected;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(lines, sorted) << console;
  EXPECT_EQ(movies.errorMessage(), "Chyba TMDb: Žádné spojení se službou TMDb.");
}

// The not-configured line says which of its settings a service lacks when its failure tells
// them, and reads as ever when it does not.
TEST(RowFailuresLine, NamesTheSettingsAServiceLacks) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, ""},
      {{"pins"}, "missing \"pins\"; "},
      {{"apiKey", "pins"}, "missing \"apiKey\" and \"pins\"; "},
      {{"baseUrl", "apiKey", "pins"}, "missing \"baseUrl\", \"apiKey\" and \"pins\"; "},
  };
  for (const auto& [missing, words] : cases) {
    platform::resetServiceReportsForTesting();
    RowFailures failures;
    std::optional<std::string> message;
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(failures.report(message, "ombexNewAdded", "movies", 0,
                                 std::make_exception_ptr(backend::OmbexApiError::notConfigured("backendTest", missing))));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "The service \"backendTest\" is not configured in config.json (" + words +
                  "see the README's table of services): its rows stay empty\n");
    EXPECT_EQ(message, std::nullopt);
  }
}

}  // namespace
}  // namespace tavek::catalogue::testing
