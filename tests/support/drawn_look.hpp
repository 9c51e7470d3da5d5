#pragma once
// How the last frame drew an item, read from its draw lists (not from pixels): the colour of the
// top-most plain fill under a point, and the colours of the glyphs inside a rectangle. Screens'
// focus tests check with it that a focused row reads as focused from three metres.
#include <gtest/gtest.h>
#include <imgui.h>

#include <optional>
#include <vector>

#include "ui/runtime.hpp"
#include "ui/runtime_internal.hpp"

namespace tavek::test {

struct DrawnLook {
  std::optional<ui::Color> fill;  // the top-most untextured fill under the point
  std::vector<ui::Color> ink;     // the glyphs' colours inside the rectangle
};

inline DrawnLook drawnLook(ui::Runtime& runtime, ui::Vec2 point, ui::Rect area) {
  DrawnLook look;
  ImDrawData* data = runtime.drawData();
  if (!data) return look;
  const ImFontAtlas& atlas = runtime.impl().fonts->atlas;
  const ImVec2 white = atlas.TexUvWhitePixel;
  const auto colour = [](ImU32 c) {
    const ImVec4 v = ImGui::ColorConvertU32ToFloat4(c);
    return ui::Color{v.x, v.y, v.z, v.w};
  };
  const auto inside = [](ImVec2 p, ImVec2 a, ImVec2 b, ImVec2 c) {
    const auto side = [](ImVec2 p1, ImVec2 p2, ImVec2 p3) { return (p1.x - p3.x) * (p2.y - p3.y) - (p2.x - p3.x) * (p1.y - p3.y); };
    const float d1 = side(p, a, b), d2 = side(p, b, c), d3 = side(p, c, a);
    return !((d1 < 0 || d2 < 0 || d3 < 0) && (d1 > 0 || d2 > 0 || d3 > 0));
  };
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList* list = data->CmdLists[l];
    for (const ImDrawCmd& command : list->CmdBuffer) {
      if (command.UserCallback) continue;
      for (unsigned i = 0; i + 2 < command.ElemCount; i += 3) {
        const ImDrawVert* v[3];
        for (unsigned k = 0; k < 3; ++k) v[k] = &list->VtxBuffer[command.VtxOffset + list->IdxBuffer[command.IdxOffset + i + k]];
        const bool plain = v[0]->uv.x == white.x && v[0]->uv.y == white.y && v[1]->uv.x == white.x &&
                           v[1]->uv.y == white.y && v[2]->uv.x == white.x && v[2]->uv.y == white.y;
        if (plain) {
          if (v[0]->col == v[1]->col && v[1]->col == v[2]->col && (v[0]->col >> IM_COL32_A_SHIFT) != 0 &&
              inside(ImVec2(point.x, point.y), v[0]->pos, v[1]->pos, v[2]->pos)) {
            look.fill = colour(v[0]->col);
          }
        } else if (command.TextureId == atlas.TexID) {
          bool within = true;
          for (const auto* vertex : v) within = within && area.contains({vertex->pos.x, vertex->pos.y});
          if (within) look.ink.push_back(colour(v[0]->col));
        }
      }
    }
  }
  return look;
}

inline float lightness(ui::Color c) { return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b; }

// The focus look of a list row: an opaque, bright plate a little larger than the row (raised),
// and dark text on it.
inline ::testing::AssertionResult hasRowFocusLook(ui::Runtime& runtime, ui::Rect row) {
  const DrawnLook plate = drawnLook(runtime, {row.x + 6, row.centre().y}, row);
  const DrawnLook edge = drawnLook(runtime, {row.x - 1, row.centre().y}, row);
  if (!plate.fill || plate.fill->a < 0.95f || lightness(*plate.fill) < 0.9f)
    return ::testing::AssertionFailure() << "the plate is not bright (alpha " << (plate.fill ? plate.fill->a : 0.0f)
                                         << ", lightness " << (plate.fill ? lightness(*plate.fill) : 0.0f) << ")";
  if (!edge.fill || edge.fill->a < 0.95f) return ::testing::AssertionFailure() << "the plate is not raised past the row";
  if (plate.ink.empty()) return ::testing::AssertionFailure() << "no text in the row";
  for (const ui::Color& c : plate.ink)
    if (lightness(c) > 0.45f) return ::testing::AssertionFailure() << "light text on the plate (" << lightness(c) << ")";
  return ::testing::AssertionSuccess();
}

// An unfocused row: no bright plate, light text.
inline ::testing::AssertionResult hasRowRestingLook(ui::Runtime& runtime, ui::Rect row) {
  const DrawnLook look = drawnLook(runtime, {row.x + 6, row.centre().y}, row);
  if (look.fill && look.fill->a > 0.5f && lightness(*look.fill) > 0.5f)
    return ::testing::AssertionFailure() << "a bright plate on an unfocused row";
  for (const ui::Color& c : look.ink)
    if (lightness(c) < 0.45f) return ::testing::AssertionFailure() << "dark text on an unfocused row";
  return ::testing::AssertionSuccess();
}

}  // namespace tavek::test
