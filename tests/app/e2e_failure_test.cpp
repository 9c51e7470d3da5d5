// Failure roads of the whole application: a source down, TMDb down or answering with hostile
// replies. The screens say so and nothing crashes or hangs.
#include <algorithm>

#include "app/content_view.hpp"
#include "e2e_fixture.hpp"

namespace tavek::app {
namespace {

using Fault = test::World::Fault;

// Matches only the start of a text (rfind from position 0), so whatever reason follows the prefix
// may differ from fault to fault.
bool showsDetailError(const ui::Harness& h) {
  const auto texts = h.texts();
  return std::any_of(texts.begin(), texts.end(),
                     [](const std::string& t) { return t.rfind("Error: Failed to load movie details", 0) == 0; });
}

// HellSpy's file is the one 720p file that is not Webshare's dubbed one.
bool isHellSpyFile(const ui::Element& row) {
  return row.label.find("720p") != std::string::npos && row.label.find("dabing") == std::string::npos;
}

TEST_F(WorldTest, ResultsStillListTheOtherSourcesWhenOneFails) {
  storeAccounts();
  // The fault is set before the app exists, so HellSpy's first request already meets it.
  world->fail("hellspy", Fault::serverError);
  makeApp();
  ui::Harness h;
  ASSERT_TRUE(searchFromMovieDetail(h));
  const auto rows = rowsOnTop(h);
  // Without a request to HellSpy, its missing row below would prove nothing about the failure.
  EXPECT_GT(world->requestCount("hellspy"), 0u);
  EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const auto& r) { return r.label.find("dabing") != std::string::npos; }));
  EXPECT_FALSE(std::any_of(rows.begin(), rows.end(), isHellSpyFile))
      << "HellSpy's file cannot be listed while HellSpy fails";
}

TEST_F(WorldTest, MovieDetailShowsItsErrorWhenTMDbIsDownOrHostile) {
  makeApp();
  // One app goes through all five faults, with a new harness each turn; restoring TMDb at the end
  // of a turn keeps the faults from overlapping.
  for (Fault fault : {Fault::serverError, Fault::drop, Fault::truncated, Fault::wrongTypes, Fault::huge}) {
    SCOPED_TRACE(static_cast<int>(fault));
    world->fail("tmdb", fault);
    ui::Harness h;
    h.setRoot(app->makeMovieDetail(test::World::firstMovieId));
    EXPECT_TRUE(h.waitUntil([&] { return showsDetailError(h); }, 60)) << ::testing::PrintToString(h.texts());
    // The film's story and the error must not be on screen together.
    EXPECT_FALSE(h.shows("A story told by movie 1001."));
    h.setRoot(nullptr);
    world->restore("tmdb");
  }
  // Back to normal, a new detail loads.
  ui::Harness h;
  // The app is still the one that met the five faults, so this also shows that no failure stuck to
  // the film.
  h.setRoot(app->makeMovieDetail(test::World::firstMovieId));
  EXPECT_TRUE(h.waitUntil([&] { return h.shows("A story told by movie 1001."); }, 30));
}

TEST_F(WorldTest, HostileSourceRepliesLeaveTheSearchWithTheOthers) {
  storeAccounts();
  makeApp();
  for (Fault fault : {Fault::truncated, Fault::wrongTypes, Fault::huge}) {
    SCOPED_TRACE(static_cast<int>(fault));
    // Both sources are hostile at once. The search helper needs at least one row to succeed, so
    // the remaining sources must fill the list by themselves.
    for (const char* source : {"fastshare", "hellspy"}) world->fail(source, fault);
    ui::Harness h;
    ASSERT_TRUE(searchFromMovieDetail(h));
    const auto rows = rowsOnTop(h);
    EXPECT_FALSE(std::any_of(rows.begin(), rows.end(), isHellSpyFile)) << "nothing of a hostile reply is listed";
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const auto& r) { return r.label.find("dabing") != std::string::npos; }));
    h.setRoot(nullptr);
    for (const char* source : {"fastshare", "hellspy"}) world->restore(source);
  }
}

TEST_F(WorldTest, PlayShowsTheErrorWhenEverySourceFails) {
  storeAccounts();
  for (const char* source : {"webshare", "fastshare", "hellspy"}) world->fail(source, Fault::serverError);
  // Sosac is taken out by removing its stored user name instead of by a fault. The storage type
  // has to be the one storeAccounts wrote with.
  keychain->deleteItem(sosac::SosacService::usernameKey, accounts::KeychainStorageType::iCloud);
  makeApp();
  ui::Harness h;
  // The steps of searchFromMovieDetail are repeated here because that helper waits for result
  // rows, which this search must not produce.
  h.setRoot(app->makeMovieDetail(test::World::firstMovieId));
  ASSERT_TRUE(h.waitUntil([&] { return h.shows("A story told by movie 1001."); }, 30));
  ASSERT_TRUE(h.focusOn("Play"));
  h.select();
  ASSERT_TRUE(h.waitUntil([&] {
    const auto texts = h.texts();
    return std::any_of(texts.begin(), texts.end(), [](const std::string& t) { return t.rfind("Error: ", 0) == 0; });
  }, 60)) << ::testing::PrintToString(h.texts());
  // A results screen would be a layer above the root, so the root on top means none was opened.
  EXPECT_EQ(h.topLayer().kind, ui::LayerKind::root) << "no results screen for a failed search";
}

// The home's line names failures of configured services only. Services left out of the
// configuration leave their rows empty without a word on screen; without TMDb nothing can load,
// and the home says where the key goes, in the viewer's language.
TEST_F(WorldTest, TheHomeNamesNoServiceTheConfigurationLeavesOut) {
  auto failureShown = [](const ui::Harness& h) {
    const auto texts = h.texts();
    return std::any_of(texts.begin(), texts.end(), [](const std::string& t) {
      return t.rfind("Failed to load ", 0) == 0 || t.rfind("TMDb Error", 0) == 0 || t.find("configured") != std::string::npos;
    });
  };
  {
    SCOPED_TRACE("TMDb alone");
    auto config = world->config();
    // An empty entry takes the service out. The configuration is shared before makeApp because the
    // default clients read it from there.
    for (const char* service : {"trakt", "backend", "legacyStreams"}) config.setService(service, {});
    platform::Config::setShared(config);
    makeApp();
    ui::Harness h;
    h.setRoot(std::make_shared<ContentView>(app));
    // A loaded film comes first, so that the check for failure texts does not pass merely because
    // the home is still empty.
    ASSERT_TRUE(h.waitUntil([&] { return h.shows("Movie 1007"); }, 30))
        << ::testing::PrintToString(h.texts());
    // The wait is expected to run out: a late failure text gets one second to appear.
    EXPECT_FALSE(h.waitUntil([&] { return failureShown(h); }, 1)) << ::testing::PrintToString(h.texts());
    h.setRoot(nullptr);
    app.reset();
  }
  {
    SCOPED_TRACE("no TMDb key, in Slovak");
    // A fresh copy of the world's configuration brings back the services removed above, so only
    // the TMDb key is missing.
    auto config = world->config();
    auto tmdb = config.service("tmdb");
    tmdb.apiKey.reset();  // the address stays: TMDb's public one is always known
    config.setService("tmdb", tmdb);
    platform::Config::setShared(config);
    // makeApp still gives "en" as the device language, so the Slovak hint can come only from this
    // setting.
    platform::setUiLanguage("sk");
    makeApp();
    ui::Harness h;
    h.setRoot(std::make_shared<ContentView>(app));
    const std::string hint =
        "Ak chcete načítať filmy a seriály, nastavte API kľúč služby \"tmdb\" v config.json (pozri README).";
    EXPECT_TRUE(h.waitUntil([&] { return h.shows(hint); }, 30)) << ::testing::PrintToString(h.texts());
  }
}

}  // namespace
}  // namespace tavek::app
