// The television's title-safe area: full-screen layers lay their content out inside it (and
// every new line starts at its edge), it scales with the display, backgrounds still reach the
// display's edges, and the panels of alerts keep their own line start.
#include <gtest/gtest.h>

#include <imgui.h>

#include "ui/harness.hpp"
#include "ui/presentation.hpp"
#include "ui/widgets.hpp"

namespace tavek::ui {
namespace {

TEST(SafeArea, FullScreenLayersLayOutInsideItAtAnyDisplaySize) {
  struct Case {
    float width, height;
    Rect safe;
  };
  for (const Case& c : {Case{1920, 1080, {80, 60, 1760, 960}}, Case{1280, 720, {53.33f, 40, 1173.33f, 640}}}) {
    Harness h({.images = nullptr, .width = c.width, .height = c.height});
    Rect reported;
    float available = 0;
    h.show([&] {
      reported = safeArea();
      fillBackground(Color::black());
      text("first");
      button("b", "Second");
      text("third");
      available = availableWidth();
    });
    EXPECT_NEAR(reported.x, c.safe.x, 0.01) << c.width;
    EXPECT_NEAR(reported.y, c.safe.y, 0.01) << c.width;
    EXPECT_NEAR(reported.w, c.safe.w, 0.01) << c.width;
    EXPECT_NEAR(reported.h, c.safe.h, 0.01) << c.width;
    // Lines start on whole points.
    for (const char* label : {"first", "Second", "third"}) {
      ASSERT_TRUE(h.find(label)) << label;
      EXPECT_NEAR(h.find(label)->rect.x, c.safe.x, 1) << label << " at " << c.width;
    }
    EXPECT_NEAR(h.find("first")->rect.y, c.safe.y, 1);
    EXPECT_NEAR(available, c.safe.w, 1);

    // The background is the one thing that reaches the display's corners.
    const ImDrawList* list = h.runtime().drawData()->CmdLists[0];
    ASSERT_GT(list->VtxBuffer.Size, 0);
    EXPECT_EQ(list->VtxBuffer[0].pos.x, 0);
    EXPECT_EQ(list->VtxBuffer[0].pos.y, 0);
  }
}

TEST(SafeArea, CoversAlsoAndAlertLinesStartInsideThePanel) {
  Harness h;
  bool cover = true;
  bool alertShown = false;
  auto root = std::make_shared<FunctionScreen>("root", [&] {
    fullScreenCover("c", cover, [&] {
      return std::make_shared<FunctionScreen>("cover", [&] {
        text("in the cover");
        alert("a", alertShown, AlertSpec{"Title", "Message", {}, {{"One", AlertButton::Kind::normal, {}}, {"Two", AlertButton::Kind::normal, {}}}});
      });
    });
  });
  h.setRoot(root);
  h.settle();
  ASSERT_TRUE(h.find("in the cover"));
  EXPECT_EQ(h.find("in the cover")->rect.x, 80);
  EXPECT_EQ(h.find("in the cover")->rect.y, 60);

  alertShown = true;
  h.settle();
  const auto box = h.find(Role::alert, "Title");
  const auto one = h.find(Role::button, "One");
  const auto two = h.find(Role::button, "Two");
  ASSERT_TRUE(box && one && two);
  EXPECT_EQ(one->rect.x, box->rect.x + 60);
  EXPECT_EQ(two->rect.x, box->rect.x + 60);  // not the window's line start
}

}  // namespace
}  // namespace tavek::ui
