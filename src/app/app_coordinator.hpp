#pragma once
// The one application-wide object: the selected tab, the content language, the backend endpoint
// switch and every service client. Screens reach services only through it.
//
// Adding a service client:
//   made at start:      a member `std::shared_ptr<ns::Client> name_;`, a maker in Services, and
//                       `name_ = services_.name();` at its place in the constructor;
//   made on first use:  a member `Lazy<ns::Client> name_{[this] { return ...; }};`.
//   Either way an accessor `const std::shared_ptr<ns::Client>& name()`.
// Screens of modules below this one cannot name AppCoordinator: such a module declares the role
// it needs (an abstract class with the accessors it reads, e.g. selectedLanguage()), and
// AppCoordinator derives from that role.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "accounts/login_view_model.hpp"
#include "app/lazy.hpp"
#include "backend/ombex_api_service.hpp"
#include "catalogue/cache_manager.hpp"
#include "catalogue/catalogue_app.hpp"
#include "catalogue/catalogue_environment.hpp"
#include "detail/detail_app.hpp"
#include "playback/search_stream_service.hpp"
#include "platform/notifications.hpp"
#include "accounts/login_view_model.hpp"
#include "sources/daredurovudi/daredu_rovudi_service.hpp"
#include "sources/fastshare/fastshare_service.hpp"
#include "sources/hellspy/hellspy_service.hpp"
#include "sources/kra/kra_login_service.hpp"
#include "sources/webshare/webshare_service.hpp"
#include "streams/media_search_api.hpp"
#include "tmdb/client/client.hpp"
#include "sources/sosac/sosac_service.hpp"
#include "tmdb/client/login_service.hpp"
#include "trakt/trakt_login_service.hpp"
#include "trakt/trakt_service.hpp"
#include "ui/core.hpp"
#include "ui/presentation.hpp"
#include "wikidata/wiki_data.hpp"

namespace tavek::search {
class SearchView;
}  // namespace tavek::search

namespace tavek::app {

// How each client of the coordinator is made. Tests replace the makers they need (loopback
// servers, no sign-in).
struct AppServices {
  // The TMDb client with the viewer's key, else the configured one.
  std::function<std::shared_ptr<tmdb::TMDbClient>()> tmdbApi = [] { return tmdb::TMDbClient::makeDefault(); };
  std::function<std::shared_ptr<wikidata::WikiData>()> wikiData = [] {
    return std::make_shared<wikidata::WikiData>();
  };
  std::function<std::shared_ptr<backend::OmbexApiService>(bool useTestApi)> ombexService = [](bool useTestApi) {
    return std::make_shared<backend::OmbexApiService>(useTestApi);
  };
  std::function<std::shared_ptr<streams::MediaSearchAPI>()> media = [] {
    return std::make_shared<streams::MediaSearchAPI>();
  };
  std::function<std::shared_ptr<webshare::WebShareService>()> webshareService = [] {
    return std::make_shared<webshare::WebShareService>();
  };
  // Signs in again with the stored credentials by itself.
  std::function<std::shared_ptr<fastshare::FastShareService>()> fastShareService = [] {
    return std::make_shared<fastshare::FastShareService>();
  };
  // Made on the coordinator's first read of dareduRovudisService().
  std::function<std::shared_ptr<daredurovudi::DareduRovudiService>()> dareduRovudisService = [] {
    return std::make_shared<daredurovudi::DareduRovudiService>();
  };
  // Made on the coordinator's first read of kraLoginService().
  std::function<std::shared_ptr<kra::KraLoginService>()> kraLoginService = [] {
    return std::make_shared<kra::KraLoginService>();
  };
  std::function<std::shared_ptr<hellspy::HellSpyService>()> hellSpyService = [] {
    return std::make_shared<hellspy::HellSpyService>();
  };
  // Made on first use; its client starts the configuration discovery at once.
  std::function<std::shared_ptr<sosac::SosacService>()> sosacService = [] {
    return std::make_shared<sosac::SosacService>();
  };
  // Loads the stored Trakt tokens when made.
  std::function<std::shared_ptr<trakt::TraktService>()> traktService = [] {
    return std::make_shared<trakt::TraktService>();
  };
  // The store behind the content language (the standard one by default).
  std::function<platform::DefaultsStore&()> defaults = []() -> platform::DefaultsStore& {
    return platform::DefaultsStore::shared();
  };
  std::function<catalogue::CacheManager&()> cacheManager = []() -> catalogue::CacheManager& {
    return catalogue::CacheManager::shared();
  };
  // The device's language code ("" when it has none).
  std::function<std::string()> deviceLanguage;
};

class AppCoordinator : public std::enable_shared_from_this<AppCoordinator>, public catalogue::CatalogueApp {
 public:
  enum class Tab { search, movies, series, settings };

  using Services = AppServices;

  static constexpr const char* kSelectedLanguageKey = "Tavek.SelectedLanguage";

  // Every start-up step, in order; the coordinator must be owned by a shared_ptr.
  static std::shared_ptr<AppCoordinator> make();
  static std::shared_ptr<AppCoordinator> make(Services services);
  virtual ~AppCoordinator();
  AppCoordinator(const AppCoordinator&) = delete;
  AppCoordinator& operator=(const AppCoordinator&) = delete;

  // ---- published state (every change is announced before it happens) ------------------------
  Tab selectedTab() const { return selectedTab_; }
  void setSelectedTab(Tab tab);
  void setTab(Tab tab) { setSelectedTab(tab); }

  // The content language: the chosen one, else the stored one, else the device's, else "en".
  std::string selectedLanguage();
  // Stores the code (and synchronises the defaults store at once).
  void setSelectedLanguage(const std::string& code);
  // As setSelectedLanguage, then announces a change of the whole coordinator once more.
  void setLanguage(const std::string& code);
  // The raw published value: "" until selectedLanguage() first resolves it.
  const std::string& rawSelectedLanguage() const { return selectedLanguage_; }

  bool isTestApiEndpoint() const { return isTestApiEndpoint_; }
  // Every assignment makes a new backend service, also with an unchanged value.
  void setIsTestApiEndpoint(bool value);

  // Announcements: a counter that grows with each one, and observers called before each.
  std::uint64_t changeCount() const { return changeCount_; }
  std::uint64_t observeChanges(std::function<void()> observer);
  void removeChangeObserver(std::uint64_t id);
  void objectWillChange();

  // The defaults store the coordinator keeps its settings in.
  platform::DefaultsStore& defaults() { return services_.defaults(); }

  // ---- services -----------------------------------------------------------------------------
  const std::shared_ptr<tmdb::TMDbClient>& tmdbApi() const { return tmdbApi_; }
  const std::shared_ptr<tmdb::TMDBLoginService>& tmdbLoginService() { return tmdbLoginService_.get(); }
  const std::shared_ptr<tmdb::TMDbService>& tmdbService() { return tmdbService_.get(); }
  // The TMDb user name in the keychain; absent when none is stored.
  std::optional<std::string> tmdbUsername() { return tmdbLoginService()->username(); }
  const std::shared_ptr<wikidata::WikiData>& wikiData() const { return wikiData_; }
  const std::shared_ptr<backend::OmbexApiService>& ombexService() const { return ombexService_; }
  const std::shared_ptr<streams::MediaSearchAPI>& media() const { return media_; }
  const std::shared_ptr<webshare::WebShareService>& webshareService() const { return webshareService_; }
  const std::shared_ptr<fastshare::FastShareService>& fastShareService() const { return fastShareService_; }
  const std::shared_ptr<hellspy::HellSpyService>& hellSpyService() const { return hellSpyService_; }
  // Made the first time something asks for it (settings, log-in screen, stream search).
  const std::shared_ptr<sosac::SosacService>& sosacService() { return sosacService_.get(); }
  const std::shared_ptr<kra::KraLoginService>& kraLoginService() { return kraLoginService_.get(); }
  const std::shared_ptr<daredurovudi::DareduRovudiService>& dareduRovudisService() {
    return dareduRovudisService_.get();
  }
  void setDareduRovudisService(std::shared_ptr<daredurovudi::DareduRovudiService> service) {
    dareduRovudisService_.set(std::move(service));
  }
  // Made at start (configured with the configured client credentials) and kept.
  const std::shared_ptr<trakt::TraktService>& traktService() { return traktService_.get(); }
  // Made on first use over traktService().
  const std::shared_ptr<trakt::TraktLoginService>& traktLoginService() { return traktLoginService_.get(); }
  // The log-in screen's service for an account type (made on first use where the service is);
  // null for a type whose module has not joined yet.
  std::shared_ptr<accounts::LoginService> loginService(accounts::LoginServiceType type);

  // Made on first use over the coordinator's own sources; kept for the coordinator's life.
  const std::shared_ptr<playback::SearchStreamService>& searchService() { return searchService_.get(); }

  // ---- screens of the modules below the shell -------------------------------------------------
  // What the detail screens reach of the application (made once; holds the coordinator weakly).
  detail::DetailAppPtr detailApp();
  // The detail screens as covers (each in a navigation stack of its own).
  ui::ScreenPtr makeMovieDetail(std::int64_t movieId);
  ui::ScreenPtr makeSeriesDetail(std::int64_t seriesId);
  ui::ScreenPtr makePersonDetail(std::int64_t personId);
  // What the movies and series tabs and their grids are made with.
  catalogue::CatalogueEnvironment catalogueEnvironment();

  // ---- shell --------------------------------------------------------------------------------
  // The tab shell: selection bound to selectedTab(); the search tab gets the content language
  // of this moment (a new search screen only when that language changed). The movies, series
  // and settings screens are kept while a shell shows them.
  std::shared_ptr<ui::TabView> buildTabView();
  // Posts "needsRefresh" (on the main queue) for every due movie category, in order.
  void refreshStaleCategories();
  // Calls refreshStaleCategories() on every return to the foreground.
  void observeWillEnterForeground();

 protected:
  explicit AppCoordinator(Services services);
  void start();

 private:
  Services services_;
  Tab selectedTab_ = Tab::movies;
  std::string selectedLanguage_;
  bool isTestApiEndpoint_ = false;
  std::uint64_t changeCount_ = 0;
  std::uint64_t nextObserver_ = 1;
  std::vector<std::pair<std::uint64_t, std::function<void()>>> observers_;

  std::shared_ptr<tmdb::TMDbClient> tmdbApi_;
  Lazy<daredurovudi::DareduRovudiService> dareduRovudisService_{[this] { return services_.dareduRovudisService(); }};
  Lazy<kra::KraLoginService> kraLoginService_{[this] { return services_.kraLoginService(); }};
  Lazy<tmdb::TMDBLoginService> tmdbLoginService_{[this] { return std::make_shared<tmdb::TMDBLoginService>(tmdbApi_); }};
  Lazy<tmdb::TMDbService> tmdbService_{[this] { return std::make_shared<tmdb::TMDbService>(tmdbApi_); }};
  std::shared_ptr<wikidata::WikiData> wikiData_;
  std::shared_ptr<backend::OmbexApiService> ombexService_;
  std::shared_ptr<streams::MediaSearchAPI> media_;
  std::shared_ptr<webshare::WebShareService> webshareService_;
  std::shared_ptr<fastshare::FastShareService> fastShareService_;
  std::shared_ptr<hellspy::HellSpyService> hellSpyService_;
  Lazy<sosac::SosacService> sosacService_{[this] { return services_.sosacService(); }};
  Lazy<trakt::TraktService> traktService_{[this] { return services_.traktService(); }};
  Lazy<trakt::TraktLoginService> traktLoginService_{
      [this] { return std::make_shared<trakt::TraktLoginService>(traktService()); }};
  Lazy<playback::SearchStreamService> searchService_{[this] { return makeSearchService(); }};
  std::shared_ptr<playback::SearchStreamService> makeSearchService();
  detail::DetailAppPtr detailApp_;

  platform::ObserverToken foregroundObserver_;
  std::weak_ptr<ui::Screen> searchScreen_;
  std::weak_ptr<search::SearchView> searchView_;  // the search tab's screen inside its stack
  std::string searchLanguage_;
  std::weak_ptr<ui::Screen> moviesScreen_;
  std::weak_ptr<ui::Screen> seriesScreen_;
  std::weak_ptr<ui::Screen> settingsScreen_;
};

// Tab tags of the shell, in order.
const std::vector<AppCoordinator::Tab>& allTabs();
std::string tabTag(AppCoordinator::Tab tab);
std::optional<AppCoordinator::Tab> tabFromTag(const std::string& tag);

}  // namespace tavek::app
