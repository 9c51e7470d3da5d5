#pragma once
// The card button look shared by poster, backdrop and person cards: a focused card gets a blue
// tint and grows; while a pointer hovers over a focused card it tilts and shifts towards it.
// No shadow, clipping or rounding is added here: the card's own label draws those.
#include <functional>
#include <string_view>

#include "ui/core.hpp"
#include "ui/widgets.hpp"

namespace tavek::ui {

struct CardLook {
  Color background;        // behind the label
  float scale = 1;         // about the centre
  float rotationY = 0;     // degrees about the vertical axis
  float rotationX = 0;     // degrees about the horizontal axis
  Vec2 offset;             // points
  friend bool operator==(const CardLook&, const CardLook&) = default;
};

class CustomParalaxTVButtonStyle {
 public:
  CustomParalaxTVButtonStyle() = default;

  bool isFocused = false;
  Vec2 dragAmount;  // set by the hover handler

  static constexpr float focusedScale = 1.12f;
  static constexpr float focusAnimationSeconds = 0.2f;
  static constexpr float dragAnimationSeconds = 0.1f;
  static constexpr Vec2 hoverOrigin{100, 50};

  // The look for a focus state and drag amount; unfocused ignores the drag.
  static CardLook look(bool isFocused, Vec2 dragAmount);
  CardLook look() const { return look(isFocused, dragAmount); }
  // The hover handler: a pointer at `location` (card coordinates) sets the drag amount.
  static Vec2 dragForHover(Vec2 location) { return {location.x - hoverOrigin.x, location.y - hoverOrigin.y}; }

  // Where the four corners of `rect` go under `look` (top-left, top-right, bottom-right,
  // bottom-left): scale about the centre, the two tilts with perspective, then the offset.
  static void corners(const Rect& rect, const CardLook& look, Vec2 out[4]);
};

// A focusable card drawn with the style: `label` draws the card's content into the given rect;
// the tint, scale, tilt and offset are applied around it, animated. True when pressed.
bool cardButton(std::string_view id, Vec2 size, const std::function<void(const ItemContext&)>& label,
                const ItemOptions& options = {});

}  // namespace tavek::ui
