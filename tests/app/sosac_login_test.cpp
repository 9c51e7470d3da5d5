// The coordinator makes the Sosac service on first use and hands it to the log-in screen.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/app_coordinator.hpp"
#include "app/content_view.hpp"
#include "platform/localization.hpp"
#include "ui/harness.hpp"

namespace tavek::app {
namespace {

TEST(SosacLoginTest, MadeOnFirstUseAndOpenedFromTheSettingsRow) {
  platform::MainQueue::markMainThread();
  platform::setUiLanguage("en");
  auto dir = std::filesystem::temp_directory_path() / ("tavek-sosac-login-" + std::to_string(::getpid()));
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
    int made = 0;
    services.sosacService = [&made] {
      ++made;
      // Nothing configured: no discovery, nothing sent.
      sosac::SosacAPI::Options options;
      options.service = platform::ServiceConfig{};
      options.player = platform::ServiceConfig{};
      return std::make_shared<sosac::SosacService>(options);
    };
    services.defaults = [&]() -> platform::DefaultsStore& { return store; };
    services.deviceLanguage = [] { return std::string("en"); };
    auto app = AppCoordinator::make(services);
    EXPECT_EQ(made, 0);

    app->setTab(AppCoordinator::Tab::settings);
    ui::Harness h;
    h.setRoot(std::make_shared<ContentView>(app));
    ASSERT_TRUE(h.focusOn(platform::localized("sosac_login")));
    h.select();
    EXPECT_TRUE(h.find(ui::Role::title, "Sign in to Sosac"));
    EXPECT_EQ(app->loginService(accounts::LoginServiceType::sosac), app->sosacService());
    EXPECT_EQ(app->sosacService(), app->sosacService());
    EXPECT_EQ(made, 1);
    h.back();
    platform::MainQueue::drain();
  }
  platform::setUiLanguage("");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tavek::app
