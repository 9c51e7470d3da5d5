// Keys in a text field being edited, as the window hands SDL's events to the runtime: each press
// counts once however quickly the next follows, a held key repeats at the pace it always had, what
// depends on the field shows the new text without a further key, and the remote's Back ends the
// edit keeping the text.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ui/harness.hpp"
#include "ui/presentation.hpp"
#include "ui/sdl_input.hpp"
#include "ui/widgets.hpp"
#include "sdl_events.hpp"

namespace tavek::ui {
namespace {

using sdl_events::characters;
using sdl_events::key;

class FieldKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    h.show([this] {
      if (button("other", "Other")) ++otherPressed;
      FieldOptions options;
      options.preferredFocus = true;
      textField("name", "Name", name, options);
    });
    // Editing, with ten letters in.
    tap(SDLK_RETURN);
    send(characters("abcdefghij"));
    h.settle();
    ASSERT_TRUE(h.runtime().isEditingText());
    ASSERT_EQ(name, "abcdefghij");
  }
  void send(const SDL_Event& e) { applyInputEvent(e, h.runtime()); }
  // The edit opened again on `text` (a field being edited keeps its own copy), the caret at its end.
  void restart(const std::string& text) {
    if (h.runtime().isEditingText()) tap(SDLK_ESCAPE);
    name = text;
    tap(SDLK_RETURN);
    ASSERT_TRUE(h.runtime().isEditingText());
    tap(SDLK_END);
  }
  void tap(SDL_Keycode code) {
    send(key(SDL_KEYDOWN, code));
    send(key(SDL_KEYUP, code));
    h.settle();
  }
  Harness h;
  std::string name;
  int otherPressed = 0;
};

// Three presses of one key: all before a frame is drawn, a frame drawn after each (the window's
// loop draws one frame for each key that arrives alone), and a second apart. A letter typed after
// them shows where the caret was left.
TEST_F(FieldKeys, EveryPressOfAnEditingKeyCountsOnceAtEveryPace) {
  struct Case {
    const char* what;
    SDL_Keycode key;
    std::string expected;
  };
  const std::vector<Case> cases{{"BackSpace", SDLK_BACKSPACE, "abcdefgX"},
                                {"Left", SDLK_LEFT, "abcdefgXhij"},
                                {"Delete", SDLK_DELETE, "Xdefghij"},
                                {"Right", SDLK_RIGHT, "abcXdefghij"}};
  enum class Pace { noFrameBetween, aFrameBetween, aSecondApart };
  for (const Pace pace : {Pace::noFrameBetween, Pace::aFrameBetween, Pace::aSecondApart}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " at pace " + std::to_string(static_cast<int>(pace)));
      restart("abcdefghij");
      if (c.key == SDLK_DELETE || c.key == SDLK_RIGHT) tap(SDLK_HOME);
      for (int press = 0; press < 3; ++press) {
        send(key(SDL_KEYDOWN, c.key));
        send(key(SDL_KEYUP, c.key));
        if (pace == Pace::aFrameBetween) h.frame();
        if (pace == Pace::aSecondApart) h.runFor(1.0);
      }
      send(characters("X"));
      h.settle();
      EXPECT_EQ(name, c.expected);
      EXPECT_TRUE(h.runtime().isEditingText());
    }
  }
}

// BackSpace held for a second and a half, the platform repeating it 30 times a second after half
// a second: the field deletes as many characters as it did before each press counted once (the
// key's repeats went in as one key held down, paced by ImGui's typematic delay and rate).
TEST_F(FieldKeys, AHeldKeyRepeatsAsItAlwaysDid) {
  restart(std::string(60, 'a'));
  send(key(SDL_KEYDOWN, SDLK_BACKSPACE));
  h.runFor(0.5);
  for (int repeat = 0; repeat < 30; ++repeat) {
    send(key(SDL_KEYDOWN, SDLK_BACKSPACE, true));
    h.runFor(2.0 / 60);
  }
  send(key(SDL_KEYUP, SDLK_BACKSPACE));
  h.settle();
  EXPECT_EQ(60 - static_cast<int>(name.size()), 21) << "characters deleted";
  EXPECT_FALSE(h.runtime().needsFrame()) << "frames drawn for nothing afterwards";
}

// The remote's Back key (SDL's AC_BACK) ends the edit as Escape does, keeping the text, and does
// nothing more: the next Back is the screen's. Typed right behind other keys, it waits for them.
TEST_F(FieldKeys, TheRemotesBackEndsTheEditKeepingTheText) {
  for (const SDL_Keycode back : {SDLK_AC_BACK, SDLK_ESCAPE}) {
    SCOPED_TRACE(back == SDLK_AC_BACK ? "AC_BACK" : "Escape");
    restart("abc");
    send(characters("d"));
    send(key(SDL_KEYDOWN, SDLK_BACKSPACE));
    send(key(SDL_KEYDOWN, SDLK_BACKSPACE));
    send(key(SDL_KEYDOWN, back));
    h.settle();
    EXPECT_FALSE(h.runtime().isEditingText());
    EXPECT_EQ(name, "ab");
    EXPECT_EQ(h.layers().size(), 1u);
    EXPECT_EQ(h.focused()->role, Role::field) << "the focus stays on the field";
  }
  EXPECT_EQ(otherPressed, 0);
}

// An alert's form whose Add is enabled only with an address in its field (the button's look is
// decided as the form is built, before the field takes the frame's keys): with no further key
// the frames the runtime asks for show Add as the field now is, and then stop.
TEST(FieldLooks, AControlThatDependsOnTheFieldShowsItsNewLookWithNoFurtherKey) {
  Harness h;
  std::string address;
  bool showing = true;
  h.show([&] {
    AlertSpec form{"Add link", "", {{"Address", &address, false}}, {}};
    const bool visible = address.find_first_not_of(' ') != std::string::npos;
    form.buttons.push_back({"Add", AlertButton::Kind::normal, [] {}, visible});
    alert("form", showing, std::move(form));
  });
  ASSERT_EQ(h.topLayer().kind, LayerKind::alert);
  h.select();
  ASSERT_TRUE(h.runtime().isEditingText());
  struct Step {
    const char* what;
    std::function<void()> key;
    const char* text;
    bool addEnabled;
  };
  const std::vector<Step> steps{
      {"a typed", [&] { h.runtime().textInput("a"); }, "a", true},
      {"deleted", [&] { h.runtime().editKey(EditKey::backspace); }, "", false},
      {"a space typed", [&] { h.runtime().textInput(" "); }, " ", false},
      {"a typed after it", [&] { h.runtime().textInput("a"); }, " a", true},
      {"the a deleted", [&] { h.runtime().editKey(EditKey::backspace); }, " ", false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.key();
    h.settle();
    EXPECT_EQ(address, step.text);
    const auto add = h.find(Role::button, "Add");
    ASSERT_TRUE(add);
    EXPECT_EQ(add->enabled, step.addEnabled);
    EXPECT_FALSE(h.runtime().needsFrame());
  }
}

}  // namespace
}  // namespace tavek::ui
