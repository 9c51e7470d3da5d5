// The part of the display a frame changes, found from what it draws: a focus easing from one
// button to the next changes their area and nothing else, an unchanged frame changes nothing, an
// element that comes changes its own place, and a texture name that now holds another picture
// changes where it is drawn. What a focus easing passes over in drawing order stays as it is.
#include "ui/frame_diff.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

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


// A frame that changes little is cleared and drawn again in the changed area alone, and each
// command there must draw exactly the pixels it draws in the whole frame: its whole-frame scissor
// cut to the area. ImGui's OpenGL back end truncates a clip's scaled corner and its extent apart,
// so a clip with one edge moved to the area and the other kept could have the kept edge land a
// pixel away, at scales that are no whole number above all. Over display sizes, clips at whole
// and fractional points and areas anywhere (the display's edges too), the area also covers the
// change it was made for.
TEST(RedrawnArea, EachCommandDrawsItsWholeFrameScissorCutToTheAreaAndTheAreaCoversTheChange) {
  Harness h;  // the draw lists' shared data
  struct Size {
    int width, height;
  };
  // The back end's own lines (imgui_impl_opengl3.cpp, ImGui_ImplOpenGL3_RenderDrawData), as the
  // scissor the whole frame and the part get; nothing where it skips the command.
  const auto backEnd = [](const ImVec4& clip, const ImDrawData* draw_data) -> std::optional<PixelBox> {
    int fb_height = (int)(draw_data->DisplaySize.y * draw_data->FramebufferScale.y);
    ImVec2 clip_off = draw_data->DisplayPos;
    ImVec2 clip_scale = draw_data->FramebufferScale;
    ImVec2 clip_min((clip.x - clip_off.x) * clip_scale.x, (clip.y - clip_off.y) * clip_scale.y);
    ImVec2 clip_max((clip.z - clip_off.x) * clip_scale.x, (clip.w - clip_off.y) * clip_scale.y);
    if (clip_max.x <= clip_min.x || clip_max.y <= clip_min.y) return std::nullopt;
    return PixelBox{(int)clip_min.x, (int)(fb_height - clip_max.y), (int)(clip_max.x - clip_min.x), (int)(clip_max.y - clip_min.y)};
  };
  // 1244x700 and 1001x565: the back end's framebuffer height (the scaled display's, truncated) is a
  // row short of the real one.
  for (const Size fb : {Size{1280, 720}, Size{1366, 768}, Size{1600, 900}, Size{1920, 1080}, Size{3840, 2160},
                        Size{1001, 563}, Size{1244, 700}, Size{1001, 565}}) {
    ImDrawData data;
    data.DisplayPos = {0, 0};
    data.DisplaySize = {kDisplayWidth, kDisplayHeight};
    data.FramebufferScale = {static_cast<float>(fb.width) / kDisplayWidth, static_cast<float>(fb.height) / kDisplayHeight};
    ImDrawList list(ImGui::GetDrawListSharedData());
    ImDrawList* lists[] = {&list};
    data.CmdLists = lists;
    data.CmdListsCount = 1;
    std::vector<ImVec4> clips;
    for (float y = -3; y < kDisplayHeight + 3; y += 41.37f)
      for (float h : {0.0f, 0.5f, 13.0f, 200.25f, 2000.0f})
        for (float x = -1; x < kDisplayWidth; x += 197.3f) clips.push_back({x, y, x + 3 * h, y + h});
    const float sx = static_cast<float>(fb.width) / kDisplayWidth, sy = static_cast<float>(fb.height) / kDisplayHeight;
    for (float y = 0; y < kDisplayHeight; y += 97) {
      for (float x = 0; x < kDisplayWidth; x += 181) {
        for (const float extent : {1.0f, 24.0f, 147.0f, 700.0f}) {
          const Rect changed{x, y, std::min(extent, kDisplayWidth - x), std::min(extent * 0.75f, kDisplayHeight - y)};
          const PixelBox area = redrawnArea(changed, fb.width, fb.height);
          const int top = fb.height - (area.y + area.height);  // from the top, as the display counts
          ASSERT_LE(area.x, static_cast<int>(std::floor(changed.x * sx)));
          ASSERT_GE(area.x + area.width, std::min(fb.width, static_cast<int>(std::ceil(changed.right() * sx))));
          ASSERT_LE(top, static_cast<int>(std::floor(changed.y * sy)));
          ASSERT_GE(top + area.height, std::min(fb.height, static_cast<int>(std::ceil(changed.bottom() * sy))));
          list.CmdBuffer.clear();
          for (const ImVec4& clip : clips) {
            ImDrawCmd command;
            command.ClipRect = clip;
            list.CmdBuffer.push_back(command);
          }
          ASSERT_TRUE(clipDrawData(&data, area)) << fb.width << "x" << fb.height;
          for (int i = 0; i < list.CmdBuffer.Size; ++i) {
            const auto whole = backEnd(clips[static_cast<std::size_t>(i)], &data);
            const auto part = backEnd(list.CmdBuffer[i].ClipRect, &data);
            ASSERT_EQ(rendererScissor(clips[static_cast<std::size_t>(i)], data), whole) << "command " << i;
            std::optional<PixelBox> expected;
            if (whole) {
              const int x0 = std::max(whole->x, area.x), y0 = std::max(whole->y, area.y);
              const int x1 = std::min(whole->x + whole->width, area.x + area.width);
              const int y1 = std::min(whole->y + whole->height, area.y + area.height);
              if (x1 > x0 && y1 > y0) expected = PixelBox{x0, y0, x1 - x0, y1 - y0};
            }
            ASSERT_EQ(part.has_value(), expected.has_value()) << fb.width << "x" << fb.height << " command " << i;
            if (expected) {
              ASSERT_EQ(*part, *expected) << fb.width << "x" << fb.height << " command " << i;
            }
          }
        }
      }
    }
    // A clip far past any display, or not a number, is drawn whole and left as it was.
    for (const float far : {1e7f, -3e9f, std::numeric_limits<float>::quiet_NaN()}) {
      list.CmdBuffer.clear();
      ImDrawCmd command;
      command.ClipRect = {0, 0, far, kDisplayHeight};
      list.CmdBuffer.push_back(command);
      EXPECT_FALSE(clipDrawData(&data, PixelBox{0, 0, 100, 100})) << far;
      EXPECT_EQ(list.CmdBuffer[0].ClipRect.x, 0.0f);
    }
    data.CmdLists = nullptr;
  }
}

}  // namespace
}  // namespace tavek::ui
