// Arrows that come while a page still glides from the move before, on the application's real
// screens against the loopback world: a run of Up and Down at any pace (a key a frame, a key every
// few frames while the page glides, a key a frame on a busy box whose frames come far apart) ends
// with the focus on the item, and every scroll area of the screen where, the same run one key at a
// time leaves them: the focused row in view, and the page at its top when the tabs take the focus
// from the first row.
#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

#include "app/content_view.hpp"
#include "e2e_fixture.hpp"

namespace tavek::app {
namespace {

using ui::RemoteKey;

// How the keys of a run come: one at a time (each drawn and settled before the next), or
// `framesPerKey` frames after each key, each frame `frameSeconds` after the one before.
struct Pace {
  const char* name;
  int framesPerKey = 0;  // 0: one at a time
  double frameSeconds = 1.0 / 60;
};

const Pace kOneAtATime{"one at a time"};
const std::vector<Pace> kPaces{
    {"a key a frame", 1},
    {"a key every 4 frames", 4},
    {"a key every 7 frames (0.12 s)", 7},
    {"a key every 12 frames (0.2 s)", 12},
    {"a key a frame, frames 80 ms apart (a busy box)", 1, 0.08},
};

// Where a run starts, and the keys that take it there (one at a time).
enum class Start { moviesHome, seriesHome, movieGrid, seriesPage, settings, person, searchResults };

std::vector<RemoteKey> keys(std::initializer_list<std::pair<RemoteKey, int>> runs) {
  std::vector<RemoteKey> out;
  for (const auto& [key, count] : runs) out.insert(out.end(), static_cast<std::size_t>(count), key);
  return out;
}

std::string named(const std::vector<RemoteKey>& run) {
  std::string out;
  for (const RemoteKey key : run)
    out += std::string(out.empty() ? "" : " ") + (key == RemoteKey::up ? "Up" : key == RemoteKey::down ? "Down"
                                                  : key == RemoteKey::left ? "Left" : "Right");
  return out;
}

struct Case {
  const char* name;
  Start start;
  std::vector<RemoteKey> before;  // one at a time, after the start
  std::vector<RemoteKey> run;     // at each pace
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class KeysWhileScrollingTest : public WorldTest {
 protected:
  // A new application brought to the case's start, its run at `pace`; returns where it ended, or
  // what went wrong on the way.
  std::string run(const Case& c, const Pace& pace) {
    content.reset();
    app.reset();
    platform::joinBackgroundWork();
    platform::MainQueue::drain();
    ++runs_;
    store = std::make_unique<platform::DefaultsStore>((dir / ("defaults-" + std::to_string(runs_) + ".json")).string());
    makeApp();
    ui::Harness h;
    if (const std::string failed = bringTo(h, c.start); !failed.empty()) {
      ADD_FAILURE() << c.name << ", " << pace.name << ": " << failed;
      return failed;
    }
    for (const RemoteKey key : c.before) h.press(key);
    for (const RemoteKey key : c.run) {
      h.runtime().keyDown(key);
      h.runtime().keyUp(key);
      if (pace.framesPerKey == 0) {
        h.settle();
        continue;
      }
      for (int f = 0; f < pace.framesPerKey; ++f) {
        h.wait(pace.frameSeconds - 1.0 / 60);
        h.frame();
      }
    }
    h.settle();
    return endOf(h);
  }

  std::string bringTo(ui::Harness& h, Start start) {
    const auto cardOnTop = [&] {
      const int top = static_cast<int>(h.layers().size()) - 1;
      for (const auto& e : h.all(ui::Role::card))
        if (e.layer == top) return true;
      return false;
    };
    switch (start) {
      case Start::seriesPage:
        // Seasons and episodes enough for both columns to scroll.
        world->setSeriesLook({.overview = "", .episodes = {{14, {"Episode 14", true}}}, .seasons = 9});
        h.setRoot(app->makeSeriesDetail(test::World::firstSeriesId));
        if (!h.waitUntil([&] { return h.showsOnTop("Episode 1"); }, 60)) return "the series page did not load";
        if (const std::string failed = quiet(h); !failed.empty()) return failed;
        return h.focusOn("Episode 1") ? "" : "no first episode";
      case Start::person:
        h.setRoot(app->makePersonDetail(test::World::firstPersonId + 1));
        if (!h.waitUntil([&] { return cardOnTop(); }, 60)) return "the person's page did not load";
        return quiet(h);
      default:
        break;
    }
    app->setTab(start == Start::seriesHome                                   ? AppCoordinator::Tab::series
                : start == Start::settings                                   ? AppCoordinator::Tab::settings
                : start == Start::searchResults                              ? AppCoordinator::Tab::search
                                                                             : AppCoordinator::Tab::movies);
    content = std::make_shared<ContentView>(app);
    h.setRoot(content);
    switch (start) {
      case Start::settings:
        if (!h.waitUntil([&] { return h.shows("Webshare account"); }, 60)) return "the settings did not show";
        return quiet(h);
      case Start::searchResults:
        if (!h.focusOn(platform::localized("search_placeholder"))) return "no search field";
        h.typeIntoFocused("movie");  // a page of results, more than the screen shows
        if (!h.waitUntil([&] { return h.shows("Movie 1002"); }, 60))
          return "no results: " + ::testing::PrintToString(h.texts());
        return quiet(h);
      default:
        break;
    }
    if (!h.waitUntil([&] { return cardOnTop() && !loading(h); }, 60))
      return "the home did not load";
    if (const std::string failed = quiet(h); !failed.empty()) return failed;
    if (start == Start::movieGrid) {
      h.down();
      for (int i = 0; i < 80 && h.focusedLabel() != "All content"; ++i) h.right();
      h.select();
      if (!h.waitUntil([&] { return h.layers().size() == 1 && h.focused() && h.focused()->role == ui::Role::card &&
                                    h.focusedLabel() != "All content"; }, 60))
        return "the grid did not open";
      return quiet(h);
    }
    return "";
  }

  // A load or a search under way shows a spinner that says so (a picture on its way, one that
  // says nothing).
  static bool loading(const ui::Harness& h) {
    for (const auto& e : h.all(ui::Role::spinner))
      if (!e.label.empty()) return true;
    return false;
  }

  // Frames until every row has come and nothing changes for a moment (a row that came late would
  // move the others under the keys): no request waits for its reply, and none came for a fifth of
  // a second, which a busy machine needs too.
  std::string quiet(ui::Harness& h) {
    const auto answered = [&](std::size_t& count) {
      const auto log = world->requestLog();
      count = log.size();
      const std::chrono::steady_clock::time_point never{};
      return std::none_of(log.begin(), log.end(), [&](const auto& r) { return r.replied == never && r.closed == never; });
    };
    std::size_t seen = 0;
    answered(seen);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int still = 0; still < 8;) {
      if (std::chrono::steady_clock::now() > deadline) return "the screen did not settle";
      h.settle();
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      h.runtime().runPosted();
      std::size_t now = 0;
      const bool busy = !answered(now) || h.runtime().needsFrame() || loading(h);
      still = now == seen && !busy ? still + 1 : 0;
      seen = now;
    }
    return "";
  }

  // The focus, and where every scroll area of the top layer stands.
  std::string endOf(ui::Harness& h) {
    std::ostringstream out;
    const auto focused = h.focused();
    out << "focus " << (focused ? focused->id : "-") << "; scrolled";
    const int top = static_cast<int>(h.layers().size()) - 1;
    for (const auto& e : h.all(ui::Role::scroll))
      if (e.layer == top && e.value != "0") out << " " << e.id << "=" << e.value;
    return out.str();
  }

  // Every pace ends where one at a time ends.
  void compare(const Case& c) {
    const std::string slow = run(c, kOneAtATime);
    for (const Pace& pace : kPaces) {
      const std::string end = run(c, pace);
      EXPECT_EQ(end, slow) << c.name << ": " << named(c.run) << ", " << pace.name << " (after "
                           << named(c.before) << ")";
    }
  }

  std::shared_ptr<ContentView> content;

 private:
  int runs_ = 0;
};

using enum RemoteKey;

const std::vector<Case> kCases{
    // Down the Movies home from a card two along the first row, then back up past its top.
    {"MoviesHomeUpPastTheTop", Start::moviesHome, keys({{down, 1}, {right, 2}, {down, 4}}), keys({{up, 10}})},
    // From the tab bar down the rows and back up to the tab.
    {"MoviesHomeDownAndUp", Start::moviesHome, {}, keys({{down, 5}, {up, 6}})},
    // Three Ups from the third row reach the tab.
    {"MoviesHomeThirdRowToTheTab", Start::moviesHome, keys({{down, 3}}), keys({{up, 3}})},
    {"SeriesHomeDownAndUp", Start::seriesHome, {}, keys({{down, 5}, {up, 6}})},
    {"SeriesHomeUpPastTheTop", Start::seriesHome, keys({{down, 1}, {right, 1}, {down, 3}}), keys({{up, 5}})},
    {"GridDownAndUp", Start::movieGrid, {}, keys({{down, 5}, {up, 7}})},
    {"SeriesPageEpisodes", Start::seriesPage, {}, keys({{down, 12}, {up, 14}})},
    {"SeriesPageSeasons", Start::seriesPage, keys({{left, 1}}), keys({{down, 8}, {up, 10}})},
    {"Settings", Start::settings, {}, keys({{down, 12}, {up, 14}})},
    {"PersonsCredits", Start::person, {}, keys({{down, 6}, {up, 8}})},
    {"SearchResults", Start::searchResults, {}, keys({{down, 6}, {up, 8}})},
};

// A test each (they run side by side).
class EachScreen : public KeysWhileScrollingTest, public ::testing::WithParamInterface<Case> {};

TEST_P(EachScreen, UpsAndDownsAtAnyPaceEndWhereOneAtATimeEnds) { compare(GetParam()); }

INSTANTIATE_TEST_SUITE_P(KeysWhileScrolling, EachScreen, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavek::app
