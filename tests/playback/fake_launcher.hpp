#pragma once
// A player launcher that knows the scheme handlers and programs it is told of, and records what
// it was asked to open or start instead of starting anything.
#include <set>
#include <string>
#include <vector>

#include "platform/player_launcher.hpp"

namespace tavek::playback::testing {

class FakeLauncher : public platform::PlayerLauncher {
 public:
  std::set<std::string> handlers;  // schemes with a desktop handler
  std::set<std::string> programs;  // names on PATH, found as "/bin/<name>"
  bool startsFail = false;

  std::vector<std::string> opened;                // links given to xdg-open
  std::vector<std::vector<std::string>> started;  // program, options..., "--", link

  bool hasSchemeHandler(std::string_view scheme) override { return handlers.count(std::string(scheme)) > 0; }
  bool openWithHandler(const platform::Url& link) override {
    opened.push_back(link.text());
    return !startsFail;
  }
  std::optional<std::string> findProgram(std::string_view name) override {
    if (!programs.count(std::string(name))) return std::nullopt;
    return "/bin/" + std::string(name);
  }
  bool startPlayer(const std::string& program, const std::vector<std::string>& options,
                   const platform::Url& mediaLink) override {
    if (!platform::isHttpLink(mediaLink)) return false;
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back("--");
    argv.push_back(mediaLink.text());
    started.push_back(argv);
    return !startsFail;
  }
};

}  // namespace tavek::playback::testing
