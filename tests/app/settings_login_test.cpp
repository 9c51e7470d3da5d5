// The settings screen opens the common log-in screen for the Webshare service.
#include <gtest/gtest.h>

#include "app/app_coordinator.hpp"
#include "app/content_view.hpp"
#include "platform/localization.hpp"
#include "ui/harness.hpp"
#include "app_fixture.hpp"

namespace tavek::app {
namespace {

TEST_F(AppTest, SettingsWebshareRowOpensTheLogInScreenAndBackCloses) {
  auto app = makeApp();
  app->setTab(AppCoordinator::Tab::settings);
  ui::Harness h;
  h.setRoot(std::make_shared<ContentView>(app));
  ASSERT_TRUE(h.focusOn("Webshare account"));
  h.select();
  EXPECT_TRUE(h.find(ui::Role::title, "Sign in to WebShare"));
  // The screen opens with the focus already in its first field, so the viewer can type without
  // moving.
  EXPECT_EQ(h.focusedLabel(), "User name");
  h.back();
  EXPECT_FALSE(h.find(ui::Role::title, "Sign in to WebShare"));
  EXPECT_TRUE(h.find(ui::Role::button, "Webshare account"));
  ASSERT_TRUE(h.focusOn(platform::localized("fastshare_login")));
  h.select();
  EXPECT_TRUE(h.find(ui::Role::title, "Sign in to FastShare"));
  // Both getters must return the same object, so that a log-in made on this screen reaches the
  // service the rest of the app uses.
  EXPECT_EQ(app->loginService(accounts::LoginServiceType::fastShare), app->fastShareService());
  h.back();
}

TEST_F(AppTest, SettingsTMDbRowOpensTheLogInScreenOverTheCoordinatorsOneTMDbLogInService) {
  auto s = services();
  // The factory builds a new client at each call, so the equal pointers below prove that the
  // coordinator calls it once and shares the result between both TMDb services.
  s.tmdbApi = [] { return std::make_shared<tmdb::TMDbClient>(std::string("k")); };
  auto app = AppCoordinator::make(s);
  // Without this check the comparisons of tmdbApi would also pass if both sides were null.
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
}

}  // namespace
}  // namespace tavek::app
