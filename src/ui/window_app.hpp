#pragma once
// The real window: SDL2 + OpenGL 3, full screen at the display's size (a 1280 x 720 window when
// TAVEK_WINDOWED=1) on the display the environment names (never on SDL's off-screen driver unless
// SDL_VIDEODRIVER asks for it), remote, keyboard and game-controller input, and a loop that draws
// only when something changed and otherwise sleeps in SDL_WaitEventTimeout.
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/error_text.hpp"
#include "ui/core.hpp"
#include "ui/image.hpp"
#include "ui/runtime.hpp"

namespace tavek::ui {

struct WindowOptions {
  // Tavek's own name for it: the console names the window by it too.
  platform::console::Words title = "Tavek";
  // 0: the size of the display the window opens on, followed when it changes; with
  // TAVEK_WINDOWED=1 in the environment, 1280 x 720 instead (the largest 16:9 size the display
  // holds where that is smaller).
  int width = 0;
  int height = 0;
  bool windowed = false;   // also when the environment sets TAVEK_WINDOWED=1
  bool hidden = false;
  std::shared_ptr<ImageSource> images;
  // The connection to the display broke (the X server went away), or another program destroyed
  // the window. Runs on the thread that noticed (the loop's, for the window), which never returns
  // to the loop: the loop stops there. The program's orderly end
  // goes here (cancel and join the workers, flush the stores); the process then ends with status
  // 1 and one line, instead of Xlib's exit() with every thread still running. An orderly end that
  // takes longer than kDisplayLostGrace (ui/display_watch.hpp), as one waiting for a task that
  // does not stop, is given up: then only `finishWritesOnDisplayLost` (the stores' pending
  // writes) still runs, within a limit of its own.
  std::function<void()> onDisplayLost;
  std::function<void()> finishWritesOnDisplayLost;
};

class WindowError : public std::runtime_error, public platform::ConsoleText {
 public:
  explicit WindowError(platform::console::Words what, std::string display = {})
      : WindowError(platform::console::Text(what), std::move(display)) {}
  explicit WindowError(platform::console::Text what, std::string display = {})
      : std::runtime_error(what.str()), text_(std::move(what)), display_(std::move(display)) {}
  platform::console::Text consoleText() const override { return text_; }
  // The display the window was to open on, as the environment names it (":0"); empty when none.
  const std::string& display() const { return display_; }

 private:
  platform::console::Text text_;
  std::string display_;
};

class WindowApp {
 public:
  explicit WindowApp(WindowOptions options = {});  // throws WindowError when no window can be made
  ~WindowApp();
  WindowApp(const WindowApp&) = delete;
  WindowApp& operator=(const WindowApp&) = delete;

  Runtime& runtime() { return *runtime_; }
  void setRoot(ScreenPtr root);
  // Runs until the window closes, SIGINT/SIGTERM arrive or requestQuit(); returns the exit code.
  int run();
  // Thread-safe.
  void requestQuit();
  // Draws one frame now and presents it (screenshot tests).
  void renderFrame();
  // The pixels of the frame just drawn, RGBA rows top first (call right after renderFrame()).
  std::vector<std::uint8_t> readPixels(int& width, int& height);
  // For tests: while on, each frame drawn in part (its changed area alone, over the kept frame) is
  // drawn whole as well, off screen, and the two are compared pixel by pixel.
  struct PartFrameCheck {
    long frames = 0;           // frames drawn in part
    long drawnWholeInstead = 0;  // frames that changed little but could not be drawn in part
    long differingFrames = 0;  // of those, the ones that differed from the same frame drawn whole
    long differingPixels = 0;  // in all of them
    long worstFrame = 0;       // the most pixels one frame had differ
    std::vector<int> rows;     // rows (from the top) where a pixel differed, in order, the first 16
  };
  void checkFramesDrawnInPart(bool on);
  // What the comparisons found since the last call.
  PartFrameCheck takePartFrameCheck();
  // The application came back to the foreground (restored, or focus regained after losing it).
  std::function<void()> onEnterForeground;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::unique_ptr<Runtime> runtime_;
  void handle(const void* event);
  void draw(bool present);
  void layOutAhead();
  void fitToDisplay();
  void afterFirstFrame();
};

// The name posted on the notification centre when the application returns to the foreground.
inline constexpr const char* kWillEnterForeground = "willEnterForeground";

}  // namespace tavek::ui
