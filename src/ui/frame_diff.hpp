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

// The pixels a frame draws again where only `changed` (display points) changed, on a framebuffer
// of `width` × `height` pixels: the area with two pixels of margin (antialiased edges), as the
// renderer's scissor makes it of `clip`. ImGui's OpenGL back end turns a command's clip into whole
// pixels by truncating its scaled corners and extent; at a scale such as 2/3 that can fall a row or
// a column short of the area the clip was made from, and a row cleared but not drawn again stays
// the clear colour. So the area cleared and shown is the one the clip projects to.
struct RedrawnArea {
  // Display points, for every draw command; past the display where the area reaches its edge, and
  // then taken as it is by a command whose own clip reaches that edge too (clipDrawData).
  Rect clip;
  int x = 0, y = 0, width = 0, height = 0;    // pixels, from the framebuffer's bottom left
};
RedrawnArea redrawnArea(const Rect& changed, int width, int height);

}  // namespace tavek::ui
