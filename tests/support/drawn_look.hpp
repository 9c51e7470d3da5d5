#pragma once
// How the last frame drew an item, read from its draw lists (not from pixels): the colour of the
// top-most plain fill under a point, and the colours and the box of the glyphs inside a rectangle.
// Screens' focus tests check with it that a focused row reads as focused from three metres, and
// the busy controls' tests that a label sits on its plate's middle.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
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

// The box of the glyphs the last frame drew wholly inside `area` (`touching`: any part of them);
// nothing when it drew none there.
inline std::optional<ui::Rect> inkBox(ui::Runtime& runtime, ui::Rect area, bool touching = false) {
  ImDrawData* data = runtime.drawData();
  if (!data) return std::nullopt;
  const ImFontAtlas& atlas = runtime.impl().fonts->atlas;
  const ImVec2 white = atlas.TexUvWhitePixel;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool any = false;
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList* list = data->CmdLists[l];
    for (const ImDrawCmd& command : list->CmdBuffer) {
      if (command.UserCallback || command.TextureId != atlas.TexID) continue;
      for (unsigned i = 0; i + 2 < command.ElemCount; i += 3) {
        const ImDrawVert* v[3];
        for (unsigned k = 0; k < 3; ++k) v[k] = &list->VtxBuffer[command.VtxOffset + list->IdxBuffer[command.IdxOffset + i + k]];
        bool plain = true, within = true;
        float left = v[0]->pos.x, top = v[0]->pos.y, right = left, bottom = top;
        for (const auto* vertex : v) {
          plain = plain && vertex->uv.x == white.x && vertex->uv.y == white.y;
          within = within && area.contains({vertex->pos.x, vertex->pos.y});
          left = std::min(left, vertex->pos.x), top = std::min(top, vertex->pos.y);
          right = std::max(right, vertex->pos.x), bottom = std::max(bottom, vertex->pos.y);
        }
        if (touching) within = left < area.right() && right > area.x && top < area.bottom() && bottom > area.y;
        if (plain || !within) continue;
        for (const auto* vertex : v) {
          x0 = any ? std::min(x0, vertex->pos.x) : vertex->pos.x;
          y0 = any ? std::min(y0, vertex->pos.y) : vertex->pos.y;
          x1 = any ? std::max(x1, vertex->pos.x) : vertex->pos.x;
          y1 = any ? std::max(y1, vertex->pos.y) : vertex->pos.y;
          any = true;
        }
      }
    }
  }
  if (!any) return std::nullopt;
  return ui::Rect{x0, y0, x1 - x0, y1 - y0};
}

// How far the glyphs of one line of `text` in `style` reach right of the point it is drawn at: from
// its first glyph's ink to its last's, and the width the text is measured by (its letters'
// advances). A label's ink box less this gives where it was drawn, whatever room its first and
// last letters leave beside their ink.
struct InkReach {
  float left = 0;
  float right = 0;
  float advance = 0;
};
inline InkReach inkReach(ui::Runtime& runtime, std::string_view text, ui::TextStyle style) {
  const float size = ui::pointSize(style);
  const ui::Weight weight = ui::defaultWeight(style);
  const ui::FontFace& face = runtime.impl().face(size, weight == ui::Weight::semibold || weight == ui::Weight::bold);
  std::string storage;
  const std::string_view drawn = ui::drawableText(text, face.font, storage);
  const float scale = size / face.font->FontSize;
  InkReach reach;
  bool any = false;
  float x = 0;
  for (const char* s = drawn.data(); s < drawn.data() + drawn.size();) {
    unsigned int c = 0;
    s += ImTextCharFromUtf8(&c, s, drawn.data() + drawn.size());
    const ImFontGlyph* glyph = face.font->FindGlyph(static_cast<ImWchar>(c));
    if (!glyph) continue;
    if (glyph->Visible) {
      if (!any) reach.left = x + glyph->X0 * scale;
      reach.right = x + glyph->X1 * scale;
      any = true;
    }
    x += glyph->AdvanceX * scale;
  }
  reach.advance = x;
  return reach;
}

inline float lightness(ui::Color c) { return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b; }

// Relative luminance and the contrast ratio (1 … 21) as the web's accessibility rules define them.
inline float luminance(ui::Color c) {
  const auto linear = [](float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); };
  return 0.2126f * linear(c.r) + 0.7152f * linear(c.g) + 0.0722f * linear(c.b);
}
inline float contrast(ui::Color a, ui::Color b) {
  const float la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

// What the last frame put behind `point`: every fill drawn there, composed in drawing order (a
// shade's colour where the point lies in it), over a picture taken once as black and once as
// white: a picture can hold anything, and only what is drawn over it decides how much of it
// shows. Glyphs are left out (they are the text in front); where nothing opaque was drawn the
// window's clear colour shows, which counts as a picture too.
struct Behind {
  ui::Color overBlack = ui::Color::black();
  ui::Color overWhite = ui::Color::white();
  bool sameEitherWay() const { return contrast(overBlack, overWhite) < 1.01f; }
};

inline Behind behind(ui::Runtime& runtime, ui::Vec2 point) {
  Behind result;
  ImDrawData* data = runtime.drawData();
  if (!data) return result;
  const ImFontAtlas& atlas = runtime.impl().fonts->atlas;
  const ImVec2 white = atlas.TexUvWhitePixel;
  const auto over = [](ui::Color top, ui::Color under) {
    const float a = top.a;
    return ui::Color{top.r * a + under.r * (1 - a), top.g * a + under.g * (1 - a), top.b * a + under.b * (1 - a), 1};
  };
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList* list = data->CmdLists[l];
    for (const ImDrawCmd& command : list->CmdBuffer) {
      if (command.UserCallback) continue;
      const ImVec4 clip = command.ClipRect;
      if (point.x < clip.x || point.y < clip.y || point.x >= clip.z || point.y >= clip.w) continue;
      for (unsigned i = 0; i + 2 < command.ElemCount; i += 3) {
        const ImDrawVert* v[3];
        for (unsigned k = 0; k < 3; ++k) v[k] = &list->VtxBuffer[command.VtxOffset + list->IdxBuffer[command.IdxOffset + i + k]];
        // Barycentric weights of the point; outside the triangle one is negative.
        const float det = (v[1]->pos.y - v[2]->pos.y) * (v[0]->pos.x - v[2]->pos.x) +
                          (v[2]->pos.x - v[1]->pos.x) * (v[0]->pos.y - v[2]->pos.y);
        if (std::fabs(det) < 1e-6f) continue;
        const float w0 = ((v[1]->pos.y - v[2]->pos.y) * (point.x - v[2]->pos.x) + (v[2]->pos.x - v[1]->pos.x) * (point.y - v[2]->pos.y)) / det;
        const float w1 = ((v[2]->pos.y - v[0]->pos.y) * (point.x - v[2]->pos.x) + (v[0]->pos.x - v[2]->pos.x) * (point.y - v[2]->pos.y)) / det;
        const float w2 = 1 - w0 - w1;
        if (w0 < 0 || w1 < 0 || w2 < 0) continue;
        if (command.TextureId != atlas.TexID) {  // a picture
          result.overBlack = ui::Color::black();
          result.overWhite = ui::Color::white();
          continue;
        }
        bool plain = true;
        for (const auto* vertex : v) plain = plain && vertex->uv.x == white.x && vertex->uv.y == white.y;
        if (!plain) continue;  // a glyph
        ui::Color c;
        const ImVec4 c0 = ImGui::ColorConvertU32ToFloat4(v[0]->col), c1 = ImGui::ColorConvertU32ToFloat4(v[1]->col),
                     c2 = ImGui::ColorConvertU32ToFloat4(v[2]->col);
        c.r = c0.x * w0 + c1.x * w1 + c2.x * w2;
        c.g = c0.y * w0 + c1.y * w1 + c2.y * w2;
        c.b = c0.z * w0 + c1.z * w1 + c2.z * w2;
        c.a = c0.w * w0 + c1.w * w1 + c2.w * w2;
        result.overBlack = over(c, result.overBlack);
        result.overWhite = over(c, result.overWhite);
      }
    }
  }
  return result;
}

// The weakest contrast of a text's glyphs against what is behind it, over a few points of the
// part of its rectangle on the display (its middle and a quarter in from each end).
inline float textContrast(ui::Runtime& runtime, const ui::Rect& text) {
  const DrawnLook look = drawnLook(runtime, text.centre(), text.inset(-2));
  if (look.ink.empty()) return 0;
  const ImDrawData* data = runtime.drawData();
  const float left = std::max(text.x, data->DisplayPos.x);
  const float right = std::min(text.right(), data->DisplayPos.x + data->DisplaySize.x);
  float worst = 21;
  for (const float f : {0.25f, 0.5f, 0.75f}) {
    const Behind b = behind(runtime, {left + (right - left) * f, text.centre().y});
    for (const ui::Color& ink : look.ink) worst = std::min({worst, contrast(ink, b.overBlack), contrast(ink, b.overWhite)});
  }
  return worst;
}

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
