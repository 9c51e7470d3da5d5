// The real window under Xvfb does only what its first frame needs before that frame: the font
// atlas goes to the GPU once, as one byte a pixel, without an RGBA copy in memory; game
// controllers and the background work that screens start wait until the frame is drawn; and a
// background over the whole screen is drawn as the clear colour (the same picture, nearly free).
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <future>
#include <thread>

#include "platform/scheduling.hpp"
#include "ui/task_hook.hpp"
#include "ui/widgets.hpp"
#include "ui/window_app.hpp"
#include "test_window.hpp"

namespace tavek {
namespace {

std::atomic<std::size_t> largestAllocation{0};

// The niceness the program was started with (`nice ./test`), read before any test changed it.
const int startingNice = ::getpriority(PRIO_PROCESS, 0);

void* recordingAllocate(std::size_t size, void*) {
  std::size_t seen = largestAllocation.load();
  while (size > seen && !largestAllocation.compare_exchange_weak(seen, size)) {
  }
  return std::malloc(size);
}

void recordingFree(void* pointer, void*) { std::free(pointer); }

TEST(WindowStart, OnlyWhatTheFirstFrameNeedsComesBeforeIt) {
  ImGuiMemAllocFunc allocate = nullptr;
  ImGuiMemFreeFunc release = nullptr;
  void* data = nullptr;
  ImGui::GetAllocatorFunctions(&allocate, &release, &data);
  ImGui::SetAllocatorFunctions(recordingAllocate, recordingFree);
  ui::WindowOptions options;
  options.windowed = true;
  std::unique_ptr<ui::WindowApp> window;
  try {
    window = std::make_unique<ui::WindowApp>(options);
  } catch (const ui::WindowError& error) {
    ImGui::SetAllocatorFunctions(allocate, release, data);
    if (!test::displayNamed()) GTEST_SKIP() << "no X display (DISPLAY is not set)";
    FAIL() << "the window did not open: " << error.what();
  }
  const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  ASSERT_GT(atlas.TexWidth * atlas.TexHeight, 0);
  EXPECT_LT(largestAllocation.load(), static_cast<std::size_t>(atlas.TexWidth) * atlas.TexHeight * 4)
      << "the font atlas was converted to RGBA";
  EXPECT_EQ(atlas.TexPixelsAlpha8, nullptr) << "the atlas's pixels stay in memory after the upload";

  EXPECT_EQ(SDL_WasInit(SDL_INIT_GAMECONTROLLER), 0u);
  std::promise<void> started;
  ui::TaskHook hook;
  hook.run([&] { started.set_value(); });
  auto ran = started.get_future();
  // A held start has no thread yet; one that is not held would have run by now.
  EXPECT_EQ(ran.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);

  // A background over the whole screen becomes the clear colour: the picture is the same.
  const ui::Color background{0.2f, 0.4f, 0.6f, 1};
  window->setRoot(std::make_shared<ui::FunctionScreen>("", [&] {
    ui::fillBackground(background);
    ui::text("Tavek");
  }));
  window->renderFrame();
  EXPECT_EQ(ran.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_NE(SDL_WasInit(SDL_INIT_GAMECONTROLLER), 0u);
  int width = 0, height = 0;
  const auto pixels = window->readPixels(width, height);
  ASSERT_GT(width, 10);
  const std::size_t corner = (static_cast<std::size_t>(height - 2) * static_cast<std::size_t>(width) + 2) * 4;
  const std::uint32_t packed = background.packed();
  EXPECT_EQ(pixels[corner], packed & 0xFF);
  EXPECT_EQ(pixels[corner + 1], (packed >> 8) & 0xFF);
  EXPECT_EQ(pixels[corner + 2], (packed >> 16) & 0xFF);
  hook.cancel();
  window.reset();
  ImGui::SetAllocatorFunctions(allocate, release, data);
}

// The software rasteriser's threads give way to the program's own once the window is up: a frame
// being drawn on every core must not hold back a reply's next request or a key press.
TEST(WindowStart, TheSoftwareRasteriserGivesWayToTheProgramsThreads) {
  // As the program does first thing: the rasteriser's threads start with the short turns too.
  platform::preferShortTurns();
  const bool keepsTurns = platform::turnOf(::gettid()) == std::chrono::nanoseconds(platform::kShortTurn);
  ui::WindowOptions options;
  options.windowed = true;
  std::string noDisplay;
  auto window = test::openTestWindow(options, noDisplay);
  if (!window) GTEST_SKIP() << noDisplay;
  window->setRoot(std::make_shared<ui::FunctionScreen>("", [] { ui::text("Tavek"); }));
  window->renderFrame();
  const auto niceOf = [](const std::filesystem::path& task) {
    std::ifstream stat(task / "stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 19 && fields >> field; ++i) {
    }
    return std::stoi(field);  // the 19th field: the nice value
  };
  int rasterisers = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name.rfind("llvmpipe", 0) != 0) continue;
    ++rasterisers;
    EXPECT_GE(niceOf(task.path()), std::max(startingNice, 10)) << name;
    if (keepsTurns) {
      EXPECT_NE(platform::turnOf(std::stoi(task.path().filename().string())), std::chrono::nanoseconds(platform::kShortTurn))
          << name << " keeps the program's short turns";
    }
  }
  EXPECT_EQ(niceOf(std::filesystem::path("/proc/self/task") / std::to_string(::gettid())), startingNice)
      << "the program's own thread gave way too";
  window->setRoot(nullptr);
  window.reset();
  // Under Xvfb, Mesa always draws in software: no rasteriser thread means nothing was checked.
  EXPECT_GT(rasterisers, 0) << "no llvmpipe thread: the display's driver is not Mesa's software rasteriser";
}

}  // namespace
}  // namespace tavek
