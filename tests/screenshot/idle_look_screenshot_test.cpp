// Every control that can be busy, idle, in the real window at 720p and 4K in Czech and Slovak
// (the long words): room kept for a spinner costs the idle look nothing. A button's label sits
// on its plate's middle (read from the glyphs the frame drew), and an episode row without a
// still shows its long name whole at the row's full width. Each frame is kept under
// <build>/artefacts as idle-<control>-<language>-<width>x<height>.png, with the control's place
// in pixels beside it (.txt), so that two builds' idle looks can be compared pixel by pixel.
#include <gtest/gtest.h>

#include <stb_image_write.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "control_window_test.hpp"
#include "detail/tv_show_detail_view.hpp"
#include "platform/localization.hpp"
#include "support/drawn_look.hpp"
#include "ui/presentation.hpp"

namespace tavek {
namespace {

using namespace std::chrono_literals;

struct Look {
  int width;
  int height;
  const char* language;
};
void PrintTo(const Look& l, std::ostream* out) { *out << l.language << " at " << l.width << "x" << l.height; }
std::string lookName(const Look& l) { return std::string(l.language) + "-" + std::to_string(l.width) + "x" + std::to_string(l.height); }

// Long names that fit a row's full width on two lines, among short ones.
const std::map<std::int64_t, std::string>& episodeNames() {
  static const std::map<std::int64_t, std::string> names = {{2, "Lord Snow and the Very Long Night at the Wall of Ice"},
                                                            {3, "Fire and Blood and a Name That Runs Rather Long Here"},
                                                            {5, "Winter"},
                                                            {6, "The Pointy End"}};
  return names;
}

class IdleLookScreenshot : public test::ControlWindowTest, public ::testing::WithParamInterface<Look> {
 protected:
  void SetUp() override {
    ControlWindowTest::SetUp();
    if (HasFatalFailure()) return;
    open(GetParam().width, GetParam().height, GetParam().language);
  }

  // The frame as it is now, kept with the places (in pixels) of the controls `labels`.
  void keep(const std::string& control, const std::vector<std::string>& labels) {
    frames({}, 500ms);  // pictures land, the focus settles
    window->renderFrame();
    int width = 0, height = 0;
    const std::vector<std::uint8_t> rgba = window->readPixels(width, height);
    const auto file = std::filesystem::path(TAVEK_ARTEFACT_DIR) / ("idle-" + control + "-" + lookName(GetParam()) + ".png");
    std::filesystem::create_directories(file.parent_path());
    stbi_write_png(file.c_str(), width, height, 4, rgba.data(), width * 4);
    const float scale = static_cast<float>(width) / ui::kDisplayWidth;
    std::ofstream places(std::filesystem::path(file).replace_extension(".txt"));
    for (const auto& label : labels) {
      const auto e = focusableOnTop(label);
      if (!e) continue;
      places << label << '\t' << std::lround(e->rect.x * scale) << '\t' << std::lround(e->rect.y * scale) << '\t'
             << std::lround(e->rect.right() * scale) << '\t' << std::lround(e->rect.bottom() * scale) << '\n';
    }
  }

  // The focused button `label`, idle: its label on its plate's middle within a display pixel.
  void centred(const std::string& control, const std::string& label) {
    ASSERT_TRUE(focusOn(label)) << control << ": no " << label;
    keep(control, {label});
    const auto plate = focusableOnTop(label);
    ASSERT_TRUE(plate && !plate->busy);
    // The focused plate grows about its middle.
    const ui::Rect r = plate->rect;
    const auto ink = test::inkBox(window->runtime(), {r.x - r.w * 0.05f, r.y - r.h * 0.05f, r.w * 1.1f, r.h * 1.1f});
    ASSERT_TRUE(ink) << control << ": no glyphs on its plate";
    const test::InkReach reach = test::inkReach(window->runtime(), label, ui::TextStyle::headline);
    const float offset = (ink->x - reach.left + reach.advance / 2 - r.centre().x) * GetParam().height / ui::kDisplayHeight;
    std::printf("%s at %s: the label lies %.1f px right of its plate's middle\n", control.c_str(),
                lookName(GetParam()).c_str(), offset);
    EXPECT_LE(std::fabs(offset), 1.0f) << control << ": \"" << label << "\" lies " << offset << " px right of its plate's middle";
  }
};

TEST_P(IdleLookScreenshot, SearchTryAgainAndTraktRetry) {
  const std::string again = failedSearch();
  ASSERT_FALSE(HasFailure());
  centred("search-try-again", again);

  showTab(app::AppCoordinator::Tab::settings);
  ASSERT_TRUE(focusOn(platform::localized("Trakt")));
  press(ui::RemoteKey::select);
  const std::string retry = platform::localized("Retry");
  ASSERT_TRUE(frames([&] { return focusableOnTop(retry).has_value(); }, 30s));
  centred("trakt-retry", retry);
}

TEST_P(IdleLookScreenshot, SignIns) {
  for (const char* row : {"sosac_login", "webshare_login", "fastshare_login", "tmdb_login"}) {
    SCOPED_TRACE(row);
    withoutAccounts();
    showTab(app::AppCoordinator::Tab::settings);
    ASSERT_TRUE(focusOn(platform::localized(row)));
    press(ui::RemoteKey::select);
    ASSERT_TRUE(frames([&] { return app::settingsLoginView(*content) != nullptr; }, 10s));
    auto model = app::settingsLoginView(*content)->model();
    model->username = "viewer";
    model->password = "secret";
    frames({}, 300ms);
    centred(row, platform::localized("login_button"));
  }
}

// Play and an episode row with a still: their idle frames, kept for comparing builds.
TEST_P(IdleLookScreenshot, PlayAndAnEpisodeRowWithAStill) {
  storeAccounts();
  window->setRoot(app->makeMovieDetail(test::World::firstMovieId));
  ASSERT_TRUE(frames([&] { return has(ui::Role::text, [](const ui::Element& e) { return e.label == "A story told by movie 1001."; }); }, 30s));
  ASSERT_TRUE(focusOn(platform::localized("play")));
  keep("play", {platform::localized("play")});
  window->setRoot(app->makeSeriesDetail(test::World::firstSeriesId));
  const std::string first = platform::localized("Episode %lld", {1LL});
  ASSERT_TRUE(focusOn(first));
  keep("episode-still", {first, platform::localized("Episode %lld", {2LL}), platform::localized("Episode %lld", {3LL})});
}

// A season whose rows have no still: the long names whole, at the row's full width.
TEST_P(IdleLookScreenshot, EpisodeRowsWithoutAStill) {
  // A series the world does not hold: the page shows what its model is given.
  const ui::ScreenPtr page = app->makeSeriesDetail(5);
  auto stack = std::dynamic_pointer_cast<ui::NavigationStack>(page);
  ASSERT_TRUE(stack);
  auto screen = std::dynamic_pointer_cast<detail::TVShowDetailView>(stack->top());
  ASSERT_TRUE(screen);
  tmdb::TVSeries series;
  series.id = 5;
  series.name = "A Song of Winter";
  screen->viewModel().tvShow = series;
  tmdb::TVSeason season;
  season.id = 104;
  season.seasonNumber = 4;
  season.name = "Season 4";
  screen->viewModel().seasons = {season};
  screen->viewModel().selectedSeason = season;
  screen->viewModel().episodesSeason = season;
  std::vector<std::string> headings;
  for (const auto& [number, name] : episodeNames()) {
    tmdb::TVEpisode e;
    e.id = 1000 + number;
    e.episodeNumber = number;
    e.seasonNumber = 4;
    e.name = name;
    screen->viewModel().episodes.push_back(e);
    headings.push_back(platform::localized("Episode %lld", {static_cast<long long>(number)}));
  }
  window->setRoot(page);
  ASSERT_TRUE(focusOn(headings.front()));
  keep("episode-no-still", headings);
  for (const auto& [number, name] : episodeNames()) {
    std::optional<ui::Element> text;
    for (const auto& e : elements())
      if (e.role == ui::Role::text && e.label == name) text = e;
    ASSERT_TRUE(text) << name;
    EXPECT_TRUE(text->value.empty()) << "cut: " << text->value;
  }
}

INSTANTIATE_TEST_SUITE_P(Looks, IdleLookScreenshot,
                         ::testing::Values(Look{1280, 720, "cs"}, Look{1280, 720, "sk"}, Look{3840, 2160, "cs"},
                                           Look{3840, 2160, "sk"}),
                         [](const ::testing::TestParamInfo<Look>& info) {
                           return std::string(info.param.language) + "_" + std::to_string(info.param.height) + "p";
                         });

}  // namespace
}  // namespace tavek
