// The part of the display a frame changes, found from what it draws: a focus easing from one
// button to the next changes their area and nothing else, an unchanged frame changes nothing, an
// element that comes changes its own place, and a texture name that now holds another picture
// changes where it is drawn. What a focus easing passes over in drawing order stays as it is.
#include "ui/frame_diff.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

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


// A frame that changes little is cleared and drawn again in the changed area alone. The renderer
// (ImGui's OpenGL back end) turns each command's clip into a scissor by truncating its scaled
// corners and extent; the area cleared must be exactly that scissor, or at a scale such as 2/3
// (1280×720) a row or a column is cleared and not drawn again, and a stripe of the clear colour
// stays across whatever was there. And the area still covers every pixel the change touches.
TEST(RedrawnArea, IsTheScissorTheRendererMakesOfItsClipAndCoversTheChange) {
  struct Size {
    int width, height;
  };
  const auto scissorOf = [](const Rect& clip, Size fb) {
    // imgui_impl_opengl3.cpp, ImGui_ImplOpenGL3_RenderDrawData.
    const ImVec2 scale{static_cast<float>(fb.width) / kDisplayWidth, static_cast<float>(fb.height) / kDisplayHeight};
    const ImVec2 min{clip.x * scale.x, clip.y * scale.y};
    const ImVec2 max{(clip.x + clip.w) * scale.x, (clip.y + clip.h) * scale.y};
    const int x = static_cast<int>(min.x), y = static_cast<int>(fb.height - max.y);
    const int w = static_cast<int>(max.x - min.x), h = static_cast<int>(max.y - min.y);
    // The framebuffer ends where it ends, whatever the scissor says past it.
    const int x0 = std::clamp(x, 0, fb.width), y0 = std::clamp(y, 0, fb.height);
    return std::array<int, 4>{x0, y0, std::clamp(x + w, 0, fb.width) - x0, std::clamp(y + h, 0, fb.height) - y0};
  };
  for (const Size fb : {Size{1280, 720}, Size{1920, 1080}, Size{3840, 2160}, Size{1366, 768}, Size{1001, 563}}) {
    for (float y = 0; y < kDisplayHeight; y += 37) {
      for (float x = 0; x < kDisplayWidth; x += 53) {
        for (const float extent : {1.0f, 24.0f, 147.0f, 700.0f}) {
          const Rect changed{x, y, std::min(extent, kDisplayWidth - x), std::min(extent * 0.75f, kDisplayHeight - y)};
          const RedrawnArea area = redrawnArea(changed, fb.width, fb.height);
          const auto scissor = scissorOf(area.clip, fb);
          ASSERT_EQ(scissor, (std::array<int, 4>{area.x, area.y, area.width, area.height}))
              << fb.width << "x" << fb.height << " at " << x << "," << y << " extent " << extent;
          const float sx = static_cast<float>(fb.width) / kDisplayWidth, sy = static_cast<float>(fb.height) / kDisplayHeight;
          const int top = fb.height - (area.y + area.height);  // from the top, as the display counts
          EXPECT_LE(area.x, static_cast<int>(std::floor(changed.x * sx)));
          EXPECT_GE(area.x + area.width, static_cast<int>(std::ceil(changed.right() * sx)));
          EXPECT_LE(top, static_cast<int>(std::floor(changed.y * sy)));
          EXPECT_GE(top + area.height, static_cast<int>(std::ceil(changed.bottom() * sy)));
        }
      }
    }
  }
}

}  // namespace
}  // namespace tavek::ui
