// The focus stays inside a screen that hides what lies beneath it: the Trakt pairing over the
// settings (it paints over the tab bar), the results picker and its Add link form and row menus,
// the log-in screens and their error alert. From every control of each, every arrow leaves the
// focus on an item of that screen, drawn focused, and the screen presented: an arrow with nothing
// that way does nothing, and none reaches a hidden tab bar, changes the tab or closes anything.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "accounts/login_view.hpp"
#include "app/content_view.hpp"
#include "e2e_fixture.hpp"
#include "platform/localization.hpp"
#include "ui/presentation.hpp"
#include "ui/runtime_internal.hpp"

namespace tavek::app {
namespace {

using ui::RemoteKey;

const char* keyName(RemoteKey key) {
  switch (key) {
    case RemoteKey::up: return "Up";
    case RemoteKey::down: return "Down";
    case RemoteKey::left: return "Left";
    case RemoteKey::right: return "Right";
    default: return "?";
  }
}

constexpr RemoteKey kArrows[] = {RemoteKey::up, RemoteKey::down, RemoteKey::left, RemoteKey::right};

class CoverFocusTest : public WorldTest {
 protected:
  // A screen as the walk sees it: which items are its own, and whether it is still presented.
  struct Screen {
    std::string name;
    std::function<bool(const ui::Element&)> inside;
    std::function<bool()> presented;
    // The screen is a page of its tab that leaves the tab bar in sight above it (a log-in screen):
    // Up from its top reaches the selected tab, as from any page of a tab.
    bool barInSight = false;
  };

  static bool focusById(ui::Harness& h, const std::string& id) {
    h.runtime().impl().layers.back().focusedId = id;
    h.runtime().requestFrame();
    h.settle();
    const auto focused = h.focused();
    return focused && focused->id == id;
  }

  // Every arrow from every control of `screen`, each from the control itself. Returns how many
  // presses were checked.
  static int walkEveryArrow(ui::Harness& h, const Screen& screen) {
    std::vector<ui::Element> controls;
    const int top = static_cast<int>(h.layers().size()) - 1;
    for (const auto& e : h.elements())
      if (e.focusable && e.enabled && e.layer == top && screen.inside(e)) controls.push_back(e);
    EXPECT_FALSE(controls.empty()) << screen.name << ": no control to walk from";
    int presses = 0;
    for (const auto& control : controls) {
      for (RemoteKey key : kArrows) {
        const std::string where = screen.name + ": " + keyName(key) + " from \"" + control.label + "\" (" + control.id + ")";
        if (!focusById(h, control.id)) {
          ADD_FAILURE() << where << ": the control cannot take the focus";
          continue;
        }
        h.press(key);
        ++presses;
        const auto focused = h.focused();
        EXPECT_TRUE(screen.presented()) << where << ": the screen went";
        if (!focused) {
          ADD_FAILURE() << where << ": nothing focused is drawn (the layer's focus: \"" << h.topLayer().focusedId
                        << "\")";
          continue;
        }
        const bool toTheBar = screen.barInSight && key == RemoteKey::up && focused->role == ui::Role::tab &&
                              focused->value.find("selected") != std::string::npos;
        EXPECT_TRUE(screen.inside(*focused) || toTheBar)
            << where << ": the focus left the screen for \"" << focused->label << "\" (" << focused->id << ")";
      }
    }
    return presses;
  }

  std::shared_ptr<ui::NavigationStack> settingsStack() const {
    for (const auto& tab : content->tabView()->tabs())
      if (tab.tag == "settings") return std::dynamic_pointer_cast<ui::NavigationStack>(tab.screen);
    return nullptr;
  }

  void showSettings(ui::Harness& h) {
    makeApp();
    app->setTab(AppCoordinator::Tab::settings);
    content = std::make_shared<ContentView>(app);
    h.setRoot(content);
  }

  // A page pushed over the settings: its items and the settings tab with it on top.
  Screen pushedPage(const std::string& name, bool barInSight) {
    auto stack = settingsStack();
    const ui::ScreenPtr page = stack ? stack->top() : nullptr;
    Screen s;
    s.name = name;
    s.inside = [](const ui::Element& e) { return e.id.find("tab:settings/nav2/") != std::string::npos; };
    s.presented = [this, stack, page] {
      return page && stack->depth() == 2 && stack->top() == page &&
             app->selectedTab() == AppCoordinator::Tab::settings;
    };
    s.barInSight = barInSight;
    return s;
  }

  // The layer on top now, as long as it stays on top.
  static Screen topLayer(ui::Harness& h, const std::string& name) {
    const std::size_t count = h.layers().size();
    const std::string id = h.topLayer().id;
    Screen s;
    s.name = name;
    s.inside = [count](const ui::Element& e) { return e.layer == static_cast<int>(count) - 1; };
    s.presented = [&h, count, id] { return h.layers().size() == count && h.topLayer().id == id; };
    return s;
  }

  std::shared_ptr<ContentView> content;
};

// The pairing paints over the tab bar. While it asks for its code it has no control: an arrow
// leaves nothing focused and the tab as it was; its Retry, once offered, takes the focus, and no
// arrow from it goes anywhere.
TEST_F(CoverFocusTest, ThePairingKeepsTheFocusWhileItWaitsAndOnItsRetry) {
  for (const std::string language : {"en", "cs", "sk"}) {
    SCOPED_TRACE(language);
    platform::setUiLanguage(language);
    ui::Harness h;
    showSettings(h);
    world->holdReplies("trakt");
    const std::size_t asked = world->requestCount("trakt");
    ASSERT_TRUE(h.focusOn(platform::localized("Trakt")));
    h.select();
    ASSERT_TRUE(h.waitUntil([&] { return world->requestCount("trakt") > asked; }));
    const Screen pairing = pushedPage("the pairing", false);
    ASSERT_TRUE(pairing.presented());
    ASSERT_TRUE(h.shows(platform::localized("Requesting pairing code...")));
    EXPECT_FALSE(h.all(ui::Role::spinner).empty()) << "the wait shows that it works";
    for (RemoteKey key : kArrows) {
      h.press(key);
      const auto focused = h.focused();
      EXPECT_FALSE(focused) << keyName(key) << " while waiting focused \"" << focused->label << "\" ("
                            << focused->id << "), which the page hides";
      EXPECT_TRUE(pairing.presented()) << keyName(key) << " while waiting";
    }
    // The world knows no device codes: the attempt fails and offers Retry, which takes the focus.
    world->releaseReplies("trakt");
    const std::string retry = platform::localized("Retry");
    ASSERT_TRUE(h.waitUntil([&] { return h.find(ui::Role::button, retry).has_value(); }));
    h.settle();
    EXPECT_EQ(h.focusedLabel(), retry);
    EXPECT_EQ(walkEveryArrow(h, pairing), 4);
    h.setRoot(nullptr);
    content.reset();
    app.reset();
    platform::joinBackgroundWork();
    platform::MainQueue::drain();
  }
  platform::setUiLanguage("en");
}

// The log-in screens, pages of the settings tab that leave the bar in sight, and the alert a
// failed sign-in presents over them.
TEST_F(CoverFocusTest, TheLogInScreensAndTheirErrorAlertKeepTheFocus) {
  struct Case {
    const char* row;
    const char* service;
  };
  for (const Case& c : {Case{"sosac_login", "sosac"}, Case{"fastshare_login", "fastshare"},
                        Case{"webshare_login", "webshare"}, Case{"tmdb_login", "tmdb"}}) {
    SCOPED_TRACE(c.row);
    ui::Harness h;
    showSettings(h);
    ASSERT_TRUE(h.focusOn(platform::localized(c.row)));
    h.select();
    auto stack = settingsStack();
    ASSERT_TRUE(stack && stack->depth() == 2u);
    auto view = std::dynamic_pointer_cast<accounts::LoginView>(stack->top());
    ASSERT_TRUE(view);
    // Both fields filled: the log-in button is a control too.
    view->model()->username = "viewer";
    view->model()->password = "secret";
    h.settle();
    const Screen page = pushedPage(c.row, true);
    EXPECT_EQ(walkEveryArrow(h, page), 12) << "the two fields and the button";

    world->fail(c.service, test::World::Fault::serverError);
    world->fail("sosacPlayer", test::World::Fault::serverError);
    ASSERT_TRUE(h.focusOn(platform::localized("login_button")));
    h.select();
    ASSERT_TRUE(h.waitUntil([&] { return h.topLayer().kind == ui::LayerKind::alert; }, 60));
    EXPECT_GE(walkEveryArrow(h, topLayer(h, std::string(c.row) + " error alert")), 4);
    world->restore(c.service);
    world->restore("sosacPlayer");
    h.setRoot(nullptr);
    content.reset();
    app.reset();
    platform::joinBackgroundWork();
    platform::MainQueue::drain();
  }
}

// The results picker, a row's menu and the Add link form, each over the screen that opened it.
TEST_F(CoverFocusTest, TheResultsPickerItsRowMenuAndTheAddLinkFormKeepTheFocus) {
  storeAccounts();
  makeApp();
  ui::Harness h;
  ASSERT_TRUE(searchFromMovieDetail(h));
  ASSERT_EQ(h.topLayer().kind, ui::LayerKind::cover);
  const Screen results = topLayer(h, "the results picker");
  EXPECT_GE(walkEveryArrow(h, results), 8) << "the rows and the Add link control";

  const auto rows = rowsOnTop(h);
  ASSERT_FALSE(rows.empty());
  ASSERT_TRUE(focusById(h, rows.front().id));
  h.longPress();
  ASSERT_EQ(h.topLayer().kind, ui::LayerKind::dialog);
  EXPECT_GE(walkEveryArrow(h, topLayer(h, "a row's menu")), 4);
  h.back();
  ASSERT_TRUE(results.presented());

  ASSERT_TRUE(h.focusOn(platform::localized("Add Webshare Link")));
  h.select();
  ASSERT_EQ(h.topLayer().kind, ui::LayerKind::alert);
  EXPECT_GE(walkEveryArrow(h, topLayer(h, "the Add link form")), 12) << "two fields and Cancel";
  h.back();
  EXPECT_TRUE(results.presented());
}

}  // namespace
}  // namespace tavek::app
