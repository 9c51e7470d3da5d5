// The television's title-safe area in the real window under Xvfb: the stream results screen, the
// search tab with its hits and a grid whose refresh key (F5) was pressed draw their content only
// inside it (at 1920 x 1080: 80 px from the left and right edges, 60 px from the top and the
// bottom); the bands outside hold nothing but the background. The screenshots are kept under
// <build>/artefacts.
#include <gtest/gtest.h>

#include <SDL.h>
#include <imgui.h>
#include <stb_image_write.h>

#include <chrono>
#include <cmath>
#include <cstdio>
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
#include "ui/widgets.hpp"
#include "window_world_test.hpp"

// Last: Xlib's macros (None, Status, Bool…) would break the headers above.
#include <X11/Xlib.h>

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
  int luma(int x, int y) const { return (299 * at(x, y)[0] + 587 * at(x, y)[1] + 114 * at(x, y)[2]) / 1000; }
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
    Shot& shot = lastShot;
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

  Shot lastShot;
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

// The window on a bare X server (no window manager) of any size: ctest runs these at 1280 x 720,
// 1920 x 1080 and 3840 x 2160. The window takes the whole display, the tab bar sits at the top of
// the safe area, centred, and text is rasterised for the display's pixels, so 4K text is as sharp
// as 1080p text. Screenshots: display-size-<w>x<h>.png and text-<w>x<h>.png.
class DisplaySize : public SafeAreaScreenshot {
 protected:
  void SetUp() override {
    SafeAreaScreenshot::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The X screen's size, asked of the server itself (the window asks SDL).
    Display* display = XOpenDisplay(nullptr);
    ASSERT_TRUE(display);
    screenWidth = DisplayWidth(display, DefaultScreen(display));
    screenHeight = DisplayHeight(display, DefaultScreen(display));
    XCloseDisplay(display);
    size = std::to_string(screenWidth) + "x" + std::to_string(screenHeight);
  }
  int screenWidth = 0;
  int screenHeight = 0;
  std::string size;
};

TEST_F(DisplaySize, TheWindowFillsTheDisplayWithTheTabBarAtTheTopOfTheSafeArea) {
  window->setRoot(std::make_shared<app::ContentView>(app));
  ASSERT_TRUE(frames([&] {
    for (const auto& e : window->runtime().elements())
      if (e.role == ui::Role::tab && e.focused) return true;
    return false;
  }, 10s));
  frames({}, 1s);  // the focus animation settles
  keep("display-size-" + size);
  const Shot& shot = lastShot;
  ASSERT_EQ(shot.width, screenWidth);
  ASSERT_EQ(shot.height, screenHeight);

  // The focused tab is a bright plate: its box in pixels is the tab's box in points, scaled.
  const float scaleX = static_cast<float>(shot.width) / ui::kDisplayWidth;
  const float scaleY = static_cast<float>(shot.height) / ui::kDisplayHeight;
  int left = shot.width, top = shot.height, right = -1, bottom = -1;
  for (int y = 0; y < static_cast<int>(150 * scaleY); ++y)  // the bar's band, above the first heading
    for (int x = 0; x < shot.width; ++x)
      if (shot.luma(x, y) > 240) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
  ASSERT_GE(right, 0) << "no focused tab at the top";
  const ui::Rect safe = ui::safeAreaOf({ui::kDisplayWidth, ui::kDisplayHeight});
  const float tolerance = 4 * std::max(scaleX, 1.0f);
  EXPECT_NEAR(top, safe.y * scaleY, tolerance) << "the tab bar's top edge";
  // The bar is centred, so its focused tab lies on both sides of the middle third's edges.
  EXPECT_GT(left, shot.width / 4);
  EXPECT_LT(right, shot.width * 3 / 4);
  int plateLeft = 0, plateRight = 0;
  for (const auto& e : window->runtime().elements())
    if (e.role == ui::Role::tab && e.focused) {
      plateLeft = static_cast<int>(std::lround(e.rect.x * scaleX));
      plateRight = static_cast<int>(std::lround(e.rect.right() * scaleX));
    }
  EXPECT_NEAR(left, plateLeft, tolerance);
  EXPECT_NEAR(right, plateRight, tolerance);
  EXPECT_NEAR(bottom, top + 76 * scaleY, tolerance);
}

// White text on black, checked where glyph stems meet the background: text rasterised for the
// display's pixels crosses from background to ink within about a pixel, text enlarged from a
// smaller atlas takes about as many pixels as it was enlarged.
TEST_F(DisplaySize, TextIsRasterisedForTheDisplaysPixels) {
  window->setRoot(std::make_shared<ui::FunctionScreen>("", [] {
    ui::fillBackground(ui::Color::black());
    ui::setCursor({200, 300});
    ui::text("IIIII HHHHH llll", ui::TextOptions(ui::TextStyle::headline).colored(ui::Color::white()));
  }));
  frames({}, 300ms);
  keep("text-" + size);
  const Shot& shot = lastShot;
  ASSERT_EQ(shot.width, screenWidth);
  const float scale = static_cast<float>(shot.height) / ui::kDisplayHeight;
  for (const ImFont* font : ImGui::GetIO().Fonts->Fonts) {
    EXPECT_NEAR(font->FontSize * font->Scale * scale, font->FontSize, 0.5f) << "an atlas face not drawn 1:1";
  }
  // Along each line, the part-covered pixels between a background pixel and an ink pixel.
  int edges = 0, partial = 0;
  for (int y = static_cast<int>(280 * scale); y < static_cast<int>(380 * scale); ++y) {
    int run = 0;
    int from = 0;  // what the run started after: 0 background, 1 ink
    for (int x = static_cast<int>(180 * scale); x < static_cast<int>(1000 * scale); ++x) {
      const int l = shot.luma(x, y);
      const int kind = l > 200 ? 1 : l < 40 ? 0 : -1;
      if (kind < 0) {
        ++run;
        continue;
      }
      if (kind != from) {
        ++edges;
        partial += run;
      }
      run = 0;
      from = kind;
    }
  }
  ASSERT_GT(edges, 50);
  const double width = static_cast<double>(partial) / edges;
  std::printf("edge width at %s: %.2f px\n", size.c_str(), width);
  EXPECT_LT(width, 1.3) << "part-covered pixels per edge";
}

}  // namespace
}  // namespace tavek
