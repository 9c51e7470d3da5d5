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
  // The area (display points) where the two frames can differ: the triangles between the longest
  // run the frames begin with alike and the longest they end with alike, in their old places and
  // their new ones. Everything outside that area is drawn by the same triangles in the same order,
  // so its pixels are the same. An empty area when nothing differs; nothing when there is no last
  // frame, or when a texture was made or deleted in between (`textureGeneration` moved: a name can
  // come back for another picture under the same triangles). The frame becomes the last one.
  std::optional<Rect> changedArea(const ImDrawData* data, std::uint64_t textureGeneration);
  void forget() { known_ = false; }

  struct Triangle {
    ImDrawVert corners[3];
    ImTextureID texture;
    ImVec4 clip;
  };

 private:
  bool known_ = false;
  std::uint64_t textureGeneration_ = 0;
  std::vector<Triangle> last_, now_;
};

}  // namespace tavek::ui
