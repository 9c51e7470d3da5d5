#include "ui/frame_diff.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tavek::ui {

namespace {

bool same(const FrameDiff::Mark& a, const FrameDiff::Mark& b) {
  return a.print == b.print && a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

// A 64-bit fingerprint of `size` bytes (a multiply-and-rotate mix of their 32-bit words).
std::uint64_t fingerprint(const unsigned char* bytes, std::size_t size, std::uint64_t seed) {
  std::uint64_t h = seed ^ (size * 0x9E3779B97F4A7C15ULL);
  std::size_t i = 0;
  for (; i + 4 <= size; i += 4) {
    std::uint32_t word;
    std::memcpy(&word, bytes + i, 4);
    h = (h ^ word) * 0xBF58476D1CE4E5B9ULL;
    h ^= h >> 29;
  }
  for (; i < size; ++i) h = (h ^ bytes[i]) * 0x94D049BB133111EBULL;
  h ^= h >> 32;
  return h * 0xD6E8FEB86659FD93ULL ^ (h >> 29);
}

std::int16_t toPoint(float value, bool up) {
  const float rounded = up ? std::ceil(value) : std::floor(value);
  return static_cast<std::int16_t>(std::clamp(rounded, -32000.0f, 32000.0f));
}

// The frame's triangles in drawing order.
void collect(const ImDrawData* data, FrameDiff::TextureSerial serialOf, std::vector<FrameDiff::Mark>& out) {
  out.clear();
  for (int n = 0; data && n < data->CmdListsCount; ++n) {
    const ImDrawList& list = *data->CmdLists[n];
    for (const ImDrawCmd& command : list.CmdBuffer) {
      if (command.UserCallback) continue;
      std::uint64_t drawnWith = fingerprint(reinterpret_cast<const unsigned char*>(&command.ClipRect), sizeof(ImVec4), 1);
      drawnWith = fingerprint(reinterpret_cast<const unsigned char*>(&command.TextureId), sizeof(ImTextureID), drawnWith);
      const std::uint64_t serial = serialOf ? serialOf(command.TextureId) : 0;
      drawnWith = fingerprint(reinterpret_cast<const unsigned char*>(&serial), sizeof(serial), drawnWith);
      for (unsigned k = 0; k + 2 < command.ElemCount; k += 3) {
        ImDrawVert corners[3];
        for (int j = 0; j < 3; ++j) {
          const unsigned index = command.VtxOffset + list.IdxBuffer[static_cast<int>(command.IdxOffset + k) + j];
          corners[j] = index < static_cast<unsigned>(list.VtxBuffer.Size) ? list.VtxBuffer[static_cast<int>(index)]
                                                                          : ImDrawVert{};
        }
        float x0 = corners[0].pos.x, y0 = corners[0].pos.y, x1 = x0, y1 = y0;
        for (const ImDrawVert& corner : corners) {
          x0 = std::min(x0, corner.pos.x), y0 = std::min(y0, corner.pos.y);
          x1 = std::max(x1, corner.pos.x), y1 = std::max(y1, corner.pos.y);
        }
        x0 = std::max(x0, command.ClipRect.x), y0 = std::max(y0, command.ClipRect.y);
        x1 = std::min(x1, command.ClipRect.z), y1 = std::min(y1, command.ClipRect.w);
        FrameDiff::Mark mark{fingerprint(reinterpret_cast<const unsigned char*>(corners), sizeof(corners), drawnWith),
                             toPoint(x0, false), toPoint(y0, false), toPoint(x1, true), toPoint(y1, true)};
        out.push_back(mark);
      }
    }
  }
}

// Grows [x0, y0, x1, y1] by where the triangles may have put pixels.
void cover(const FrameDiff::Mark* begin, const FrameDiff::Mark* end, bool& any, int& x0, int& y0, int& x1, int& y1) {
  for (const auto* m = begin; m != end; ++m) {
    if (m->x1 <= m->x0 || m->y1 <= m->y0) continue;  // wholly clipped away
    if (!any) {
      x0 = m->x0, y0 = m->y0, x1 = m->x1, y1 = m->y1;
      any = true;
    } else {
      x0 = std::min<int>(x0, m->x0), y0 = std::min<int>(y0, m->y0);
      x1 = std::max<int>(x1, m->x1), y1 = std::max<int>(y1, m->y1);
    }
  }
}

}  // namespace

std::optional<Rect> FrameDiff::changedArea(const ImDrawData* data, TextureSerial serialOf) {
  collect(data, serialOf, now_);
  const bool comparable = known_ && data;
  std::optional<Rect> area;
  if (comparable) {
    const std::size_t shorter = std::min(last_.size(), now_.size());
    std::size_t head = 0;
    while (head < shorter && same(last_[head], now_[head])) ++head;
    std::size_t tail = 0;
    while (tail < shorter - head && same(last_[last_.size() - 1 - tail], now_[now_.size() - 1 - tail])) ++tail;
    bool any = false;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (last_.size() == now_.size()) {
      // The same number of triangles between (a focus easing from one item to another): the two
      // frames draw them in pairs, in the same order, so a pixel that no differing pair touches
      // is drawn alike. What lies between the two items in drawing order is left alone.
      for (std::size_t i = head; i < now_.size() - tail; ++i) {
        if (same(last_[i], now_[i])) continue;
        cover(&last_[i], &last_[i] + 1, any, x0, y0, x1, y1);
        cover(&now_[i], &now_[i] + 1, any, x0, y0, x1, y1);
      }
    } else {
      cover(last_.data() + head, last_.data() + (last_.size() - tail), any, x0, y0, x1, y1);
      cover(now_.data() + head, now_.data() + (now_.size() - tail), any, x0, y0, x1, y1);
    }
    area = any ? Rect{static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1 - x0), static_cast<float>(y1 - y0)}
               : Rect{0, 0, 0, 0};
  }
  std::swap(last_, now_);
  known_ = data != nullptr;
  return area;
}

PixelBox redrawnArea(const Rect& changed, int width, int height) {
  const float sx = static_cast<float>(width) / kDisplayWidth, sy = static_cast<float>(height) / kDisplayHeight;
  const int x0 = std::max(0, static_cast<int>(std::floor(changed.x * sx)) - 2);
  const int top = std::max(0, static_cast<int>(std::floor(changed.y * sy)) - 2);
  const int x1 = std::min(width, static_cast<int>(std::ceil(changed.right() * sx)) + 2);
  const int bottom = std::min(height, static_cast<int>(std::ceil(changed.bottom() * sy)) + 2);
  if (x1 <= x0 || bottom <= top) return {};
  return {x0, height - bottom, x1 - x0, bottom - top};
}

std::optional<PixelBox> rendererScissor(const ImVec4& clip, const ImDrawData& data) {
  // As imgui_impl_opengl3.cpp (ImGui_ImplOpenGL3_RenderDrawData) computes it, operation for
  // operation in single precision, so that the truncations fall where the back end's fall.
  const ImVec2 offset = data.DisplayPos, scale = data.FramebufferScale;
  const int fbHeight = static_cast<int>(data.DisplaySize.y * scale.y);
  const ImVec2 min((clip.x - offset.x) * scale.x, (clip.y - offset.y) * scale.y);
  const ImVec2 max((clip.z - offset.x) * scale.x, (clip.w - offset.y) * scale.y);
  if (max.x <= min.x || max.y <= min.y) return std::nullopt;
  return PixelBox{static_cast<int>(min.x), static_cast<int>(static_cast<float>(fbHeight) - max.y),
                  static_cast<int>(max.x - min.x), static_cast<int>(max.y - min.y)};
}

namespace {

// A clip whose scissor is `target`: each scaled corner a quarter of a pixel past a whole pixel and
// the extent a quarter past a whole one, so that no rounding of the scaling lands a truncation on
// the other side of a pixel.
ImVec4 clipFor(const PixelBox& target, const ImDrawData& data) {
  const ImVec2 offset = data.DisplayPos, scale = data.FramebufferScale;
  const float fbHeight = static_cast<float>(static_cast<int>(data.DisplaySize.y * scale.y));
  const float left = static_cast<float>(target.x) + 0.25f;
  const float right = static_cast<float>(target.x + target.width) + 0.5f;
  const float bottom = fbHeight - static_cast<float>(target.y) - 0.25f;  // from the top
  const float top = bottom - static_cast<float>(target.height) - 0.25f;
  return {left / scale.x + offset.x, top / scale.y + offset.y, right / scale.x + offset.x, bottom / scale.y + offset.y};
}

}  // namespace

bool clipDrawData(ImDrawData* data, const PixelBox& area) {
  constexpr float kFarPast = 1e6f;  // display points; NaN fails every comparison with it too
  if (!data || !(data->FramebufferScale.x > 0 && data->FramebufferScale.x < 64) ||
      !(data->FramebufferScale.y > 0 && data->FramebufferScale.y < 64)) {
    return false;
  }
  // The new clips are set only once every command has one, so that a frame drawn whole instead
  // keeps its own; the buffer is kept, as a spinner's frames come many times a second.
  static thread_local std::vector<ImVec4> clips;
  clips.clear();
  for (int n = 0; n < data->CmdListsCount; ++n) {
    for (const ImDrawCmd& command : data->CmdLists[n]->CmdBuffer) {
      // A clip far past any display (ImGui makes none) would overflow the back end's whole pixels,
      // which then keeps a stale scissor: such a frame is drawn whole, as the back end draws it.
      const ImVec4& c = command.ClipRect;
      if (!(std::fabs(c.x) < kFarPast && std::fabs(c.y) < kFarPast && std::fabs(c.z) < kFarPast && std::fabs(c.w) < kFarPast))
        return false;
      const std::optional<PixelBox> whole = rendererScissor(command.ClipRect, *data);
      if (!whole || command.UserCallback) {
        clips.push_back(command.ClipRect);  // skipped in the whole frame, and so here
        continue;
      }
      const int x0 = std::max(whole->x, area.x), y0 = std::max(whole->y, area.y);
      const int x1 = std::min(whole->x + whole->width, area.x + area.width);
      const int y1 = std::min(whole->y + whole->height, area.y + area.height);
      if (x1 <= x0 || y1 <= y0) {
        clips.push_back({command.ClipRect.x, command.ClipRect.y, command.ClipRect.x, command.ClipRect.y});  // skipped
        continue;
      }
      const PixelBox target{x0, y0, x1 - x0, y1 - y0};
      const ImVec4 clip = clipFor(target, *data);
      if (rendererScissor(clip, *data) != target) return false;
      clips.push_back(clip);
    }
  }
  std::size_t i = 0;
  for (int n = 0; n < data->CmdListsCount; ++n)
    for (ImDrawCmd& command : data->CmdLists[n]->CmdBuffer) command.ClipRect = clips[i++];
  return true;
}

}  // namespace tavek::ui
