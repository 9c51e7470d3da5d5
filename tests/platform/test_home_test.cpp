// Every test program runs in a home of its own (tests/support/private_home.hpp): the user's own
// config.json, settings, desktop handlers and keyring neither change a result nor get written.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/config.hpp"

namespace tavek::platform {
namespace {

std::string userHome() {
  struct passwd pw {};
  struct passwd* result = nullptr;
  char buffer[4096];
  if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &result) != 0 || !result || !result->pw_dir) return "";
  return result->pw_dir;
}

// A variable as the program was started with it, before its private home changed it.
std::string startingVariable(const std::string& name) {
  std::ifstream environment("/proc/self/environ", std::ios::binary);
  std::string entry;
  while (std::getline(environment, entry, '\0')) {
    if (entry.rfind(name + "=", 0) == 0) return entry.substr(name.size() + 1);
  }
  return "";
}

bool inside(const std::string& path, const std::filesystem::path& folder) {
  const std::string prefix = folder.string() + "/";
  return path.rfind(prefix, 0) == 0;
}

TEST(TestHome, HomeXdgFoldersAndTemporaryFolderLieInAFreshFolderOfTheirOwn) {
  const char* home = std::getenv("HOME");
  ASSERT_TRUE(home && *home == '/');
  const std::filesystem::path root = std::filesystem::path(home).parent_path();
  EXPECT_TRUE(root.filename().string().starts_with("tavek-home-")) << home;
  // Made in the temporary folder the tests were given; never the user's own home, nor inside it
  // unless that folder lies there itself (TMPDIR=~/tmp).
  std::string given = startingVariable("TMPDIR");
  if (given.empty() || given[0] != '/') given = "/tmp";
  EXPECT_TRUE(std::filesystem::equivalent(root.parent_path(), given)) << home << " in " << given;
  const std::string user = userHome();
  ASSERT_NE(user, "");
  EXPECT_NE(home, user);
  std::error_code noHome;  // a user whose home does not exist (nobody's /nonexistent)
  if (!std::filesystem::equivalent(given, user, noHome) && !inside(given, user)) {
    EXPECT_FALSE(inside(home, user)) << home;
  }

  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"}) {
    const char* value = std::getenv(name);
    ASSERT_TRUE(value) << name;
    EXPECT_TRUE(inside(value, root)) << name << "=" << value;
    EXPECT_TRUE(std::filesystem::is_directory(value)) << name << "=" << value;
  }
  // What the program reads and writes follows them.
  for (const auto& folder : {configDirectory(), dataDirectory(), cacheDirectory()}) EXPECT_TRUE(inside(folder, root)) << folder;
  EXPECT_TRUE(inside(std::filesystem::temp_directory_path().string(), root));

  // Outside scripts/with-keyring the user's session bus (and keyring) is out of reach.
  const char* keyring = std::getenv("TAVEK_SECRET_SERVICE_EXPECTED");
  if (!keyring || std::string(keyring) != "1") {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_TRUE(bus);
    EXPECT_EQ(std::string(bus), "unix:path=" + (root / "runtime" / "bus").string());
  }
}

}  // namespace
}  // namespace tavek::platform
