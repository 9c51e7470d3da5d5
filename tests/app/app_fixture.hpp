/*
 * Gives each coordinator test an app built on throwaway state and clears that state away
 * afterwards. SetUp makes the folder first, then points the environment at it and builds the store
 * and the cache. services() passes closures that look up the fixture's members when they are
 * called, so an app must not use its store or cache once TearDown has run.
 */
#pragma once
// What the coordinator tests share: a private home (XDG folders) and defaults store, a private
// catalogue cache on a fixed clock, and services that neither sign in nor reach the network.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_coordinator.hpp"
#include "platform/localization.hpp"
#include "support/scoped_env.hpp"
#include "ui/harness.hpp"

namespace tavek::app {

// Time moves only when a test writes to the member; sleepFor() returns at once and does not
// advance it.
class FixedClock : public platform::Clock {
 public:
  platform::Date time = platform::Date(std::chrono::seconds(1'800'000'000));
  platform::Date now() const override { return time; }
  void sleepFor(std::chrono::milliseconds) const override {}
};

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::MainQueue::markMainThread();
    platform::setUiLanguage("en");
    // The process id and the test's name keep tests that run side by side out of each other's
    // folders.
    dir = std::filesystem::temp_directory_path() /
          ("tavek-app-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    configHome.emplace("XDG_CONFIG_HOME", dir.c_str());
    dataHome.emplace("XDG_DATA_HOME", dir.c_str());
    store = std::make_unique<platform::DefaultsStore>((dir / "defaults.json").string());
    clock = std::make_shared<FixedClock>();
    cache = std::make_unique<catalogue::CacheManager>([this]() -> platform::DefaultsStore& { return *store; }, clock,
                                                      [](catalogue::MovieCategory) { return 0.0; });
  }
  void TearDown() override {
    // Runs what is still queued while the store and cache exist. The cache then goes before the
    // store it reaches through its closure, and the store before the folder that holds its file.
    platform::MainQueue::drain();
    platform::setUiLanguage("");
    cache.reset();
    store.reset();
    std::filesystem::remove_all(dir);
    dataHome.reset();
    configHome.reset();
  }
  AppCoordinator::Services services() {
    AppCoordinator::Services s;
    s.webshareService = [] {
      webshare::WebShareService::Options options;
      options.signInAgainAtStart = false;
      // A loopback address, so a request made by mistake stays on this machine.
      options.baseUrl = "http://127.0.0.1:9/api";
      return std::make_shared<webshare::WebShareService>(options);
    };
    s.fastShareService = [] {
      fastshare::FastShareService::Options options;
      options.signInAgainAtStart = false;
      return std::make_shared<fastshare::FastShareService>(options);
    };
    s.defaults = [this]() -> platform::DefaultsStore& { return *store; };
    s.cacheManager = [this]() -> catalogue::CacheManager& { return *cache; };
    // Read at each call, so a test can still change the language after this.
    s.deviceLanguage = [this] { return deviceLanguage; };
    return s;
  }
  std::shared_ptr<AppCoordinator> makeApp() { return AppCoordinator::make(services()); }
  std::vector<std::string> tabLabels(const ui::Harness& h) {
    auto tabs = h.all(ui::Role::tab);
    // Sorted by position, so the labels read from left to right whatever order the harness lists
    // them in.
    std::sort(tabs.begin(), tabs.end(), [](const auto& a, const auto& b) { return a.rect.x < b.rect.x; });
    std::vector<std::string> labels;
    for (const auto& t : tabs) labels.push_back(t.label);
    return labels;
  }

  std::filesystem::path dir;
  std::optional<test::ScopedEnv> configHome, dataHome;
  std::unique_ptr<platform::DefaultsStore> store;
  std::shared_ptr<FixedClock> clock;
  std::unique_ptr<catalogue::CacheManager> cache;
  std::string deviceLanguage = "de";
};

}  // namespace tavek::app
