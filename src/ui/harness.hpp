#pragma once
// Headless driving of screens for tests: a runtime with no window and no GPU (the font atlas is
// built, never uploaded), a clock that moves 1/60 s per frame, remote presses, and readers for
// what was drawn. Every module's screen tests use it.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/core.hpp"
#include "ui/image.hpp"
#include "ui/runtime.hpp"

namespace tavek::ui {

// Pictures from a table (url -> bytes); an unknown url fails. `cachedUrls` answer at once.
class MapImageSource : public ImageSource {
 public:
  std::map<std::string, std::string> pictures;
  std::vector<std::string> cachedUrls;
  std::string fetch(const std::string& url) override;
  std::optional<std::string> cached(const std::string& url) override;
};

struct HarnessOptions {
  std::shared_ptr<ImageSource> images;
  float width = kDisplayWidth;
  float height = kDisplayHeight;
  std::shared_ptr<TextureBackend> textures{};  // none: pictures "load" without textures
};

class Harness {
 public:
  explicit Harness(HarnessOptions options = {});
  ~Harness();
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  Runtime& runtime() { return *runtime_; }
  void setRoot(ScreenPtr root);
  // Shows a screen built from a function as the root.
  void show(std::function<void()> body, std::string title = {});

  // One frame; the clock moves 1/60 s.
  void frame();
  // Frames until nothing changes or animates (at most maxFrames); returns how many ran.
  int settle(int maxFrames = 240);
  // Moves the clock without drawing, then settles.
  void advance(double seconds);
  // Moves the clock without drawing and without settling: a busy box that draws no frame while
  // input comes.
  void wait(double seconds) { clock_ += seconds; }
  // Moves the clock `seconds` on in steps of 1/60 s the way the window's loop does, drawing a
  // frame only when the runtime wants one (a change, a running animation, a due wake-up); returns
  // how many it drew. A screen that waits quietly draws only when what it shows changes.
  int runFor(double seconds);
  // Runs frames (with short real pauses, for background tasks) until `done` or the timeout, which
  // by default leaves a busy machine many seconds for work that takes milliseconds.
  bool waitUntil(const std::function<bool()>& done, double timeoutSeconds = 30);

  // The remote. Each press is a key down, a frame, a key up, then settle().
  void press(RemoteKey key);
  void up() { press(RemoteKey::up); }
  void down() { press(RemoteKey::down); }
  void left() { press(RemoteKey::left); }
  void right() { press(RemoteKey::right); }
  void select() { press(RemoteKey::select); }
  void back() { press(RemoteKey::back); }
  // Holds select (or another key) for `seconds` (0.6 by default: a long press).
  void longPress(RemoteKey key = RemoteKey::select, double seconds = 0.6);
  // Edits the focused text field: select, type, select.
  void typeIntoFocused(std::string_view text);

  // What the last frame drew.
  const std::vector<Element>& elements() const;
  std::vector<std::string> texts() const;           // text labels in drawing order
  bool shows(std::string_view label) const;         // any element with this label (top layer or below)
  bool showsOnTop(std::string_view label) const;    // on the top layer only
  std::optional<Element> find(std::string_view label) const;
  std::optional<Element> find(Role role, std::string_view label) const;
  std::vector<Element> all(Role role) const;
  std::optional<Element> focused() const;
  std::string focusedLabel() const;
  std::vector<LayerInfo> layers() const { return runtime_->layers(); }
  LayerInfo topLayer() const;
  // Puts the focus on the (first) focusable element with this label; false when there is none.
  bool focusOn(std::string_view label);

 private:
  double clock_ = 1000.0;
  std::unique_ptr<Runtime> runtime_;
};

}  // namespace tavek::ui
