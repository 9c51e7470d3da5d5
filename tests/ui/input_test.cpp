// Keyboard, remote and game-controller events as the window receives them.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>

#include "ui/harness.hpp"
#include "ui/presentation.hpp"
#include "ui/sdl_input.hpp"
#include "ui/widgets.hpp"

namespace tavek::ui {
namespace {

SDL_Event key(Uint32 type, SDL_Keycode code) {
  SDL_Event e;
  std::memset(&e, 0, sizeof e);
  e.type = type;
  e.key.keysym.sym = code;
  return e;
}

SDL_Event pad(Uint32 type, Uint8 button) {
  SDL_Event e;
  std::memset(&e, 0, sizeof e);
  e.type = type;
  e.cbutton.button = button;
  return e;
}

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h.show([this] {
      beginHStack(20);
      if (button("a", "A")) pressed.push_back("A");
      if (lastItemLongPressed()) pressed.push_back("long A");
      if (button("b", "B")) pressed.push_back("B");
      endHStack();
      textField("name", "Name", name);
      if (button("open", "Open")) showing = true;
      refreshable([this] { ++refreshes; });
      fullScreenCover("cover", showing, [] { return std::make_shared<FunctionScreen>("Cover", [] { button("x", "X"); }); });
    });
  }
  void send(const SDL_Event& e) {
    applyInputEvent(e, h.runtime());
    h.settle();
  }
  void tap(SDL_Keycode code) {
    send(key(SDL_KEYDOWN, code));
    send(key(SDL_KEYUP, code));
  }
  Harness h;
  std::vector<std::string> pressed;
  std::string name;
  bool showing = false;
  int refreshes = 0;
};

TEST_F(InputTest, KeyboardArrowsEnterAndBack) {
  tap(SDLK_RIGHT);
  EXPECT_EQ(h.focusedLabel(), "B");
  tap(SDLK_RETURN);
  EXPECT_EQ(pressed, std::vector<std::string>{"B"});
  tap(SDLK_DOWN);
  tap(SDLK_DOWN);
  EXPECT_EQ(h.focusedLabel(), "Open");
  tap(SDLK_KP_ENTER);
  EXPECT_EQ(h.topLayer().kind, LayerKind::cover);
  tap(SDLK_BACKSPACE);
  EXPECT_EQ(h.topLayer().kind, LayerKind::root);
  tap(SDLK_RETURN);
  tap(SDLK_ESCAPE);
  EXPECT_FALSE(showing);
  tap(SDLK_ESCAPE);  // on the root: nothing
  EXPECT_EQ(h.layers().size(), 1u);
}

// A held select draws nothing, so it asks for no frame: the release right behind it (a remote's
// click) is taken in the very next frame instead of one paced behind a frame drawn for nothing.
TEST_F(InputTest, HoldingSelectAsksForNoFrameAndTheReleasePressesInTheNextOne) {
  applyInputEvent(key(SDL_KEYDOWN, SDLK_RETURN), h.runtime());
  EXPECT_FALSE(h.runtime().needsFrame());
  ASSERT_TRUE(h.runtime().nextDeadline());
  EXPECT_LE(*h.runtime().nextDeadline(), h.runtime().now() + 0.5 + 1e-9) << "the long press still wakes the loop";
  applyInputEvent(key(SDL_KEYUP, SDLK_RETURN), h.runtime());
  EXPECT_TRUE(h.runtime().needsFrame());
  h.frame();
  EXPECT_EQ(pressed, std::vector<std::string>{"A"});
}

// An item with nothing for a long press is pressed as the key goes down: the hold behind it (a
// remote's click lasts a tenth of a second) is no time for the viewer to wait. Holding it on
// makes no long press, and the release presses nothing more.
TEST_F(InputTest, SelectPressesAnItemWithoutALongPressOnTheWayDown) {
  tap(SDLK_RIGHT);
  ASSERT_EQ(h.focusedLabel(), "B");
  applyInputEvent(key(SDL_KEYDOWN, SDLK_RETURN), h.runtime());
  EXPECT_TRUE(h.runtime().needsFrame());
  EXPECT_FALSE(h.runtime().nextDeadline()) << "no long press to wait for";
  h.frame();
  EXPECT_EQ(pressed, std::vector<std::string>{"B"});
  h.settle();
  applyInputEvent(key(SDL_KEYUP, SDLK_RETURN), h.runtime());
  EXPECT_FALSE(h.runtime().needsFrame());
  h.settle();
  EXPECT_EQ(pressed, std::vector<std::string>{"B"});
  // A move still queued when the key goes down: the press waits for the release, which finds
  // the item the move lands on.
  applyInputEvent(key(SDL_KEYDOWN, SDLK_LEFT), h.runtime());
  applyInputEvent(key(SDL_KEYUP, SDLK_LEFT), h.runtime());
  applyInputEvent(key(SDL_KEYDOWN, SDLK_RETURN), h.runtime());
  h.settle();
  EXPECT_EQ(pressed, std::vector<std::string>{"B"});
  applyInputEvent(key(SDL_KEYUP, SDLK_RETURN), h.runtime());
  h.settle();
  EXPECT_EQ(pressed, (std::vector<std::string>{"B", "A"}));
}

// F5, a remote's refresh or menu key, and a game controller's Start (menu) button.
TEST_F(InputTest, RefreshKeysReachTheTopLayersRefreshAction) {
  for (SDL_Keycode code : {SDLK_F5, SDLK_AC_REFRESH, SDLK_MENU}) tap(code);
  EXPECT_EQ(refreshes, 3);
  send(pad(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_START));
  send(pad(SDL_CONTROLLERBUTTONUP, SDL_CONTROLLER_BUTTON_START));
  EXPECT_EQ(refreshes, 4) << "the controller's Start button";
  EXPECT_EQ(h.layers().size(), 1u);
  // Under a cover the screen is not on top: the press goes to the cover, which has no action.
  showing = true;
  h.settle();
  ASSERT_EQ(h.topLayer().kind, LayerKind::cover);
  tap(SDLK_F5);
  showing = false;
  h.settle();
  EXPECT_EQ(refreshes, 4);
  // A press is taken once, in the frame after it: not kept for later.
  h.settle();
  EXPECT_EQ(refreshes, 4);
}

TEST_F(InputTest, ControllerMapsLikeTheRemoteWithAHeldAForLongPress) {
  send(pad(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_DPAD_RIGHT));
  EXPECT_EQ(h.focusedLabel(), "B");
  send(pad(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_DPAD_LEFT));
  EXPECT_EQ(h.focusedLabel(), "A");
  applyInputEvent(pad(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_A), h.runtime());
  h.advance(0.6);
  send(pad(SDL_CONTROLLERBUTTONUP, SDL_CONTROLLER_BUTTON_A));
  EXPECT_EQ(pressed, std::vector<std::string>{"long A"});
  send(pad(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_A));
  send(pad(SDL_CONTROLLERBUTTONUP, SDL_CONTROLLER_BUTTON_A));
  EXPECT_EQ(pressed, (std::vector<std::string>{"long A", "A"}));
  send(pad(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_DPAD_DOWN));
  send(pad(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_DPAD_DOWN));
  send(pad(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_A));
  send(pad(SDL_CONTROLLERBUTTONUP, SDL_CONTROLLER_BUTTON_A));
  EXPECT_TRUE(showing);
  send(pad(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_B));
  EXPECT_FALSE(showing);
}

TEST_F(InputTest, TypingEditsTheFocusedFieldAndKeysEditInsteadOfMoving) {
  tap(SDLK_DOWN);
  ASSERT_EQ(h.focused()->role, Role::field);
  // Typing on a focused field starts editing it.
  SDL_Event text;
  std::memset(&text, 0, sizeof text);
  text.type = SDL_TEXTINPUT;
  std::strcpy(text.text.text, "Kůň");
  send(text);
  h.settle();
  send(text);
  ASSERT_TRUE(h.runtime().isEditingText());
  EXPECT_EQ(name, "KůňKůň");
  tap(SDLK_BACKSPACE);  // deletes while editing, not Back
  EXPECT_EQ(name, "KůňKů");
  EXPECT_EQ(h.layers().size(), 1u);
  tap(SDLK_LEFT);
  tap(SDLK_DELETE);
  EXPECT_EQ(name, "KůňK");
  tap(SDLK_RETURN);
  EXPECT_FALSE(h.runtime().isEditingText());
  tap(SDLK_DOWN);
  EXPECT_EQ(h.focusedLabel(), "Open");
}

}  // namespace
}  // namespace tavek::ui

namespace tavek::ui {
namespace {

TEST(Editing, AFieldThatGoesAwayEndsItsEdit) {
  Harness h;
  bool showing = true;
  std::string text;
  h.show([&] {
    button("other", "Other");
    if (showing) textField("f", "Field", text, {false, 900, true, true});
  });
  h.select();
  ASSERT_TRUE(h.runtime().isEditingText());
  showing = false;
  h.settle();
  EXPECT_FALSE(h.runtime().isEditingText());
  h.select();
  EXPECT_FALSE(h.runtime().needsFrame());
}

}  // namespace
}  // namespace tavek::ui
