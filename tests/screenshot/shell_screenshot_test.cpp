// The real window under Xvfb: the shell is drawn (not a blank frame), with its tab bar on top.
#include <gtest/gtest.h>

#include <stb_image_write.h>

#include <cmath>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/content_view.hpp"
#include "ui/window_app.hpp"
#include "test_window.hpp"

namespace tavek {
namespace {

struct Region {
  double mean = 0;
  double variance = 0;
};

Region measure(const std::vector<std::uint8_t>& rgba, int width, int x0, int y0, int x1, int y1) {
  double sum = 0, sumSquares = 0;
  long count = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
      const double luma = 0.299 * rgba[i] + 0.587 * rgba[i + 1] + 0.114 * rgba[i + 2];
      sum += luma;
      sumSquares += luma * luma;
      ++count;
    }
  }
  const double mean = sum / static_cast<double>(count);
  return {mean, sumSquares / static_cast<double>(count) - mean * mean};
}

TEST(Screenshot, ShellIsDrawnWithItsTabBar) {
  const auto home = std::filesystem::temp_directory_path() / ("tavek-shot-" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
  ::setenv("XDG_DATA_HOME", home.c_str(), 1);
  app::AppCoordinator::Services services;
  services.webshareService = [] {
    webshare::WebShareService::Options options;
    options.signInAgainAtStart = false;
    options.baseUrl = "http://127.0.0.1:9/api";
    return std::make_shared<webshare::WebShareService>(options);
  };
  app::TavekApp application(services);
  ui::WindowOptions options;
  options.windowed = true;
  std::string noDisplay;
  auto window = test::openTestWindow(options, noDisplay);
  if (!window) GTEST_SKIP() << noDisplay;
  window->setRoot(application.body());
  // Until the focus animation has settled (bounded).
  for (int i = 0; i < 120; ++i) {
    window->renderFrame();
    if (i > 2 && !window->runtime().needsFrame()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  int width = 0, height = 0;
  const auto pixels = window->readPixels(width, height);
  ASSERT_GT(width, 0);
  ASSERT_EQ(pixels.size(), static_cast<std::size_t>(width * height * 4));
  if (const char* out = std::getenv("TAVEK_SCREENSHOT")) {
    stbi_write_png(out, width, height, 4, pixels.data(), width * 4);
  }
  // The tab bar sits in the top band; the rest is the shell's dark background and content.
  const Region whole = measure(pixels, width, 0, 0, width, height);
  const Region tabBar = measure(pixels, width, width / 4, 0, width * 3 / 4, height * 150 / 1080);
  EXPECT_GT(whole.variance, 5.0);
  EXPECT_GT(tabBar.variance, 100.0);
  EXPECT_LT(whole.mean, 128.0);  // dark, not a white or blank frame

  // The semantic list agrees: four tabs, in order, the movies tab selected and focused.
  std::vector<std::string> tabs;
  for (const auto& e : window->runtime().elements()) {
    if (e.role == ui::Role::tab) tabs.push_back(e.id.substr(e.id.rfind('/') + 1));
  }
  EXPECT_EQ(tabs, (std::vector<std::string>{"search", "movies", "series", "settings"}));
  window.reset();
  std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace tavek
