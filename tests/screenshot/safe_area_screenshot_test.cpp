// The television's title-safe area in the real window under Xvfb: the stream results screen, the
// search tab with its hits and a grid whose refresh key (F5) was pressed draw their content only
// inside it (at 1920 x 1080: 80 px from the left and right edges, 60 px from the top and the
// bottom); the bands outside hold nothing but the background. The screenshots are kept under
// <build>/artefacts.
#include <gtest/gtest.h>

#include <SDL.h>
#include <stb_image_write.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/content_view.hpp"
#include "catalogue/category_grids.hpp"
#include "playback/web_share_results_view.hpp"
#include "ui/sdl_input.hpp"
#include "window_world_test.hpp"

namespace tavek {
namespace {

using namespace std::chrono_literals;

struct Shot {
  std::vector<std::uint8_t> rgba;
  int width = 0;
  int height = 0;
  const std::uint8_t* at(int x, int y) const {
    return &rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4];
  }
};

// The pixels of a band that differ clearly from the band's most common colour: content that a
// television might cut off.
int strayPixels(const Shot& shot, int x0, int y0, int x1, int y1) {
  std::map<std::uint32_t, int> counts;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const auto* p = shot.at(x, y);
      ++counts[static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[2]];
    }
  std::uint32_t background = 0;
  int most = -1;
  for (const auto& [colour, count] : counts)
    if (count > most) {
      most = count;
      background = colour;
    }
  const int r = static_cast<int>(background >> 16), g = static_cast<int>(background >> 8 & 0xff),
            b = static_cast<int>(background & 0xff);
  int stray = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const auto* p = shot.at(x, y);
      if (std::abs(p[0] - r) + std::abs(p[1] - g) + std::abs(p[2] - b) > 30) ++stray;
    }
  return stray;
}

class SafeAreaScreenshot : public test::WindowWorldTest {
 protected:
  void SetUp() override {
    WindowWorldTest::SetUp();
    if (HasFatalFailure()) return;
    openWindow();
  }

  // Saves the frame and checks the four bands outside the safe area (unless a backdrop fills
  // the whole display on purpose).
  void keep(const std::string& name, bool bandsHoldOnlyBackground = true) {
    window->renderFrame();
    Shot shot;
    shot.rgba = window->readPixels(shot.width, shot.height);
    ASSERT_EQ(shot.rgba.size(), static_cast<std::size_t>(shot.width) * static_cast<std::size_t>(shot.height) * 4);
    const auto file = std::filesystem::path(TAVEK_ARTEFACT_DIR) / (name + ".png");
    std::filesystem::create_directories(file.parent_path());
    EXPECT_TRUE(stbi_write_png(file.c_str(), shot.width, shot.height, 4, shot.rgba.data(), shot.width * 4));
    if (!bandsHoldOnlyBackground) return;
    const int sideBand = shot.width * 80 / 1920;
    const int topBand = shot.height * 60 / 1080;
    EXPECT_EQ(strayPixels(shot, 0, 0, sideBand, shot.height), 0) << name << ": left band";
    EXPECT_EQ(strayPixels(shot, shot.width - sideBand, 0, shot.width, shot.height), 0) << name << ": right band";
    EXPECT_EQ(strayPixels(shot, 0, 0, shot.width, topBand), 0) << name << ": top band";
    EXPECT_EQ(strayPixels(shot, 0, shot.height - topBand, shot.width, shot.height), 0) << name << ": bottom band";
  }
};

TEST_F(SafeAreaScreenshot, StreamResultsScreen) {
  playback::WebShareResultsInput input;
  input.movieTitle = "The Matrix";
  input.movieID = test::World::firstMovieId;
  const struct {
    const char* id;
    streams::StreamSource source;
    const char* name;
    const char* description;
  } files[] = {
      {"w1", streams::StreamSource::webshare, "The Matrix 1999 1080p CZ dabing",
       "Webshare · 8.4 GB · 1080p · CZ, EN · H.264 · the remastered cut with the original soundtrack and Czech "
       "subtitles, long enough to wrap onto a second line under the name"},
      {"s1", streams::StreamSource::sosac, "The Matrix", "Sosac · 720p · CZ"},
      {"f1", streams::StreamSource::fastshare, "Matrix.1999.2160p.HDR", "FastShare · 21.0 GB · 2160p · EN"},
      {"h1", streams::StreamSource::hellspy, "Matrix (1999) SK", "HellSpy · 1.4 GB · 576p · SK"},
  };
  for (const auto& f : files) {
    streams::OmbexMovieStream file;
    file.id = f.id;
    file.source = f.source;
    file.name = std::string(f.name) + ".mkv";
    file.normalizedName = f.name;
    file.description = f.description;
    input.results.push_back(file);
  }
  window->setRoot(playback::WebShareResultsView::make(std::move(input)));
  ASSERT_TRUE(frames([&] { return has(ui::Role::row); }, 10s));
  frames({}, 1s);  // the logos load, the focus settles
  keep("results-screen");
}

TEST_F(SafeAreaScreenshot, SearchTabWithHits) {
  window->setRoot(std::make_shared<app::ContentView>(app));
  ASSERT_TRUE(frames([&] { return has(ui::Role::tab); }, 10s));
  press(ui::RemoteKey::left);   // the search tab
  press(ui::RemoteKey::down);   // its field
  press(ui::RemoteKey::select);
  ASSERT_TRUE(window->runtime().isEditingText());
  window->runtime().textInput("matrix");
  frames({}, 200ms);
  press(ui::RemoteKey::select);
  const std::string person = platform::localized("media_type_person");
  ASSERT_TRUE(frames([&] { return has(ui::Role::button, [&](const ui::Element& e) { return e.value == person; }); }, 30s))
      << describe(world->requestLog());
  // The posters (each row keeps a spinner until its poster shows).
  frames([&] { return !has(ui::Role::spinner); }, 10s);
  keep("search-tab");
}

TEST_F(SafeAreaScreenshot, GridAfterItsRefreshKey) {
  window->setRoot(std::make_shared<ui::NavigationStack>(std::make_shared<catalogue::MovieGridView>(
      catalogue::MovieCategory::popular, "Popular", app->catalogueEnvironment())));
  ASSERT_TRUE(frames([&] { return has(ui::Role::card); }, 30s)) << describe(world->requestLog());
  frames({}, 1s);
  for (const Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
    SDL_Event event{};
    event.type = type;
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.sym = SDLK_F5;
    event.key.keysym.scancode = SDL_SCANCODE_F5;
    ui::applyInputEvent(event, window->runtime());
    window->renderFrame();
  }
  ASSERT_TRUE(frames([&] { return has(ui::Role::card); }, 30s));
  // The refreshed page and its posters.
  frames([&] { return !has(ui::Role::image, [](const ui::Element& e) { return e.value == "loading"; }); }, 10s);
  frames({}, 500ms);
  keep("grid-refreshed");
}

TEST_F(SafeAreaScreenshot, SettingsTab) {
  window->setRoot(std::make_shared<app::ContentView>(app));
  ASSERT_TRUE(frames([&] { return has(ui::Role::tab); }, 10s));
  press(ui::RemoteKey::right);
  press(ui::RemoteKey::right);  // the settings tab
  ASSERT_TRUE(frames([&] { return has(ui::Role::button, [](const ui::Element& e) { return e.label == "English"; }); }, 10s));
  keep("settings-tab");
}

// The series page lies over a backdrop that covers the whole display; its texts, columns and
// rows stay inside the safe area (kept for the eye, the bands are not checked).
TEST_F(SafeAreaScreenshot, SeriesDetail) {
  window->setRoot(app->makeSeriesDetail(test::World::firstSeriesId));
  ASSERT_TRUE(frames([&] { return has(ui::Role::row); }, 30s)) << describe(world->requestLog());
  frames([&] { return !has(ui::Role::spinner); }, 10s);
  frames({}, 1s);
  keep("series-detail", false);
}

}  // namespace
}  // namespace tavek
