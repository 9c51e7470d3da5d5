#pragma once
// Every test program runs in a home of its own: HOME, the XDG folders and the temporary folder
// point into a fresh folder that goes when the program ends, so that nothing in the user's own
// home (a config.json, the settings, desktop handlers, a keyring) changes a result, and no test
// writes there. ctest starts every test in a process of its own, so every test gets its own home.
// Made first thing in main, while the process has one thread; tests that need folders of their
// own on top of it still set them.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace tavek::test {

class PrivateHome {
 public:
  PrivateHome() {
    const char* temporary = std::getenv("TMPDIR");
    std::string pattern = std::string(temporary && *temporary == '/' ? temporary : "/tmp") + "/tavek-home-XXXXXX";
    if (!::mkdtemp(pattern.data())) fail(pattern);
    root_ = pattern;
    const std::filesystem::path home = root_ / "home";
    set("HOME", home);
    set("XDG_CONFIG_HOME", home / ".config");
    set("XDG_DATA_HOME", home / ".local" / "share");
    set("XDG_STATE_HOME", home / ".local" / "state");
    set("XDG_CACHE_HOME", home / ".cache");
    set("XDG_RUNTIME_DIR", root_ / "runtime");
    set("TMPDIR", root_ / "tmp");
    // The user's session bus would reach the user's keyring. Inside scripts/with-keyring the bus
    // is a private one with a throw-away keyring, and it stays; elsewhere the address names a
    // socket nobody listens on, so that nothing starts a bus of its own either.
    const char* privateKeyring = std::getenv("TAVEK_SECRET_SERVICE_EXPECTED");
    if (!privateKeyring || std::strcmp(privateKeyring, "1") != 0) {
      ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root_ / "runtime" / "bus").string()).c_str(), 1);
    }
  }
  ~PrivateHome() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  PrivateHome(const PrivateHome&) = delete;
  PrivateHome& operator=(const PrivateHome&) = delete;

 private:
  [[noreturn]] static void fail(const std::string& path) {
    std::fprintf(stderr, "cannot make the tests' private home %s: %s\n", path.c_str(), std::strerror(errno));
    std::exit(2);
  }
  // The folder is made first, private to the user, as the XDG rules want the runtime folder.
  static void set(const char* variable, const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error || ::chmod(folder.c_str(), 0700) != 0) fail(folder.string());
    ::setenv(variable, folder.c_str(), 1);
  }

  std::filesystem::path root_;
};

}  // namespace tavek::test
