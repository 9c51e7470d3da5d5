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
// a search of A alone asks for. The two it replaced send nothing after they are replaced: each
// sent HellSpy what had reached it when the next press came, not a request more, and every one of
// those is closed before its reply. Each press comes once the search before it has reached
// HellSpy, while that request waits for its reply (1.5 s): then nothing of it is still on its way
// (on a busy machine a request could reach HellSpy after the press that replaced its search, and
// count for no search). A request is told by its search: its episode is in its query, and the last
// search's are the answered ones.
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

  const auto forEpisode = [](const test::World::LoggedRequest& r, const char* episode) {
    return r.rawQuery.find(episode) != std::string::npos;
  };
  const auto asked = [&](const char* episode) {
    const auto log = world->requestsTo("hellspy");
    return static_cast<std::size_t>(std::count_if(log.begin(), log.end(), [&](const auto& r) { return forEpisode(r, episode); }));
  };
  ASSERT_TRUE(h().focusOn(episodeLabel(1)));
  enterAndWait(100ms);
  ASSERT_TRUE(h().waitUntil([&] { return asked("s01e01") > 0; })) << describe(world->requestLog());
  const std::size_t sentFirst = asked("s01e01");
  h().down();
  ASSERT_EQ(h().focusedLabel(), episodeLabel(2));
  enterAndWait(100ms);
  ASSERT_TRUE(h().waitUntil([&] { return asked("s01e02") > 0; })) << describe(world->requestLog());
  const std::size_t sentSecond = asked("s01e02");
  h().up();
  ASSERT_EQ(h().focusedLabel(), episodeLabel(1));
  enterAndWait(0ms);
  ASSERT_TRUE(resultsOpen()) << describe(world->requestLog());
  // What a search left running would still ask and be answered, 1.5 s a round.
  std::this_thread::sleep_for(4s);
  h().settle();
  const auto log = world->requestsTo("hellspy");
  // Requests of the first episode's two searches and of the second's, by how they ended.
  std::size_t firstClosed = 0, lastAnswered = 0, secondClosed = 0, secondAnswered = 0;
  for (const auto& r : log) {
    const bool closed = r.closed.time_since_epoch().count() != 0;
    const bool answered = r.replied.time_since_epoch().count() != 0;
    if (forEpisode(r, "s01e01")) {
      firstClosed += closed;
      lastAnswered += answered;
    } else if (forEpisode(r, "s01e02")) {
      secondClosed += closed;
      secondAnswered += answered;
    }
  }
  RecordProperty("hellspyRequests", static_cast<int>(log.size()));
  const std::string sent = describe(world->requestLog());
  EXPECT_EQ(lastAnswered, alone) << "requests of the last search answered\n" << sent;
  EXPECT_EQ(firstClosed, sentFirst) << "requests of the first search, replaced after " << sentFirst << "\n" << sent;
  EXPECT_EQ(secondClosed, sentSecond) << "requests of the second search, replaced after " << sentSecond << "\n" << sent;
  EXPECT_EQ(secondAnswered, 0u) << sent;
  EXPECT_EQ(log.size(), alone + sentFirst + sentSecond) << "requests neither closed nor answered, or of no search\n"
                                                        << sent;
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
