// The part of the display a frame changes, found from what it draws: a focus easing from one
// button to the next changes their area and nothing else, an unchanged frame changes nothing, an
// element that comes changes its own place, and a texture name that now holds another picture
// changes where it is drawn. What a focus easing passes over in drawing order stays as it is.
#include "ui/frame_diff.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "ui/card_style.hpp"
#include "ui/harness.hpp"
#include "ui/widgets.hpp"

namespace tavek::ui {
namespace {

bool overlaps(const Rect& a, const Rect& b) {
  return a.x < b.right() && b.x < a.right() && a.y < b.bottom() && b.y < a.bottom();
}

Rect unite(const Rect& a, const Rect& b) {
  const float x = std::min(a.x, b.x), y = std::min(a.y, b.y);
  return {x, y, std::max(a.right(), b.right()) - x, std::max(a.bottom(), b.bottom()) - y};
}

std::uint64_t first(ImTextureID) { return 1; }
std::uint64_t second(ImTextureID) { return 2; }

TEST(FrameDiff, AFocusEasingBetweenTwoButtonsChangesTheirAreaAlone) {
  Harness h;
  bool more = false;
  h.show([&] {
    setCursor({100, 100});
    text("Far from the buttons");
    setCursor({100, 800});
    beginHStack(40);
    button("one", "One");
    button("two", "Two");
    endHStack();
    if (more) {
      setCursor({1500, 100});
      text("More");
    }
  });
  h.settle();
  FrameDiff diff;
  EXPECT_FALSE(diff.changedArea(h.runtime().drawData(), first)) << "nothing to compare with yet";
  h.frame();
  const auto unchanged = diff.changedArea(h.runtime().drawData(), first);
  ASSERT_TRUE(unchanged);
  EXPECT_EQ(unchanged->w * unchanged->h, 0);

  const Rect one = h.find("One")->rect, two = h.find("Two")->rect, far = h.find("Far from the buttons")->rect;
  ASSERT_EQ(h.focusedLabel(), "One");
  h.runtime().keyDown(RemoteKey::right);
  h.frame();
  h.runtime().keyUp(RemoteKey::right);
  std::optional<Rect> changed = diff.changedArea(h.runtime().drawData(), first);
  ASSERT_TRUE(changed);
  for (int i = 0; i < 30; ++i) {  // half a second: the easing ends
    h.frame();
    const auto step = diff.changedArea(h.runtime().drawData(), first);
    ASSERT_TRUE(step) << "frame " << i;
    if (step->w * step->h > 0) changed = changed->w * changed->h > 0 ? unite(*changed, *step) : *step;
  }
  EXPECT_EQ(h.focusedLabel(), "Two");
  EXPECT_TRUE(overlaps(*changed, one));
  EXPECT_TRUE(overlaps(*changed, two));
  EXPECT_FALSE(overlaps(*changed, far));
  EXPECT_LT(changed->w * changed->h, kDisplayWidth * kDisplayHeight / 8);

  more = true;
  h.frame();
  const auto added = diff.changedArea(h.runtime().drawData(), first);
  ASSERT_TRUE(added);
  EXPECT_TRUE(overlaps(*added, h.find("More")->rect));
  EXPECT_FALSE(overlaps(*added, one));
  EXPECT_FALSE(overlaps(*added, far));
  h.frame();
  const auto repainted = diff.changedArea(h.runtime().drawData(), second);
  ASSERT_TRUE(repainted);
  EXPECT_TRUE(overlaps(*repainted, far)) << "the glyphs' texture holds another picture now";
}

// The focus easing from one button to another far along: what is drawn between the two, in
// drawing order and on the display, is not drawn again while both buttons change.
TEST(FrameDiff, WhatIsDrawnBetweenTwoEasingItemsIsLeftAlone) {
  Harness h;
  // Cards, as the screens' buttons are: their look eases without changing how they are drawn.
  const auto card = [](std::string_view id, const char* label) {
    ItemOptions options;
    options.label = label;
    cardButton(id, {220, 64}, [&](const ItemContext& c) {
      drawRect(c.rect, Color::blue(), 10);
      drawText({c.rect.x + 20, c.rect.y + 10}, label, TextStyle::headline, Color::white());
    }, options);
  };
  h.show([&] {
    setCursor({100, 600});
    card("one", "One");
    setCursor({400, 100});
    text("Drawn between the buttons");
    setCursor({900, 600});
    card("two", "Two");
  });
  h.settle();
  FrameDiff diff;
  diff.changedArea(h.runtime().drawData(), first);
  const Rect one = h.find("One")->rect, two = h.find("Two")->rect, between = h.find("Drawn between the buttons")->rect;
  ASSERT_EQ(h.focusedLabel(), "One");
  h.runtime().keyDown(RemoteKey::right);
  h.frame();
  h.runtime().keyUp(RemoteKey::right);
  int bothEasing = 0, leftAlone = 0;
  for (int i = 0; i < 30; ++i) {
    const auto step = diff.changedArea(h.runtime().drawData(), first);
    ASSERT_TRUE(step) << "frame " << i;
    if (step->w * step->h > 0 && overlaps(*step, one) && overlaps(*step, two)) {
      ++bothEasing;
      if (!overlaps(*step, between)) ++leftAlone;
    }
    h.frame();
  }
  EXPECT_EQ(h.focusedLabel(), "Two");
  EXPECT_GT(bothEasing, 5) << "the two buttons ease together for several frames";
  // The first and the last frame of the easing add or take away triangles of the focus's look;
  // such frames are compared as a whole.
  EXPECT_GE(leftAlone, bothEasing - 2);
}

}  // namespace
}  // namespace tavek::ui
