// The coordinator's Trakt services and the settings placeholder's Trakt row.
#include <gtest/gtest.h>

#include <filesystem>

#include "accounts/keychain.hpp"
#include "app/app_coordinator.hpp"
#include "app/content_view.hpp"
#include "platform/config.hpp"
#include "platform/localization.hpp"
#include "support/fake_server.hpp"
#include "trakt/trakt_pairing_view.hpp"
#include "ui/harness.hpp"

namespace tavek::app {
namespace {

TEST(TraktWiringTest, CoordinatorConfiguresTraktAndTheSettingsRowOpensPairing) {
  platform::MainQueue::markMainThread();
  platform::setUiLanguage("en");
  auto dir = std::filesystem::temp_directory_path() / ("tavek-trakt-wiring-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  platform::DefaultsStore::resetSharedForTesting((dir / "shared.json").string());
  accounts::KeychainWrapper::setShared(
      std::make_shared<accounts::KeychainWrapper>("test.app", std::make_shared<accounts::MemorySecretStore>()));
  test::FakeServer server;
  server.on("POST", "/oauth/device/code",
            test::FakeReply::json(R"({"device_code": "d", "user_code": "PAIR0001", "verification_url": "https://v",
                                     "expires_in": 600, "interval": 5})"));
  server.on("POST", "/oauth/device/token", test::FakeReply::json("{}", 400));
  auto config = platform::Config::defaults();
  platform::ServiceConfig traktConfig;
  traktConfig.baseUrl = server.baseUrl();
  traktConfig.allowPlainHttp = true;
  traktConfig.clientId = "configured-id";
  traktConfig.clientSecret = "configured-secret";
  config.setService("trakt", traktConfig);
  platform::Config::setShared(config);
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
    EXPECT_EQ(trakt::TraktClientInfo::clientId(), "configured-id");
    EXPECT_EQ(trakt::TraktClientInfo::clientSecret(), "configured-secret");
    EXPECT_EQ(app->traktLoginService()->traktService(), app->traktService());
    EXPECT_EQ(app->traktService(), app->traktService()) << "made once";

    platform::DefaultsStore::shared().set(trakt::kTraktUsernameKey, "viewer");
    app->setTab(AppCoordinator::Tab::settings);
    ui::Harness h;
    h.setRoot(std::make_shared<ContentView>(app));
    ASSERT_TRUE(h.find("Trakt"));
    EXPECT_EQ(h.find("Trakt")->value, "viewer");
    ASSERT_TRUE(h.focusOn("Trakt"));
    h.select();
    ASSERT_TRUE(h.waitUntil([&] { return h.shows("PAIR0001"); }));
    EXPECT_TRUE(h.find(ui::Role::image, "QR code"));
    h.back();
    EXPECT_FALSE(h.shows("PAIR0001"));
    platform::MainQueue::drain();
  }
  trakt::TraktClientInfo::resetForTesting();
  accounts::KeychainWrapper::setShared(nullptr);
  platform::Config::setShared(platform::Config::defaults());
  platform::setUiLanguage("");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tavek::app
