// The movie road through the whole application: detail, stream search over every source,
// results, a pick handed to the player, and the watch statistic last.
#include <algorithm>
#include <chrono>
#include <thread>

#include "detail/movie_detail_view_model.hpp"

#include "platform/player_launcher.hpp"

#include "e2e_fixture.hpp"

namespace tavek::app {
namespace {

using Log = std::vector<test::World::LoggedRequest>;

bool isSignIn(const test::World::LoggedRequest& r) {
  return (r.service == "webshare" && r.path != "/api/search/" && r.path != "/api/file_link/") ||
         (r.service == "fastshare" && r.rawQuery.find("process=login") != std::string::npos) ||
         (r.service == "sosacPlayer" && r.rawQuery.find("action=check-user") != std::string::npos);
}

bool isStatistic(const test::World::LoggedRequest& r, const std::string& kind) {
  return r.service == "backend" && r.path.size() > kind.size() && r.path.ends_with("/" + kind);
}

// The services asked while the search ran, one entry per request, sign-ins and statistics left out.
std::vector<std::string> searchOrder(const Log& log) {
  std::vector<std::string> order;
  for (const auto& r : log) {
    if (isSignIn(r) || r.service == "backend" || r.service == "tmdb" || r.service == "tmdbImages" || r.service == "trakt")
      continue;
    if (r.service == "sosac" && r.path == "/settings") continue;  // discovery when the service is first made
    order.push_back(r.service + (r.path == "/api/file_link/" ? " link" : ""));
  }
  return order;
}

TEST_F(WorldTest, MovieRoadFindsFilesEverywhereHandsThePickToThePlayerThenCountsTheWatch) {
  ASSERT_EQ(platform::PlayerLauncher::system()->findProgram("vlc"), (ProcessFolders::get().bin / "vlc").string())
      << "the player launcher was made before PATH pointed at the fake player";
  storeAccounts();
  makeApp();
  ui::Harness h;
  h.setRoot(app->makeMovieDetail(test::World::firstMovieId));
  ASSERT_TRUE(h.waitUntil([&] { return h.shows("The Matrix") && h.shows("A story told by movie 1001."); }, 30)) << ::testing::PrintToString(h.texts());
  ASSERT_TRUE(h.waitUntil([&] {
    auto log = world->requestLog();
    return std::any_of(log.begin(), log.end(), [](const auto& r) { return isStatistic(r, "view"); });
  }, 30)) << describe(world->requestLog());
  // The stored Webshare account signs in by itself at start; let that finish first.
  ASSERT_TRUE(h.waitUntil([&] { return world->server("webshare").requests("POST", "/api/login/").size() == 1; }, 30));
  world->clearLog();

  ASSERT_TRUE(h.focusOn("Play"));
  h.select();
  ASSERT_TRUE(h.waitUntil([&] { return !rowsOnTop(h).empty(); }, 60)) << describe(world->requestLog());
  const Log searched = world->requestLog();
  const auto rows = rowsOnTop(h);

  // Wikidata first (three languages at once), then every source for each title variant in turn,
  // then Sosac once with the title itself.
  const auto order = searchOrder(searched);
  ASSERT_GE(order.size(), 3u + 3u + 2u) << describe(searched);
  EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 3),
            (std::vector<std::string>{"wikidata", "wikidata", "wikidata"}));
  const std::size_t sourceRequests = order.size() - 3 - 2;
  ASSERT_EQ(sourceRequests % 3, 0u) << describe(searched);
  EXPECT_GE(sourceRequests / 3, 2u) << "more than one title variant is searched";
  for (std::size_t i = 3; i < 3 + sourceRequests; i += 3)
    EXPECT_EQ(std::vector<std::string>(order.begin() + static_cast<std::ptrdiff_t>(i),
                                       order.begin() + static_cast<std::ptrdiff_t>(i + 3)),
              (std::vector<std::string>{"webshare", "fastshare", "hellspy"}))
        << describe(searched);
  EXPECT_EQ(std::vector<std::string>(order.end() - 2, order.end()), (std::vector<std::string>{"sosac", "sosacPlayer"}));

  // The merged list: the files of every source, each file once, Webshare's 1080p first.
  std::string labels;
  for (const auto& row : rows) labels += row.label + " | " + row.value + "\n";
  auto count = [&](auto predicate) { return std::count_if(rows.begin(), rows.end(), predicate); };
  auto has = [](const ui::Element& row, const char* part) { return row.label.find(part) != std::string::npos; };
  EXPECT_EQ(count([&](const auto& r) { return has(r, "dabing"); }), 8) << labels;  // two per variant
  EXPECT_EQ(count([&](const auto& r) { return has(r, "1080p mkv"); }), 1) << labels;  // FastShare, one file
  EXPECT_EQ(count([&](const auto& r) { return has(r, "720p") && !has(r, "dabing"); }), 1) << labels;  // HellSpy
  EXPECT_EQ(count([](const auto& r) { return r.value.find("sd cz") != std::string::npos; }), 1) << labels;  // Sosac
  EXPECT_NE(rows.front().label.find("1080p CZ dabing"), std::string::npos) << labels;
  EXPECT_EQ(world->requestCount("backend"), 0u) << "nothing is counted as watched before a pick";

  // The pick: the link is asked for, handed to the player, and only then is the watch posted.
  ASSERT_TRUE(h.focusOn(rows.front().label));
  h.select();
  ASSERT_TRUE(h.waitUntil([&] { return playerRun().has_value() && world->requestCount("backend") > 0; }, 60))
      << describe(world->requestLog());
  const auto arguments = *playerRun();
  ASSERT_GE(arguments.size(), 2u);
  EXPECT_EQ(arguments[arguments.size() - 2], "--");
  EXPECT_EQ(arguments.back().rfind("https://dl.webshare.test/ws", 0), 0u) << arguments.back();

  const Log picked = world->requestLog();
  auto at = [&](auto predicate) {
    return std::find_if(picked.begin(), picked.end(), predicate) - picked.begin();
  };
  const auto link = at([](const auto& r) { return r.path == "/api/file_link/"; });
  const auto watch = at([](const auto& r) { return isStatistic(r, "watch"); });
  ASSERT_LT(link, static_cast<std::ptrdiff_t>(picked.size())) << describe(picked);
  ASSERT_LT(watch, static_cast<std::ptrdiff_t>(picked.size())) << describe(picked);
  EXPECT_LT(link, watch);
  const auto& posted = picked[static_cast<std::size_t>(watch)];
  EXPECT_EQ(posted.path, "/api/v1/stats/titles/external/" + std::to_string(test::World::firstMovieId) + "/watch");
  EXPECT_NE(posted.rawQuery.find("type=movie"), std::string::npos);
  // The player got exactly the link Webshare gave for the picked file.
  const std::string form = picked[static_cast<std::size_t>(link)].body;
  const auto start = form.find("ident=");
  ASSERT_NE(start, std::string::npos) << form;
  const std::string ident = form.substr(start + 6, form.find('&', start) == std::string::npos
                                                       ? std::string::npos
                                                       : form.find('&', start) - start - 6);
  EXPECT_EQ(ident.rfind("ws", 0), 0u) << ident;
  EXPECT_EQ(arguments.back(), test::World::webshareLink(ident));
}

// The search reads what it needs from the main thread as Play is handled: its first request
// leaves while the main thread is still busy (drawing the frame that shows the spinner), instead
// of waiting for that frame to end.
TEST_F(WorldTest, TheStreamSearchAsksItsFirstSourceWhileTheMainThreadIsBusy) {
  storeAccounts();
  makeApp();
  ui::Harness h;
  auto movie = std::make_shared<detail::MovieDetailViewModel>(test::World::firstMovieId, app->detailApp());
  movie->loadMovieDetails();
  ASSERT_TRUE(h.waitUntil([&] { return movie->movie && !movie->isLoading; }, 30)) << describe(world->requestLog());
  ASSERT_TRUE(h.waitUntil([&] { return world->server("webshare").requests("POST", "/api/login/").size() == 1; }, 30));
  h.settle();
  world->clearLog();

  movie->searchWebshare();
  // Nothing posted to the main thread runs from here until the request has been seen.
  bool asked = false;
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       !asked && std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(std::chrono::milliseconds(5))) {
    for (const auto& r : world->requestLog()) asked = asked || r.service == "wikidata";
  }
  EXPECT_TRUE(asked) << describe(world->requestLog());
  ASSERT_TRUE(h.waitUntil([&] { return !movie->isSearchingWebshare; }, 60)) << describe(world->requestLog());
  EXPECT_FALSE(movie->webshareResults.empty());
}

}  // namespace
}  // namespace tavek::app
