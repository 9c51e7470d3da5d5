/*
 * Runs the movie detail view model against a fake server and a fake stream search, both held by
 * the shared fixture. A test first sets the replies, then starts a load or a search, and drains
 * until a flag or completion shows that the work has ended. Only then does it check the model's
 * public fields and the requests that were received. Replies must be in place before the call that
 * needs them, because the work begins at once. Tests of derived values fill the model's fields
 * directly and send nothing.
 */
#include "detail/movie_detail_view_model.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "detail_fixture.hpp"

namespace tavek::detail::testing {
namespace {

using nlohmann::json;
using test::FakeReply;

// Passing std::nullopt leaves the "imdb_id" key out altogether rather than writing a null. The
// default identifier is the one the Trakt replies below are registered under.
json movieJson(std::int64_t id, std::optional<std::string> imdb = "tt0113277", std::string date = "1995-12-15") {
  json movie{{"id", id}, {"title", "Heat"}, {"release_date", date}, {"overview", "Cops and robbers."}};
  if (imdb) movie["imdb_id"] = *imdb;
  return movie;
}

json castJson(int count) {
  json cast = json::array();
  for (int i = 0; i < count; ++i) {
    cast.push_back({{"id", 100 + i}, {"name", "Actor " + std::to_string(i)}, {"character", "Role"},
                    {"credit_id", "c" + std::to_string(i)}, {"order", i}});
  }
  return cast;
}

json crewJson(const std::vector<std::pair<std::string, std::string>>& nameAndJob) {
  json crew = json::array();
  int i = 0;
  for (const auto& [name, job] : nameAndJob) {
    // A braced list is evaluated left to right, so 900 + i is read before i++ changes it: the
    // first member gets 900 and "k0", the second 901 and "k1".
    crew.push_back({{"id", 900 + i}, {"credit_id", "k" + std::to_string(i++)}, {"name", name}, {"job", job},
                    {"department", "Directing"}});
  }
  return crew;
}

class MovieDetailViewModelTest : public DetailTest {
 protected:
  std::shared_ptr<MovieDetailViewModel> model(std::int64_t id = 42) {
    return std::make_shared<MovieDetailViewModel>(id, app);
  }
  void serveMovie(std::int64_t id, const json& movie, const json& credits) {
    server.on("GET", "/3/movie/" + std::to_string(id), FakeReply::json(movie.dump()));
    server.on("GET", "/3/movie/" + std::to_string(id) + "/credits", FakeReply::json(credits.dump()));
  }
  // Relies on loadMovieDetails() setting isLoading before it returns; otherwise the wait would end
  // before the load began. A failed assertion leaves only this helper, and the calling test goes
  // on.
  void load(MovieDetailViewModel& m) {
    m.loadMovieDetails();
    ASSERT_TRUE(drainUntil([&] { return !m.isLoading; }));
  }
};

TEST_F(MovieDetailViewModelTest, LoadsDetailsCreditsAndTraktIdsOnceWhileALoadRuns) {
  serveMovie(42, movieJson(42), {{"id", 42}, {"cast", castJson(2)}, {"crew", crewJson({{"Michael Mann", "Director"}})}});
  server.on("GET", "/movies/tt0113277",
            FakeReply::json(R"({"title":"Heat","ids":{"trakt":5,"imdb":"tt0113277","tmdb":42}})"));
  auto m = model();
  int completions = 0;
  m->loadMovieDetails([&] { ++completions; });
  EXPECT_TRUE(m->isLoading);
  m->loadMovieDetails([&] { ++completions; });  // returns at once, changes nothing
  // The second call's completion has already run, before anything was drained, while the first
  // call's is still pending. It joins no queue behind the running load.
  EXPECT_EQ(completions, 1);
  ASSERT_TRUE(drainUntil([&] { return !m->isLoading; }));
  EXPECT_EQ(completions, 2);

  ASSERT_EQ(count("GET", "/3/movie/42"), 1u);
  EXPECT_EQ(count("GET", "/3/movie/42/credits"), 1u);
  // The path holds the IMDb identifier from the details reply, so this request can only follow
  // that reply.
  EXPECT_EQ(count("GET", "/movies/tt0113277"), 1u);
  EXPECT_EQ(server.requests("GET", "/3/movie/42")[0].queryValue("language"), "cs");
  ASSERT_TRUE(m->movie && m->credits && m->traktIDs);
  EXPECT_EQ(m->traktIDs->tmdb, 42);
  EXPECT_FALSE(m->errorMessage);
  EXPECT_EQ(m->director()->name, "Michael Mann");
  EXPECT_EQ(m->releaseYear(), "1995");
}

TEST_F(MovieDetailViewModelTest, FailedRequestsTable) {
  struct Case {
    const char* name;
    int detailsStatus, creditsStatus;
    bool movieKept;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"details fail", 404, 200, false, "Failed to load movie details: Not found"},
      {"credits fail", 200, 404, true, "Failed to load movie details: Not found"},
      {"both fail: the details error wins", 401, 404, false, "Failed to load movie details: Unauthorised"},
  };
  // All cases share one server, so each round registers both paths again and the newer reply
  // replaces the older one: the details answer 404 in the first round and 200 in the second.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.clearRequests();
    const json credits = {{"id", 7}, {"cast", castJson(1)}, {"crew", json::array()}};
    server.on("GET", "/3/movie/7",
              c.detailsStatus == 200 ? FakeReply::json(movieJson(7).dump()) : FakeReply::withStatus(c.detailsStatus));
    server.on("GET", "/3/movie/7/credits",
              c.creditsStatus == 200 ? FakeReply::json(credits.dump()) : FakeReply::withStatus(c.creditsStatus));
    auto m = model(7);
    load(*m);
    EXPECT_EQ(m->movie.has_value(), c.movieKept);
    // Credits are dropped even when their own request succeeded, as in the first case, where only
    // the details fail.
    EXPECT_FALSE(m->credits);
    EXPECT_FALSE(m->traktIDs);
    EXPECT_EQ(m->errorMessage, c.error);
    // In the "credits fail" case the kept movie does carry this IMDb identifier, yet no lookup
    // goes out: it needs both earlier requests to succeed.
    EXPECT_EQ(count("GET", "/movies/tt0113277"), 0u);

    // The next load starts without the old error.
    m->loadMovieDetails();
    // Checked before draining, so the error is cleared as the load starts and not when its replies
    // arrive.
    EXPECT_FALSE(m->errorMessage);
    ASSERT_TRUE(drainUntil([&] { return !m->isLoading; }));
  }
}

TEST_F(MovieDetailViewModelTest, TraktLookupFailureAndMissingImdbId) {
  const json credits = {{"id", 1}, {"cast", json::array()}, {"crew", json::array()}};
  const streams::TraktIds earlier{.trakt = 1, .tmdb = 1};

  // A failed lookup leaves no identifiers and no error.
  serveMovie(1, movieJson(1), credits);
  server.on("GET", "/movies/tt0113277", FakeReply::withStatus(404));
  auto failed = model(1);
  // Set beforehand so that the check below shows the failed lookup clearing old identifiers, not
  // merely failing to add new ones.
  failed->traktIDs = earlier;
  load(*failed);
  EXPECT_FALSE(failed->traktIDs);
  EXPECT_FALSE(failed->errorMessage);

  // Without an IMDb identifier nothing is asked and the earlier identifiers stay.
  server.clearRequests();
  serveMovie(2, movieJson(2, std::nullopt), credits);
  auto withoutImdb = model(2);
  withoutImdb->traktIDs = earlier;
  load(*withoutImdb);
  // The two requests are the details and the credits; a third would be a Trakt lookup.
  EXPECT_EQ(server.requestCount(), 2u);
  ASSERT_TRUE(withoutImdb->traktIDs);
  EXPECT_TRUE(withoutImdb->traktIDs->sameFields(earlier));
}

TEST_F(MovieDetailViewModelTest, DerivedValues) {
  auto m = model();
  EXPECT_EQ(m->releaseYear(), "N/A");
  EXPECT_FALSE(m->director());
  EXPECT_TRUE(m->mainCast().empty());

  m->movie = tmdb::Movie{};
  EXPECT_EQ(m->releaseYear(), "N/A");  // no release date

  tmdb::ShowCredits credits;
  for (const auto& [name, job] : std::vector<std::pair<std::string, std::string>>{
           {"A", "director"}, {"B", "Director of Photography"}, {"C", "Director"}, {"D", "Director"}}) {
    tmdb::CrewMember member;
    member.name = name;
    member.job = job;
    credits.crew.push_back(member);
  }
  for (int i = 0; i < 15; ++i) {
    tmdb::CastMember member;
    member.id = i;
    credits.cast.push_back(member);
  }
  m->credits = credits;
  // The job must match "Director" exactly, including case, and the first match wins: A and B are
  // passed over, and C comes before D.
  EXPECT_EQ(m->director()->name, "C");
  const auto cast = m->mainCast();
  // Fifteen members are cut to the first ten in their stored order, ids 0 to 9. With only three,
  // all three are returned.
  ASSERT_EQ(cast.size(), 10u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(cast[static_cast<std::size_t>(i)].id, i);
  m->credits->cast.resize(3);
  EXPECT_EQ(m->mainCast().size(), 3u);
}

TEST_F(MovieDetailViewModelTest, StatisticsPreferTheMovieIdThenTraktsAndSendNothingWithoutEither) {
  server.on("POST", "/v1/stats/titles/external/42/view", FakeReply::withStatus(204));
  server.on("POST", "/v1/stats/titles/external/77/watch", FakeReply::withStatus(204));
  auto m = model();
  m->recordView();  // neither a movie nor Trakt identifiers: nothing

  m->traktIDs = streams::TraktIds{.tmdb = 77};
  m->recordWatch();
  ASSERT_TRUE(server.waitForRequests(1));

  tmdb::Movie movie;
  movie.id = 42;
  m->movie = movie;
  // The Trakt identifiers still say 77 here, so the request for 42 shows which source is
  // preferred.
  m->recordView();  // the movie's own identifier wins
  ASSERT_TRUE(server.waitForRequests(2));

  const auto watch = server.requests("POST", "/v1/stats/titles/external/77/watch");
  ASSERT_EQ(watch.size(), 1u);
  EXPECT_EQ(watch[0].queryValue("type"), "movie");
  EXPECT_EQ(watch[0].queryValue("source"), "tmdb");
  EXPECT_EQ(watch[0].header("device-id"), "device-1");
  EXPECT_EQ(server.requests("POST", "/v1/stats/titles/external/42/view").size(), 1u);
  // A total of two also proves that the first recordView() sent nothing.
  EXPECT_EQ(server.requestCount(), 2u);
}

TEST_F(MovieDetailViewModelTest, SearchPassesTitleYearDigitsAndImdbId) {
  auto m = model();
  m->searchWebshare();  // without a movie: nothing
  EXPECT_FALSE(m->isSearchingWebshare);

  struct Case {
    std::optional<platform::CivilDate> date;
    std::optional<std::string> imdb, year;
  };
  using namespace std::chrono;
  const std::vector<Case> cases = {
      {year_month_day{year(1999), month(3), day(31)}, "tt1", "1999"},
      {year_month_day{year(987), month(1), day(1)}, std::nullopt, "987"},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  neighbours->searchReply = [] { return std::vector<streams::OmbexMovieStream>{stream("a"), stream("b")}; };
  for (const auto& c : cases) {
    tmdb::Movie movie;
    movie.title = "Matrix";
    movie.releaseDate = c.date;
    movie.imdbID = c.imdb;
    m->movie = movie;
    bool done = false;
    m->searchWebshare([&] { done = true; });
    EXPECT_TRUE(m->isSearchingWebshare);
    // From the second round on, the model held two results from the round before, so this shows
    // that a new search empties them at its start.
    EXPECT_TRUE(m->webshareResults.empty());
    ASSERT_TRUE(drainUntil([&] { return done; }));
    const auto call = neighbours->searchCalls().back();
    EXPECT_EQ(call.title, "Matrix");
    EXPECT_EQ(call.year, c.year);
    EXPECT_EQ(call.imdbId, c.imdb);
    EXPECT_EQ(m->webshareResults.size(), 2u);
    EXPECT_FALSE(m->isSearchingWebshare);
  }
  // One call per case means the search attempted without a movie never reached the neighbour.
  EXPECT_EQ(neighbours->searchCalls().size(), cases.size());
}

// Leaving the screen (its model goes) cancels the search it started, wherever that runs: the
// search sees its task cancelled, so it sends nothing more.
TEST_F(MovieDetailViewModelTest, ASearchEndsWithItsScreen) {
  // The flags are shared with the reply by value, so they outlive this test's scope if the search
  // is still running when it ends.
  auto started = std::make_shared<std::atomic<bool>>(false);
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  neighbours->searchReply = [started, cancelled]() -> std::vector<streams::OmbexMovieStream> {
    started->store(true);
    // The time limit keeps a search that is never cancelled from hanging the run.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!platform::currentStopToken().stop_requested() && std::chrono::steady_clock::now() < giveUp)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Stores the token's real state, so running out of time leaves the flag false and the last
    // check fails.
    cancelled->store(platform::currentStopToken().stop_requested());
    throw platform::Cancelled();
  };
  auto m = model();
  m->movie = tmdb::Movie{};
  m->searchWebshare();
  // The model may go only once the search is running; otherwise the reply might never start and
  // there would be no cancellation to observe.
  ASSERT_TRUE(drainUntil([&] { return started->load(); }));
  EXPECT_FALSE(cancelled->load());
  m.reset();
  EXPECT_TRUE(drainUntil([&] { return cancelled->load(); }));
}

TEST_F(MovieDetailViewModelTest, FailedSearchLeavesNoResultsAndLinksPassThrough) {
  auto m = model();
  m->movie = tmdb::Movie{};
  neighbours->searchReply = [] { return std::vector<streams::OmbexMovieStream>{stream("a")}; };
  bool done = false;
  m->searchWebshare([&] { done = true; });
  ASSERT_TRUE(drainUntil([&] { return done; }));
  ASSERT_EQ(m->webshareResults.size(), 1u);

  neighbours->searchReply = []() -> std::vector<streams::OmbexMovieStream> { throw std::runtime_error("host down"); };
  // Without this reset the flag from the first search would end the next wait at once.
  done = false;
  m->searchWebshare([&] { done = true; });
  ASSERT_TRUE(drainUntil([&] { return done; }));
  EXPECT_EQ(m->webshareError, "host down");
  // The first search left one result, so an empty list shows that the failure did not keep it.
  EXPECT_TRUE(m->webshareResults.empty());
  EXPECT_FALSE(m->isSearchingWebshare);

  EXPECT_EQ(m->getWebshareDownloadLink(stream("x"))->text(), "https://files.example/x");
  EXPECT_FALSE(m->getWebshareDownloadLink(stream("none")));
  // Unlike a failed search, which becomes webshareError, a failed link request throws through to
  // the caller.
  EXPECT_THROW(m->getWebshareDownloadLink(stream("bad")), std::runtime_error);
}

}  // namespace
}  // namespace tavek::detail::testing
