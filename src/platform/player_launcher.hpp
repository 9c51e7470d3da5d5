#pragma once
// Handing a link to an outside player on a Linux desktop. A URL scheme counts as installed when
// the XDG MIME defaults name a handler for x-scheme-handler/<scheme>; such a link is opened with
// xdg-open. A player program (vlc, mpv) counts as installed when it is an executable on PATH and
// is started with the media link itself. Programs are always started from an argument vector
// (never through a shell), with "--" before the link, detached from Tavek: a player outlives us
// and we never wait for it.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/url.hpp"

namespace tavek::platform {

class PlayerLauncher {
 public:
  virtual ~PlayerLauncher() = default;

  // A desktop handler is named for links of this scheme.
  virtual bool hasSchemeHandler(std::string_view scheme) = 0;
  // Opens the link with xdg-open; false when that could not be started.
  virtual bool openWithHandler(const Url& link) = 0;
  // The absolute path of an executable of this name on PATH.
  virtual std::optional<std::string> findProgram(std::string_view name) = 0;
  // Starts `program` with `options`, "--" and the media link; false when the link is not http
  // or https, or the program could not be started.
  virtual bool startPlayer(const std::string& program, const std::vector<std::string>& options,
                           const Url& mediaLink) = 0;

  // The launcher over this process's environment.
  static std::shared_ptr<PlayerLauncher> system();
};

// Only these media links are handed to a player.
bool isHttpLink(const Url& link);

struct SystemPlayerLauncherOptions {
  std::string path;                        // the PATH to search ("" finds nothing)
  std::vector<std::string> mimeappsFiles;  // in precedence order; missing files are skipped
};
// PATH and the XDG lists (mimeapps.list in the config folders, then mimeapps.list and
// defaults.list in the data folders' "applications") from the environment.
SystemPlayerLauncherOptions systemPlayerLauncherOptions();
std::shared_ptr<PlayerLauncher> makeSystemPlayerLauncher(SystemPlayerLauncherOptions options);

// The handler entry of "[Default Applications]" for a MIME type in the given files, first file
// first; absent when none names a non-empty handler.
std::optional<std::string> mimeDefault(const std::vector<std::string>& mimeappsFiles, std::string_view mimeType);

// Starts argv[0] (an absolute path) with the argument vector in a new session, its standard
// streams on /dev/null and the usual scheduler turns (not this program's short ones), and does
// not wait for it; false when it could not be executed.
bool spawnDetached(const std::vector<std::string>& argv);

}  // namespace tavek::platform
