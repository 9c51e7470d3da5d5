// A text field reports a submit (select ends the edit) but not an edit ended with back.
#include <gtest/gtest.h>

#include "ui/harness.hpp"
#include "ui/widgets.hpp"

namespace tavek::ui {
namespace {

TEST(TextField, SelectSubmitsAndBackDoesNot) {
  Harness h;
  std::string text;
  int submits = 0;
  h.show([&] {
    if (textField("name", "Name", text)) ++submits;
  });
  h.typeIntoFocused("eva");
  EXPECT_EQ(submits, 1);
  h.select();
  ASSERT_TRUE(h.runtime().isEditingText());
  h.runtime().textInput("x");
  h.settle();
  h.back();
  EXPECT_FALSE(h.runtime().isEditingText());
  EXPECT_EQ(text, "evax");
  EXPECT_EQ(submits, 1);
}

}  // namespace
}  // namespace tavek::ui
