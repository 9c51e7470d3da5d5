// The light style in the real window under Xvfb against the loopback world: on the movies tab
// every text on screen reads on its background, measured on the window's pixels.
#include <gtest/gtest.h>

#include <stb_image_write.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "app/content_view.hpp"
#include "pixel_contrast.hpp"
#include "window_world_test.hpp"

namespace tavek {
namespace {

using namespace std::chrono_literals;

class LightStyleScreenshot : public test::WindowWorldTest {
 protected:
  void SetUp() override {
    WindowWorldTest::SetUp();
    before_ = ui::interfaceStyle();
    ui::setInterfaceStyle(ui::InterfaceStyle::light);
  }
  void TearDown() override {
    WindowWorldTest::TearDown();
    ui::setInterfaceStyle(before_);
  }

 private:
  ui::InterfaceStyle before_ = ui::InterfaceStyle::dark;
};

TEST_F(LightStyleScreenshot, MoviesTabTextsReadOnTheirBackground) {
  openWindow();
  app->setTab(app::AppCoordinator::Tab::movies);
  window->setRoot(std::make_shared<app::ContentView>(app));
  // Every row and picture in: seconds alone, but a minute and more under ThreadSanitizer beside
  // the other screenshot parts on a busy machine.
  ASSERT_TRUE(frames([&] { return elements().size() > 10 && has(ui::Role::card) && !has(ui::Role::spinner); }, 120s));
  frames({}, 1s);
  int width = 0, height = 0;
  const auto pixels = window->readPixels(width, height);
  ASSERT_GT(width, 0);
  std::filesystem::create_directories(TAVEK_ARTEFACT_DIR);
  stbi_write_png((std::filesystem::path(TAVEK_ARTEFACT_DIR) / "light-style-movies.png").c_str(), width, height, 4,
                 pixels.data(), width * 4);
  const ui::Rect display{0, 0, ui::kDisplayWidth, ui::kDisplayHeight};
  int measured = 0;
  float weakest = 21;
  std::string weakestLabel;
  for (const auto& e : elements()) {
    if (e.role != ui::Role::text || e.label.empty() || e.layer != 0) continue;
    if (e.rect.x < 0 || e.rect.right() > display.w || e.rect.bottom() > display.h) continue;  // cut by the edge
    const float ratio = test::strongestPixelContrast(pixels, width, height, e.rect);
    ++measured;
    if (ratio < weakest) weakest = ratio, weakestLabel = e.label;
  }
  EXPECT_GE(measured, 5);
  EXPECT_GE(weakest, 4.5f) << "\"" << weakestLabel << "\"";
  std::printf("[measure] light style, movies tab on the pixels: weakest of %d texts %.2f:1 (\"%s\")\n", measured,
              static_cast<double>(weakest), weakestLabel.c_str());
}

}  // namespace
}  // namespace tavek
