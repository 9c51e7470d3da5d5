/*
 * Looks up handlers and programs on the desktop and starts them for links. The launcher holds a
 * PATH string and a list of mimeapps files that stay fixed once it is built; the files and folders
 * themselves are read again on each call, so a player installed later into a PATH folder is found.
 * Opening a link and starting a player both end in spawnDetached, which forks twice and learns
 * through a pipe whether the exec worked.
 */
#include "platform/player_launcher.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/log.hpp"
#include "platform/scheduling.hpp"
#include "platform/text.hpp"

namespace tavek::platform {

namespace {

// An unset variable and an empty one both come back as "", which is what lets the defaults below
// apply to either.
std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Empty parts are dropped, so "/a::/b" gives two parts and callers may use front() on each one.
std::vector<std::string> splitList(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  std::string part;
  while (std::getline(stream, part, separator)) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

// Taking off "\r" as well lets a file with CRLF line ends parse like any other.
std::string trimmed(std::string_view text) {
  auto begin = text.find_first_not_of(" \t\r");
  if (begin == std::string_view::npos) return {};
  auto end = text.find_last_not_of(" \t\r");
  return std::string(text.substr(begin, end - begin + 1));
}

// Schemes are letters, digits, "+", "-" and "."; anything else never reaches a lookup.
bool isValidScheme(std::string_view scheme) {
  if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme[0]))) return false;
  for (char c : scheme) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// A folder usually has its execute bits set too, so access alone would accept one; stat follows
// symbolic links, so a link to a program counts.
bool isExecutableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

class SystemPlayerLauncher : public PlayerLauncher {
 public:
  explicit SystemPlayerLauncher(SystemPlayerLauncherOptions options) : options_(std::move(options)) {}

  bool hasSchemeHandler(std::string_view scheme) override {
    if (!isValidScheme(scheme)) return false;
    // mimeDefault compares types exactly, hence the lower case: "VLC" is looked up as
    // "x-scheme-handler/vlc".
    return mimeDefault(options_.mimeappsFiles, "x-scheme-handler/" + toLower(scheme)).has_value();
  }

  bool openWithHandler(const Url& link) override {
    if (!link.isAbsolute() || !hasSchemeHandler(link.scheme())) return false;
    auto opener = findProgram("xdg-open");
    if (!opener) {
      logLine("No xdg-open on PATH: the link cannot be opened");
      return false;
    }
    // True means that xdg-open was executed, not that a handler took the link: its exit status is
    // not seen here.
    return spawnDetached({*opener, link.text()});
  }

  std::optional<std::string> findProgram(std::string_view name) override {
    // A name with a slash, such as "../x", could lead out of the PATH folder it is joined to.
    if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
    for (const auto& folder : splitList(options_.path, ':')) {
      if (folder.front() != '/') continue;  // a relative PATH entry would depend on our working folder
      std::string candidate = folder + "/" + std::string(name);
      if (isExecutableFile(candidate)) return candidate;
    }
    return std::nullopt;
  }

  bool startPlayer(const std::string& program, const std::vector<std::string>& options,
                   const Url& mediaLink) override {
    // `program` must be an absolute path, as findProgram returns it: spawnDetached does no PATH
    // search and refuses anything else.
    if (!isHttpLink(mediaLink)) return false;
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back("--");
    argv.push_back(mediaLink.text());
    return spawnDetached(argv);
  }

 private:
  SystemPlayerLauncherOptions options_;
};

}  // namespace

bool isHttpLink(const Url& link) {
  auto scheme = toLower(link.scheme());
  return (scheme == "http" || scheme == "https") && !link.host().empty();
}

std::shared_ptr<PlayerLauncher> PlayerLauncher::system() {
  // Built on the first call and shared from then on, so later changes to the environment are not
  // seen.
  static std::shared_ptr<PlayerLauncher> launcher = makeSystemPlayerLauncher(systemPlayerLauncherOptions());
  return launcher;
}

SystemPlayerLauncherOptions systemPlayerLauncherOptions() {
  SystemPlayerLauncherOptions options;
  options.path = env("PATH");
  std::string home = env("HOME");
  std::string configHome = env("XDG_CONFIG_HOME");
  // Without HOME the folder stays empty and is skipped below, instead of turning into "/.config"
  // at the root.
  if (configHome.empty() && !home.empty()) configHome = home + "/.config";
  std::string dataHome = env("XDG_DATA_HOME");
  if (dataHome.empty() && !home.empty()) dataHome = home + "/.local/share";
  std::string configDirs = env("XDG_CONFIG_DIRS");
  if (configDirs.empty()) configDirs = "/etc/xdg";
  std::string dataDirs = env("XDG_DATA_DIRS");
  if (dataDirs.empty()) dataDirs = "/usr/local/share:/usr/share";

  std::vector<std::string> configFolders;
  if (!configHome.empty()) configFolders.push_back(configHome);
  for (auto& folder : splitList(configDirs, ':')) configFolders.push_back(folder);
  std::vector<std::string> dataFolders;
  if (!dataHome.empty()) dataFolders.push_back(dataHome);
  for (auto& folder : splitList(dataDirs, ':')) dataFolders.push_back(folder);

  std::vector<std::string> desktops = splitList(toLower(env("XDG_CURRENT_DESKTOP")), ':');
  for (const auto& folder : configFolders) {
    // The order is the precedence, as mimeDefault stops at its first hit. With "ubuntu:GNOME" each
    // config folder gives ubuntu-mimeapps.list, gnome-mimeapps.list, then mimeapps.list.
    for (const auto& desktop : desktops) options.mimeappsFiles.push_back(folder + "/" + desktop + "-mimeapps.list");
    options.mimeappsFiles.push_back(folder + "/mimeapps.list");
  }
  for (const auto& folder : dataFolders) {
    options.mimeappsFiles.push_back(folder + "/applications/mimeapps.list");
    options.mimeappsFiles.push_back(folder + "/applications/defaults.list");
  }
  return options;
}

std::shared_ptr<PlayerLauncher> makeSystemPlayerLauncher(SystemPlayerLauncherOptions options) {
  return std::make_shared<SystemPlayerLauncher>(std::move(options));
}

std::optional<std::string> mimeDefault(const std::vector<std::string>& mimeappsFiles, std::string_view mimeType) {
  constexpr std::size_t maxLines = 100000;  // a runaway file is not read to its end
  for (const auto& file : mimeappsFiles) {
    std::ifstream in(file);
    if (!in) continue;
    bool inDefaults = false;
    std::string line;
    for (std::size_t count = 0; count < maxLines && std::getline(in, line); ++count) {
      std::string text = trimmed(line);
      if (text.empty() || text.front() == '#') continue;
      if (text.front() == '[') {
        // Any other group header switches matching off again, so the same type listed under
        // another group is not taken for a default.
        inDefaults = text == "[Default Applications]";
        continue;
      }
      if (!inDefaults) continue;
      auto equals = text.find('=');
      if (equals == std::string::npos || trimmed(text.substr(0, equals)) != mimeType) continue;
      // The value may list several handlers: "vlc.desktop;mpv.desktop;" gives "vlc.desktop". An
      // entry with none does not end the search, which goes on with later lines and files.
      for (const auto& handler : splitList(trimmed(text.substr(equals + 1)), ';')) {
        std::string name = trimmed(handler);
        if (!name.empty()) return name;
      }
    }
  }
  return std::nullopt;
}

bool spawnDetached(const std::vector<std::string>& argv) {
  if (argv.empty() || argv.front().empty() || argv.front().front() != '/') return false;
  // Everything the children use is prepared before fork: after it, only async-signal-safe calls.
  std::vector<char*> args;
  // The pointers refer to the strings of `argv`, which must stay unchanged until the fork; execv
  // does not write through them.
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // The descriptor itself closes on exec, but the copies dup2 makes on 0, 1 and 2 do not carry
  // that flag and stay open in the player.
  int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  int report[2];  // the grandchild writes its exec errno here; a close on exec means success
  if (::pipe2(report, O_CLOEXEC) != 0) {
    if (devNull >= 0) ::close(devNull);
    return false;
  }
  pid_t child = ::fork();
  if (child < 0) {
    ::close(report[0]);
    ::close(report[1]);
    if (devNull >= 0) ::close(devNull);
    return false;
  }
  if (child == 0) {
    takeUsualTurns();
    ::setsid();
    // The second fork lets the child exit at once, so the parent's waitpid is short and the
    // player, no longer our child, leaves no zombie with us. It also leads no session, so it does
    // not gain a controlling terminal by opening one.
    pid_t grandchild = ::fork();
    if (grandchild != 0) ::_exit(grandchild < 0 ? 1 : 0);
    if (devNull >= 0) {
      ::dup2(devNull, 0);
      ::dup2(devNull, 1);
      ::dup2(devNull, 2);
    }
    // Tavek ignores SIGPIPE, which an exec keeps: a player takes it as any program does.
    ::signal(SIGPIPE, SIG_DFL);
    ::execv(args[0], args.data());
    // Reached only when execv failed; errno is copied before write can change it.
    int error = errno;
    ssize_t ignored = ::write(report[1], &error, sizeof error);
    (void)ignored;
    ::_exit(127);
  }
  ::close(report[1]);
  if (devNull >= 0) ::close(devNull);
  int status = 0;
  // Reaps the short-lived child, not the player; a signal that interrupts the wait only repeats
  // it.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int execError = 0;
  ssize_t got;
  // Blocks until the exec succeeds or fails. End of file comes only once every write end is
  // closed, so the parent must close its own before this loop or it would wait for as long as it
  // held it.
  do {
    got = ::read(report[0], &execError, sizeof execError);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  // Both checks are needed: when the second fork fails nothing is written and `got` is 0 as well,
  // and only the child's exit status 1 tells. A failed exec leaves status 0 but `got` above 0.
  bool started = WIFEXITED(status) && WEXITSTATUS(status) == 0 && got == 0;
  if (!started) logLine("A player could not be started");
  return started;
}

}  // namespace tavek::platform
