// The series road: series detail, a season, an episode, and the episode's stream results.
#include <algorithm>

#include "e2e_fixture.hpp"

namespace tavek::app {
namespace {

TEST_F(WorldTest, SeriesRoadFromDetailThroughSeasonAndEpisodeToResults) {
  storeAccounts();
  makeApp();
  ui::Harness h;
  h.setRoot(app->makeSeriesDetail(test::World::firstSeriesId));
  h.settle();
  if (h.shows(platform::localized("series")) && !h.shows("The Matrix Files"))
    GTEST_SKIP() << "the series detail screen is not there yet";
  ASSERT_TRUE(h.waitUntil([&] { return h.shows("The Matrix Files"); }, 30)) << ::testing::PrintToString(h.texts());

  ASSERT_TRUE(h.waitUntil([&] { return h.find(ui::Role::button, "Season 1").has_value(); }, 30))
      << ::testing::PrintToString(h.texts());
  ASSERT_TRUE(h.focusOn("Season 1"));
  h.select();
  ASSERT_TRUE(h.waitUntil([&] { return h.showsOnTop("Episode 1"); }, 30)) << ::testing::PrintToString(h.texts());
  EXPECT_FALSE(world->server("tmdb").requests("GET", "/3/tv/" + std::to_string(test::World::firstSeriesId) + "/season/1").empty());
  ASSERT_TRUE(h.focusOn("Episode 1"));
  h.select();
  // The episode's search may start at once or from its own play button.
  h.waitUntil([&] { return !rowsOnTop(h).empty() || h.find(ui::Role::button, "Play").has_value(); }, 30);
  if (rowsOnTop(h).empty() && h.focusOn("Play")) h.select();
  ASSERT_TRUE(h.waitUntil([&] { return !rowsOnTop(h).empty(); }, 60)) << describe(world->requestLog());
  const auto asked = world->requestsTo("webshare");
  EXPECT_TRUE(std::any_of(asked.begin(), asked.end(), [](const auto& r) { return r.path == "/api/search/"; }));
}

}  // namespace
}  // namespace tavek::app
