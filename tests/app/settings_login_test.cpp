// The settings placeholder opens the common log-in screen for the Webshare service.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/app_coordinator.hpp"
#include "app/content_view.hpp"
#include "platform/localization.hpp"
#include "ui/harness.hpp"

namespace tavek::app {
namespace {

TEST(SettingsLoginTest, WebshareRowOpensTheLogInScreenAndBackCloses) {
  platform::MainQueue::markMainThread();
  platform::setUiLanguage("en");
  auto dir = std::filesystem::temp_directory_path() / ("tavek-settings-login-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  platform::DefaultsStore store((dir / "defaults.json").string());
  {
    AppCoordinator::Services services;
    services.webshareService = [] {
      webshare::WebShareService::Options options;
      options.signInAgainAtStart = false;
      options.baseUrl = "http://127.0.0.1:9/api";
      return std::make_shared<webshare::WebShareService>(options);
    };
    services.fastShareService = [] {
      fastshare::FastShareService::Options options;
      options.signInAgainAtStart = false;
      return std::make_shared<fastshare::FastShareService>(options);
    };
    services.defaults = [&]() -> platform::DefaultsStore& { return store; };
    services.deviceLanguage = [] { return std::string("en"); };
    auto app = AppCoordinator::make(services);
    app->setTab(AppCoordinator::Tab::settings);
    ui::Harness h;
    h.setRoot(std::make_shared<ContentView>(app));
    ASSERT_TRUE(h.focusOn("Webshare account"));
    h.select();
    EXPECT_TRUE(h.find(ui::Role::title, "Sign in to WebShare"));
    EXPECT_EQ(h.focusedLabel(), "User name");
    h.back();
    EXPECT_FALSE(h.find(ui::Role::title, "Sign in to WebShare"));
    EXPECT_TRUE(h.find(ui::Role::button, "Webshare account"));
    ASSERT_TRUE(h.focusOn(platform::localized("fastshare_login")));
    h.select();
    EXPECT_TRUE(h.find(ui::Role::title, "Sign in to FastShare"));
    EXPECT_EQ(app->loginService(accounts::LoginServiceType::fastShare), app->fastShareService());
    h.back();
    platform::MainQueue::drain();
  }
  platform::setUiLanguage("");
  std::filesystem::remove_all(dir);
}

TEST(SettingsLoginTest, TMDbRowOpensTheLogInScreenOverTheCoordinatorsOneTMDbLogInService) {
  platform::MainQueue::markMainThread();
  platform::setUiLanguage("en");
  auto dir = std::filesystem::temp_directory_path() / ("tavek-settings-tmdb-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  platform::DefaultsStore store((dir / "defaults.json").string());
  {
    AppCoordinator::Services services;
    services.webshareService = [] {
      webshare::WebShareService::Options options;
      options.signInAgainAtStart = false;
      options.baseUrl = "http://127.0.0.1:9/api";
      return std::make_shared<webshare::WebShareService>(options);
    };
    services.tmdbApi = [] { return std::make_shared<tmdb::TMDbClient>(std::string("k")); };
    services.defaults = [&]() -> platform::DefaultsStore& { return store; };
    services.deviceLanguage = [] { return std::string("en"); };
    auto app = AppCoordinator::make(services);
    ASSERT_TRUE(app->tmdbApi());
    EXPECT_EQ(app->tmdbLoginService(), app->tmdbLoginService());
    EXPECT_EQ(app->tmdbLoginService()->tmdbApi(), app->tmdbApi());
    EXPECT_EQ(app->tmdbService()->tmdbApi(), app->tmdbApi());
    app->setTab(AppCoordinator::Tab::settings);
    ui::Harness h;
    h.setRoot(std::make_shared<ContentView>(app));
    ASSERT_TRUE(h.focusOn("TMDb account"));
    h.select();
    EXPECT_TRUE(h.find(ui::Role::title, "Sign in to TMDB"));
    h.back();
    platform::MainQueue::drain();
  }
  platform::setUiLanguage("");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tavek::app
