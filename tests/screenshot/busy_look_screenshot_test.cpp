// Every control that starts work, in the real window under Xvfb at 720p and 4K in Czech: the frame
// while it is busy differs from the frame before only inside the place of its spinner. The
// pixels are compared, so this holds for what the renderer made of the triangles, and the
// episode row's plate is measured before and while busy. Both frames are kept under
// <build>/artefacts as busy-<control>-<idle|busy>-<width>x<height>.png.
#include <gtest/gtest.h>

#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "control_window_test.hpp"
#include "platform/localization.hpp"
#include "ui/presentation.hpp"

namespace tavek {
namespace {

using namespace std::chrono_literals;
using Size = test::DisplaySize;
// Gives the `1280x720` part of the picture files' names, of the report lines and of the
// parameterised tests' names.
const auto name = test::sizeName;

// One frame read back from the window: four bytes a pixel, rows without padding, so pixel (x, y)
// starts at (y * width + x) * 4.
struct Shot {
  std::vector<std::uint8_t> rgba;
  int width = 0;
  int height = 0;
};

// Each test runs once per display size. It brings a screen to the control under test and hands it
// to compare(), which does the pressing, measuring and checking.
class BusyLookScreenshot : public test::ControlWindowTest, public ::testing::WithParamInterface<Size> {
 protected:
  void SetUp() override {
    ControlWindowTest::SetUp();
    // A fatal failure in the base SetUp returns from that function only, so it is asked for here
    // before a window is opened.
    if (HasFatalFailure()) return;
    open(GetParam().width, GetParam().height, "cs");
  }

  // Draws a frame first, so that the pixels read back show the present state and not the last
  // frame drawn.
  Shot shoot(const std::string& control, const std::string& state) {
    window->renderFrame();
    Shot shot;
    shot.rgba = window->readPixels(shot.width, shot.height);
    const auto file = std::filesystem::path(TAVEK_ARTEFACT_DIR) /
                      ("busy-" + control + "-" + state + "-" + name(GetParam()) + ".png");
    std::filesystem::create_directories(file.parent_path());
    stbi_write_png(file.c_str(), shot.width, shot.height, 4, shot.rgba.data(), shot.width * 4);
    return shot;
  }

  std::shared_ptr<accounts::LoginView> loginView() const { return app::settingsLoginView(*content); }

  // The focused control `label` before and after Enter with the `services`' replies held: no
  // pixel differs outside its spinner's place, and the control keeps its rectangle.
  // `status`: the first words of the status the control shows beside its spinner while busy, and
  // of the words that status takes the place of; their places (with the panel a status may rest
  // on) are a part of the busy control's.
  void compare(const std::string& control, const std::string& label, const std::vector<std::string>& services,
               const std::function<bool()>& outcome, const std::vector<std::string>& status = {}) {
    // In layout units, like the elements' rectangles. A text at 100, 50 of 200 x 30 gives a place
    // at 86, 42 of 228 x 46.
    std::vector<ui::Rect> statusPlaces;
    const auto noteStatus = [&] {
      for (const auto& e : elements())
        for (const auto& words : status)
          if (e.role == ui::Role::text && e.label.rfind(words, 0) == 0)
            statusPlaces.push_back({e.rect.x - 14, e.rect.y - 8, e.rect.w + 28, e.rect.h + 16});
    };
    ASSERT_TRUE(focusOn(label)) << control << ": no " << label;
    frames({}, 1s);  // pictures land, the focus settles
    // The control is followed by its id from here on, so it is found again even if its label
    // changes while it works.
    const std::string id = window->runtime().impl().layers.back().focusedId;
    const auto idle = byId(id);
    ASSERT_TRUE(idle);
    const Shot before = shoot(control, "idle");
    // Noted once idle and once busy: the words that give way are on the screen only before Enter,
    // the status only after it.
    noteStatus();
    // Held before the key press, or a quick reply could end the work before the busy frame is
    // taken.
    for (const auto& service : services) world->holdReplies(service);
    press(ui::RemoteKey::select);
    const bool busy = frames([&] {
      auto e = byId(id);
      return e && e->busy;
    }, 20s);
    frames({}, 500ms);
    const Shot during = shoot(control, "busy");
    noteStatus();
    const auto busyElement = byId(id);
    std::optional<ui::Rect> spinner;
    // Only a spinner that touches the control counts; one turning elsewhere on the screen is not
    // excused and shows up as differing pixels.
    for (const auto& e : elements())
      if (e.role == ui::Role::spinner && busyElement && busyElement->rect.intersects(e.rect)) spinner = e.rect;
    // The checks come after the release because an ASSERT leaves the function at once, and the
    // replies would stay held. Waiting for the outcome lets the work end before the caller moves
    // on.
    for (const auto& service : services) world->releaseReplies(service);
    if (outcome) frames(outcome, 30s);
    ASSERT_TRUE(busy) << control << " did not turn busy";
    // A spinner is looked for only when the busy element was found, so this also guards the uses
    // of `busyElement` below.
    ASSERT_TRUE(spinner) << control << " shows no spinner";
    ASSERT_EQ(before.width, during.width);

    const float scale = static_cast<float>(before.width) / ui::kDisplayWidth;
    // Rounded outwards, so that pixels the spinner covers only in part belong to its place. At a
    // scale of 2, a spinner from 100.3 to 140.2 takes columns 200 up to, not including, 281.
    const int sx0 = static_cast<int>(std::floor(spinner->x * scale)), sy0 = static_cast<int>(std::floor(spinner->y * scale));
    const int sx1 = static_cast<int>(std::ceil(spinner->right() * scale)), sy1 = static_cast<int>(std::ceil(spinner->bottom() * scale));
    long differing = 0, saturated = 0;
    int x0 = before.width, y0 = before.height, x1 = -1, y1 = -1;
    for (int y = 0; y < before.height; ++y) {
      for (int x = 0; x < before.width; ++x) {
        if (x >= sx0 && x < sx1 && y >= sy0 && y < sy1) continue;
        if (std::any_of(statusPlaces.begin(), statusPlaces.end(), [&](const ui::Rect& r) {
              return x >= std::floor(r.x * scale) && x < std::ceil(r.right() * scale) && y >= std::floor(r.y * scale) &&
                     y < std::ceil(r.bottom() * scale);
            }))
          continue;
        const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(before.width) + static_cast<std::size_t>(x)) * 4;
        // The three colour bytes must match exactly; alpha is not compared.
        if (std::equal(&before.rgba[i], &before.rgba[i] + 3, &during.rgba[i])) continue;
        ++differing;
        // A strong colour has channels far apart: 200, 40, 40 spreads over 160 and counts, the
        // near-grey 120, 120, 130 does not. The count only helps to read the report; nothing is
        // checked against it.
        const auto [lo, hi] = std::minmax({during.rgba[i], during.rgba[i + 1], during.rgba[i + 2]});
        if (hi - lo > 60) ++saturated;
        // The box starts inside out, so the first differing pixel sets all four sides. The report
        // adds one to the far sides: a lone pixel in column 50 reads 50-51.
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
    }
    std::ostringstream report;
    report << control << " at " << name(GetParam()) << ": " << differing << " pixels differ outside the spinner ("
           << sx0 << "-" << sx1 << " x " << sy0 << "-" << sy1 << ")";
    if (differing) report << ", within " << x0 << "-" << x1 + 1 << " x " << y0 << "-" << y1 + 1 << ", " << saturated << " saturated";
    const auto pixels = [&](const ui::Rect& r) {
      std::ostringstream out;
      out << std::lround(r.x * scale) << "-" << std::lround(r.right() * scale) << " x " << std::lround(r.y * scale) << "-"
          << std::lround(r.bottom() * scale);
      return out.str();
    };
    report << "; the control " << pixels(idle->rect) << " idle, " << pixels(busyElement->rect) << " busy";
    // Printed and recorded on success too, so the control's measured rectangle can be read from
    // any run that gets this far.
    std::printf("%s\n", report.str().c_str());
    RecordProperty(control, report.str());
    EXPECT_EQ(differing, 0) << report.str();
    EXPECT_EQ(busyElement->rect, idle->rect) << report.str();
  }
};

TEST_P(BusyLookScreenshot, EpisodeRowAndPlay) {
  storeAccounts();
  window->setRoot(app->makeSeriesDetail(test::World::firstSeriesId));
  compare("episode", platform::localized("Episode %lld", {1LL}), {"hellspy"},
          [&] { return window->runtime().layers().back().kind == ui::LayerKind::cover; });
  window->setRoot(app->makeMovieDetail(test::World::firstMovieId));
  // The film's text must be there before the idle frame, or its arrival would count as a
  // difference made by the button.
  ASSERT_TRUE(frames([&] { return has(ui::Role::text, [](const ui::Element& e) { return e.label == "A story told by movie 1001."; }); }, 30s));
  compare("play", platform::localized("play"), {"wikidata"},
          [&] { return window->runtime().layers().back().kind == ui::LayerKind::cover; },
          {platform::localized("searching")});
}

TEST_P(BusyLookScreenshot, SearchTryAgainAndTraktRetry) {
  // failedSearch() gives the label of the button to press. Its own failed checks do not stop this
  // test, hence the question on the next line.
  const std::string again = failedSearch();
  ASSERT_FALSE(HasFailure());
  compare("search-try-again", again, {"tmdb"}, [&] { return !focusableOnTop(again); });

  showTab(app::AppCoordinator::Tab::settings);
  ASSERT_TRUE(focusOn(platform::localized("Trakt")));
  press(ui::RemoteKey::select);
  const std::string retry = platform::localized("Retry");
  ASSERT_TRUE(frames([&] { return focusableOnTop(retry).has_value(); }, 30s));
  // This button may stay on the screen, so the outcome is that it is there and no longer busy.
  // With an empty argument the error text serves as the beginning of whichever error is shown.
  compare("trakt-retry", retry, {"trakt"}, [&] {
    auto e = focusableOnTop(retry);
    return e && !e->busy;
  }, {platform::localized("Error: %@", {""}), platform::localized("Requesting pairing code...")});
}

TEST_P(BusyLookScreenshot, SignIns) {
  // `row` is the localization key of the settings row and also names the control in files and
  // reports; `services` are those whose replies are held.
  struct Service {
    const char* row;
    std::vector<std::string> services;
  };
  for (const Service& s : {Service{"sosac_login", {"sosac", "sosacPlayer"}}, Service{"webshare_login", {"webshare"}},
                           Service{"fastshare_login", {"fastshare"}}, Service{"tmdb_login", {"tmdb"}}}) {
    SCOPED_TRACE(s.row);
    withoutAccounts();
    showTab(app::AppCoordinator::Tab::settings);
    ASSERT_TRUE(focusOn(platform::localized(s.row)));
    press(ui::RemoteKey::select);
    ASSERT_TRUE(frames([&] { return loginView() != nullptr; }, 10s));
    auto view = loginView();
    view->model()->username = "viewer";
    view->model()->password = "secret";
    frames({}, 300ms);
    // The attempt ends in an alert or in this log-in view going away. Holding `view` keeps its
    // address from being reused, so a new view cannot pass for the old one.
    compare(s.row, platform::localized("login_button"), s.services,
            [&] { return window->runtime().layers().back().kind == ui::LayerKind::alert || loginView() != view; });
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, BusyLookScreenshot, ::testing::Values(Size{1280, 720}, Size{3840, 2160}),
                         [](const ::testing::TestParamInfo<Size>& info) { return name(info.param); });

}  // namespace
}  // namespace tavek
