#pragma once
// Contrast measured on the window's pixels (RGBA rows as WindowApp::readPixels gives them), for
// the screenshot tests that check what a viewer reads: a text's ink against what really stands
// behind it, and a sign's strongest pixel against the colour round it.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "support/drawn_look.hpp"
#include "ui/runtime.hpp"
#include "ui/runtime_internal.hpp"

namespace tavek::test {

// The window's pixel at (x, y), opaque.
inline ui::Color pixelAt(const std::vector<std::uint8_t>& rgba, int width, int x, int y) {
  const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
  return ui::Color{rgba[i] / 255.0f, rgba[i + 1] / 255.0f, rgba[i + 2] / 255.0f, 1};
}

// The box round the glyphs the last frame drew inside `rect` (empty: none).
inline ui::Rect glyphBox(ui::Runtime& runtime, const ui::Rect& rect) {
  ImDrawData* data = runtime.drawData();
  const ImFontAtlas& atlas = runtime.impl().fonts->atlas;
  const ImVec2 white = atlas.TexUvWhitePixel;
  const ui::Rect area = rect.inset(-2);
  float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
  for (int l = 0; data && l < data->CmdListsCount; ++l) {
    const ImDrawList* list = data->CmdLists[l];
    for (const ImDrawCmd& command : list->CmdBuffer) {
      if (command.UserCallback || command.TextureId != atlas.TexID) continue;
      for (unsigned i = 0; i + 2 < command.ElemCount; i += 3) {
        const ImDrawVert* v[3];
        bool glyph = false, within = true;
        for (unsigned k = 0; k < 3; ++k) {
          v[k] = &list->VtxBuffer[command.VtxOffset + list->IdxBuffer[command.IdxOffset + i + k]];
          glyph = glyph || v[k]->uv.x != white.x || v[k]->uv.y != white.y;
          within = within && area.contains({v[k]->pos.x, v[k]->pos.y});
        }
        if (!glyph || !within) continue;
        for (const auto* vertex : v) {
          x0 = std::min(x0, vertex->pos.x), y0 = std::min(y0, vertex->pos.y);
          x1 = std::max(x1, vertex->pos.x), y1 = std::max(y1, vertex->pos.y);
        }
      }
    }
  }
  return x1 < x0 ? ui::Rect{} : ui::Rect{x0, y0, x1 - x0, y1 - y0};
}

// The weakest contrast of a text's ink (as the frame drew its glyphs) against the window's
// pixels in the rows just above and below its glyphs: what stands behind it, clear of the
// glyphs themselves. Every pixel counts: on a picture the worst one is where the text is lost.
inline float textPixelContrast(ui::Runtime& runtime, const std::vector<std::uint8_t>& rgba, int width, int height,
                               const ui::Rect& rect) {
  const DrawnLook look = drawnLook(runtime, rect.centre(), rect.inset(-2));
  const ui::Rect box = glyphBox(runtime, rect);
  if (look.ink.empty() || box.w <= 0) return 0;
  const float scale = static_cast<float>(width) / ui::kDisplayWidth;
  float worst = 21;
  const int x0 = std::max(0, static_cast<int>(std::ceil(box.x * scale)));
  const int x1 = std::min(width, static_cast<int>(box.right() * scale));
  // Two and three pixels out, whatever the window's size.
  const int top = static_cast<int>(std::floor(box.y * scale)), bottom = static_cast<int>(std::ceil(box.bottom() * scale));
  for (const int py : {top - 3, top - 2, bottom + 2, bottom + 3}) {
    if (py < 0 || py >= height) continue;
    for (int x = x0; x < x1; ++x)
      for (const ui::Color& ink : look.ink) worst = std::min(worst, contrast(ink.withAlpha(1), pixelAt(rgba, width, x, py)));
  }
  return worst;
}

// Within a rectangle (in display points): the commonest pixel is its background, and the pixel
// furthest from it in luminance the core of a glyph or a sign's stroke.
inline float strongestPixelContrast(const std::vector<std::uint8_t>& rgba, int width, int height, const ui::Rect& rect) {
  const float scale = static_cast<float>(width) / ui::kDisplayWidth;
  const int x0 = std::max(0, static_cast<int>(rect.x * scale)), y0 = std::max(0, static_cast<int>(rect.y * scale));
  const int x1 = std::min(width, static_cast<int>(rect.right() * scale));
  const int y1 = std::min(height, static_cast<int>(rect.bottom() * scale));
  std::map<std::uint32_t, int> counts;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) ++counts[pixelAt(rgba, width, x, y).packed()];
  if (counts.empty()) return 0;
  const auto commonest = std::max_element(counts.begin(), counts.end(),
                                          [](const auto& a, const auto& b) { return a.second < b.second; });
  const ImVec4 v = ImGui::ColorConvertU32ToFloat4(commonest->first);
  const ui::Color background{v.x, v.y, v.z, 1};
  float best = 1;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) best = std::max(best, contrast(pixelAt(rgba, width, x, y), background));
  return best;
}

// A text's own colour against the plain surface it stands on (a field, a plate): the surface is
// the median pixel of `surface` by luminance, and the text's colour the core of its glyphs, the
// pixel of `glyphs` a tenth of the way down from the one furthest from the surface, among those
// that differ from it visibly (more than 1.05:1). A lone pixel that a stroke covers whole is not
// what a viewer reads the stroke by, nor are its antialiased edges.
inline float glyphCoreContrast(const std::vector<std::uint8_t>& rgba, int width, int height, const ui::Rect& surface,
                               const ui::Rect& glyphs) {
  const float scale = static_cast<float>(width) / ui::kDisplayWidth;
  const auto pixels = [&](const ui::Rect& rect) {
    std::vector<ui::Color> found;
    const int x0 = std::max(0, static_cast<int>(rect.x * scale)), y0 = std::max(0, static_cast<int>(rect.y * scale));
    const int x1 = std::min(width, static_cast<int>(std::ceil(rect.right() * scale)));
    const int y1 = std::min(height, static_cast<int>(std::ceil(rect.bottom() * scale)));
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) found.push_back(pixelAt(rgba, width, x, y));
    return found;
  };
  std::vector<ui::Color> field = pixels(surface);
  if (field.empty()) return 0;
  const auto middle = field.begin() + static_cast<std::ptrdiff_t>(field.size() / 2);
  std::nth_element(field.begin(), middle, field.end(),
                   [](const ui::Color& a, const ui::Color& b) { return luminance(a) < luminance(b); });
  const ui::Color median = *middle;
  std::vector<float> ratios;
  for (const ui::Color& pixel : pixels(glyphs))
    if (const float ratio = contrast(pixel, median); ratio > 1.05f) ratios.push_back(ratio);
  if (ratios.empty()) return 1;
  std::sort(ratios.begin(), ratios.end(), std::greater<>());
  return ratios[ratios.size() / 10];
}

}  // namespace tavek::test
