// The movie, series and person pages in the real window under Xvfb against the loopback world,
// in both styles, at 720p, 1080p and 4K: every text on screen reads at 4.5:1 or more against the
// pixels around it (the world's backdrops are bright and dark stripes of noise, a hard picture to
// read text on), Play's label among them. The screenshots are kept under <build>/artefacts as
// detail-contrast-<screen>-<style>-<width>x<height>.png.
#include <gtest/gtest.h>

#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "pixel_contrast.hpp"
#include "window_world_test.hpp"

namespace tavek {
namespace {

using namespace std::chrono_literals;

const char* styleName(ui::InterfaceStyle style) { return style == ui::InterfaceStyle::dark ? "dark" : "light"; }

struct Size {
  int width;
  int height;
};

class DetailContrastScreenshot : public test::WindowWorldTest, public ::testing::WithParamInterface<Size> {
 protected:
  void SetUp() override {
    WindowWorldTest::SetUp();
    before_ = ui::interfaceStyle();
  }
  void TearDown() override {
    WindowWorldTest::TearDown();
    ui::setInterfaceStyle(before_);
  }

  // Where a text was drawn: inside a grown card, its rectangle grown with the card.
  ui::Rect shownRect(const ui::Element& text) {
    for (const auto& card : elements()) {
      if (card.role != ui::Role::card || !card.rect.contains(text.rect.centre()) || !card.value.starts_with("scale "))
        continue;
      const float scale = std::stof(card.value.substr(6));
      const ui::Vec2 c = card.rect.centre();
      return {c.x + (text.rect.x - c.x) * scale, c.y + (text.rect.y - c.y) * scale, text.rect.w * scale,
              text.rect.h * scale};
    }
    return text.rect;
  }

  // Measures every text of the top layer that shows whole; returns how many.
  int expectReadable(const std::string& screen, ui::InterfaceStyle style) {
    frames({}, 1s);
    int width = 0, height = 0;
    const auto pixels = window->readPixels(width, height);
    EXPECT_GT(width, 0);
    std::filesystem::create_directories(TAVEK_ARTEFACT_DIR);
    const auto file = std::filesystem::path(TAVEK_ARTEFACT_DIR) /
                      ("detail-contrast-" + screen + "-" + styleName(style) + "-" + std::to_string(width) + "x" +
                       std::to_string(height) + ".png");
    stbi_write_png(file.c_str(), width, height, 4, pixels.data(), width * 4);
    const int top = static_cast<int>(window->runtime().layers().size()) - 1;
    const ui::Rect safe = ui::safeAreaOf({ui::kDisplayWidth, ui::kDisplayHeight});
    int measured = 0;
    for (const auto& e : elements()) {
      // The genre pills and Play draw their names themselves.
      const bool pill = e.id.find("genre/") != std::string::npos;
      const bool play = e.role == ui::Role::card && (e.id == "play" || e.id.ends_with("/play"));
      if ((e.role != ui::Role::text && !pill && !play) || e.label.empty() || e.layer != top) continue;
      const ui::Rect rect = shownRect(e);
      if (rect.y - 4 < safe.y || rect.bottom() + 4 > safe.bottom() || rect.x < 0 || rect.right() > ui::kDisplayWidth)
        continue;  // cut by an edge
      const float ratio = test::textPixelContrast(window->runtime(), pixels, width, height, rect);
      ++measured;
      EXPECT_GE(ratio, 4.5f) << styleName(style) << ", " << screen << ": \"" << e.label << "\"";
      std::printf("[measure] %s style, %s, on the pixels: \"%s\" %.2f:1\n", styleName(style), screen.c_str(),
                  e.label.c_str(), static_cast<double>(ratio));
    }
    return measured;
  }

  // Shows a detail screen and waits until its rows and its backdrop, if it has one, are in.
  void showPage(ui::ScreenPtr page, ui::Role waitFor, bool backdrop) {
    window->setRoot(std::move(page));
    ASSERT_TRUE(frames([&] { return has(waitFor) && !has(ui::Role::spinner); }, 30s)) << describe(world->requestLog());
    if (!backdrop) return;
    ASSERT_TRUE(frames([&] {
      return has(ui::Role::image, [](const ui::Element& e) {
        return e.label.find("w1280") != std::string::npos && e.value == "success";
      });
    }, 20s));
  }

 private:
  ui::InterfaceStyle before_ = ui::InterfaceStyle::dark;
};

TEST_P(DetailContrastScreenshot, EveryTextOnTheDetailPagesReadsOnItsBackdrop) {
  openWindow(GetParam().width, GetParam().height);
  for (const auto style : {ui::InterfaceStyle::dark, ui::InterfaceStyle::light}) {
    SCOPED_TRACE(styleName(style));
    ui::setInterfaceStyle(style);

    showPage(app->makeMovieDetail(test::World::firstMovieId), ui::Role::card, true);
    EXPECT_GE(expectReadable("movie", style), 8);
    // A cast card focused: its name and role on the focus's plate.
    const auto castFocused = [&] {
      return has(ui::Role::card, [](const ui::Element& e) { return e.focused && e.id.find("cast/") != std::string::npos; });
    };
    for (int i = 0; i < 3 && !castFocused(); ++i) press(ui::RemoteKey::down);
    ASSERT_TRUE(castFocused());
    frames({}, 500ms);
    expectReadable("movie-cast-focused", style);

    showPage(app->makeSeriesDetail(test::World::firstSeriesId), ui::Role::row, true);
    EXPECT_GE(expectReadable("series", style), 8);

    showPage(app->makePersonDetail(test::World::firstPersonId), ui::Role::card, false);
    EXPECT_GE(expectReadable("person", style), 4);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, DetailContrastScreenshot,
                         ::testing::Values(Size{1280, 720}, Size{1920, 1080}, Size{3840, 2160}),
                         [](const ::testing::TestParamInfo<Size>& info) {
                           return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

}  // namespace
}  // namespace tavek
