// Keys in every text field of the real `tavek` program, pressed through the X server of the test's
// own (dark style, English, a 1280x720 window): the four sign-ins, the search tab's field and Add
// link's two fields.
// - What the window shows a few hundred milliseconds after each key, with no further key, is the
//   same state drawn whole (an Expose makes the program draw the window whole again): the field
//   just opened, a character typed into it, deleted, typed again; the controls whose look depends
//   on the field (Sign in, Add) included.
// - BackSpace, Left, Delete and Right pressed several times 50 to 150 ms apart leave exactly the
//   text and caret that the same presses a second apart leave, in a plain field and a masked one:
//   read back from what the fake servers received (FastShare's sign-in, TMDb's search).
// - The remote's Back key (XF86Back) ends an edit, keeping the text, and a key that only a field
//   being edited takes (Home) then does nothing to it.
// The screenshots of a step that differs are kept under <build>/artefacts/field_keys.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_environment.hpp"
#include "child_process.hpp"
#include "platform/http.hpp"
#include "play_first_film.hpp"
#include "private_display.hpp"
#include "program_run.hpp"
#include "support/world.hpp"
#include "program_window.hpp"

namespace tavek {
namespace {

using namespace std::chrono_literals;
using test::Child;
using test::PrivateDisplay;
using test::Connection;
using test::waitUntil;

// A query parameter's value as sent (empty when it was not).
std::string queryValue(const std::string& rawQuery, const std::string& name) {
  std::istringstream parts(rawQuery);
  for (std::string part; std::getline(parts, part, '&');)
    if (part.rfind(name + "=", 0) == 0) return platform::percentDecode(part.substr(name.size() + 1));
  return {};
}

class FieldKeysRun : public test::ProgramRun {
 protected:
  FieldKeysRun() : ProgramRun("field-keys") {}
  void TearDown() override {
    if (program && !program->exited()) {
      stopsOnSigterm(*program);
    }
    window.reset();
    program.reset();
    display.reset();
    ProgramRun::TearDown();
  }

  // The program on a display of its own, its window 1280 x 720 and holding the keyboard, with the
  // home screen loading its pictures.
  void start() {
    display = std::make_unique<PrivateDisplay>(home / "xvfb", "1920x1080x24");
    ASSERT_TRUE(display->started()) << display->err();
    ASSERT_EQ(display->xdotool({"--version"}), 0) << test::notInstalled("xdotool");
    program = std::make_unique<Child>(std::vector<std::string>{TAVEK_BINARY}, display->environmentFor(home)->envp(),
                                      home / "tavek");
    ASSERT_TRUE(program->started());
    ASSERT_TRUE(running(*program))
        << program->out() << program->err();
    window = std::make_unique<Connection>(display->name());
    ASSERT_TRUE(window->x());
    ASSERT_TRUE(window->findWindow(*program));
    window->resize(1280, 720);
    ASSERT_TRUE(waitUntil([&] { return window->size() == std::pair{1280, 720}; }, 10s));
    window->focus();
    std::this_thread::sleep_for(1500ms);
  }

  // Keys pressed one after another, `apart` between them.
  void keys(const std::vector<std::string>& names, std::chrono::milliseconds apart = 400ms) {
    std::vector<std::string> arguments{"key", "--delay", std::to_string(apart.count())};
    arguments.insert(arguments.end(), names.begin(), names.end());
    ASSERT_EQ(display->xdotool(arguments), 0);
    std::this_thread::sleep_for(apart);
  }
  void settle() { std::this_thread::sleep_for(1s); }

  // Pixels of what the window shows 400 ms after `key` (no other key) unlike the same state drawn
  // whole. Every step changes the picture: the 400 ms count from the first change seen (a busy
  // machine may take longer to deliver the key), or from 5 s on where nothing changed.
  long staleAfter(const std::string& field, const std::string& step, const std::string& key) {
    const Connection::Picture before = window->grab();
    keys({key}, 0ms);
    waitUntil([&] { return test::differingPixels(window->grab(), before, 2) != 0; }, 5s);
    std::this_thread::sleep_for(400ms);
    const Connection::Picture shown = window->grab();
    window->expose();
    std::this_thread::sleep_for(800ms);
    const Connection::Picture whole = window->grab();
    EXPECT_FALSE(whole.rgb.empty());
    const long stale = test::differingPixels(shown, whole, 2);
    std::cout << "[stale] " << field << ", " << step << ": " << stale << " px\n";
    if (stale != 0) {
      std::string name = field + "_" + step;
      for (char& c : name)
        if (c == ' ' || c == '\'') c = '_';
      test::keep(shown, "field_keys", name + "_shown");
      test::keep(whole, "field_keys", name + "_drawn_whole");
    }
    EXPECT_EQ(stale, 0) << field << ", " << step << ": the window does not show the state drawn whole";
    return stale;
  }
  // The focused field: its edit opened, a character typed, deleted and typed again, then the edit
  // ended with `end`.
  void everyLookOf(const std::string& field, const std::string& end = "Escape") {
    SCOPED_TRACE(field);
    staleAfter(field, "edit opened", "Return");
    staleAfter(field, "a typed", "a");
    staleAfter(field, "deleted", "BackSpace");
    staleAfter(field, "b typed", "b");
    staleAfter(field, "edit ended", end);
  }

  std::unique_ptr<PrivateDisplay> display;
  std::unique_ptr<Child> program;
  std::unique_ptr<Connection> window;
};

TEST_F(FieldKeysRun, EveryFieldShowsEachKeyWithNoFurtherKey) {
  start();
  if (HasFatalFailure()) return;
  // The settings tab's sign-ins, one after another: TMDb's, Sosac's, FastShare's, Webshare's.
  keys({"Right", "Right", "Down", "Down"});
  for (const char* service : {"TMDb", "Sosac", "FastShare", "Webshare"}) {
    keys({"Return"});
    settle();
    everyLookOf(std::string(service) + " user name");
    keys({"Down"});
    everyLookOf(std::string(service) + " password");
    keys({"Escape"});
    settle();
    keys({"Down"});
  }
  // The search tab's field.
  keys({"Escape", "Left", "Left", "Left", "Down"});
  settle();
  everyLookOf("search");
  // Add link's form, over the first film's results (HellSpy's, the one source signed in nowhere).
  keys({"Up", "Right"});
  settle();
  test::playFirstFilm(*display, *program, world);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(waitUntil([&] { return world.requestCount("hellspy") >= 1 || program->exited(); }, 30s) &&
              !program->exited())
      << program->out();
  std::this_thread::sleep_for(3s);
  keys({"Up", "Return"});
  settle();
  everyLookOf("Add link address");
  keys({"Down"});
  everyLookOf("Add link CSFD ID");
}

// FastShare's sign-in (its user name plain, its password masked) and the search field, at each
// pace: what FastShare and TMDb received. The sign-in fails (the world's FastShare answers 500),
// so that the next pace opens it again empty. Between the user name's edits and its submit, the
// remote's Back ends the edit, Home (a key only an edit takes) does nothing, and "Z" typed on the
// field opens the edit again with the caret where it was left: "abcXZdg" (with the edit still
// open, Home would put the "Z" first).
TEST_F(FieldKeysRun, EditingKeysCountOncePerPressAtEveryPace) {
  start();
  if (HasFatalFailure()) return;
  world.fail("fastshare", test::World::Fault::serverError);
  // The editing keys, `apart` between the presses of each kind. In "abcdefghij": three
  // BackSpaces, three Lefts, two Deletes, three Lefts, two Rights, then "X" at the caret: "abcXdg".
  // In the masked "secretXYZ": three BackSpaces, four Lefts, two Deletes, two Rights, then "123":
  // "seet123".
  const auto plainEdits = [&](std::chrono::milliseconds apart) {
    keys({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}, 150ms);
    for (const auto& [key, times] : std::vector<std::pair<std::string, int>>{
             {"BackSpace", 3}, {"Left", 3}, {"Delete", 2}, {"Left", 3}, {"Right", 2}})
      keys(std::vector<std::string>(static_cast<std::size_t>(times), key), apart);
    keys({"X"}, 300ms);
  };
  const auto maskedEdits = [&](std::chrono::milliseconds apart) {
    keys({"s", "e", "c", "r", "e", "t", "X", "Y", "Z"}, 150ms);
    for (const auto& [key, times] : std::vector<std::pair<std::string, int>>{
             {"BackSpace", 3}, {"Left", 4}, {"Delete", 2}, {"Right", 2}})
      keys(std::vector<std::string>(static_cast<std::size_t>(times), key), apart);
    keys({"1", "2", "3"}, 300ms);
  };
  const std::vector<std::chrono::milliseconds> paces{50ms, 100ms, 150ms, 1000ms};

  keys({"Right", "Right", "Down", "Down", "Down", "Down"});  // FastShare's row
  for (const auto pace : paces) {
    SCOPED_TRACE("FastShare, " + std::to_string(pace.count()) + " ms apart");
    world.clearLog();
    keys({"Return"});
    settle();
    keys({"Return"});
    plainEdits(pace);
    keys({"XF86Back", "Home", "Z", "Return", "Return"});
    maskedEdits(pace);
    keys({"Return"});
    std::optional<test::World::LoggedRequest> login;
    waitUntil([&] {
      for (const auto& request : world.requestsTo("fastshare"))
        if (queryValue(request.rawQuery, "process") == "login") login = request;
      return login.has_value();
    }, 30s);
    ASSERT_TRUE(login) << program->out();
    const std::string user = queryValue(login->rawQuery, "login"), password = queryValue(login->rawQuery, "password");
    std::cout << "[keys] FastShare, " << pace.count() << " ms apart: user name \"" << user << "\", password \""
              << password << "\"\n";
    EXPECT_EQ(user, "abcXZdg");
    EXPECT_EQ(password, "seet123");
    settle();
    keys({"Return", "Escape"});  // the failure's alert, then back to the settings
    settle();
  }

  keys({"Escape", "Left", "Left", "Left", "Down"});  // the search field
  settle();
  for (const auto pace : paces) {
    SCOPED_TRACE("search, " + std::to_string(pace.count()) + " ms apart");
    keys({"Return"});
    plainEdits(pace);
    keys({"Escape"});
    settle();
    std::string query;
    for (const auto& request : world.requestsTo("tmdb"))
      if (request.path.find("/search/") != std::string::npos) query = queryValue(request.rawQuery, "query");
    std::cout << "[keys] search, " << pace.count() << " ms apart: \"" << query << "\"\n";
    EXPECT_EQ(query, "abcXdg");
    // Emptied for the next pace, slowly enough for every build: once the field is empty, more
    // BackSpaces do nothing.
    keys({"Return", "End"});
    keys(std::vector<std::string>(12, "BackSpace"), 400ms);
    keys({"Escape"});
    settle();
  }
}

}  // namespace
}  // namespace tavek
