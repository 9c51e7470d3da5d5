#pragma once
// The whole application against the loopback world: the real coordinator with its default
// clients (they read the shared configuration, pointed at the world), signed-in accounts in a
// memory keychain, private XDG folders with no desktop handlers, and a `vlc` on a private PATH
// that writes its arguments to a file instead of playing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "accounts/keychain.hpp"
#include "accounts/login_view.hpp"
#include "app/content_view.hpp"
#include "app_fixture.hpp"
#include "platform/config.hpp"
#include "sources/fastshare/fastshare_service.hpp"
#include "sources/sosac/sosac_service.hpp"
#include "sources/webshare/webshare_service.hpp"
#include "support/world.hpp"
#include "ui/harness.hpp"
#include "ui/presentation.hpp"

namespace tavek::app {

// The player launcher reads PATH and the XDG folders once per process, so the fake player and
// the empty folders are the same for every test of the process.
struct ProcessFolders {
  std::filesystem::path root, bin, empty, playerArguments;
  static const ProcessFolders& get() {
    static const ProcessFolders folders;
    return folders;
  }
  ProcessFolders() {
    root = std::filesystem::temp_directory_path() / ("tavek-world-" + std::to_string(::getpid()));
    bin = root / "bin";
    empty = root / "empty";
    playerArguments = root / "vlc-arguments";
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(empty);
    {
      std::ofstream script(bin / "vlc");
      script << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << playerArguments.string() << ".part'\nexec /bin/mv '"
             << playerArguments.string() << ".part' '" << playerArguments.string() << "'\n";
    }
    std::filesystem::permissions(bin / "vlc", std::filesystem::perms::owner_all);
  }
  ~ProcessFolders() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
};

// The log-in screen pushed on the settings tab of `content`, or none.
inline std::shared_ptr<accounts::LoginView> settingsLoginView(const ContentView& content) {
  for (const auto& tab : content.tabView()->tabs()) {
    if (tab.tag != "settings") continue;
    auto stack = std::dynamic_pointer_cast<ui::NavigationStack>(tab.screen);
    if (stack) return std::dynamic_pointer_cast<accounts::LoginView>(stack->top());
  }
  return nullptr;
}

class WorldTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    for (const char* name : {"PATH", "LANG", "XDG_CONFIG_DIRS", "XDG_DATA_DIRS", "XDG_CACHE_HOME"}) {
      const char* value = std::getenv(name);
      savedEnvironment_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    const auto& folders = ProcessFolders::get();
    std::filesystem::create_directories(dir / "cache");
    ::setenv("LANG", "en_US.UTF-8", 1);
    ::setenv("XDG_CONFIG_DIRS", folders.empty.c_str(), 1);
    ::setenv("XDG_DATA_DIRS", folders.empty.c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
    ::setenv("PATH", folders.bin.c_str(), 1);
    playerArguments = folders.playerArguments;
    std::filesystem::remove(playerArguments);

    world = std::make_unique<test::World>();
    savedConfig_ = platform::Config::sharedSnapshot();
    platform::Config::setShared(world->config());
    keychain = std::make_shared<accounts::KeychainWrapper>("test.world", std::make_shared<accounts::MemorySecretStore>());
    accounts::KeychainWrapper::setShared(keychain);
  }

  void TearDown() override {
    app.reset();
    // As main does: what the app left running ends before the world and the singletons go.
    platform::joinBackgroundWork();
    platform::MainQueue::drain();
    accounts::KeychainWrapper::setShared(nullptr);
    world.reset();
    platform::Config::setShared(savedConfig_);
    for (const auto& [name, value] : savedEnvironment_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
    AppTest::TearDown();
  }

  // Stored accounts of every file host, as after a sign-in in the settings.
  void storeAccounts() {
    auto store = [this](const char* key, const char* value) {
      keychain->set(value, key, std::nullopt, accounts::KeychainStorageType::iCloud);
    };
    store(webshare::WebShareService::usernameKey, "viewer");
    store(webshare::WebShareService::passwordKey, "secret");
    store(fastshare::FastShareService::userNameKey, "viewer");
    store(fastshare::FastShareService::passwordKey, "secret");
    store(fastshare::FastShareService::userHashKey, "world-hash");
    store(sosac::SosacService::usernameKey, "viewer");
  }

  // The coordinator with its default clients; only the stores are private to the test.
  void makeApp() {
    AppCoordinator::Services s;
    s.defaults = [this]() -> platform::DefaultsStore& { return *store; };
    s.cacheManager = [this]() -> catalogue::CacheManager& { return *cache; };
    s.deviceLanguage = [] { return std::string("en"); };
    app = AppCoordinator::make(std::move(s));
  }

  // Shows the detail of the world's first movie, presses play once it loaded, and waits for the
  // results screen; false (with the failure reported) when one step never came.
  ::testing::AssertionResult searchFromMovieDetail(ui::Harness& h) {
    h.setRoot(app->makeMovieDetail(test::World::firstMovieId));
    if (!h.waitUntil([&] { return h.shows("A story told by movie 1001."); }, 30))
      return ::testing::AssertionFailure() << "the detail did not load";
    if (!h.focusOn("Play")) return ::testing::AssertionFailure() << "no play button";
    h.select();
    if (!h.waitUntil([&] { return !rowsOnTop(h).empty(); }, 120))
      return ::testing::AssertionFailure() << "no results:\n" << describe(world->requestLog());
    return ::testing::AssertionSuccess();
  }

  // The player's arguments, once it ran.
  std::optional<std::vector<std::string>> playerRun() const {
    std::ifstream in(playerArguments);
    if (!in) return std::nullopt;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // The rows of the top layer (the results list), in drawing order.
  static std::vector<ui::Element> rowsOnTop(const ui::Harness& h) {
    std::vector<ui::Element> rows;
    const int top = static_cast<int>(h.layers().size()) - 1;
    for (const auto& e : h.all(ui::Role::row))
      if (e.layer == top) rows.push_back(e);
    return rows;
  }

  static std::string describe(const std::vector<test::World::LoggedRequest>& log) {
    std::ostringstream out;
    for (const auto& r : log) out << r.service << ' ' << r.method << ' ' << r.path << '\n';
    return out.str();
  }

  std::unique_ptr<test::World> world;
  std::shared_ptr<accounts::KeychainWrapper> keychain;
  std::shared_ptr<AppCoordinator> app;
  std::filesystem::path playerArguments;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> savedEnvironment_;
  platform::Config savedConfig_;
};

}  // namespace tavek::app
