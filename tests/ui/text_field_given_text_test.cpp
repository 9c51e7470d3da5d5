// A field that opens for an edit with text it was given (set by its screen, not typed into it)
// takes what is typed where it takes it after the viewer typed that text: at its end. A remote has
// no End key. Typing into a field whose text the viewer typed, and the keys of an open field, are
// what they were.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/harness.hpp"
#include "ui/widgets.hpp"

namespace tavek::ui {
namespace {

class GivenText : public ::testing::Test {
 protected:
  // A new harness, with a new ImGui context: no field was edited yet.
  void start() {
    plain.clear();
    other.clear();
    secret.clear();
    h.reset();  // one ImGui context at a time
    h = std::make_unique<Harness>();
    h->show([this] {
      FieldOptions first;
      first.preferredFocus = true;
      textField("plain", "Plain", plain, first);
      textField("other", "Other", other, {});
      FieldOptions secure;
      secure.secure = true;
      textField("secret", "Secret", secret, secure);
    });
    h->settle();
  }
  // Opens the focused field for an edit.
  void open() {
    h->select();
    ASSERT_TRUE(h->runtime().isEditingText());
  }
  void type(const char* text) {
    h->runtime().textInput(text);
    h->settle();
  }
  void key(EditKey k) {
    h->runtime().editKey(k);
    h->settle();
  }
  // `text` typed into the focused field, the edit ended with Return and the field opened again.
  void typeAndReopen(const char* text) {
    open();
    type(text);
    key(EditKey::enter);
    open();
  }

  std::unique_ptr<Harness> h;
  std::string plain, other, secret;
};

// Each case leaves the focused field open for an edit, and "Y" is typed into it.
TEST_F(GivenText, WhatIsTypedGoesWhereItGoesAfterTheViewerTypedTheText) {
  struct Case {
    const char* what;
    std::function<void()> steps;
    bool masked;  // whether "Y" lands in the masked field, else in the first
    const char* expected;
  };
  const std::vector<Case> cases{
      // Given text.
      {"given once the viewer emptied the field",
       [&] {
         open();
         type("brad");
         for (int i = 0; i < 4; ++i) key(EditKey::backspace);
         key(EditKey::enter);
         plain = "brad";
         open();
       },
       false, "bradY"},
      {"given over a typed text whose caret stood inside the new one",
       [&] {
         open();
         type("abc");
         key(EditKey::enter);
         plain = "bradley";
         open();
       },
       false, "bradleyY"},
      {"given in letters beyond ASCII",
       [&] {
         open();
         type("x");
         key(EditKey::enter);
         plain = "čaj Amélie";
         open();
       },
       false, "čaj AmélieY"},
      {"given to a masked field",
       [&] {
         h->down();
         h->down();
         open();
         type("pw");
         key(EditKey::enter);
         secret = "secret";
         open();
       },
       true, "secretY"},
      {"given, then Left",
       [&] {
         open();
         type("abc");
         key(EditKey::enter);
         plain = "brad";
         open();
         key(EditKey::left);
       },
       false, "braYd"},
      // What must stay as it was.
      {"typed, and opened again", [&] { typeAndReopen("brad"); }, false, "bradY"},
      {"typed, the caret moved back, and opened again",
       [&] {
         open();
         type("brad");
         key(EditKey::left);
         key(EditKey::left);
         key(EditKey::enter);
         open();
       },
       false, "brYad"},
      {"given with a character beyond 16 bits, then edited and opened again",
       [&] {
         typeAndReopen("ab");
         key(EditKey::enter);
         plain = "\U0001F600x";
         open();
         key(EditKey::left);
         key(EditKey::enter);
         open();
       },
       false, "\uFFFDYx"},
      // A field ImGui starts afresh (another field was edited since) selects its text as it opens.
      {"given after another field's edit",
       [&] {
         h->down();
         typeAndReopen("o");
         key(EditKey::enter);
         h->up();
         plain = "brad";
         open();
       },
       false, "Y"},
      {"typed, another field edited, and opened again",
       [&] {
         typeAndReopen("brad");
         key(EditKey::enter);
         h->down();
         typeAndReopen("o");
         key(EditKey::enter);
         h->up();
         open();
       },
       false, "Y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start();
    c.steps();
    type("Y");
    key(EditKey::enter);
    EXPECT_EQ(c.masked ? secret : plain, c.expected);
    EXPECT_FALSE(h->runtime().isEditingText());
    // The masked field's text never reaches what tests and screenshots read.
    for (const Element& e : h->all(Role::secureField)) EXPECT_EQ(e.value, "");
  }
}

}  // namespace
}  // namespace tavek::ui
