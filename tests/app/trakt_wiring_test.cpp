// The coordinator's Trakt services and the settings screen's Trakt row.
#include <gtest/gtest.h>

#include "accounts/keychain.hpp"
#include "app/app_coordinator.hpp"
#include "app/content_view.hpp"
#include "platform/config.hpp"
#include "platform/localization.hpp"
#include "support/fake_server.hpp"
#include "trakt/trakt_pairing_view.hpp"
#include "ui/harness.hpp"
#include "app_fixture.hpp"

namespace tavek::app {
namespace {

// A loopback Trakt with configured client credentials, a memory keychain and a private shared
// defaults store (the Trakt token store and user name live there).
class TraktWiringTest : public AppTest {
 protected:
  // The shared stores, keychain and config are replaced here because the coordinator looks them up
  // when makeApp() runs in the test body. Replacing them after that would leave it with the
  // earlier client credentials.
  void SetUp() override {
    AppTest::SetUp();
    platform::DefaultsStore::resetSharedForTesting((dir / "shared.json").string());
    accounts::KeychainWrapper::setShared(
        std::make_shared<accounts::KeychainWrapper>("test.app", std::make_shared<accounts::MemorySecretStore>()));
    server.on("POST", "/oauth/device/code",
              test::FakeReply::json(R"({"device_code": "d", "user_code": "PAIR0001", "verification_url": "https://v",
                                       "expires_in": 600, "interval": 5})"));
    // A 400 is Trakt's answer for a device code nobody has approved yet, so pairing stays pending
    // and the code stays on screen.
    server.on("POST", "/oauth/device/token", test::FakeReply::json("{}", 400));
    auto config = platform::Config::defaults();
    platform::ServiceConfig traktConfig;
    traktConfig.baseUrl = server.baseUrl();
    traktConfig.allowPlainHttp = true;
    traktConfig.clientId = "configured-id";
    traktConfig.clientSecret = "configured-secret";
    config.setService("trakt", traktConfig);
    platform::Config::setShared(config);
  }
  // What SetUp replaced is process-wide, so it is put back here; otherwise a later test in the
  // same binary would find this test's credentials.
  void TearDown() override {
    platform::DefaultsStore::resetSharedForTesting((dir / "unused.json").string());
    AppTest::TearDown();
    trakt::TraktClientInfo::resetForTesting();
    accounts::KeychainWrapper::setShared(nullptr);
    platform::Config::setShared(platform::Config::defaults());
  }

  test::FakeServer server;
};

TEST_F(TraktWiringTest, CoordinatorConfiguresTraktAndTheSettingsRowOpensPairing) {
  auto app = makeApp();
  EXPECT_EQ(trakt::TraktClientInfo::clientId(), "configured-id");
  EXPECT_EQ(trakt::TraktClientInfo::clientSecret(), "configured-secret");
  EXPECT_EQ(app->traktLoginService()->traktService(), app->traktService());
  EXPECT_EQ(app->traktService(), app->traktService()) << "made once";

  // Stored before the ContentView is built, so that the Trakt row already has "viewer" as its
  // value when it is first looked up.
  platform::DefaultsStore::shared().set(trakt::kTraktUsernameKey, "viewer");
  app->setTab(AppCoordinator::Tab::settings);
  ui::Harness h;
  h.setRoot(std::make_shared<ContentView>(app));
  ASSERT_TRUE(h.find("Trakt"));
  EXPECT_EQ(h.find("Trakt")->value, "viewer");
  ASSERT_TRUE(h.focusOn("Trakt"));
  h.select();
  // The user code comes from the loopback server's reply, so it may not be on screen right after
  // select(); the test waits for it before looking for the QR image.
  ASSERT_TRUE(h.waitUntil([&] { return h.shows("PAIR0001"); }));
  EXPECT_TRUE(h.find(ui::Role::image, "QR code"));
  h.back();
  EXPECT_FALSE(h.shows("PAIR0001"));
}

}  // namespace
}  // namespace tavek::app
