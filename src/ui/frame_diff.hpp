#pragma once
// What the last frame drew, to find the part of the display that a new frame changes: a focus
// easing from one button to the next, or a spinner's step, changes a few of the frame's
// triangles, and a renderer without a graphics processor then shades only their area instead of
// every layer of the display again.
#include <imgui.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "ui/core.hpp"

namespace tavek::ui {

class FrameDiff {
 public:
  // The area (display points, whole) where the two frames can differ: the triangles between the
  // longest run the frames begin with alike and the longest they end with alike, in their old
  // places and their new ones (alike: the same fingerprint of corners, picture and clip). When
  // both frames have as many triangles, only those unlike the one drawn in their place in the
  // other frame count. Everything outside that area is drawn by the same triangles in the same
  // order, so its pixels are the same. An empty area when nothing differs; nothing when there is
  // no last frame.
  // `serialOf` tells which picture a texture name holds now: a name can come back for another
  // picture under the same triangles, which then differ. The frame becomes the last one.
  using TextureSerial = std::uint64_t (*)(ImTextureID texture);
  std::optional<Rect> changedArea(const ImDrawData* data, TextureSerial serialOf);
  void forget() { known_ = false; }

  // A triangle as the comparison keeps it: where it may put pixels (its corners' box within its
  // clip, whole points) and a fingerprint of everything it is drawn with. Small, since a screen
  // draws tens of thousands of triangles and two frames of them are kept.
  struct Mark {
    std::uint64_t print;
    std::int16_t x0, y0, x1, y1;
  };

 private:
  bool known_ = false;
  std::vector<Mark> last_, now_;
};

// Framebuffer pixels, counted from the bottom left as GL counts them.
struct PixelBox {
  int x = 0, y = 0, width = 0, height = 0;
  bool empty() const { return width <= 0 || height <= 0; }
  bool operator==(const PixelBox&) const = default;
};

// The pixels a frame draws again where only `changed` (display points) changed, on a framebuffer
// of `width` × `height` pixels: the area with two pixels of margin (antialiased edges), within the
// framebuffer.
PixelBox redrawnArea(const Rect& changed, int width, int height);

// The scissor ImGui's OpenGL back end sets for a command of `data` clipped to `clip`: it scales
// the clip's corners, then truncates a corner and the extent each on its own, so that the edge
// opposite that corner can fall a pixel from where the clip's own edge projects. Nothing where the
// back end skips the command.
std::optional<PixelBox> rendererScissor(const ImVec4& clip, const ImDrawData& data);

// Cuts every command of `data` to `area`, so that each draws exactly the pixels it draws in the
// whole frame within the area: its whole-frame scissor cut to the area's pixels. Moving one edge of
// a clip to the area and keeping the other would let the back end's truncation move the kept edge
// by a pixel, and a line one pixel high of the frame before would stay beside it. False (the
// draw data then untouched) where no clip gives a command that scissor, and the frame must be
// drawn whole.
bool clipDrawData(ImDrawData* data, const PixelBox& area);

}  // namespace tavek::ui
