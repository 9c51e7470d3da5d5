// The coordinator makes the Sosac service on first use and hands it to the log-in screen.
#include <gtest/gtest.h>

#include "app/app_coordinator.hpp"
#include "app/content_view.hpp"
#include "platform/localization.hpp"
#include "ui/harness.hpp"
#include "app_fixture.hpp"

namespace tavek::app {
namespace {

TEST_F(AppTest, SosacMadeOnFirstUseAndOpenedFromTheSettingsRow) {
  auto services = this->services();
  int made = 0;
  services.sosacService = [&made] {
    ++made;
    // Nothing configured: no discovery, nothing sent.
    sosac::SosacAPI::Options options;
    options.service = platform::ServiceConfig{};
    options.player = platform::ServiceConfig{};
    return std::make_shared<sosac::SosacService>(options);
  };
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
}

}  // namespace
}  // namespace tavek::app
