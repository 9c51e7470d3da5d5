// Keys that come faster than frames (a busy box, a remote's quick presses): they end where the same
// keys pressed one at a time end, and a held key piles up no more than it did.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/concurrency.hpp"
#include "ui/input_queue.hpp"
#include "ui/presentation.hpp"
#include "ui/runtime.hpp"
#include "ui/sdl_input.hpp"
#include "ui/widgets.hpp"
#include "sdl_events.hpp"

namespace tavek::ui {
namespace {

using sdl_events::characters;
using sdl_events::key;

// The events of one press, as the window gets them.
std::vector<SDL_Event> pressOf(const std::string& name) {
  if (name.size() > 5) {  // a run of characters typed
    std::vector<SDL_Event> typed;
    for (const char c : name) typed.push_back(characters(std::string(1, c).c_str()));
    return typed;
  }
  if (name.size() == 1) {
    const SDL_Keycode code = static_cast<SDL_Keycode>(name[0]);
    return {key(SDL_KEYDOWN, code), characters(name.c_str()), key(SDL_KEYUP, code)};
  }
  const SDL_Keycode code = name == "Up"      ? SDLK_UP
                           : name == "Down"  ? SDLK_DOWN
                           : name == "Left"  ? SDLK_LEFT
                           : name == "Right" ? SDLK_RIGHT
                           : name == "Enter" ? SDLK_RETURN
                           : name == "Esc"   ? SDLK_ESCAPE
                           : name == "BkSp"  ? SDLK_BACKSPACE
                           : name == "Home"  ? SDLK_HOME
                                             : SDLK_F5;
  return {key(SDL_KEYDOWN, code), key(SDL_KEYUP, code)};
}

// The row a focused id names ("…r12" is 12), or -1.
int rowOf(const std::string& id) {
  const auto at = id.rfind('r');
  if (at == std::string::npos || at + 1 >= id.size() || !std::isdigit(static_cast<unsigned char>(id[at + 1]))) return -1;
  return std::stoi(id.substr(at + 1));
}

// A screen with a row of buttons (A has a long press), a field, rows below, a sheet and an alert.
// The clock is the test's: a frame takes what the test says.
struct Screen {
  double clock = 1000.0;
  std::unique_ptr<Runtime> runtime;
  std::vector<std::string> log;
  std::string name;
  bool sheetOn = false, alertOn = false;
  bool fieldBusy = false;
  bool changesEveryFrame = false;  // asks for another frame in every frame it draws
  bool passwordField = false;      // a masked field below the name
  std::string password;
  bool sheetField = false;  // a masked field on the sheet, below its buttons
  std::string code;

  explicit Screen(int rows = 4, bool busy = false) : fieldBusy(busy) {
    platform::MainQueue::markMainThread();
    RuntimeOptions options;
    options.clock = [this] { return clock; };
    // Rasterised once for every screen of the tables (a few hundred milliseconds each time).
    static const std::shared_future<std::shared_ptr<FontSet>> fonts =
        std::async(std::launch::deferred, [] { return buildFonts(RuntimeOptions{}); }).share();
    options.fonts = fonts;
    runtime = std::make_unique<Runtime>(std::move(options));
    runtime->setRoot(std::make_shared<FunctionScreen>("", [this, rows] {
      if (changesEveryFrame) requestAnimationFrame();
      beginHStack(20);
      if (button("a", "A")) log.push_back("A");
      if (lastItemLongPressed()) log.push_back("long A");
      if (button("b", "B")) log.push_back("B");
      if (button("open", "Open")) {
        sheetOn = true;
        log.push_back("open");
      }
      if (button("alert", "Alert")) {
        alertOn = true;
        log.push_back("alert");
      }
      endHStack();
      FieldOptions field;
      field.busy = fieldBusy;
      textField("name", "Name", name, field);
      if (passwordField) {
        FieldOptions secure;
        secure.secure = true;
        textField("pass", "Password", password, secure);
      }
      beginScroll("rows", Axis::vertical);
      for (int i = 0; i < rows; ++i)
        if (button("r" + std::to_string(i), "R" + std::to_string(i))) log.push_back("R" + std::to_string(i));
      endScroll();
      refreshable([this] { log.push_back("refresh"); });
      sheet("sheet", sheetOn, [this] {
        return std::make_shared<FunctionScreen>("Sheet", [this] {
          beginHStack(20);
          if (button("x", "X")) log.push_back("X");
          if (button("y", "Y")) log.push_back("Y");
          endHStack();
          if (sheetField) {
            FieldOptions secure;
            secure.secure = true;
            textField("code", "Code", code, secure);
          }
        });
      });
      alert("alrt", alertOn,
            AlertSpec{"T", "M", {},
                      {AlertButton{"OK", AlertButton::Kind::normal, [this] { log.push_back("ok"); }},
                       AlertButton{"Cancel", AlertButton::Kind::cancel, [this] { log.push_back("cancel"); }}}});
    }));
    settle();
  }
  ~Screen() {
    runtime.reset();
    platform::MainQueue::drain();
  }
  void frame(double seconds = 1.0 / 60) {
    clock += seconds;
    runtime->frame();
  }
  int settle(double frameTime = 1.0 / 60) {
    int frames = 0;
    do {
      frame(frameTime);
      ++frames;
    } while (runtime->needsFrame() && frames < 1000);
    return frames;
  }
  void send(const std::string& press) {
    for (const SDL_Event& e : pressOf(press)) applyInputEvent(e, *runtime);
  }
  void click(const std::string& id) {
    for (const Element& e : runtime->elements())
      if (e.id == id) runtime->mouseMove({e.rect.x + e.rect.w / 2, e.rect.y + e.rect.h / 2});
    runtime->mouseButton(true);
    runtime->mouseButton(false);
  }
  std::string focused() const {
    for (const Element& e : runtime->elements())
      if (e.focused) return e.id;
    return "-";
  }
  std::string state() const {
    std::ostringstream out;
    out << "focus " << focused() << ", layers " << runtime->layers().size() << ", name '" << name << "'"
        << (runtime->isEditingText() ? ", editing" : "") << ", log";
    for (const std::string& entry : log) out << " " << entry;
    return out.str();
  }
};

// Each row: presses that bring the screen to a start, then the presses sent all before one frame.
// The old answers are what they did before keys waited for the frame that draws what the key
// before them brought.
TEST(KeysBeforeFrames, EndWhereTheSameKeysOneAtATimeEnd) {
  struct Case {
    std::vector<std::string> before, keys;
    bool busyField = false;
  };
  const std::vector<Case> cases{
      {{}, {"Down", "Enter"}},                                   // a press where the arrow lands
      {{}, {"Enter", "Enter"}},                                  // two presses (once pressed A once)
      {{"Right", "Right"}, {"Enter", "Down"}},                   // the Down goes into the sheet
      {{"Right", "Right"}, {"Enter", "Enter"}},                  // ... and so does the Enter
      {{"Right", "Right"}, {"Enter", "Esc", "Down"}},            // the sheet opens and closes
      {{"Right", "Right", "Right", "Enter"}, {"Esc", "Enter", "Right"}},  // a Back, then a press
      {{"Right", "Right", "Right"}, {"Enter", "Esc", "Down", "Down", "F5"}},
      {{"Down"}, {"q", "w", "BkSp"}},                            // typing opens the edit
      {{"Down"}, {"q", "e", "Home", "w"}},
      {{"Down"}, {"q", "Esc", "Down"}},                          // the Down moves once the edit is over
      {{"Down"}, {"q", "Enter", "Down", "Enter"}},
      {{"Down", "Enter", "a", "b", "c", "Left"}, {"Esc", "Home", "Z", "Enter"}},  // Z opens the edit again
      {{"Down", "Enter"}, {"Enter", "Enter", "Up", "Left", "Esc"}},
      {{}, {"Enter", "Down", "Right", "Enter", "Enter", "Up"}},  // the field opens, ends, Up leaves
      {{"Down"}, {"Enter", "p", "w", "BkSp", "Esc", "Down"}},    // typing into the edit the Enter opens
      {{"Down", "Enter"}, {"Esc", "abcdefghijklmnopqrstuvwxyz0123456789", "Enter"}},  // a long run of typing
      {{"Down"}, {"q", "Down"}, true},                           // typing on a busy field opens nothing
      {{"Down"}, {"q", "Esc", "Down", "Enter"}, true},
      {{"Down", "Enter", "a", "b"}, {"Esc", "q", "BkSp"}},       // the Backspace deletes in the edit q opens
      {{}, {"Down", "Enter", "BkSp", "c"}},                      // ... and in the one the Enter opens
      {{"Down", "Enter", "a"}, {"Enter", "BkSp", "Enter"}},      // ... and is a Back where no edit is open
  };
  for (const Case& c : cases) {
    std::string keys;
    for (const std::string& k : c.keys) keys += k + " ";
    std::string slow, burst;
    for (const bool together : {false, true}) {
      Screen s(4, c.busyField);
      for (const std::string& press : c.before) {
        s.send(press);
        s.settle();
      }
      for (const std::string& press : c.keys) {
        s.send(press);
        if (!together) s.settle();
      }
      s.settle();
      (together ? burst : slow) = s.state();
    }
    EXPECT_EQ(burst, slow) << "keys " << keys;
  }
}

// Random mixes of arrows, Enter, Back, Escape, letters, Backspace, refreshes, clicks and holds on the
// screen of buttons, field, sheet and alert: each delivered with every split into frames (its first
// part before one frame, the rest before the next; all of it before one frame) ends where the same
// input one step at a time ends. ED/EU: select down and up; ER/DR/BR: a repeat of a held Return, Down or
// Backspace; W6: 0.6 s with no input; C:x: a click.
TEST(KeysBeforeFrames, GeneratedMixesEndWhereOneStepAtATimeEnds) {
  const std::vector<std::vector<std::string>> tokens{
      {"Up"}, {"Down"}, {"Left"}, {"Right"}, {"Enter"}, {"Esc"}, {"BkSp"}, {"q"}, {"w"}, {"Home"}, {"F5"},
      {"ED", "W6", "EU"}, {"ED", "EU"}, {"ED", "Down", "EU"}, {"ED", "W6", "Right", "EU"}, {"C:b"}, {"C:name"}, {"C:r1"},
      {"ED", "ER", "ER", "EU"}, {"DR", "DR"}, {"BR"}, {"ED", "q", "EU"}};
  std::mt19937 random(2026);
  const auto deliver = [](Screen& s, const std::vector<std::string>& steps, int split) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const std::string& step = steps[i];
      if (split >= 0 && static_cast<int>(i) == split) s.frame();
      if (step == "ED" || step == "EU") {
        applyInputEvent(key(step == "ED" ? SDL_KEYDOWN : SDL_KEYUP, SDLK_RETURN), *s.runtime);
      } else if (step == "ER" || step == "DR" || step == "BR") {  // a held key's repeat
        const SDL_Keycode code = step == "ER" ? SDLK_RETURN : step == "DR" ? SDLK_DOWN : SDLK_BACKSPACE;
        applyInputEvent(key(SDL_KEYDOWN, code, true), *s.runtime);
      } else if (step == "W6") {
        if (split >= 0) s.clock += 0.6;
        else for (int f = 0; f < 6; ++f) s.frame(0.1);
      } else if (step.rfind("C:", 0) == 0) {
        s.click(step.substr(2));
      } else {
        s.send(step);
      }
      if (split < 0 && step != "ED" && step != "ER") s.settle();
      if (split >= 0) s.clock += 0.01;
    }
    s.settle();
  };
  int differing = 0, splits = 0;
  for (int n = 0; n < 300; ++n) {
    std::vector<std::string> steps;
    const int length = 2 + static_cast<int>(random() % 6);
    for (int k = 0; k < length; ++k) {
      const auto& token = tokens[random() % tokens.size()];
      steps.insert(steps.end(), token.begin(), token.end());
    }
    std::string slow;
    {
      Screen s;
      deliver(s, steps, -1);
      slow = s.state();
    }
    bool told = false;  // each sequence once, at its first split that differs
    for (int split = 1; split <= static_cast<int>(steps.size()); ++split) {
      Screen s;
      deliver(s, steps, split);
      ++splits;
      if (s.state() == slow) continue;
      ++differing;
      if (std::exchange(told, true)) continue;
      std::string keys;
      for (const std::string& k : steps) keys += k + " ";
      ADD_FAILURE() << keys << "split after " << split << ":\n  burst: " << s.state() << "\n  one at a time: " << slow;
    }
  }
  EXPECT_EQ(differing, 0) << "of " << splits << " splits";
}

// A screen that asks for another frame in every frame never settles: input there still acts, a key
// at a person's pace as soon as on a still screen, a hold becomes a long press while held, and a burst
// ends where the same keys one at a time end.
TEST(KeysBeforeFrames, OnAScreenThatChangesInEveryFrameInputStillActs) {
  const auto framesToFocus = [](bool changing) {
    Screen s;
    s.changesEveryFrame = changing;
    for (int i = 0; i < 20; ++i) s.frame();
    s.send("Right");
    int frames = 0;
    while (s.focused() != "b" && frames < 100) {
      s.frame();
      ++frames;
    }
    return frames;
  };
  EXPECT_EQ(framesToFocus(true), framesToFocus(false));
  {
    Screen s;
    s.changesEveryFrame = true;
    for (int i = 0; i < 20; ++i) s.frame();
    applyInputEvent(key(SDL_KEYDOWN, SDLK_RETURN), *s.runtime);
    for (int i = 0; i < 7; ++i) s.frame(0.1);
    EXPECT_EQ(s.log, std::vector<std::string>{"long A"}) << "while held";
    applyInputEvent(key(SDL_KEYUP, SDLK_RETURN), *s.runtime);
  }
  for (const std::vector<std::string>& keys : std::vector<std::vector<std::string>>{
           {"Right", "Right", "Enter", "Right", "Enter"}, {"Down", "q", "Esc", "Down", "Enter"}, {"Down", "q", "Enter", "w"}}) {
    std::string slow, burst;
    for (const bool together : {false, true}) {
      Screen s;
      s.changesEveryFrame = true;
      for (int i = 0; i < 20; ++i) s.frame();
      for (const std::string& press : keys) {
        s.send(press);
        if (!together) for (int i = 0; i < 30; ++i) s.frame();
      }
      for (int i = 0; i < 60; ++i) s.frame();
      (together ? burst : slow) = s.state();
    }
    EXPECT_EQ(burst, slow) << keys.front() << " " << keys[1] << " " << keys[2] << " …";
  }
}

// The field's Back, Home and Z before one frame: Home comes after the edit's end and moves no
// caret, and Z opens the edit again where it was left.
TEST(KeysBeforeFrames, KeysBehindTheBackThatEndsAnEditActOnceItIsOver) {
  Screen s;
  for (const char* press : {"Down", "Enter", "a", "b", "c", "Left"}) {
    s.send(press);
    s.settle();
  }
  for (const char* press : {"Esc", "Home", "Z", "Enter"}) s.send(press);
  s.settle();
  EXPECT_EQ(s.name, "abZc");
  EXPECT_FALSE(s.runtime->isEditingText());
  EXPECT_EQ(s.focused(), "name");
}

// A click behind keys that wait for an edit's end acts after them, as it would a frame later.
TEST(KeysBeforeFrames, AClickBehindKeysWaitingForAnEditsEndActsAfterThem) {
  Screen s;
  for (const char* press : {"Down", "Enter"}) {
    s.send(press);
    s.settle();
  }
  for (const char* press : {"q", "Esc", "Down"}) s.send(press);
  s.click("b");
  s.settle();
  EXPECT_EQ(s.name, "q");
  EXPECT_EQ(s.focused(), "b");
  EXPECT_EQ(s.log, std::vector<std::string>{"B"});
}

// Down held for two seconds (repeats from half a second on, 30 a second) on a box drawing 5 frames
// a second: once it is let go, the focus moves at most 8 rows more (and the one it was moving as
// the last frame ended) and frames stop, and a refresh pressed right after the release acts within
// those frames.
TEST(KeysBeforeFrames, AHeldKeyOnASlowBoxStopsSoonAfterItIsLetGo) {
  for (const bool refreshAfter : {false, true}) {
    Screen s(300);
    s.send("Down");
    s.settle();
    s.send("Down");
    s.settle();
    ASSERT_EQ(rowOf(s.focused()), 0) << s.focused();
    applyInputEvent(key(SDL_KEYDOWN, SDLK_DOWN), *s.runtime);
    double t = 0, nextFrame = 0.2, nextRepeat = 0.5;
    while (t < 2.0) {
      if (nextRepeat < nextFrame) {
        s.clock += nextRepeat - t;
        t = nextRepeat;
        nextRepeat += 1.0 / 30;
        applyInputEvent(key(SDL_KEYDOWN, SDLK_DOWN, true), *s.runtime);
      } else {
        s.frame(nextFrame - t);
        t = nextFrame;
        nextFrame += 0.2;
      }
    }
    applyInputEvent(key(SDL_KEYUP, SDLK_DOWN), *s.runtime);
    const std::string atRelease = s.focused();
    const int row = rowOf(atRelease);
    if (refreshAfter) s.send("F5");
    const int frames = s.settle(0.2);
    const std::string after = s.focused();
    EXPECT_LE(rowOf(after) - row, 9) << "from " << atRelease << " to " << after;
    EXPECT_EQ(s.log, refreshAfter ? std::vector<std::string>{"refresh"} : std::vector<std::string>{});
    EXPECT_LE(frames, 30) << "frames after the release";
    EXPECT_FALSE(s.runtime->needsFrame());
  }
}

// A select held behind keys still to act is a long press of the item they lead to (whether or not
// a frame came between its half second and its release), a quick press behind them is a press of
// that item, and one held behind a Back presses an item with no long press once the Back acted.
TEST(KeysBeforeFrames, ASelectBehindArrowsActsOnTheItemTheyLeadTo) {
  for (const int frames : {4, 1}) {
    Screen s;
    applyInputEvent(key(SDL_KEYDOWN, SDLK_RIGHT), *s.runtime);
    applyInputEvent(key(SDL_KEYDOWN, SDLK_LEFT), *s.runtime);
    applyInputEvent(key(SDL_KEYDOWN, SDLK_RETURN), *s.runtime);
    for (int i = 0; i < frames; ++i) s.frame(0.2);  // a slow box
    s.clock += 0.8 - 0.2 * frames;                  // released 0.8 s after it went down
    applyInputEvent(key(SDL_KEYUP, SDLK_RETURN), *s.runtime);
    s.settle();
    EXPECT_EQ(s.log, std::vector<std::string>{"long A"}) << frames << " frames while held";
  }
  {
    Screen s;
    s.send("Right");
    s.settle();
    applyInputEvent(key(SDL_KEYDOWN, SDLK_ESCAPE), *s.runtime);
    applyInputEvent(key(SDL_KEYDOWN, SDLK_RETURN), *s.runtime);
    for (int i = 0; i < 42; ++i) s.frame();
    applyInputEvent(key(SDL_KEYUP, SDLK_RETURN), *s.runtime);
    s.settle();
    EXPECT_EQ(s.log, std::vector<std::string>{"B"});
  }
  {
    // ... and so does one held behind a Back with no frame between (B has no long press).
    Screen s;
    s.send("Right");
    s.settle();
    applyInputEvent(key(SDL_KEYDOWN, SDLK_ESCAPE), *s.runtime);
    applyInputEvent(key(SDL_KEYDOWN, SDLK_RETURN), *s.runtime);
    s.clock += 0.6;
    applyInputEvent(key(SDL_KEYUP, SDLK_RETURN), *s.runtime);
    s.settle();
    EXPECT_EQ(s.log, std::vector<std::string>{"B"});
  }
  {
    Screen s;
    for (const char* press : {"Right", "Right", "Enter"}) s.send(press);
    s.settle();
    EXPECT_EQ(s.log, std::vector<std::string>{"open"});
    EXPECT_EQ(s.runtime->layers().size(), 2u);
  }
}

// A select held on A (it has a long press) while the focus moves away (an arrow, an alert coming
// up) is a long press of where the focus went after half a second: of B, or of the alert's button,
// nothing. No frame from the arrow to the release (a busy box) changes that.
TEST(KeysBeforeFrames, AHoldOnAnItemWithALongPressPressesNothingTheFocusMovesTo) {
  for (const bool alert : {false, true}) {
    for (const int framesAfterArrow : {0, 1, 6}) {
      Screen s;
      applyInputEvent(key(SDL_KEYDOWN, SDLK_RETURN), *s.runtime);
      s.frame(0.1);
      if (alert) {
        s.alertOn = true;
        s.runtime->requestFrame();
        s.frame(0.1);
        ASSERT_EQ(s.runtime->layers().size(), 2u);
      }
      applyInputEvent(key(SDL_KEYDOWN, SDLK_RIGHT), *s.runtime);
      applyInputEvent(key(SDL_KEYUP, SDLK_RIGHT), *s.runtime);
      for (int i = 0; i < framesAfterArrow; ++i) s.frame(0.1);
      s.clock += 0.6;
      applyInputEvent(key(SDL_KEYUP, SDLK_RETURN), *s.runtime);
      s.settle();
      EXPECT_EQ(s.log, std::vector<std::string>{}) << (alert ? "alert, " : "") << framesAfterArrow << " frames";
      EXPECT_EQ(s.runtime->layers().size(), alert ? 2u : 1u);
    }
  }
}

// From A: Right, then a select held 0.6 s, with a Down pressed while it is held. One at a time, the
// select presses B as it goes down (B has no long press) and the Down then moves to the field; the
// select is not for the field the Down leads to, with or without a frame before the Down.
TEST(KeysBeforeFrames, ASelectHeldBehindKeysActsBeforeTheKeysPressedWhileItIsHeld) {
  for (const int framesBeforeDown : {0, 1, 3}) {
    Screen s;
    applyInputEvent(key(SDL_KEYDOWN, SDLK_RIGHT), *s.runtime);
    applyInputEvent(key(SDL_KEYUP, SDLK_RIGHT), *s.runtime);
    applyInputEvent(key(SDL_KEYDOWN, SDLK_RETURN), *s.runtime);
    for (int i = 0; i < framesBeforeDown; ++i) s.frame(0.1);
    applyInputEvent(key(SDL_KEYDOWN, SDLK_DOWN), *s.runtime);
    applyInputEvent(key(SDL_KEYUP, SDLK_DOWN), *s.runtime);
    s.clock += 0.6;
    applyInputEvent(key(SDL_KEYUP, SDLK_RETURN), *s.runtime);
    s.settle();
    EXPECT_EQ(s.state(), "focus name, layers 1, name '', log B") << framesBeforeDown << " frames before the Down";
  }
}

// Holds of select mixed with clicks, refreshes and keys pressed while held: a burst ends where the
// same input one step at a time ends. ED and EU: select down and up; W6: 0.6 s with no input (and
// with no frame, in the burst); C:x: a click on x.
TEST(KeysBeforeFrames, HoldsAmongClicksAndKeysEndWhereTheyEndOneAtATime) {
  const std::vector<std::vector<std::string>> cases{
      {"Esc", "ED", "W6", "Down", "EU"},           // a long press already due when the Down comes
      {"Esc", "ED", "C:b", "Down", "EU"},          // a click while the hold waits behind a Back
      {"Esc", "ED", "C:b", "C:b", "W6", "EU"},
      {"Down", "Enter", "ED", "F5", "EU", "F5"},   // two refreshes behind an edit's end stay two
      {"Down", "Enter", "ED", "C:b", "EU"},
  };
  for (const auto& steps : cases) {
    std::string keys;
    for (const std::string& k : steps) keys += k + " ";
    std::string slow, burst;
    for (const bool together : {false, true}) {
      Screen s;
      for (const std::string& step : steps) {
        if (step == "ED" || step == "EU") {
          applyInputEvent(key(step == "ED" ? SDL_KEYDOWN : SDL_KEYUP, SDLK_RETURN), *s.runtime);
        } else if (step == "W6") {
          if (together) s.clock += 0.6;
          else for (int i = 0; i < 6; ++i) s.frame(0.1);
        } else if (step.rfind("C:", 0) == 0) {
          s.click(step.substr(2));
        } else {
          s.send(step);
        }
        if (!together && step != "ED") s.settle();
      }
      s.settle();
      (together ? burst : slow) = s.state();
    }
    EXPECT_EQ(burst, slow) << "steps " << keys;
  }
}

// On B: Back, a select held 0.8 s and a click on R1, all before one frame. One at a time, the hold
// presses B (it has no long press) and the click R1, each once.
TEST(KeysBeforeFrames, AClickBehindAHoldBehindABackPressesEachOnce) {
  Screen s;
  s.send("Right");
  s.settle();
  applyInputEvent(key(SDL_KEYDOWN, SDLK_ESCAPE), *s.runtime);
  applyInputEvent(key(SDL_KEYDOWN, SDLK_RETURN), *s.runtime);
  s.clock += 0.8;
  applyInputEvent(key(SDL_KEYUP, SDLK_RETURN), *s.runtime);
  s.click("r1");
  s.send("Down");
  s.settle();
  EXPECT_EQ(s.log, (std::vector<std::string>{"B", "R1"}));
  EXPECT_EQ(s.focused(), "r2");
}

// A held select's repeats, or keys only an edit takes, waiting on a stalled box do not crowd out the
// Back behind them: on the sheet, OK held through 45 repeats (or 45 Homes) then Back closes it.
TEST(KeysBeforeFrames, RepeatsAndEditKeysWaitingLeaveRoomForTheBackBehindThem) {
  for (const bool homes : {false, true}) {
    Screen s;
    for (const char* press : {"Right", "Right", "Enter"}) {
      s.send(press);
      s.settle();
    }
    ASSERT_EQ(s.runtime->layers().size(), 2u);
    applyInputEvent(key(SDL_KEYDOWN, homes ? SDLK_HOME : SDLK_RETURN), *s.runtime);
    for (int i = 0; i < 45; ++i) applyInputEvent(key(SDL_KEYDOWN, homes ? SDLK_HOME : SDLK_RETURN, !homes), *s.runtime);
    applyInputEvent(key(SDL_KEYUP, homes ? SDLK_HOME : SDLK_RETURN), *s.runtime);
    s.send("Esc");
    s.settle();
    EXPECT_EQ(s.runtime->layers().size(), 1u) << (homes ? "Homes" : "repeats");
  }
}

// More Backs and presses than wait in one frame: those past the bound are dropped, but a refresh
// behind them still acts.
TEST(KeysBeforeFrames, ARefreshPastTheBoundOfWaitingKeysStillActs) {
  Screen s;
  s.send("Right");
  for (int i = 0; i < 45; ++i) s.send("Esc");
  s.send("F5");
  s.settle();
  EXPECT_EQ(s.log, std::vector<std::string>{"refresh"});
  EXPECT_EQ(s.focused(), "b");
}

// Clicks as the window gives them: where the pointer is before each button.
void windowClick(Screen& s, const std::string& id) {
  Vec2 at{-1, -1};
  for (const Element& e : s.runtime->elements())
    if (e.id == id) at = {e.rect.x + e.rect.w / 2, e.rect.y + e.rect.h / 2};
  for (const bool down : {true, false}) {
    s.runtime->mouseMove(at);
    s.runtime->mouseButton(down);
  }
}

int countOf(const std::vector<std::string>& log, const std::string& entry) {
  return static_cast<int>(std::count(log.begin(), log.end(), entry));
}

// A pile of clicks past the bound before one frame (a stalled box), alternating between A and B with
// the last on B: what is pressed is the pile's first clicks, in their order; the Right behind the pile
// was aimed at what its last click would have done and goes with it; and a Right pressed three seconds
// later moves the focus as soon as on a screen that saw no flood.
TEST(KeysBeforeFrames, APileOfClicksPastTheBoundEndsWhereItsFirstClicksEnd) {
  const auto framesToMove = [](Screen& s) {
    s.clock += 3;
    const std::string from = s.focused();
    s.send("Right");
    int frames = 0;
    for (; s.focused() == from && frames < 100; ++frames) s.frame();
    return frames;
  };
  const int unflooded = [&] {
    Screen s;
    return framesToMove(s);
  }();
  for (const int clicks : {100, 301, 2000}) {
    Screen s;
    std::vector<std::string> made;
    for (int i = 0; i < clicks; ++i) {
      const bool b = (clicks - i) % 2 == 1;
      made.push_back(b ? "B" : "A");
      windowClick(s, b ? "b" : "a");
    }
    s.send("Right");
    s.settle();
    ASSERT_GE(s.log.size(), 40u) << clicks << " clicks";
    EXPECT_LE(s.log.size(), 41u) << clicks << " clicks";
    EXPECT_EQ(s.log, std::vector<std::string>(made.begin(), made.begin() + static_cast<long>(s.log.size())))
        << clicks << " clicks";
    EXPECT_EQ(s.focused(), s.log.back() == "A" ? "a" : "b") << clicks << " clicks: the Right went with them";
    EXPECT_FALSE(s.runtime->needsFrame());
    EXPECT_EQ(framesToMove(s), unflooded) << clicks << " clicks";
  }
}

// A click that finds the bound full of keys is dropped whole and leaves nothing held down; one whose
// moves were dropped (the bound of other entries full of a held Home's repeats) acts where it was
// made; and a click past the bound behind a press whose release never came is dropped whole, so the
// next click acts.
TEST(KeysBeforeFrames, AClickActsWhereItWasMadeOrIsDroppedWhole) {
  {
    Screen s;
    s.send("Right");
    for (int i = 0; i < 45; ++i) s.send("Esc");
    windowClick(s, "a");
    s.settle();
    EXPECT_EQ(s.log, std::vector<std::string>{}) << "a click past 40 waiting Backs";
    windowClick(s, "r1");
    s.settle();
    EXPECT_EQ(s.log, std::vector<std::string>{"R1"});
  }
  {
    Screen s;
    s.send("Right");
    for (int i = 0; i < 300; ++i) applyInputEvent(key(SDL_KEYDOWN, SDLK_HOME, i > 0), *s.runtime);
    windowClick(s, "r1");
    s.settle();
    EXPECT_EQ(s.log, std::vector<std::string>{"R1"}) << "a click behind Home held through 300 repeats";
  }
  {
    Screen s;
    s.send("Right");
    for (int i = 0; i < 40; ++i) windowClick(s, "a");
    s.runtime->mouseButton(true);
    windowClick(s, "b");
    s.settle();
    EXPECT_EQ(s.log, std::vector<std::string>(40, "A")) << "behind a press with no release";
    windowClick(s, "b");
    s.settle();
    EXPECT_EQ(s.log.back(), "B");
  }
}

// Keys behind a pile of clicks under the bound are not lost to it: 40 clicks alternating between B
// and A, a click on the field, typing and Enter fill the field. Past the bound, what comes behind
// the click it dropped goes too, but for a refresh, which acts at once: on the sheet, 45 clicks on X
// leave it open with the Back behind them dropped, and a Back once they have acted closes it; on the
// row, an Enter behind 45 clicks alternating between A and B presses nothing.
TEST(KeysBeforeFrames, KeysBehindAPileOfClicksActAfterThemUnderTheBound) {
  {
    Screen s;
    for (int i = 0; i < 40; ++i) windowClick(s, i % 2 ? "a" : "b");
    windowClick(s, "name");
    for (const char* press : {"hello!!", "Enter"}) s.send(press);
    s.settle();
    EXPECT_EQ(s.name, "hello!!");
    EXPECT_FALSE(s.runtime->isEditingText());
    EXPECT_EQ(s.focused(), "name");
  }
  {
    Screen s;
    for (const char* press : {"Right", "Right", "Enter"}) {
      s.send(press);
      s.settle();
    }
    for (int i = 0; i < 45; ++i) windowClick(s, "x");
    s.send("Esc");
    s.settle();
    EXPECT_EQ(s.runtime->layers().size(), 2u) << "the Back behind the dropped clicks";
    EXPECT_EQ(countOf(s.log, "X") + 1, static_cast<int>(s.log.size()));
    s.send("Esc");
    s.settle();
    EXPECT_EQ(s.runtime->layers().size(), 1u);
  }
  {
    Screen s;
    for (int i = 0; i < 45; ++i) windowClick(s, "a");
    s.send("F5");
    s.settle();
    EXPECT_EQ(countOf(s.log, "refresh"), 1);
  }
  {
    Screen s;
    std::vector<std::string> made;
    for (int i = 0; i < 45; ++i) {
      made.push_back(i % 2 ? "B" : "A");
      windowClick(s, i % 2 ? "b" : "a");
    }
    s.send("Enter");
    s.settle();
    ASSERT_LE(s.log.size(), made.size());
    EXPECT_EQ(s.log, std::vector<std::string>(made.begin(), made.begin() + static_cast<long>(s.log.size())))
        << "the Enter pressed nothing";
  }
}

// Piles past the bound of 40 waiting presses before one frame (a stalled box), from the name field
// focused, with a masked field below it: nothing typed lands in a field it was not aimed at or shows
// in the clear, and no click is lost to a key. C:x is a click on x.
TEST(KeysBeforeFrames, PastTheBoundNothingActsWhereItWasNotAimed) {
  const std::string typed = "QZX7pw";
  struct Case {
    std::vector<std::string> pile;
    std::vector<std::string> log;  // where the pile's clicks and keys press buttons
  };
  const auto times = [](int n, const std::vector<std::string>& steps) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.insert(out.end(), steps.begin(), steps.end());
    return out;
  };
  const auto with = [](std::vector<std::string> steps, const std::vector<std::string>& more) {
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
  };
  std::vector<std::string> clicksThenR1 = times(39, {"A"});
  clicksThenR1.insert(clicksThenR1.end(), {"R1", "A"});
  const std::vector<Case> cases{
      {with(times(41, {"F5"}), {"C:pass", typed}), {}},
      {with(times(39, {"C:a"}), {"C:r1", "C:a", "Esc"}), clicksThenR1},
      {with(times(21, {"C:name", "Enter"}), {"C:pass", typed}), {}},
  };
  for (const Case& c : cases) {
    const std::string pile = c.pile.front() + " ×…, " + c.pile[c.pile.size() - 2] + ", " + c.pile.back();
    Screen s;
    s.passwordField = true;
    s.send("Down");
    s.settle();
    ASSERT_EQ(s.focused(), "name");
    for (const std::string& step : c.pile) {
      if (step.rfind("C:", 0) == 0) windowClick(s, step.substr(2));
      else s.send(step);
    }
    s.settle();
    EXPECT_EQ(s.name, "") << pile;
    EXPECT_TRUE(s.password.empty() || s.password == typed) << pile << ": '" << s.password << "'";
    for (const Element& e : s.runtime->elements())
      EXPECT_EQ((e.label + e.value).find(typed), std::string::npos) << pile << ": " << e.id << " shows it";
    std::vector<std::string> pressed;
    for (const std::string& entry : s.log)
      if (entry != "refresh") pressed.push_back(entry);
    EXPECT_EQ(pressed, c.log) << pile;
  }
}

// Piles past a bound before one frame (a stalled box) on a screen of 20 rows, with a masked field
// below the name and one on the sheet, from the name field focused. A step is a press ("Down", "F5"),
// a word typed, "C:x" a click where x stands (a sheet's or an alert's control: where it stands once
// its layer is open), "D:x>y" a drag from x to y, "H:Down:n" Down held through n repeats.
// (A held Enter's repeats do nothing, kept or not.)
struct Pile {
  static constexpr int kRows = 20;

  // Where each control stands, each layer's with the layer open; "blank" is where nothing is.
  static const std::map<std::string, Vec2>& places() {
    static const std::map<std::string, Vec2> at = [] {
      std::map<std::string, Vec2> found;
      Screen s(kRows);
      s.passwordField = s.sheetField = true;
      const auto note = [&] {
        s.runtime->requestFrame();
        s.settle();
        for (const Element& e : s.runtime->elements())
          if (e.focusable && !e.id.empty() && e.layer + 1 == static_cast<int>(s.runtime->layers().size()))
            found.emplace(e.id, Vec2{e.rect.x + e.rect.w / 2, e.rect.y + e.rect.h / 2});
      };
      note();
      s.sheetOn = true;
      note();
      s.send("Esc");
      s.alertOn = true;
      note();
      found["blank"] = {1900, 1060};
      return found;
    }();
    return at;
  }

  static void start(Screen& s) {
    s.passwordField = s.sheetField = true;
    s.runtime->requestFrame();
    s.settle();
    s.send("Down");
    s.settle();
  }

  static void move(Screen& s, const std::string& id) {
    const auto at = places().find(id);
    if (at == places().end()) {
      std::string known;
      for (const auto& [name, place] : places()) known += " " + name;
      throw std::runtime_error("no control " + id + " on the screen or its layers:" + known);
    }
    s.runtime->mouseMove(at->second);
  }

  // Each input of a step, as the window gives it; `between` runs after each.
  static void deliver(Screen& s, const std::string& step, const std::function<void()>& between) {
    if (step.rfind("C:", 0) == 0) {
      for (const bool down : {true, false}) {
        move(s, step.substr(2));
        s.runtime->mouseButton(down);
        between();
      }
    } else if (step.rfind("D:", 0) == 0) {
      const auto to = step.find('>');
      move(s, step.substr(2, to - 2));
      s.runtime->mouseButton(true);
      between();
      move(s, step.substr(to + 1));
      s.runtime->mouseButton(false);
      between();
    } else if (step.rfind("H:", 0) == 0) {
      const auto colon = step.rfind(':');
      const SDL_Keycode code = pressOf(step.substr(2, colon - 2)).front().key.keysym.sym;
      const int repeats = std::stoi(step.substr(colon + 1));
      for (int i = 0; i <= repeats; ++i) {
        applyInputEvent(key(SDL_KEYDOWN, code, i > 0), *s.runtime);
        between();
      }
      applyInputEvent(key(SDL_KEYUP, code), *s.runtime);
      between();
    } else {
      s.send(step);
      between();
    }
  }

  // What the viewer is left with (a refresh past the bound acts at once, out of its place: it is
  // left out).
  static std::string state(Screen& s) {
    std::ostringstream out;
    out << "focus " << s.focused() << ", layers " << s.runtime->layers().size() << ", name '" << s.name
        << "', password '" << s.password << "', code '" << s.code << "'"
        << (s.runtime->isEditingText() ? ", editing" : "") << ", pressed";
    for (const std::string& entry : s.log)
      if (entry != "refresh") out << " " << entry;
    return out.str();
  }

  static std::string burst(const std::vector<std::string>& steps) {
    Screen s(kRows);
    start(s);
    for (const std::string& step : steps) deliver(s, step, [] {});
    s.settle();
    return state(s);
  }

  // The states the same steps leave one input at a time, after each step. A held Down's repeats past
  // the bound go alone, so the steps are also taken with one held Down's repeats cut short and those
  // of the held Downs after it cut (no repeat fits once one did not).
  static std::set<std::string> oneAtATime(const std::vector<std::string>& steps) {
    std::vector<std::vector<std::string>> variants{steps};
    for (std::size_t h = 0; h < steps.size(); ++h) {
      if (steps[h].rfind("H:Down:", 0) != 0) continue;
      for (int kept = 0; kept < std::stoi(steps[h].substr(7)); ++kept) {
        std::vector<std::string> cut = steps;
        cut[h] = "H:Down:" + std::to_string(kept);
        for (std::size_t later = h + 1; later < cut.size(); ++later)
          if (cut[later].rfind("H:Down:", 0) == 0) cut[later] = "H:Down:0";
        variants.push_back(std::move(cut));
      }
    }
    std::set<std::string> states;
    for (const auto& variant : variants) {
      Screen s(kRows);
      start(s);
      states.insert(state(s));
      for (const std::string& step : variant) {
        deliver(s, step, [&] { s.settle(); });
        states.insert(state(s));
      }
    }
    return states;
  }
};

std::string named(const std::vector<std::string>& steps) {
  std::string out;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    std::size_t same = 1;
    while (i + same < steps.size() && steps[i + same] == steps[i]) ++same;
    out += steps[i] + (same > 1 ? " ×" + std::to_string(same) : "") + " ";
    i += same - 1;
  }
  return out;
}

// Past any bound, no input takes the place of another: a pile ends where the same input one at a
// time ends after some of its first steps, never with a password where it was not aimed, nor with
// typing put where a Home past the bound of entries would not have put it.
TEST(KeysBeforeFrames, PastABoundAPileEndsWhereItsFirstStepsEndOneAtATime) {
  const std::string typed = "QZX7pw9";
  const auto times = [](int n, const std::string& step, std::vector<std::string> then) {
    std::vector<std::string> steps(static_cast<std::size_t>(n), step);
    steps.insert(steps.end(), then.begin(), then.end());
    return steps;
  };
  struct Case {
    std::vector<std::string> steps;
    std::string shows;  // what the end must show, beside being a prefix's end
  };
  const std::vector<Case> cases{
      {times(40, "F5", {"C:pass", "C:blank", typed}), "name ''"},
      {times(40, "F5", {"C:pass", "D:pass>name", typed}), "name ''"},
      {times(40, "C:name", {"C:pass", "C:blank", typed}), "name ''"},
      {times(40, "C:a", {"C:open", "C:code", typed}), "layers 2, name ''"},
      {times(40, "C:a", {"C:open", "C:x"}), "layers 2"},
      {times(40, "C:a", {"C:alert", "C:alert/button0"}), "layers 2"},
      {times(12, "Down", {"Enter"}), "pressed\n"},
      {{"H:Enter:300", "Wabcde", "Home", "Xyzxyz"}, "name 'Wabcde'"},
      {{"H:Down:30", "Down", "Enter"}, "pressed R"},  // the press after a held arrow acts, an arrow too
  };
  for (const Case& c : cases) {
    const std::string end = Pile::burst(c.steps);
    const std::set<std::string> prefixes = Pile::oneAtATime(c.steps);
    EXPECT_TRUE(prefixes.count(end)) << named(c.steps) << "\n  ends: " << end;
    EXPECT_NE((end + "\n").find(c.shows), std::string::npos) << named(c.steps) << "\n  ends: " << end;
    EXPECT_EQ(end.find("'" + typed), std::string::npos) << named(c.steps) << "\n  ends: " << end;
  }
}

// Generated piles past a bound before one frame: a flood of refreshes or clicks, then clicks on
// buttons, fields, blank space and a layer's controls, drags, arrows pressed and held, Back, Enter and
// words typed. Each ends where the same steps one at a time end after some of their first steps.
TEST(KeysBeforeFrames, GeneratedPilesPastABoundEndWhereTheirFirstStepsEndOneAtATime) {
  const std::vector<std::string> floods{"F5", "C:a", "C:name", "C:blank"};
  const std::vector<std::string> tokens{"Up",     "Down",    "Down",    "Right",   "Esc",         "Enter",
                                        "C:a",    "C:b",     "C:r1",    "C:name",  "C:pass",      "C:open",
                                        "C:alert", "C:x",    "C:alert/button0",    "C:code",  "C:blank",     "D:pass>name",
                                        "D:a>b",  "H:Down:", "word",    "word",    "F5"};
  std::mt19937 random(130);
  int failing = 0;
  const int piles = 30;
  for (int n = 0; n < piles; ++n) {
    std::vector<std::string> steps(30 + random() % 16, floods[random() % floods.size()]);
    for (int k = 0, words = 0, length = 6 + static_cast<int>(random() % 14); k < length; ++k) {
      std::string step = tokens[random() % tokens.size()];
      if (step == "H:Down:") step += std::to_string(1 + random() % 4);
      if (step == "word") step += std::string(1, static_cast<char>('a' + words++)) + "zq";
      steps.push_back(step);
    }
    const std::string end = Pile::burst(steps);
    if (Pile::oneAtATime(steps).count(end)) continue;
    if (++failing <= 3) ADD_FAILURE() << named(steps) << "\n  ends: " << end;
  }
  EXPECT_EQ(failing, 0) << "of " << piles << " piles";
}

// Typing past its bound goes with what follows it while anything waits; with nothing waiting, the
// queue has drained already and takes what comes next.
TEST(KeysBeforeFrames, TypingPastItsBoundDropsWhatFollowsOnlyWhileAnythingWaits) {
  const auto typed = [](std::size_t bytes) {
    Input input;
    input.kind = Input::Kind::text;
    input.text.assign(bytes, 'q');
    return input;
  };
  Input select;
  select.remote = RemoteKey::select;
  {
    InputQueue queue;
    EXPECT_FALSE(queue.push(typed(InputQueue::kMaxTextBytes + 1)));
    EXPECT_TRUE(queue.push(select));
  }
  {
    InputQueue queue;
    EXPECT_TRUE(queue.push(typed(InputQueue::kMaxTextBytes)));
    EXPECT_FALSE(queue.push(typed(1)));
    EXPECT_FALSE(queue.push(select));
    queue.pop();
    EXPECT_TRUE(queue.push(select));
  }
}

// What comes behind a press the bound dropped is dropped until the queue has drained, but for a
// refresh, which acts at once; then a click and typing made three seconds after the flood act as
// soon as on a screen that saw no flood.
TEST(KeysBeforeFrames, AfterAFloodInputActsAtOnceOnceTheQueueHasDrained) {
  std::vector<int> framesToType;
  for (const bool flood : {false, true}) {
    Screen s;
    s.passwordField = true;
    s.send("Down");
    s.settle();
    if (flood) {
      for (int i = 0; i < 45; ++i) s.send("Esc");
      s.send("q");
      s.send("F5");
      s.frame();
      EXPECT_EQ(s.log, std::vector<std::string>{"refresh"}) << "the refresh behind the flood";
      s.settle();
      EXPECT_EQ(s.name, "") << "the typing behind the flood";
    }
    s.clock += 3;
    windowClick(s, "pass");
    s.send("QZX7pw");
    int frames = 0;
    for (; s.password != "QZX7pw" && frames < 100; ++frames) s.frame();
    framesToType.push_back(frames);
    EXPECT_EQ(s.name, "");
  }
  EXPECT_EQ(framesToType.back(), framesToType.front());
}

// Generated piles past the bound before one frame (a stalled box): refreshes, Backs, Enters, clicks
// on buttons and on the two fields, and words typed, from the name field focused. Each word the burst
// leaves in a field is one that the same input one step at a time typed into that field, and what
// the burst presses is what one step at a time presses, less what the bound dropped (refreshes
// aside: past the bound they act at once).
TEST(KeysBeforeFrames, GeneratedPilesPastTheBoundTypeNothingWhereItWasNotAimed) {
  const std::vector<std::string> tokens{"F5", "F5", "Esc", "Esc", "Enter", "C:a", "C:b", "C:r1", "C:name", "C:pass", "word"};
  std::mt19937 random(125);
  struct End {
    std::string name, password;
    std::vector<std::string> pressed;
    std::map<std::string, std::string> typedInto;  // one step at a time: the field each word went into
  };
  const auto fieldOf = [](const std::string& word, const std::string& name, const std::string& password) {
    return name.find(word) != std::string::npos ? "name" : password.find(word) != std::string::npos ? "password" : "none";
  };
  const auto run = [&](const std::vector<std::string>& steps, bool together) {
    Screen s;
    s.passwordField = true;
    s.send("Down");
    s.settle();
    End end;
    for (const std::string& step : steps) {
      if (step.rfind("C:", 0) == 0) windowClick(s, step.substr(2));
      else s.send(step);
      if (together) continue;
      s.settle();
      if (step.rfind("word", 0) == 0) end.typedInto[step] = fieldOf(step, s.name, s.password);
    }
    s.settle();
    end.name = s.name;
    end.password = s.password;
    for (const std::string& entry : s.log)
      if (entry != "refresh") end.pressed.push_back(entry);
    return end;
  };
  int failing = 0;
  for (int n = 0; n < 40; ++n) {
    std::vector<std::string> steps;
    const int length = 45 + static_cast<int>(random() % 30);
    for (int k = 0, words = 0; k < length; ++k) {
      std::string step = tokens[random() % tokens.size()];
      if (step == "word") {  // each its own: "wordaa", "wordab", …
        step += static_cast<char>('a' + words / 26);
        step += static_cast<char>('a' + words++ % 26);
      }
      steps.push_back(step);
    }
    const End slow = run(steps, false), burst = run(steps, true);
    std::string why;
    for (const auto& [word, field] : slow.typedInto) {
      const std::string landed = fieldOf(word, burst.name, burst.password);
      if (landed != "none" && landed != field) why += " " + word + " in " + landed + " (one at a time: " + field + ")";
    }
    std::size_t matched = 0;
    for (const std::string& entry : slow.pressed)
      if (matched < burst.pressed.size() && burst.pressed[matched] == entry) ++matched;
    if (matched != burst.pressed.size()) why += " pressed what one at a time does not";
    if (why.empty()) continue;
    if (++failing > 3) continue;
    std::string keys;
    for (const std::string& k : steps) keys += k + " ";
    ADD_FAILURE() << keys << "\n " << why;
  }
  EXPECT_EQ(failing, 0) << "of 40 piles";
}

}  // namespace
}  // namespace tavek::ui
