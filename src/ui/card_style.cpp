/*
 * Draws a focusable card flat, then bends the finished drawing onto its tilted, enlarged shape.
 * Inside the focusable callback the pointer gives a drag, which is animated along with the focus;
 * look turns both into a pose, and corners tells where that pose puts the card's four corners. The
 * vertices added by the tint and the label are then spread between those points, so both have to
 * be drawn between the two reads of the vertex count.
 */
#include "ui/card_style.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ui/runtime_internal.hpp"

namespace tavek::ui {

CardLook CustomParalaxTVButtonStyle::look(bool isFocused, Vec2 dragAmount) {
  if (!isFocused) return CardLook{Color::clear(), 1.0f, 0.0f, 0.0f, {0, 0}};
  // A drag of (60, -20) tilts the card 3 degrees about the vertical axis and -1 about the
  // horizontal one, and shifts it by (6, -2).
  return CardLook{Color::blue().withAlpha(0.3f), focusedScale, dragAmount.x / 20.0f, dragAmount.y / 20.0f,
                  {dragAmount.x / 10.0f, dragAmount.y / 10.0f}};
}

void CustomParalaxTVButtonStyle::corners(const Rect& rect, const CardLook& look, Vec2 out[4]) {
  constexpr float kRadians = 3.14159265f / 180.0f;
  const Vec2 c = rect.centre();
  const float halfW = rect.w / 2 * look.scale;
  const float halfH = rect.h / 2 * look.scale;
  const float ry = look.rotationY * kRadians;
  const float rx = look.rotationX * kRadians;
  // A viewer at this distance sees the tilt in perspective.
  const float distance = std::max(rect.w, rect.h) * 2.5f + 1;
  // Clockwise from the top left; cardButton relies on this order when it picks the top and bottom
  // edges.
  const float signs[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  for (int i = 0; i < 4; ++i) {
    float x = signs[i][0] * halfW;
    float y = signs[i][1] * halfH;
    float z = 0;
    // About the vertical axis, then about the horizontal axis.
    const float x1 = x * std::cos(ry);
    z = -x * std::sin(ry);
    const float y1 = y * std::cos(rx);
    z += y * std::sin(rx);
    // A negative z is nearer and enlarges the corner: for a 200 by 300 card distance is 751, so z
    // = -20 gives 751 / 731, about 1.027. The lower bound of 1 keeps the divisor positive.
    const float f = distance / std::max(1.0f, distance + z);
    x = x1 * f;
    y = y1 * f;
    out[i] = {c.x + x + look.offset.x, c.y + y + look.offset.y};
  }
}

bool cardButton(std::string_view id, Vec2 size, const std::function<void(const ItemContext&)>& label,
                const ItemOptions& options) {
  auto& r = rt();
  const std::string full = r.scoped(id);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ItemOptions card = options;
  card.role = Role::card;
  float shownScale = 1;
  const bool pressed = focusable("/" + full, size, [&](const ItemContext& item) {
    const Rect rect = item.rect;
    // The hover handler: only a pointer over the card drags it, where the viewer sees the card
    // (not where its row scrolled it under the tabs or a heading).
    Vec2 drag{0, 0};
    const ImVec2 clipMin = dl->GetClipRectMin(), clipMax = dl->GetClipRectMax();
    const Rect seen{clipMin.x, clipMin.y, clipMax.x - clipMin.x, clipMax.y - clipMin.y};
    if (item.focused && rect.contains(r.mouse) && seen.contains(r.mouse)) {
      // Measured from the fixed point (100, 50), not the card's centre: a pointer at (160, 30) on
      // the card gives (60, -20). Without a hover the target stays zero and the card eases back
      // level.
      drag = CustomParalaxTVButtonStyle::dragForHover({r.mouse.x - rect.x, r.mouse.y - rect.y});
    }
    const float p = animate("/" + full + "#card", item.focused ? 1.0f : 0.0f,
                            CustomParalaxTVButtonStyle::focusAnimationSeconds);
    const float dx = animate("/" + full + "#dx", drag.x, CustomParalaxTVButtonStyle::dragAnimationSeconds);
    const float dy = animate("/" + full + "#dy", drag.y, CustomParalaxTVButtonStyle::dragAnimationSeconds);
    const CardLook on = CustomParalaxTVButtonStyle::look(true, {dx, dy});
    // look switches at once, so the gradual change comes from blending by p: at 0.5 the scale is
    // 1.06 and the tint's alpha 0.15.
    const CardLook off = CustomParalaxTVButtonStyle::look(false, {dx, dy});
    CardLook look;
    look.background = on.background.withAlpha(on.background.a * p);
    look.scale = off.scale + (on.scale - off.scale) * p;
    look.rotationY = on.rotationY * p;
    look.rotationX = on.rotationX * p;
    look.offset = {on.offset.x * p, on.offset.y * p};
    shownScale = look.scale;
    // Kept as a count, not a pointer, since the label's drawing can reallocate the buffer.
    const int first = dl->VtxBuffer.Size;
    const std::size_t recorded = r.building.size();
    drawRect(rect, look.background);
    if (label) label(ItemContext{rect, item.focused, item.enabled, p, item.busy});
    const int last = dl->VtxBuffer.Size;
    if (look.scale == 1.0f && look.rotationX == 0 && look.rotationY == 0 && look.offset == Vec2{0, 0}) return;
    // Move everything the label drew onto the transformed card (bilinear over the corners).
    Vec2 q[4];
    CustomParalaxTVButtonStyle::corners(rect, look, q);
    const auto onCard = [&](Vec2 at) {
      // For a 200 wide card at x = 0, scaled by 1.12 alone, the edges go to -12 and 212, so x = 50
      // (u = 0.25) lands on 44. A side of zero length gives 0 instead of a division by zero.
      const float u = rect.w > 0 ? (at.x - rect.x) / rect.w : 0;
      const float w = rect.h > 0 ? (at.y - rect.y) / rect.h : 0;
      const float topX = q[0].x + (q[1].x - q[0].x) * u;
      const float topY = q[0].y + (q[1].y - q[0].y) * u;
      const float bottomX = q[3].x + (q[2].x - q[3].x) * u;
      const float bottomY = q[3].y + (q[2].y - q[3].y) * u;
      return Vec2{topX + (bottomX - topX) * w, topY + (bottomY - topY) * w};
    };
    for (int i = first; i < last; ++i) {
      ImDrawVert& v = dl->VtxBuffer[i];
      const Vec2 moved = onCard({v.pos.x, v.pos.y});
      v.pos = ImVec2(moved.x, moved.y);
    }
    // A spinner in the label (a busy card's) is listed where it turns: tests compare what a busy
    // card changes with its place.
    for (std::size_t i = recorded; i < r.building.size(); ++i) {
      Element& e = r.building[i];
      if (e.role != Role::spinner) continue;
      const Vec2 a = onCard({e.rect.x, e.rect.y}), b = onCard({e.rect.right(), e.rect.y});
      const Vec2 c = onCard({e.rect.right(), e.rect.bottom()}), d = onCard({e.rect.x, e.rect.bottom()});
      // A tilted rectangle no longer fits a Rect, so the box around its four moved corners is
      // listed.
      const float x0 = std::min({a.x, b.x, c.x, d.x}), y0 = std::min({a.y, b.y, c.y, d.y});
      e.rect = {x0, y0, std::max({a.x, b.x, c.x, d.x}) - x0, std::max({a.y, b.y, c.y, d.y}) - y0};
    }
  }, card);
  // Tests read the animated look from the semantic list.
  char value[32];
  std::snprintf(value, sizeof value, "scale %.3f", static_cast<double>(shownScale));
  // Written only when the last listed element is this card, so another element's value isn't
  // overwritten.
  if (!r.building.empty() && r.building.back().id == full) r.building.back().value = value;
  return pressed;
}

}  // namespace tavek::ui
