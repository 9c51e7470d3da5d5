// A frame drawn in part (its changed area alone, over the frame kept from before) in the real
// window under Xvfb, compared pixel by pixel with the same frame drawn whole, at display sizes
// whose scale is a whole number and at those whose scale is not: nothing of an earlier frame may
// stay, not a line of a pixel. The states are those that draw in part: a series page opening and
// idle (long episode names, some rows without a still), the focus moving down its rows, a row
// turning busy and back, posters arriving on the tabs and the focus moving across their cards, a
// movie page scrolling, and the focus moving in a dialog. Slovak, light style: the long words and
// the style where a dark line across a white plate shows most.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "control_window_test.hpp"
#include "platform/localization.hpp"
#include "ui/core.hpp"

namespace tavek {
namespace {

using namespace std::chrono_literals;
using test::DisplaySize;

class PartFrameScreenshot : public test::ControlWindowTest, public ::testing::WithParamInterface<DisplaySize> {
 protected:
  void SetUp() override {
    ControlWindowTest::SetUp();
    if (HasFatalFailure()) return;
    styleBefore_ = ui::interfaceStyle();
    ui::setInterfaceStyle(ui::InterfaceStyle::light);
    open(GetParam().width, GetParam().height, "sk");
    if (!window) return;
    window->checkFramesDrawnInPart(true);
  }
  void TearDown() override {
    ControlWindowTest::TearDown();
    ui::setInterfaceStyle(styleBefore_);
  }

  // The frames drawn in part since the last state: each must show what it shows drawn whole.
  void expectWhole(const std::string& state) {
    const ui::WindowApp::PartFrameCheck check = window->takePartFrameCheck();
    framesInPart_ += check.frames;
    std::ostringstream report;
    report << test::sizeName(GetParam()) << ", " << state << ": " << check.frames << " frames drawn in part, "
           << check.differingFrames << " unlike the frame drawn whole, " << check.differingPixels
           << " pixels in all (at most " << check.worstFrame << " in one frame), " << check.drawnWholeInstead
           << " drawn whole for want of a clip";
    if (!check.rows.empty()) {
      report << ", rows";
      for (const int row : check.rows) report << " " << row;
    }
    std::printf("[measure] %s\n", report.str().c_str());
    EXPECT_EQ(check.differingFrames, 0) << report.str();
    EXPECT_EQ(check.drawnWholeInstead, 0) << report.str();
  }
  // Each test draws some frames in part, or it compares nothing.
  void expectSomeInPart() { EXPECT_GT(framesInPart_, 0) << "no frame was drawn in part"; }

  void holdSelect() {
    window->runtime().keyDown(ui::RemoteKey::select);
    frames({}, 800ms);
    window->runtime().keyUp(ui::RemoteKey::select);
    frames({}, 300ms);
  }

 private:
  ui::InterfaceStyle styleBefore_ = ui::InterfaceStyle::dark;
  long framesInPart_ = 0;
};

TEST_P(PartFrameScreenshot, SeriesPage) {
  // An overview of three lines, long names, some rows without a still.
  world->setSeriesLook(
      {"Nine noble families fight for control over the lands of Westeros, while an ancient enemy returns after "
       "being dormant for millennia. As the seasons turn and the winters lengthen, old alliances fray, a bastard "
       "son takes the black, and a queen across the narrow sea gathers an army of her own to reclaim the throne "
       "her family lost long ago.",
       {{1, {"Winter Is Coming", true}},
        {2, {"Lord Snow and the Very Long Night at the Wall of Ice", false}},
        {3, {"Fire and Blood and a Name That Runs Rather Long Here", true}},
        {4, {"Winter", false}},
        {5, {"The Pointy End of a Long and Winding Season Finale", false}}}});
  // Its pictures held until its texts have come: they then arrive over a page drawn already.
  world->holdReplies("tmdbImages");
  window->setRoot(app->makeSeriesDetail(test::World::firstSeriesId));
  const auto heading = [](long long n) { return platform::localized("Episode %lld", {n}); };
  ASSERT_TRUE(frames([&] { return focusableOnTop(heading(5)).has_value(); }, 30s));
  frames({}, 1s);
  expectWhole("series page opening");
  world->releaseReplies("tmdbImages");
  frames({}, 3s);
  expectWhole("series page, its pictures arriving, then idle");

  ASSERT_TRUE(focusOn(heading(1)));
  window->takePartFrameCheck();  // the focus put by hand, not moved by the remote
  // Three times: the list scrolls, and its rows pass the redrawn area's edges at other offsets.
  for (int sweep = 0; sweep < 3; ++sweep) {
    for (int row = 1; row < 6; ++row) press(ui::RemoteKey::down);
    for (int row = 1; row < 6; ++row) press(ui::RemoteKey::up);
  }
  frames({}, 1s);
  expectWhole("focus down the episode rows and up");

  // Up to the genres above the columns and down again.
  ASSERT_TRUE(focusOn(heading(1)));
  window->takePartFrameCheck();
  for (const auto key : {ui::RemoteKey::up, ui::RemoteKey::down, ui::RemoteKey::up, ui::RemoteKey::down}) {
    press(key);
    frames({}, 500ms);
  }
  expectWhole("focus up to the genres and back");

  // Across to the seasons, down them (each shows its episodes) and back up.
  ASSERT_TRUE(focusOn("Season 1"));
  window->takePartFrameCheck();
  for (const auto key : {ui::RemoteKey::up, ui::RemoteKey::down, ui::RemoteKey::down, ui::RemoteKey::up}) {
    press(key);
    frames({}, 1s);
  }
  expectWhole("focus across the seasons");

  // A row with a still and rows without one turn busy, and come back idle from the results.
  for (const long long row : {1LL, 2LL, 4LL}) {
    const std::string state = "episode " + std::to_string(row);
    world->holdReplies("hellspy");
    ASSERT_TRUE(focusOn(heading(row)));
    window->takePartFrameCheck();
    const std::string id = window->runtime().impl().layers.back().focusedId;
    press(ui::RemoteKey::select);
    const bool busy = frames([&] {
      auto e = byId(id);
      return e && e->busy;
    }, 20s);
    frames({}, 1s);
    expectWhole(state + " turning busy");
    world->releaseReplies("hellspy");
    ASSERT_TRUE(busy) << state << " did not turn busy";
    ASSERT_TRUE(frames([&] { return window->runtime().layers().back().kind == ui::LayerKind::cover; }, 30s));
    window->takePartFrameCheck();
    press(ui::RemoteKey::back);
    frames({}, 1s);
    expectWhole("back from " + state + "'s results, the row idle");
  }
  expectSomeInPart();
}

TEST_P(PartFrameScreenshot, TabsAndCards) {
  for (const auto tab : {app::AppCoordinator::Tab::movies, app::AppCoordinator::Tab::series}) {
    const std::string name = tab == app::AppCoordinator::Tab::movies ? "movies" : "series";
    showTab(tab);
    frames({}, 3s);
    expectWhole(name + " tab, posters arriving");
    press(ui::RemoteKey::down);
    for (int card = 0; card < 4; ++card) press(ui::RemoteKey::right);
    press(ui::RemoteKey::down);
    press(ui::RemoteKey::left);
    frames({}, 1s);
    expectWhole(name + " tab, focus across cards");
  }
  expectSomeInPart();
}

TEST_P(PartFrameScreenshot, MovieDetailAndADialog) {
  window->setRoot(app->makeMovieDetail(test::World::firstMovieId));
  ASSERT_TRUE(focusOn(platform::localized("play")));
  window->takePartFrameCheck();
  // Down the page (it scrolls to the cast and what follows) and back up to Play.
  for (int step = 0; step < 4; ++step) press(ui::RemoteKey::down);
  for (int step = 0; step < 4; ++step) press(ui::RemoteKey::up);
  frames({}, 1s);
  expectWhole("movie page scrolling down and up");
  ASSERT_TRUE(focusOn(platform::localized("play")));
  press(ui::RemoteKey::select);
  ASSERT_TRUE(frames([&] { return window->runtime().layers().back().kind == ui::LayerKind::cover; }, 30s));
  ASSERT_TRUE(frames([&] { return has(ui::Role::row, [](const ui::Element& e) { return e.focused; }); }, 30s));
  frames({}, 1s);
  window->takePartFrameCheck();
  holdSelect();  // the focused file's own menu
  ASSERT_TRUE(frames([&] { return window->runtime().layers().back().kind == ui::LayerKind::dialog; }, 10s));
  frames({}, 500ms);
  for (const auto key : {ui::RemoteKey::down, ui::RemoteKey::down, ui::RemoteKey::up}) press(key);
  frames({}, 1s);
  expectWhole("focus in a file's menu");
  expectSomeInPart();
}

INSTANTIATE_TEST_SUITE_P(Sizes, PartFrameScreenshot,
                         // 1244x700: the back end's framebuffer height, the scaled display's truncated, is
                         // a row short of the real one.
                         ::testing::Values(DisplaySize{1244, 700}, DisplaySize{1280, 720}, DisplaySize{1366, 768},
                                           DisplaySize{1600, 900}, DisplaySize{1920, 1080}, DisplaySize{3840, 2160}),
                         [](const ::testing::TestParamInfo<DisplaySize>& info) { return test::sizeName(info.param); });

}  // namespace
}  // namespace tavek
