#pragma once
// The runtime behind the widgets: one ImGui context, the presented layers, focus, remote input,
// animations and images. The window (window_app.hpp) and the test harness (harness.hpp) each
// drive one; screens never see it.
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/core.hpp"

struct ImDrawData;

namespace tavek::ui {

// refresh: the platform's refresh key (F5, a remote's refresh or menu key); screens that can
// reload take it through ui::refreshable().
enum class RemoteKey { up, down, left, right, select, back, refresh };
// Keys a text field needs while editing.
enum class EditKey { left, right, home, end, backspace, del, enter, escape };

class TextureBackend;
class ImageSource;
struct FontSet;

struct RuntimeOptions {
  float width = kDisplayWidth;
  float height = kDisplayHeight;
  std::string fontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  std::string boldFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
  // Makes GPU textures from decoded pictures; none in headless runs (pictures still "load").
  std::shared_ptr<TextureBackend> textures;
  // Where pictures come from; none shows every picture as failed.
  std::shared_ptr<ImageSource> images;
  // Seconds, monotonic; defaults to the steady clock.
  std::function<double()> clock;
  // Fonts rasterised ahead (see buildFonts); when empty, the runtime rasterises them itself.
  std::shared_future<std::shared_ptr<FontSet>> fonts;
  // Device pixels per point that the glyphs are rasterised for: text drawn at the display's own
  // resolution stays sharp (a 4K television has two pixels a point).
  float fontScale = 1;
};

// Rasterises the fonts of `options` (fontPath, boldFontPath, fontScale). Needs no ImGui context, so the
// window runs it on a worker while it connects to the display; it takes a few hundred
// milliseconds on a slow box.
std::shared_ptr<FontSet> buildFonts(const RuntimeOptions& options);

class Runtime {
 public:
  explicit Runtime(RuntimeOptions options = {});
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  void setRoot(ScreenPtr root);
  ScreenPtr root() const;

  // Remote input (also the keyboard and game controllers, mapped by the window). Input that comes
  // before the frame that draws what the input before it changed waits for that frame, in order
  // (input_queue.hpp); what a key does is decided when it acts.
  // `repeat`: the platform's repeat of a held key, which carries on the hold.
  void keyDown(RemoteKey key, bool repeat = false);
  void keyUp(RemoteKey key);
  // A keyboard's key: `remote` is what it does where no edit is open, `edit` what it does in one
  // (none: nothing, but a Back ends the edit keeping its text).
  void key(std::optional<RemoteKey> remote, std::optional<EditKey> edit, bool repeat = false);
  // While a text field is being edited, keys and characters go to it, each press once, in order.
  bool isEditingText() const;
  // A key only an edit takes (Home, Delete).
  void editKey(EditKey key, bool repeat = false);
  // Backspace: deletes in an edit and is a Back elsewhere.
  void backspace(bool repeat = false);
  void textInput(std::string_view utf8);
  void mouseMove(Vec2 position);
  void mouseButton(bool down);
  // Tells the runtime the display size in points changed (window resize).
  void setDisplaySize(Vec2 size);

  // Draws one frame: drains the main queue, applies input, draws the layers, resolves focus.
  void frame();
  // Runs the work posted to the main queue now, between frames, and wants a frame to show what
  // it changed. A background task that waits for the main thread goes on at once instead of
  // after the next frame's pacing wait. Returns whether any work ran.
  bool runPosted();
  // Whether another frame is wanted now (input, a change, an animation).
  bool needsFrame() const;
  void requestFrame();
  // The last frame presented or dismissed a layer (which takes effect after the frame's drawing):
  // what it drew is already stale.
  bool layersChangedInLastFrame() const;
  // Whether pictures are being decoded, or wait decoded for the main thread: they are drawable
  // within a millisecond or two, so a frame drawn for the first of a screenful of posters can
  // wait for the rest instead of showing them a whole frame apart.
  bool picturesArriving() const;
  // The runtime-clock time at which a frame is next due without input (long press), if any.
  std::optional<double> nextDeadline() const;
  double now() const;

  // What the last frame drew.
  const std::vector<Element>& elements() const;
  std::vector<LayerInfo> layers() const;
  ImDrawData* drawData() const;
  std::uint64_t frameCount() const;
  // Whether the fonts can draw this character.
  bool hasGlyph(char32_t codepoint) const;
  // Rasterises the fonts again for `scale` device pixels a point (between frames; a few hundred
  // milliseconds). Text keeps its size in points. Returns whether the atlas changed, which the
  // window then uploads again.
  bool setFontScale(float scale);
  float fontScale() const;

  // The picture store (for the window to make textures, and for tests).
  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavek::ui
