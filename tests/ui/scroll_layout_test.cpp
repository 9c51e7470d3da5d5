#include <gtest/gtest.h>

#include "ui/harness.hpp"
#include "ui/widgets.hpp"

namespace tavek::ui {
namespace {

// Every line inside a scroll region starts at the region's left edge, not the window's.
TEST(ScrollLayout, LinesStartAtTheRegionsLeftEdge) {
  Harness h;
  h.show([] {
    setCursor({500, 100});
    beginScroll("list", Axis::vertical, {600, 800});
    text("first");
    button("a", "Second");
    button("b", "Third");
    endScroll();
    text("after");
  });
  for (const char* label : {"first", "Second", "Third"}) {
    ASSERT_TRUE(h.find(label)) << label;
    EXPECT_EQ(h.find(label)->rect.x, 500) << label;
  }
  EXPECT_LT(h.find("after")->rect.x, 500);  // the window's own line start is back afterwards
}

}  // namespace
}  // namespace tavek::ui
