// The application shell through the headless harness, the content language and the
// foreground refresh.
#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <filesystem>

#include "app/app_coordinator.hpp"
#include "app/content_view.hpp"
#include "app/item.hpp"
#include "platform/config.hpp"
#include "platform/localization.hpp"
#include "ui/harness.hpp"
#include "ui/window_app.hpp"
#include "app_fixture.hpp"
#include "search/search_view.hpp"

namespace tavek::app {
namespace {

// The content language the search tab's screen was made with.
std::string searchLanguage(ContentView& root) {
  auto stack = std::dynamic_pointer_cast<ui::NavigationStack>(root.tabView()->tabs()[0].screen);
  auto search = stack ? std::dynamic_pointer_cast<search::SearchView>(stack->root()) : nullptr;
  return search ? search->model()->language() : std::string("(no search screen)");
}

TEST_F(AppTest, ShellHasFourTabsOpensOnMoviesAndTheRemoteMovesAlongThem) {
  auto app = makeApp();
  ui::Harness h;
  auto root = std::make_shared<ContentView>(app);
  h.setRoot(root);
  EXPECT_EQ(tabLabels(h), (std::vector<std::string>{"Search", "Movies", "Series", "Settings"}));
  EXPECT_EQ(app->selectedTab(), AppCoordinator::Tab::movies);
  EXPECT_EQ(h.focusedLabel(), "Movies");
  EXPECT_TRUE(h.shows("Movies"));

  h.left();
  EXPECT_EQ(h.focusedLabel(), "Search");
  EXPECT_EQ(app->selectedTab(), AppCoordinator::Tab::search);
  EXPECT_EQ(searchLanguage(*root), "de");  // the search screen has the content language

  h.right();
  h.right();
  h.right();
  EXPECT_EQ(h.focusedLabel(), "Settings");
  EXPECT_EQ(app->selectedTab(), AppCoordinator::Tab::settings);
  EXPECT_TRUE(h.find(ui::Role::button, "English"));

  // Back on the root does nothing harmful.
  h.back();
  EXPECT_EQ(h.layers().size(), 1u);
  EXPECT_EQ(app->selectedTab(), AppCoordinator::Tab::settings);
  EXPECT_EQ(h.focusedLabel(), "Settings");

  // Into the settings screen; up returns to the selected tab, not the nearest one.
  h.down();
  EXPECT_EQ(h.focusedLabel(), "Trakt");
  h.up();
  EXPECT_EQ(h.focusedLabel(), "Settings");
  EXPECT_EQ(app->selectedTab(), AppCoordinator::Tab::settings);
  // Back from the content returns to the tab bar too.
  h.down();
  h.back();
  EXPECT_EQ(h.focusedLabel(), "Settings");
  EXPECT_EQ(app->selectedTab(), AppCoordinator::Tab::settings);

  // Assigning the tab in code switches the visible tab, also while the focus rests on the bar:
  // the focus follows to the new tab rather than taking the selection back.
  app->setTab(AppCoordinator::Tab::series);
  h.settle();
  EXPECT_EQ(app->selectedTab(), AppCoordinator::Tab::series);
  EXPECT_EQ(h.focusedLabel(), "Series");
  const auto scrolls = h.all(ui::Role::scroll);
  EXPECT_TRUE(std::any_of(scrolls.begin(), scrolls.end(),
                          [](const ui::Element& e) { return e.id.find("series-home") != std::string::npos; }))
      << "the series tab's home screen is drawn";
}

TEST_F(AppTest, ContentLanguageComesFromChoiceStoreDeviceOrEnglish) {
  auto app = makeApp();
  EXPECT_EQ(app->rawSelectedLanguage(), "de");  // resolved during start-up
  EXPECT_EQ(app->selectedLanguage(), "de");
  EXPECT_FALSE(store->value(AppCoordinator::kSelectedLanguageKey));  // the device's is not stored

  app->setLanguage("sk");
  EXPECT_EQ(app->selectedLanguage(), "sk");
  ASSERT_TRUE(store->flush());  // written on the store's writer thread
  platform::DefaultsStore onDisk(store->path());
  EXPECT_EQ(onDisk.string(AppCoordinator::kSelectedLanguageKey), "sk");
  EXPECT_EQ(makeApp()->selectedLanguage(), "sk");                        // after a restart

  store->remove(AppCoordinator::kSelectedLanguageKey);
  deviceLanguage = "";
  EXPECT_EQ(makeApp()->selectedLanguage(), "en");
  store->set(AppCoordinator::kSelectedLanguageKey, 42);  // not text: ignored
  deviceLanguage = "pl";
  EXPECT_EQ(makeApp()->selectedLanguage(), "pl");
}

TEST_F(AppTest, ChangingTheLanguageRebuildsTheShellKeepingTabAndScreens) {
  auto app = makeApp();
  auto root = std::make_shared<ContentView>(app);
  ui::Harness h;
  h.setRoot(root);
  const auto moviesBefore = root->tabView()->tabs()[1].screen;
  h.right();
  h.right();
  h.down();
  ASSERT_TRUE(h.focusOn("Slovenčina"));
  const auto changes = app->changeCount();
  h.select();
  EXPECT_EQ(app->selectedLanguage(), "sk");
  EXPECT_GE(app->changeCount(), changes + 2);
  EXPECT_EQ(app->selectedTab(), AppCoordinator::Tab::settings);
  EXPECT_EQ(root->tabView()->tabs()[1].screen, moviesBefore);  // the movies screen survives
  EXPECT_EQ(h.focusedLabel(), "Slovenčina");
  // The same code again still announces a change.
  const auto again = app->changeCount();
  app->setLanguage("sk");
  EXPECT_GT(app->changeCount(), again);
  app->setTab(AppCoordinator::Tab::search);
  h.settle();
  EXPECT_EQ(searchLanguage(*root), "sk");
}

// Keys pressed faster than frames come (a busy box, a remote's quick presses) all arrive before
// the next frame: they end where the same keys pressed one at a time end. An arrow along the bar
// selects the tab it lands on, and a Down behind it goes into that tab's screen, not into the one
// it replaced; an Enter or a Back behind arrows acts where they lead.
TEST_F(AppTest, KeysPressedBeforeTheNextFrameEndWhereTheSameKeysOneAtATimeEnd) {
  using K = ui::RemoteKey;
  struct Case {
    std::vector<K> keys;
    std::string focused;  // where both end
  };
  const std::vector<Case> cases{
      {{K::right, K::right, K::down}, "Trakt"},
      {{K::right, K::right, K::down, K::down, K::down, K::down}, "FastShare account"},
      {{K::left, K::right, K::right, K::right, K::down}, "Trakt"},
      {{K::right, K::right, K::down, K::back}, "Settings"},
      {{K::right, K::right, K::down, K::back, K::left, K::down}, ""},
      {{K::right, K::right, K::down, K::down, K::down, K::down, K::select}, ""},
      {{K::right, K::right, K::down, K::down, K::down, K::down, K::select, K::back}, "FastShare account"},
  };
  struct End {
    std::string focused;
    AppCoordinator::Tab tab;
    std::vector<std::string> layers;
    bool operator==(const End&) const = default;
  };
  const auto run = [&](const std::vector<K>& keys, bool burst) {
    auto app = makeApp();
    ui::Harness h;
    h.setRoot(std::make_shared<ContentView>(app));
    EXPECT_EQ(h.focusedLabel(), "Movies");
    for (const K key : keys) {
      if (burst) {
        h.runtime().keyDown(key);
        h.runtime().keyUp(key);
      } else {
        h.press(key);
      }
    }
    h.settle();
    End end{h.focusedLabel(), app->selectedTab(), {}};
    for (const auto& layer : h.layers()) end.layers.push_back(layer.title);
    return end;
  };
  for (const Case& c : cases) {
    std::string keys;
    for (const K key : c.keys) keys += std::to_string(static_cast<int>(key)) + " ";
    const End slow = run(c.keys, false), burst = run(c.keys, true);
    EXPECT_TRUE(burst == slow) << "keys " << keys << ": one at a time ended on \"" << slow.focused << "\" with "
                               << slow.layers.size() << " layers, all at once on \"" << burst.focused << "\" with "
                               << burst.layers.size();
    if (!c.focused.empty()) {
      EXPECT_EQ(slow.focused, c.focused) << "keys " << keys;
    }
  }
}

// As the window's loop runs it (a frame only when one is wanted): the tick moves in the frame
// after Enter, the rebuilt shell keeps the focus on the chosen row, and Left there goes nowhere.
TEST_F(AppTest, AChosenLanguageShowsItsTickInTheNextFrameAndKeepsTheFocus) {
  auto app = makeApp();
  auto root = std::make_shared<ContentView>(app);
  ui::Harness h;
  h.setRoot(root);
  app->setTab(AppCoordinator::Tab::settings);
  h.settle();
  h.down();
  ASSERT_TRUE(h.focusOn("Čeština"));
  const auto tick = [&](const std::string& row) { return h.find(ui::Role::button, row)->value == "checkmark"; };
  ASSERT_FALSE(tick("Čeština"));
  h.runtime().keyDown(ui::RemoteKey::select);
  h.runFor(0.1);
  h.runtime().keyUp(ui::RemoteKey::select);
  h.runFor(0.5);
  EXPECT_EQ(app->selectedLanguage(), "cs");
  EXPECT_TRUE(tick("Čeština"));
  EXPECT_FALSE(tick("English"));
  EXPECT_EQ(h.focusedLabel(), "Čeština");
  h.left();
  EXPECT_EQ(h.focusedLabel(), "Čeština");
  EXPECT_EQ(app->selectedTab(), AppCoordinator::Tab::settings);
}

// A new content language keeps the search tab and its typed text, and searches that text again.
TEST_F(AppTest, ChangingTheLanguageSearchesTheTypedTextAgain) {
  auto config = platform::Config::defaults();
  platform::ServiceConfig nowhere;  // refused at once: no request leaves the machine
  nowhere.baseUrl = "http://127.0.0.1:9/3";
  nowhere.allowPlainHttp = true;
  config.setService("tmdb", nowhere);
  platform::Config::setShared(config);
  auto app = makeApp();
  auto root = std::make_shared<ContentView>(app);
  ui::Harness h;
  h.setRoot(root);
  h.left();
  auto stack = std::dynamic_pointer_cast<ui::NavigationStack>(root->tabView()->tabs()[0].screen);
  auto view = stack ? std::dynamic_pointer_cast<search::SearchView>(stack->root()) : nullptr;
  ASSERT_TRUE(view);
  auto model = view->model();
  model->searchTextChanged("dune");
  ASSERT_TRUE(h.waitUntil([&] { return !model->isLoading; }, 20));

  app->setLanguage("sk");
  h.frame();
  auto stackAfter = std::dynamic_pointer_cast<ui::NavigationStack>(root->tabView()->tabs()[0].screen);
  EXPECT_EQ(stackAfter ? stackAfter->root() : nullptr, view);
  EXPECT_EQ(model->searchText, "dune");
  EXPECT_EQ(model->language(), "sk");
  EXPECT_TRUE(model->isLoading);  // searching again
  EXPECT_TRUE(h.waitUntil([&] { return !model->isLoading; }, 20));
  platform::Config::setShared(platform::Config::defaults());
}

TEST_F(AppTest, TestEndpointSwitchMakesANewBackendServiceOnEveryAssignment) {
  auto app = makeApp();
  auto first = app->ombexService();
  ASSERT_TRUE(first);
  app->setIsTestApiEndpoint(false);
  EXPECT_NE(app->ombexService(), first);
  EXPECT_FALSE(app->isTestApiEndpoint());
  app->setIsTestApiEndpoint(true);
  EXPECT_TRUE(app->isTestApiEndpoint());
  EXPECT_TRUE(app->wikiData() && app->media() && app->webshareService());
}

TEST_F(AppTest, ReturnToForegroundAnnouncesEveryDueCategoryInOrder) {
  std::vector<catalogue::MovieCategory> announced;
  platform::ObserverToken token(platform::NotificationCenter::shared().addObserver(
      catalogue::kNeedsRefresh, [&](const platform::Notification& n) {
        announced.push_back(std::any_cast<catalogue::MovieCategory>(n.object));
      }));
  auto app = makeApp();
  platform::MainQueue::drain();
  EXPECT_TRUE(announced.empty());  // nothing at start-up

  auto returnToForeground = [] {
    platform::NotificationCenter::shared().post(ui::kWillEnterForeground);
    for (int i = 0; i < 3; ++i) platform::MainQueue::drain();
  };
  returnToForeground();
  EXPECT_EQ(announced, catalogue::allMovieCategories());

  announced.clear();
  cache->setLastRefreshDate(catalogue::MovieCategory::popular, clock->time);
  cache->setLastRefreshDate(catalogue::MovieCategory::ombexDubbed, clock->time - std::chrono::hours(2));
  returnToForeground();
  std::vector<catalogue::MovieCategory> expected;
  for (auto c : catalogue::allMovieCategories()) {
    if (c != catalogue::MovieCategory::popular) expected.push_back(c);
  }
  EXPECT_EQ(announced, expected);

  // Once the coordinator is gone, a return to the foreground reaches nobody.
  announced.clear();
  app.reset();
  returnToForeground();
  EXPECT_TRUE(announced.empty());
}

TEST(Item, IsAPlainTimestampRecord) {
  const platform::Date t(std::chrono::seconds(5));
  EXPECT_EQ(Item(t), Item(t));
  EXPECT_NE(Item(t), Item(platform::Date(std::chrono::seconds(6))));
}

}  // namespace
}  // namespace tavek::app

namespace tavek::app {
namespace {

TEST_F(AppTest, StreamSourcesAtStartAndKraOnFirstRead) {
  int kraMade = 0;
  auto s = services();
  s.kraLoginService = [&] {
    ++kraMade;
    return std::make_shared<kra::KraLoginService>();
  };
  int rovudiMade = 0;
  s.dareduRovudisService = [&] {
    ++rovudiMade;
    return std::make_shared<daredurovudi::DareduRovudiService>();
  };
  auto app = AppCoordinator::make(s);
  EXPECT_NE(app->hellSpyService(), nullptr);
  EXPECT_NE(app->fastShareService(), nullptr);
  EXPECT_EQ(kraMade, 0);
  EXPECT_EQ(rovudiMade, 0);
  auto first = app->kraLoginService();
  EXPECT_EQ(app->kraLoginService(), first);
  EXPECT_EQ(kraMade, 1);
  EXPECT_EQ(app->loginService(accounts::LoginServiceType::kra), first);
  EXPECT_EQ(app->loginService(accounts::LoginServiceType::fastShare), app->fastShareService());
  auto rovudi = app->dareduRovudisService();
  EXPECT_EQ(app->dareduRovudisService(), rovudi);
  EXPECT_EQ(rovudiMade, 1);
  auto replacement = std::make_shared<daredurovudi::DareduRovudiService>();
  app->setDareduRovudisService(replacement);
  EXPECT_EQ(app->dareduRovudisService(), replacement);
}

}  // namespace
}  // namespace tavek::app
