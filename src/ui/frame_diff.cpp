#include "ui/frame_diff.hpp"

#include <algorithm>
#include <cstring>

namespace tavek::ui {

namespace {

bool same(const FrameDiff::Triangle& a, const FrameDiff::Triangle& b) {
  return a.texture == b.texture && std::memcmp(&a.clip, &b.clip, sizeof(a.clip)) == 0 &&
         std::memcmp(a.corners, b.corners, sizeof(a.corners)) == 0;
}

// The frame's triangles in drawing order, each with what it is drawn with.
void collect(const ImDrawData* data, std::vector<FrameDiff::Triangle>& out) {
  out.clear();
  for (int n = 0; data && n < data->CmdListsCount; ++n) {
    const ImDrawList& list = *data->CmdLists[n];
    for (const ImDrawCmd& command : list.CmdBuffer) {
      if (command.UserCallback) continue;
      for (unsigned k = 0; k + 2 < command.ElemCount; k += 3) {
        FrameDiff::Triangle t;
        for (int j = 0; j < 3; ++j) {
          const unsigned index = command.VtxOffset + list.IdxBuffer[static_cast<int>(command.IdxOffset + k) + j];
          t.corners[j] = index < static_cast<unsigned>(list.VtxBuffer.Size) ? list.VtxBuffer[static_cast<int>(index)]
                                                                              : ImDrawVert{};
        }
        t.texture = command.TextureId;
        t.clip = command.ClipRect;
        out.push_back(t);
      }
    }
  }
}

// Grows [x0, y0, x1, y1] by where the triangles may have put pixels: their corners, within their clips.
void cover(const FrameDiff::Triangle* begin, const FrameDiff::Triangle* end, bool& any, float& x0, float& y0, float& x1,
           float& y1) {
  for (const auto* t = begin; t != end; ++t) {
    float tx0 = t->corners[0].pos.x, ty0 = t->corners[0].pos.y, tx1 = tx0, ty1 = ty0;
    for (const ImDrawVert& corner : t->corners) {
      tx0 = std::min(tx0, corner.pos.x), ty0 = std::min(ty0, corner.pos.y);
      tx1 = std::max(tx1, corner.pos.x), ty1 = std::max(ty1, corner.pos.y);
    }
    tx0 = std::max(tx0, t->clip.x), ty0 = std::max(ty0, t->clip.y);
    tx1 = std::min(tx1, t->clip.z), ty1 = std::min(ty1, t->clip.w);
    if (tx1 <= tx0 || ty1 <= ty0) continue;
    if (!any) {
      x0 = tx0, y0 = ty0, x1 = tx1, y1 = ty1;
      any = true;
    } else {
      x0 = std::min(x0, tx0), y0 = std::min(y0, ty0), x1 = std::max(x1, tx1), y1 = std::max(y1, ty1);
    }
  }
}

}  // namespace

std::optional<Rect> FrameDiff::changedArea(const ImDrawData* data, std::uint64_t textureGeneration) {
  collect(data, now_);
  const bool comparable = known_ && data && textureGeneration == textureGeneration_;
  std::optional<Rect> area;
  if (comparable) {
    const std::size_t shorter = std::min(last_.size(), now_.size());
    std::size_t head = 0;
    while (head < shorter && same(last_[head], now_[head])) ++head;
    std::size_t tail = 0;
    while (tail < shorter - head && same(last_[last_.size() - 1 - tail], now_[now_.size() - 1 - tail])) ++tail;
    bool any = false;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    cover(last_.data() + head, last_.data() + (last_.size() - tail), any, x0, y0, x1, y1);
    cover(now_.data() + head, now_.data() + (now_.size() - tail), any, x0, y0, x1, y1);
    area = any ? Rect{x0, y0, x1 - x0, y1 - y0} : Rect{0, 0, 0, 0};
  }
  std::swap(last_, now_);
  known_ = data != nullptr;
  textureGeneration_ = textureGeneration;
  return area;
}

}  // namespace tavek::ui
