// Input that comes faster than frames, on the application's real screens against the loopback
// world: each sequence delivered with every split into frames (all of it before one frame, or its
// first part, one frame, then the rest, with no frame between the keys of a part, as on a busy
// box) ends where the same sequence one key at a time ends: the same screen, focus, text in every
// field (the masked one read from its sign-in) and sign-in requests sent.
#include <SDL.h>

#include <cctype>
#include <chrono>
#include <random>
#include <sstream>
#include <thread>

#include "app/content_view.hpp"
#include "e2e_fixture.hpp"
#include "ui/sdl_events.hpp"
#include "ui/sdl_input.hpp"

namespace tavek::app {
namespace {

using namespace std::chrono_literals;

// The SDL events of one step: a letter (its key and its character), a named key, a run of text, or
// "ED"/"EU" (Return down, Return up: a hold) and "W6" (0.6 s with no input).
std::vector<SDL_Event> eventsOf(const std::string& step) {
  using ui::sdl_events::characters;
  using ui::sdl_events::key;
  if (step.size() == 1) {
    const auto code = static_cast<SDL_Keycode>(step[0]);
    return {key(SDL_KEYDOWN, code), characters(step.c_str()), key(SDL_KEYUP, code)};
  }
  if (step == "ED") return {key(SDL_KEYDOWN, SDLK_RETURN)};
  if (step == "EU") return {key(SDL_KEYUP, SDLK_RETURN)};
  const SDL_Keycode code = step == "Up"       ? SDLK_UP
                           : step == "Down"   ? SDLK_DOWN
                           : step == "Left"   ? SDLK_LEFT
                           : step == "Right"  ? SDLK_RIGHT
                           : step == "Return" ? SDLK_RETURN
                           : step == "Esc"    ? SDLK_ESCAPE
                           : step == "Back"   ? SDLK_AC_BACK
                           : step == "BkSp"   ? SDLK_BACKSPACE
                           : step == "Home"   ? SDLK_HOME
                                              : SDLK_F5;
  return {key(SDL_KEYDOWN, code), key(SDL_KEYUP, code)};
}

std::string joined(const std::vector<std::string>& steps) {
  std::string out;
  for (const auto& s : steps) out += (out.empty() ? "" : " ") + s;
  return out;
}

// Where a sequence starts.
enum class Start { home, settingsOnSosac, sosacSignIn, webshareSignIn, searchWithResults, detail };

const char* nameOf(Start start) {
  switch (start) {
    case Start::home: return "the home";
    case Start::settingsOnSosac: return "the settings on Sosac's row";
    case Start::sosacSignIn: return "Sosac's sign-in";
    case Start::webshareSignIn: return "Webshare's sign-in";
    case Start::searchWithResults: return "the search with results";
    case Start::detail: return "a film's detail";
  }
  return "?";
}

class KeysBeforeFramesTest : public WorldTest {
 protected:
  // One run: a new application brought to `start` one key at a time, then `steps`, split after
  // `split` of them by one frame (split == steps.size(): all before one frame), or one key a frame
  // (split < 0). Returns the end.
  std::string run(Start start, const std::vector<std::string>& steps, int split) {
    fresh();
    ui::Harness h;
    const std::string ready = bringTo(h, start);
    if (!ready.empty()) return ready;
    const std::size_t logged = world->requestLog().size();
    const auto send = [&](const std::string& step) {
      for (const SDL_Event& e : eventsOf(step)) ui::applyInputEvent(e, h.runtime());
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const std::string& step = steps[i];
      if (split < 0) {
        if (step == "W6") {
          for (int f = 0; f < 6; ++f) {
            h.wait(0.1 - 1.0 / 60);
            h.frame();
          }
          continue;
        }
        send(step);
        if (step != "ED") h.settle();
        continue;
      }
      if (static_cast<int>(i) == split) h.frame();
      if (step == "W6") h.wait(0.6);
      else send(step);
      h.wait(0.01);  // keys 10 ms apart, no frame between
    }
    h.settle();
    return endOf(h, logged);
  }

  // A clean slate for each run: the keychain, the settings and the application.
  void fresh() {
    if (app) {
      content.reset();
      app.reset();
      platform::joinBackgroundWork();
      platform::MainQueue::drain();
    }
    keychain = std::make_shared<accounts::KeychainWrapper>("test.world", std::make_shared<accounts::MemorySecretStore>());
    accounts::KeychainWrapper::setShared(keychain);
    ++runs_;
    store = std::make_unique<platform::DefaultsStore>((dir / ("defaults-" + std::to_string(runs_) + ".json")).string());
    makeApp();
  }

  // Brings the application to `start`, one key at a time; returns what went wrong, if anything.
  std::string bringTo(ui::Harness& h, Start start) {
    if (start == Start::detail) {
      h.setRoot(app->makeMovieDetail(test::World::firstMovieId));
      if (!h.waitUntil([&] { return h.shows("A story told by movie 1001."); }, 60)) return "the detail did not load";
      return quiet(h) ? "" : "the detail did not settle";
    }
    const bool settings = start == Start::settingsOnSosac || start == Start::sosacSignIn || start == Start::webshareSignIn;
    app->setTab(settings ? AppCoordinator::Tab::settings
                         : start == Start::searchWithResults ? AppCoordinator::Tab::search : AppCoordinator::Tab::movies);
    content = std::make_shared<ContentView>(app);
    h.setRoot(content);
    switch (start) {
      case Start::home:
        if (!h.waitUntil([&] { return h.shows("Popular") && !h.find(ui::Role::spinner, "Loading movies…"); }, 60))
          return "the home did not load";
        break;
      case Start::settingsOnSosac:
      case Start::sosacSignIn:
      case Start::webshareSignIn:
        if (!h.focusOn(platform::localized(start == Start::webshareSignIn ? "webshare_login" : "sosac_login")))
          return "no sign-in row";
        if (start != Start::settingsOnSosac) {
          h.select();
          if (!h.waitUntil([&] { return settingsLoginView(*content) != nullptr; }, 30)) return "no sign-in";
        }
        break;
      case Start::searchWithResults: {
        if (!h.focusOn(platform::localized("search_placeholder"))) return "no search field";
        h.typeIntoFocused("matrix");
        if (!h.waitUntil([&] { return h.shows("The Matrix") || h.shows("Movie 1001"); }, 60)) return "no results";
        h.waitUntil([&] { return false; }, 0.3);
        break;
      }
      case Start::detail:
        break;
    }
    return quiet(h) ? "" : "the start did not settle";
  }

  // Runs frames until background work has answered and nothing changes for a moment.
  bool quiet(ui::Harness& h) {
    std::size_t seen = world->requestLog().size();
    int still = 0;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      h.settle();
      std::this_thread::sleep_for(10ms);
      h.runtime().runPosted();
      const std::size_t now = world->requestLog().size();
      auto login = content ? settingsLoginView(*content) : nullptr;
      // (A search, or a sign-in, under way shows its spinner.)
      const bool busy = h.runtime().needsFrame() || (login && login->model()->isLoading) ||
                        !h.all(ui::Role::spinner).empty();
      still = now == seen && !busy ? still + 1 : 0;
      seen = now;
      if (still >= 4) return true;
    }
    return false;
  }

  std::string endOf(ui::Harness& h, std::size_t logged) {
    quiet(h);
    std::ostringstream out;
    out << "tab " << static_cast<int>(app->selectedTab()) << "; layers";
    for (const auto& layer : h.layers()) out << " [" << static_cast<int>(layer.kind) << " " << layer.title << "]";
    const auto focused = h.focused();
    out << "; focus " << (focused ? focused->id : "-") << (h.runtime().isEditingText() ? " (editing)" : "");
    out << "; fields";
    for (const auto& e : h.elements()) {
      if (e.role == ui::Role::field) out << " " << e.id << "='" << e.value << "'";
      if (e.role == ui::Role::secureField) {
        auto login = content ? settingsLoginView(*content) : nullptr;
        out << " " << e.id << "=masked '" << (login ? login->model()->password : "?") << "'";
      }
    }
    out << "; sign-ins";
    const auto log = world->requestLog();
    std::vector<std::string> sent;
    for (std::size_t i = logged; i < log.size(); ++i) {
      const auto& r = log[i];
      if (r.service == "sosac" && r.path == "/settings") continue;  // discovery, when the service is first made
      if (r.service == "sosac" || r.service == "webshare" || r.service == "fastshare" || r.service == "sosacPlayer")
        sent.push_back(r.service + " " + r.method + " " + r.path + "?" + r.rawQuery + " " + r.body);
    }
    std::sort(sent.begin(), sent.end());
    for (const auto& s : sent) out << " {" << s << "}";
    return out.str();
  }

  // Every split of `steps` ends where one key a frame ends; returns how many splits did not.
  int compare(Start start, const std::vector<std::string>& steps) {
    const std::string slow = run(start, steps, -1);
    int differing = 0;
    for (int split = 1; split <= static_cast<int>(steps.size()); ++split) {
      const std::string burst = run(start, steps, split);
      if (burst == slow) continue;
      ++differing;
      ADD_FAILURE() << "from " << nameOf(start) << ": " << joined(steps) << "\n  split after " << split
                    << (split == static_cast<int>(steps.size()) ? " (all before one frame)" : "")
                    << ":\n    burst:           " << burst << "\n    one key a frame: " << slow;
    }
    return differing;
  }

  // Random mixes of arrows, Return, Back, letters, Backspace and holds.
  static std::vector<std::vector<std::string>> generated(unsigned seed, int count, const std::vector<std::string>& keys) {
    std::mt19937 random(seed);
    std::vector<std::vector<std::string>> out;
    for (int i = 0; i < count; ++i) {
      std::vector<std::string> steps;
      const int length = 3 + static_cast<int>(random() % 4);
      for (int k = 0; k < length; ++k) {
        const std::string& key = keys[random() % keys.size()];
        if (key == "hold") {
          steps.insert(steps.end(), {"ED", "W6", "EU"});
        } else {
          steps.push_back(key);
        }
      }
      out.push_back(std::move(steps));
    }
    return out;
  }

  std::shared_ptr<ContentView> content;

 private:
  int runs_ = 0;
};

// A quick typist on a sign-in: Enter rolled onto the password's first letter puts the password in
// the user-name field in the clear, where one key at a time puts it in the masked field.
TEST_F(KeysBeforeFramesTest, TypingOnASignInGoesIntoTheFieldOneKeyAtATimeTypesInto) {
  for (const auto& steps : std::vector<std::vector<std::string>>{
           {"u", "s", "e", "r", "Return", "p", "a", "s", "s"},
           {"r", "Return", "p"},
           {"Down", "s", "Up", "u", "Return", "Return"},
           {"u", "Esc", "Down", "p", "Up", "BkSp", "x"},
           {"Return", "u", "ED", "W6", "EU", "p"},
       })
    compare(Start::sosacSignIn, steps);
  compare(Start::webshareSignIn, {"u", "Return", "p", "w"});
  platform::setUiLanguage("cs");  // other widths, other geometry
  compare(Start::webshareSignIn, {"u", "s", "e", "r", "Return", "p", "a", "s", "s"});
  platform::setUiLanguage("en");
}

// A sign-in typed whole, and the row that opens it followed by the user name before it is drawn.
TEST_F(KeysBeforeFramesTest, ASignInTypedWholeOrBeforeItIsDrawnEndsAsOneKeyAtATime) {
  compare(Start::sosacSignIn, {"u", "s", "e", "r", "Return", "Down", "s", "e", "c", "r", "e", "t", "Return"});
  compare(Start::settingsOnSosac, {"Return", "u", "s", "e", "r"});
  compare(Start::settingsOnSosac, {"Return", "Down", "p", "Esc", "Esc"});
}

// The search field with results: the Down behind the Back that ends the edit reaches the first
// result; two Backs on a search being typed reach the tab bar.
TEST_F(KeysBeforeFramesTest, KeysBehindTheEndOfTheSearchsEditActWhereOneKeyAtATimeActs) {
  for (const auto& steps : std::vector<std::vector<std::string>>{
           {"d", "Esc", "Down"},
           {"d", "Back", "Down"},
           {"d", "Return", "Down"},
           {"Esc", "Down"},
           {"Return", "x", "Esc", "Esc"},
           {"d", "BkSp", "Esc", "Down", "Return"},
       })
    compare(Start::searchWithResults, steps);
}

// The tabs, a detail and the holds: the round's earlier cases.
TEST_F(KeysBeforeFramesTest, TabsDetailAndHoldsEndWhereOneKeyAtATimeEnds) {
  compare(Start::home, {"Right", "Right", "Down", "Down", "Down", "Down"});
  compare(Start::home, {"Right", "Right", "Down", "Return", "Esc", "Left", "Down"});
  compare(Start::home, {"Down", "ED", "W6", "EU", "Esc"});
  compare(Start::detail, {"Down", "Return", "Esc", "Right", "Return"});
  compare(Start::detail, {"Right", "ED", "W6", "EU", "Esc", "Down"});
}

// Generated mixes from each start, a test each (they run side by side).
class GeneratedMixes : public KeysBeforeFramesTest, public ::testing::WithParamInterface<Start> {};

TEST_P(GeneratedMixes, EndWhereOneKeyAtATimeEnds) {
  const std::vector<std::string> keys{"Up", "Down", "Left", "Right", "Return", "Esc", "u", "p", "BkSp", "hold"};
  int differing = 0, total = 0;
  for (const auto& steps : generated(7 + static_cast<unsigned>(GetParam()), 4, keys)) {
    differing += compare(GetParam(), steps);
    total += static_cast<int>(steps.size());
  }
  EXPECT_EQ(differing, 0) << "of " << total << " splits from " << nameOf(GetParam());
}

INSTANTIATE_TEST_SUITE_P(FromEachStart, GeneratedMixes,
                         ::testing::Values(Start::sosacSignIn, Start::searchWithResults, Start::settingsOnSosac,
                                           Start::home, Start::detail),
                         [](const ::testing::TestParamInfo<Start>& info) {
                           std::string name;
                           for (const char c : std::string(nameOf(info.param)))
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           return name;
                         });

}  // namespace
}  // namespace tavek::app
