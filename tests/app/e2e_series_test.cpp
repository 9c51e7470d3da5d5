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
  ASSERT_TRUE(h.waitUntil([&] { return h.shows("The Matrix Files"); }, 30)) << ::testing::PrintToString(h.texts());

  // The first season above the specials is selected by itself and its episodes show.
  ASSERT_TRUE(h.waitUntil([&] { return h.showsOnTop("Episode 1"); }, 30)) << ::testing::PrintToString(h.texts());
  EXPECT_FALSE(world->server("tmdb").requests("GET", "/3/tv/" + std::to_string(test::World::firstSeriesId) + "/season/1").empty());
  ASSERT_TRUE(h.focusOn("Episode 1"));
  const auto layersBefore = h.layers().size();
  h.select();
  // Pressing the episode searches its streams and presents the results over the series screen.
  ASSERT_TRUE(h.waitUntil([&] { return h.layers().size() > layersBefore && !rowsOnTop(h).empty(); }, 60))
      << describe(world->requestLog());
  const auto asked = world->requestsTo("webshare");
  EXPECT_TRUE(std::any_of(asked.begin(), asked.end(), [](const auto& r) { return r.path == "/api/search/"; }));
}

}  // namespace
}  // namespace tavek::app
