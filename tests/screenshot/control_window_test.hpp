#pragma once
// The real window on the loopback world, speaking one language, for the tests that take the
// controls that start work (their busy and their idle looks): a tab shown, the focus put on a
// control by its label, an app with no stored account.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/localization.hpp"
#include "ui/runtime_internal.hpp"
#include "window_world_test.hpp"

namespace tavek::test {

class ControlWindowTest : public WindowWorldTest {
 protected:
  void open(int width, int height, std::string language) {
    openWindow(width, height);
    if (!window) return;
    language_ = std::move(language);
    speak();
  }
  void TearDown() override {
    content.reset();
    WindowWorldTest::TearDown();
    platform::setUiLanguage("");
  }
  void speak() {
    platform::setUiLanguage(language_);
    app->setLanguage(language_);
  }

  // An app with no stored account: one would sign in at start and keep its service busy.
  void withoutAccounts() {
    window->setRoot(nullptr);
    app.reset();
    keychain = std::make_shared<accounts::KeychainWrapper>("test.world", std::make_shared<accounts::MemorySecretStore>());
    accounts::KeychainWrapper::setShared(keychain);
    makeApp();
    speak();
  }

  void showTab(app::AppCoordinator::Tab tab) {
    using namespace std::chrono_literals;
    app->setTab(tab);
    content = std::make_shared<app::ContentView>(app);
    window->setRoot(content);
    ASSERT_TRUE(frames([&] { return has(ui::Role::tab); }, 20s));
  }

  std::optional<ui::Element> focusableOnTop(const std::string& label) {
    const int top = static_cast<int>(window->runtime().layers().size()) - 1;
    for (const auto& e : elements())
      if (e.focusable && e.layer == top && e.label == label) return e;
    return std::nullopt;
  }
  bool focusOn(const std::string& label) {
    using namespace std::chrono_literals;
    if (!frames([&] { return focusableOnTop(label).has_value(); }, 30s)) return false;
    window->runtime().impl().layers.back().focusedId = focusableOnTop(label)->id;
    window->runtime().requestFrame();
    frames({}, 500ms);
    return true;
  }
  // The search tab after a search that failed: its Try Again (the label returned) shows, and the
  // world answers again.
  std::string failedSearch() {
    using namespace std::chrono_literals;
    world->fail("tmdb", test::World::Fault::serverError);
    showTab(app::AppCoordinator::Tab::search);
    EXPECT_TRUE(focusOn(platform::localized("search_placeholder")));
    press(ui::RemoteKey::select);
    window->runtime().textInput("matrix");
    frames({}, 200ms);
    press(ui::RemoteKey::select);
    const std::string again = platform::localized("search_try_again");
    EXPECT_TRUE(frames([&] { return focusableOnTop(again).has_value(); }, 30s));
    world->restore("tmdb");
    return again;
  }
  std::optional<ui::Element> byId(const std::string& id) {
    for (const auto& e : elements())
      if (e.id == id) return e;
    return std::nullopt;
  }

  std::shared_ptr<app::ContentView> content;

 private:
  std::string language_;
};

}  // namespace tavek::test
