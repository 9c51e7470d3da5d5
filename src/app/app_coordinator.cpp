/*
 * Starts the application's services, holds the state that screens share and builds the tab shell
 * from it. make() creates the coordinator and then runs start(), which makes some clients at once
 * and leaves others to their first use. The setters announce a change before they make it; the
 * content view compares the announcement counter with the one it built at and asks for a new tab
 * shell when they differ. The coordinator holds the tab screens weakly, so the shell owns them and
 * a rebuilt shell takes them over from the previous one.
 */
#include "app/app_coordinator.hpp"

#include <algorithm>

#include "catalogue/home_screens.hpp"
#include "app/settings_view.hpp"
#include "search/search_view.hpp"
#include "platform/localization.hpp"
#include "ui/window_app.hpp"

namespace tavek::app {

// tabFromTag() searches this list, so a tab left out of it cannot be selected by its tag.
const std::vector<AppCoordinator::Tab>& allTabs() {
  static const std::vector<AppCoordinator::Tab> tabs = {AppCoordinator::Tab::search, AppCoordinator::Tab::movies,
                                                        AppCoordinator::Tab::series, AppCoordinator::Tab::settings};
  return tabs;
}

std::string tabTag(AppCoordinator::Tab tab) {
  switch (tab) {
    case AppCoordinator::Tab::search: return "search";
    case AppCoordinator::Tab::movies: return "movies";
    case AppCoordinator::Tab::series: return "series";
    case AppCoordinator::Tab::settings: return "settings";
  }
  return "movies";
}

std::optional<AppCoordinator::Tab> tabFromTag(const std::string& tag) {
  for (auto tab : allTabs()) {
    if (tabTag(tab) == tag) return tab;
  }
  return std::nullopt;
}

std::shared_ptr<AppCoordinator> AppCoordinator::make() { return make(Services{}); }

// Plain new, since the constructor is protected. start() must wait until the shared_ptr owns the
// object: before that weak_from_this() is empty, and the foreground observer would never reach the
// coordinator.
std::shared_ptr<AppCoordinator> AppCoordinator::make(Services services) {
  std::shared_ptr<AppCoordinator> app(new AppCoordinator(std::move(services)));
  app->start();
  return app;
}

// deviceLanguage is the one maker without a default in Services, and calling an empty
// std::function throws, so it is filled in before start() resolves the language.
AppCoordinator::AppCoordinator(Services services) : services_(std::move(services)) {
  if (!services_.deviceLanguage) services_.deviceLanguage = [] { return platform::deviceLanguageCode(); };
}

AppCoordinator::~AppCoordinator() = default;

void AppCoordinator::start() {
  // 1. selectedTab = movies, language "", production backend: the member initialisers.
  tmdbApi_ = services_.tmdbApi();                                    // 2
  wikiData_ = services_.wikiData();                                  // 3
  ombexService_ = services_.ombexService(isTestApiEndpoint_);        // 4
  media_ = services_.media();                                        // 5
  // 6. Made on first use: TMDb log-in and lookup, Kra log-in, Daredu Rovudi.
  webshareService_ = services_.webshareService();                    // 7: signs in again by itself
  fastShareService_ = services_.fastShareService();                  // 8: signs in again by itself
  hellSpyService_ = services_.hellSpyService();                      // 9
  // 10. Made on first use: Trakt, Trakt log-in, Sosac, stream search.
  (void)selectedLanguage();                                          // 11
  traktService()->configureFromConfig();                             // 12
  observeWillEnterForeground();                                      // 13
}

std::shared_ptr<accounts::LoginService> AppCoordinator::loginService(accounts::LoginServiceType type) {
  switch (type) {
    case accounts::LoginServiceType::webShare: return webshareService_;
    case accounts::LoginServiceType::tmdb: return tmdbLoginService();
    case accounts::LoginServiceType::fastShare: return fastShareService_;
    case accounts::LoginServiceType::sosac: return sosacService();
    case accounts::LoginServiceType::kra: return kraLoginService();
    default: return nullptr;
  }
}

// Runs over a copy, so an observer may add or remove observers while it is called. One removed
// during the round is still called in it; one added waits for the next. Observers still read the
// old values here, as the setters assign afterwards.
void AppCoordinator::objectWillChange() {
  ++changeCount_;
  const auto observers = observers_;
  for (const auto& [id, observer] : observers) observer();
}

// Ids count up from 1 and are not reused, so removing an id twice does not hit a later observer.
std::uint64_t AppCoordinator::observeChanges(std::function<void()> observer) {
  const std::uint64_t id = nextObserver_++;
  observers_.emplace_back(id, std::move(observer));
  return id;
}

void AppCoordinator::removeChangeObserver(std::uint64_t id) {
  std::erase_if(observers_, [id](const auto& entry) { return entry.first == id; });
}

// Announces even when the tab is unchanged, so the shell's selection callback compares first.
void AppCoordinator::setSelectedTab(Tab tab) {
  objectWillChange();
  selectedTab_ = tab;
}

std::string AppCoordinator::selectedLanguage() {
  if (!selectedLanguage_.empty()) return selectedLanguage_;
  std::string language;
  if (auto stored = services_.defaults().string(kSelectedLanguageKey)) language = *stored;
  // An empty stored code counts as none: with "" stored and a device language of "cs" the result
  // is "cs", and with both empty it is "en". The result is cached but not written to the store.
  if (language.empty()) language = services_.deviceLanguage();
  if (language.empty()) language = "en";
  objectWillChange();
  selectedLanguage_ = language;
  return language;
}

void AppCoordinator::setSelectedLanguage(const std::string& code) {
  objectWillChange();
  selectedLanguage_ = code;
  auto& defaults = services_.defaults();
  defaults.set(kSelectedLanguageKey, code);
  defaults.synchronizeLater();
}

// The second announcement comes when the new code is already in place, so observers that read the
// language then see it. The counter grows by 2.
void AppCoordinator::setLanguage(const std::string& code) {
  setSelectedLanguage(code);
  objectWillChange();
}

void AppCoordinator::setIsTestApiEndpoint(bool value) {
  objectWillChange();
  isTestApiEndpoint_ = value;
  // Whoever copied the former pointer keeps the old client; later reads of ombexService() give the
  // new one.
  ombexService_ = services_.ombexService(value);
}


std::shared_ptr<ui::TabView> AppCoordinator::buildTabView() {
  auto self = shared_from_this();
  // Reuses the screen while something still owns it and makes a new one otherwise. The previous
  // shell must therefore live until this function returns, or the tabs lose their navigation
  // state. The slot is weak, so the returned pointer is what keeps a new screen alive.
  auto keep = [](std::weak_ptr<ui::Screen>& slot, const std::function<ui::ScreenPtr()>& make) {
    ui::ScreenPtr screen = slot.lock();
    if (!screen) {
      screen = make();
      slot = screen;
    }
    return screen;
  };
  auto stack = [](ui::ScreenPtr root) { return std::make_shared<ui::NavigationStack>(std::move(root)); };
  std::vector<ui::TabItem> tabs;
  const std::string language = selectedLanguage();
  // searchLanguage_ starts empty, so the first call gets in here with no view to update and just
  // records the language.
  if (language != searchLanguage_) {
    // The search tab stays with its typed text and searches it again in the new language.
    if (auto view = searchView_.lock()) view->setLanguage(language);
    searchLanguage_ = language;
  }
  std::weak_ptr<AppCoordinator> weak = self;
  // Captures by reference, which holds because it runs only within this function. The callbacks it
  // hands to the view outlive the call and so capture the weak pointer by value.
  auto makeSearch = [&]() -> ui::ScreenPtr {
    search::SearchEnvironment environment;
    environment.tmdbApi = [weak]() -> std::shared_ptr<tmdb::TMDbClient> {
      auto app = weak.lock();
      return app ? app->tmdbApi() : nullptr;
    };
    // Passed as a plain address: the store must outlive the search view.
    environment.defaults = &defaults();
    search::DetailScreens details;
    details.movie = [weak](std::int64_t id) -> ui::ScreenPtr {
      auto app = weak.lock();
      return app ? app->makeMovieDetail(id) : nullptr;
    };
    details.tvShow = [weak](std::int64_t id) -> ui::ScreenPtr {
      auto app = weak.lock();
      return app ? app->makeSeriesDetail(id) : nullptr;
    };
    details.person = [weak](std::int64_t id) -> ui::ScreenPtr {
      auto app = weak.lock();
      return app ? app->makePersonDetail(id) : nullptr;
    };
    auto view = std::make_shared<search::SearchView>(std::move(environment), std::move(details), language);
    // The tab slot holds the navigation stack around the view, so the view is remembered
    // separately for setLanguage().
    searchView_ = view;
    return view;
  };
  // The tag literals here and below must match tabTag(), which the selection callbacks translate
  // with.
  tabs.push_back({"search", platform::localized("search"), "magnifyingglass",
                  keep(searchScreen_, [&] { return stack(makeSearch()); })});
  tabs.push_back({"movies", platform::localized("movies"), "film",
                  keep(moviesScreen_, [&] { return stack(std::make_shared<catalogue::MoviesView>(catalogueEnvironment())); })});
  tabs.push_back({"series", platform::localized("series"), "tv",
                  keep(seriesScreen_, [&] { return stack(std::make_shared<catalogue::SeriesView>(catalogueEnvironment())); })});
  tabs.push_back({"settings", platform::localized("settings"), "gear",
                  keep(settingsScreen_, [&] { return stack(std::make_shared<SettingsView>(self)); })});
  return std::make_shared<ui::TabView>(
      std::move(tabs),
      [weak]() {
        auto app = weak.lock();
        return tabTag(app ? app->selectedTab() : Tab::movies);
      },
      [weak](const std::string& tag) {
        auto app = weak.lock();
        auto tab = tabFromTag(tag);
        // An unknown tag is ignored, and so is the tab already selected: announcing it would
        // rebuild the shell for nothing.
        if (app && tab && *tab != app->selectedTab()) app->setSelectedTab(*tab);
      });
}

// Needs a coordinator owned by a shared_ptr, as shared_from_this() throws otherwise.
catalogue::CatalogueEnvironment AppCoordinator::catalogueEnvironment() {
  std::weak_ptr<AppCoordinator> weak = weak_from_this();
  catalogue::CatalogueEnvironment environment;
  environment.app = shared_from_this();
  environment.movieDetail = [weak](std::int64_t id) -> ui::ScreenPtr {
    auto app = weak.lock();
    return app ? app->makeMovieDetail(id) : nullptr;
  };
  environment.seriesDetail = [weak](std::int64_t id) -> ui::ScreenPtr {
    auto app = weak.lock();
    return app ? app->makeSeriesDetail(id) : nullptr;
  };
  // Copies the function, not the manager, so the manager is looked up when the function is called.
  environment.cacheManager = services_.cacheManager;
  return environment;
}

void AppCoordinator::refreshStaleCategories() {
  std::weak_ptr<AppCoordinator> weak = weak_from_this();
  // Whether a category is due is checked when the block runs, not when it is posted; if the
  // coordinator has gone by then, nothing happens.
  platform::MainQueue::post([weak]() {
    auto app = weak.lock();
    if (!app) return;
    auto& manager = app->services_.cacheManager();
    for (catalogue::MovieCategory category : catalogue::allMovieCategories()) {
      if (manager.isRefreshDue(category)) {
        platform::NotificationCenter::shared().post(catalogue::kNeedsRefresh, category);
      }
    }
  });
}

void AppCoordinator::observeWillEnterForeground() {
  // The token is kept so that the observer goes with the coordinator (no call into a dead one).
  std::weak_ptr<AppCoordinator> weak = weak_from_this();
  foregroundObserver_ = platform::ObserverToken(platform::NotificationCenter::shared().addObserver(
      ui::kWillEnterForeground,
      [weak](const platform::Notification&) {
        if (auto app = weak.lock()) app->refreshStaleCategories();
      },
      platform::Delivery::mainQueue));
}

}  // namespace tavek::app
