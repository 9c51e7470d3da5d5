// The card look as a function of focus and drag, the adaptive colour and the size text.
#include <gtest/gtest.h>

#include <tuple>

#include "support/drawn_look.hpp"
#include "ui/card_style.hpp"
#include "ui/harness.hpp"
#include "ui/resources.hpp"

namespace tavek::ui {
namespace {

TEST(CardStyle, LookFollowsFocusAndDrag) {
  struct Case {
    bool focused;
    Vec2 drag;
    CardLook expected;
  };
  const Color tint = Color::blue().withAlpha(0.3f);
  const Case cases[] = {
      {false, {0, 0}, {Color::clear(), 1.0f, 0, 0, {0, 0}}},
      {false, {60, 20}, {Color::clear(), 1.0f, 0, 0, {0, 0}}},  // unfocused ignores the drag
      {true, {0, 0}, {tint, 1.12f, 0, 0, {0, 0}}},
      {true, {60, 20}, {tint, 1.12f, 3, 1, {6, 2}}},
      {true, {-100, -50}, {tint, 1.12f, -5, -2.5f, {-10, -5}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CustomParalaxTVButtonStyle::look(c.focused, c.drag), c.expected) << c.focused << " " << c.drag.x;
  }
  EXPECT_EQ(CustomParalaxTVButtonStyle::dragForHover({100, 50}), (Vec2{0, 0}));
  EXPECT_EQ(CustomParalaxTVButtonStyle::dragForHover({160, 70}), (Vec2{60, 20}));
  CustomParalaxTVButtonStyle style;
  EXPECT_FALSE(style.isFocused);
  EXPECT_EQ(style.dragAmount, (Vec2{0, 0}));
}

TEST(CardStyle, CornersScaleAboutTheCentreAndTiltTowardsTheDrag) {
  const Rect card{100, 100, 200, 100};
  Vec2 q[4];
  CustomParalaxTVButtonStyle::corners(card, CustomParalaxTVButtonStyle::look(true, {0, 0}), q);
  EXPECT_NEAR(q[0].x, 200 - 112, 0.01);
  EXPECT_NEAR(q[2].y, 150 + 56, 0.01);
  CustomParalaxTVButtonStyle::corners(card, CustomParalaxTVButtonStyle::look(true, {200, 0}), q);
  // Turned about the vertical axis: one side nearer (taller), the other farther (shorter).
  const float leftHeight = q[3].y - q[0].y;
  const float rightHeight = q[2].y - q[1].y;
  EXPECT_NE(leftHeight, rightHeight);
  EXPECT_NEAR((q[0].x + q[2].x) / 2, 200 + 20, 5);  // shifted by the offset
}

TEST(CardStyle, FocusAnimatesOverTwoTenthsOfASecond) {
  Harness h;
  h.show([&] {
    button("other", "Other");
    cardButton("card", {300, 170}, [](const ItemContext& item) { drawRect(item.rect, Color::gray()); },
               {true, false, Role::card, "Card"});
  });
  auto scale = [&] {
    const auto card = h.find(Role::card, "Card");
    return card ? std::stof(card->value.substr(6)) : -1.0f;
  };
  EXPECT_FLOAT_EQ(scale(), 1.0f);
  h.runtime().keyDown(RemoteKey::down);
  for (int i = 0; i < 8; ++i) h.frame();  // the focus moves, then about 0.1 s of the animation
  EXPECT_EQ(h.focusedLabel(), "Card");
  EXPECT_GT(scale(), 1.0f);
  EXPECT_LT(scale(), 1.12f);
  h.settle();
  EXPECT_FLOAT_EQ(scale(), 1.12f);
  h.up();  // losing the focus undoes it
  EXPECT_FLOAT_EQ(scale(), 1.0f);
}

// Every kind of control shows its focus by a change of colour at least as plain as the cards'
// tint, on the background of either style: a button, a text field and a list row.
TEST(FocusLook, EveryControlChangesColourInBothStyles) {
  const InterfaceStyle before = interfaceStyle();
  for (const auto style : {InterfaceStyle::dark, InterfaceStyle::light}) {
    SCOPED_TRACE(style == InterfaceStyle::dark ? "dark" : "light");
    setInterfaceStyle(style);
    const Color background = Color::background();
    const Color tint = CustomParalaxTVButtonStyle::look(true, {}).background;
    const float cardSign = test::contrast(mix(background, tint.withAlpha(1), tint.a), background);
    std::string text;
    Harness h;
    h.show([&] {
      fillBackground(Color::background());
      button("button", "Button");
      textField("field", "Field", text, {.width = 600});
      focusable("row", {600, 80}, [](const ItemContext& c) { drawRowBackground(c.rect, c.focusProgress); },
                {.label = "Row"});
      button("other", "Other");
    });
    for (const char* label : {"Button", "Field", "Row"}) {
      SCOPED_TRACE(label);
      const auto colourOf = [&] {
        const auto e = h.find(label);
        return test::behind(h.runtime(), {e->rect.x + 8, e->rect.centre().y}).overBlack;
      };
      ASSERT_TRUE(h.focusOn(label));
      h.settle();
      const Color focused = colourOf();
      ASSERT_TRUE(h.focusOn("Other"));
      h.settle();
      EXPECT_GE(test::contrast(focused, colourOf()), cardSign);
    }
  }
  setInterfaceStyle(before);
}

// An error line's red reads at 4.5:1 or more on each surface one stands on, in either style: the
// page, a panel (a sheet, or the plate under a line over a picture), and a resting control's
// wash on the page.
TEST(ErrorText, ReadsOnThePageAPanelAndARestingControlInBothStyles) {
  const InterfaceStyle before = interfaceStyle();
  for (const auto style : {InterfaceStyle::dark, InterfaceStyle::light}) {
    SCOPED_TRACE(style == InterfaceStyle::dark ? "dark" : "light");
    setInterfaceStyle(style);
    const Color page = Color::background();
    const Color wash = ButtonOptions{}.background;
    const std::pair<const char*, Color> surfaces[] = {
        {"the page", page}, {"a panel", Color::panel()}, {"a resting control's wash", mix(page, wash.withAlpha(1), wash.a)}};
    for (const auto& [name, surface] : surfaces) EXPECT_GE(test::contrast(Color::errorText(), surface), 4.5f) << name;
  }
  setInterfaceStyle(before);
}

// A field's placeholder, often its only label, on every surface a field stands on, in either
// style: the resting field's wash over the page and over a panel (an alert's field), the focus
// plate, and the paper of a field being edited over either. Its ink leaves room for a glyph's
// core, which at 720p reaches about four fifths of it (the screenshot test measures the pixels,
// down to 1024x576), and stays a step weaker than the ink typed on the same field.
TEST(FieldPlaceholder, LeavesRoomForGlyphCoresAndStaysWeakerThanTypedText) {
  const InterfaceStyle before = interfaceStyle();
  for (const auto style : {InterfaceStyle::dark, InterfaceStyle::light}) {
    SCOPED_TRACE(style == InterfaceStyle::dark ? "dark" : "light");
    setInterfaceStyle(style);
    const Color wash = Color::wash(0.14f), paper = Color::editingField();
    for (const auto& [name, surface, overPanel] :
         {std::tuple{"the page", Color::background(), false}, std::tuple{"a panel", Color::panel(), true}}) {
      SCOPED_TRACE(name);
      const Color field = mix(surface, wash.withAlpha(1), wash.a), sheet = mix(surface, paper.withAlpha(1), paper.a);
      const struct {
        const char* what;
        Color on;
        Color placeholder;
        Color typed;
      } cases[] = {{"at rest", field, Color::onRestingFieldPlaceholder(overPanel), Color::primary()},
                   {"focused", Color::focusPlate(), Color::onFocusedFieldPlaceholder(), Color::onFocusPlate()},
                   {"being edited", sheet, Color::onEditingFieldPlaceholder(), Color::onEditingField()}};
      for (const auto& c : cases) {
        const float core = test::contrast(mix(c.on, c.placeholder, 0.78f), c.on);
        EXPECT_GE(core, 4.5f) << c.what;
        EXPECT_LT(test::contrast(c.placeholder, c.on) * 1.2f, test::contrast(c.typed, c.on)) << c.what;
      }
    }
  }
  setInterfaceStyle(before);
}

TEST(Resources, AdaptiveBackgroundPerStyle) {
  EXPECT_EQ(adaptiveBackground(InterfaceStyle::dark), (Color{0.11f, 0.11f, 0.12f, 1}));
  EXPECT_EQ(adaptiveBackground(InterfaceStyle::light), (Color{0.94f, 0.94f, 0.96f, 1}));
  const InterfaceStyle before = interfaceStyle();
  setInterfaceStyle(InterfaceStyle::light);
  EXPECT_EQ(adaptiveBackground(), (Color{0.94f, 0.94f, 0.96f, 1}));
  setInterfaceStyle(before);
}

TEST(Units, ReadableUnit) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0 bytes"},           {1023, "1023 bytes"},         {1024, "1 KiB"},
      {1500, "1 KiB"},          {1048575, "1024 KiB"},        {1048576, "1 MiB"},
      {1073741823, "1024 MiB"}, {1073741824, "1.0 GiB"},      {1610612736, "1.5 GiB"},
      {-5, "-5 bytes"},         {INT64_MAX, "8589934592.0 GiB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(Units(bytes).readableUnit(), text) << bytes;
  EXPECT_DOUBLE_EQ(Units(3 * 1024 * 1024).megabytes(), 3.0);
}

}  // namespace
}  // namespace tavek::ui
