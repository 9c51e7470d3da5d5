// An episode's stream search that a later press made pointless ends silently: a second Enter on
// the episode whose search runs is dropped (the row is busy, as Play is), Enter on another
// episode replaces the running search, and the cancelled search never reads as a failure. A real
// failure that follows a cancelled search is still shown. Through the real transport against the
// loopback world, whose HellSpy answers a search late, in English and in Czech.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "e2e_fixture.hpp"
#include "platform/localization.hpp"

namespace tavek::app {
namespace {

using namespace std::chrono_literals;

class EpisodeSearchCancelTest : public WorldTest, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    storeAccounts();
    // The slow source: every search of it answers 1.5 s late, so the first search still runs when
    // the next press comes.
    world->setLatency("hellspy", 1500ms);
    makeApp();
    platform::setUiLanguage(GetParam());
    harness = std::make_unique<ui::Harness>();
  }
  void TearDown() override {
    // The screens go before the app and the world.
    harness.reset();
    WorldTest::TearDown();
  }

  static std::string episodeLabel(long long number) { return platform::localized("Episode %lld", {number}); }

  // The series page with its first season's episodes listed, the first episode focused.
  void openSeries() {
    h().setRoot(app->makeSeriesDetail(test::World::firstSeriesId));
    ASSERT_TRUE(h().waitUntil([&] { return h().showsOnTop(episodeLabel(1)); }, 30)) << ::testing::PrintToString(h().texts());
    ASSERT_TRUE(h().focusOn(episodeLabel(1)));
    layersBefore = h().layers().size();
  }

  // Any error line the page shows ("Error: …" in the interface language).
  std::vector<std::string> errorTexts() const {
    const std::string prefix = platform::localized("error");
    std::vector<std::string> found;
    for (const auto& text : h().texts())
      if (text.rfind(prefix, 0) == 0) found.push_back(text);
    return found;
  }

  // One frame, noting any error line it drew.
  void look() {
    h().frame();
    for (const auto& text : errorTexts()) seenErrors.push_back(text);
  }

  // Enter on the focused item, then frames for `pause` of real time, looking at each.
  void enterAndWait(std::chrono::milliseconds pause) {
    h().runtime().keyDown(ui::RemoteKey::select);
    look();
    h().runtime().keyUp(ui::RemoteKey::select);
    look();
    const auto until = std::chrono::steady_clock::now() + pause;
    while (std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(10ms);
      look();
    }
  }

  // Frames until the results cover shows (or a long time passed), looking at each.
  bool resultsOpen(double seconds = 60) {
    return h().waitUntil(
        [&] {
          for (const auto& text : errorTexts()) seenErrors.push_back(text);
          return h().layers().size() > layersBefore && h().topLayer().kind == ui::LayerKind::cover;
        },
        seconds);
  }

  std::unique_ptr<ui::Harness> harness;
  ui::Harness& h() const { return *harness; }
  std::size_t layersBefore = 0;
  std::vector<std::string> seenErrors;
};

// Two Enters on one episode, from 30 ms to 800 ms apart: the second is dropped while the row is
// busy, the search runs to its results, and no error shows on the way.
TEST_P(EpisodeSearchCancelTest, TwoEntersOnOneEpisodeOpenItsResults) {
  for (auto pause : {30ms, 300ms, 800ms}) {
    SCOPED_TRACE(std::to_string(pause.count()) + " ms");
    openSeries();
    const std::string row = h().topLayer().focusedId;
    enterAndWait(pause);
    const auto rowNow = [&]() -> std::optional<ui::Element> {
      for (const auto& e : h().elements())
        if (e.id == row) return e;
      return std::nullopt;
    };
    ASSERT_TRUE(rowNow().has_value());
    EXPECT_TRUE(rowNow()->busy) << "the episode's row is not busy while its search runs";
    enterAndWait(0ms);
    EXPECT_EQ(h().topLayer().focusedId, row) << "the second Enter moved the focus";
    ASSERT_TRUE(resultsOpen()) << describe(world->requestLog()) << ::testing::PrintToString(h().texts());
    EXPECT_TRUE(seenErrors.empty()) << ::testing::PrintToString(seenErrors);
    EXPECT_EQ(h().layers().size(), layersBefore + 1) << "more than one results cover";
    // The page below holds no error either once the results are closed.
    h().back();
    ASSERT_TRUE(h().waitUntil([&] { return h().layers().size() == layersBefore; }, 30));
    h().settle();
    EXPECT_TRUE(errorTexts().empty()) << ::testing::PrintToString(h().texts());
    seenErrors.clear();
    world->clearLog();
  }
}

// Enter on one episode, then Down and Enter on the next while the first search runs: the second
// search replaces the first. The first one's transfers end (the world sees each of its HellSpy
// requests closed by the client, none answered), the second's results open, and no error shows.
TEST_P(EpisodeSearchCancelTest, EnterOnAnotherEpisodeReplacesTheSearch) {
  openSeries();
  enterAndWait(300ms);
  // Its HellSpy requests wait 1.5 s for their replies: the next press comes while they do.
  ASSERT_TRUE(h().waitUntil([&] { return world->requestCount("hellspy") > 0; }))
      << "the first search asked HellSpy nothing\n" << describe(world->requestLog());
  const std::size_t first = world->requestCount("hellspy");
  h().down();
  ASSERT_EQ(h().focusedLabel(), episodeLabel(2));
  enterAndWait(0ms);
  // Each request of the first search ends one way or the other: closed, or answered after its
  // latency.
  const auto ended = [](const test::World::LoggedRequest& r) {
    return r.closed.time_since_epoch().count() != 0 || r.replied.time_since_epoch().count() != 0;
  };
  ASSERT_TRUE(h().waitUntil([&] {
    const auto log = world->requestsTo("hellspy");
    return std::all_of(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(first), ended);
  }));
  const auto log = world->requestsTo("hellspy");
  for (std::size_t i = 0; i < first; ++i) {
    EXPECT_NE(log[i].closed.time_since_epoch().count(), 0) << "the replaced search's request " << log[i].path << "?"
                                                            << log[i].rawQuery << " ran to its reply";
  }
  ASSERT_TRUE(resultsOpen()) << describe(world->requestLog()) << ::testing::PrintToString(h().texts());
  EXPECT_TRUE(seenErrors.empty()) << ::testing::PrintToString(seenErrors);
  // The results are the second episode's; the first search publishes nothing, even later.
  EXPECT_TRUE(h().showsOnTop("The Matrix Files S01E02")) << ::testing::PrintToString(h().texts());
  std::this_thread::sleep_for(2s);
  h().settle();
  EXPECT_EQ(h().layers().size(), layersBefore + 1);
  EXPECT_TRUE(h().showsOnTop("The Matrix Files S01E02")) << ::testing::PrintToString(h().texts());
  EXPECT_TRUE(seenErrors.empty()) << ::testing::PrintToString(seenErrors);
}

// Enter on A, B and A again, pressed fast: only the last search runs to its replies, as many as
// a search of A alone asks for; every request of the two it replaced is closed before its reply.
TEST_P(EpisodeSearchCancelTest, FastEntersOnTwoEpisodesAskHellSpyForOneSearch) {
  // A search of the first episode alone: how many requests it makes.
  openSeries();
  enterAndWait(0ms);
  ASSERT_TRUE(resultsOpen()) << describe(world->requestLog());
  h().back();
  ASSERT_TRUE(h().waitUntil([&] { return h().layers().size() == layersBefore; }, 30));
  h().settle();
  const std::size_t alone = world->requestCount("hellspy");
  ASSERT_GT(alone, 0u);
  world->clearLog();

  ASSERT_TRUE(h().focusOn(episodeLabel(1)));
  enterAndWait(100ms);
  h().down();
  ASSERT_EQ(h().focusedLabel(), episodeLabel(2));
  enterAndWait(100ms);
  h().up();
  ASSERT_EQ(h().focusedLabel(), episodeLabel(1));
  const std::size_t replaced = world->requestCount("hellspy");
  enterAndWait(0ms);
  ASSERT_TRUE(resultsOpen()) << describe(world->requestLog());
  // What a search left running would still ask and be answered, 1.5 s a round.
  std::this_thread::sleep_for(4s);
  h().settle();
  const auto log = world->requestsTo("hellspy");
  std::size_t closed = 0, answered = 0;
  for (const auto& r : log) {
    closed += r.closed.time_since_epoch().count() != 0;
    answered += r.replied.time_since_epoch().count() != 0;
  }
  RecordProperty("hellspyRequests", static_cast<int>(log.size()));
  EXPECT_EQ(answered, alone) << "requests answered, of " << log.size() << " sent\n" << describe(world->requestLog());
  // A replaced search's request may reach the host only after the last Enter (a busy machine): it
  // is counted among the replaced ones then, and it too must be closed, never answered.
  EXPECT_GE(closed, replaced) << "requests of the replaced searches closed, of " << log.size() << " sent";
  EXPECT_EQ(log.size(), closed + alone) << "every request but the last search's closed before its reply";
  EXPECT_EQ(h().layers().size(), layersBefore + 1) << "more than one results cover";
  EXPECT_TRUE(seenErrors.empty()) << ::testing::PrintToString(seenErrors);
}

// A search replaced by one that truly fails: the failure shows, in the viewer's language, and it
// is the sources' failure, not the replaced search's cancellation.
TEST_P(EpisodeSearchCancelTest, ARealFailureAfterACancelledSearchIsShown) {
  openSeries();
  enterAndWait(300ms);
  for (const char* source : {"webshare", "fastshare", "hellspy"}) world->fail(source, test::World::Fault::serverError);
  h().down();
  enterAndWait(0ms);
  ASSERT_TRUE(h().waitUntil([&] { return !errorTexts().empty(); }, 60)) << ::testing::PrintToString(h().texts());
  const std::string shown = errorTexts().front();
  EXPECT_EQ(shown.find("cancel"), std::string::npos) << shown;
  EXPECT_NE(shown, platform::localized("error") + platform::localized("unknown error"));
  EXPECT_EQ(h().layers().size(), layersBefore) << "results opened for a failed search";
  // It stays: nothing the replaced search does later clears it.
  std::this_thread::sleep_for(2s);
  h().settle();
  EXPECT_EQ(errorTexts(), std::vector<std::string>{shown});
}

INSTANTIATE_TEST_SUITE_P(Languages, EpisodeSearchCancelTest, ::testing::Values("en", "cs"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace tavek::app
