// The part of the display a frame changes, found from what it draws: a focus easing from one
// button to the next changes their area and nothing else, an unchanged frame changes nothing, an
// element that comes changes its own place, and a texture name that now holds another picture
// changes where it is drawn.
#include "ui/frame_diff.hpp"

#include <gtest/gtest.h>

#include <algorithm>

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

}  // namespace
}  // namespace tavek::ui
