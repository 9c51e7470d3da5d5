#pragma once
// The three player hand-offs of the results screen, tried in the order Infuse, VLC, IINA. Each
// builds the player's own link (x-callback-url for Infuse and VLC, iina://open for IINA) and
// opens it through the desktop's scheme handler; VLC and IINA also work without one, through
// a `vlc` or `mpv` program on PATH started with the media link itself. Only http and https
// media links are handed on.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/player_launcher.hpp"
#include "platform/url.hpp"

namespace tavek::playback {

using platform::Url;

class InfuseCoordinator {
 public:
  enum class InfuseCoordinatorType { movie, episode };
  static std::optional<InfuseCoordinatorType> typeFromRawValue(std::string_view raw);
  static std::string rawValue(InfuseCoordinatorType type);

  static constexpr const char* probeURL = "infuse://x-callback-url/";
  static constexpr const char* playBaseURL = "infuse://x-callback-url/play";
  static constexpr const char* saveBaseURL = "infuse://x-callback-url/save";

  explicit InfuseCoordinator(std::shared_ptr<platform::PlayerLauncher> launcher);

  bool isInstalled() const;
  // "ombex://open/in?services=none&type=<type>&movieID=<id>&timeToOpen=<seconds>" (the seconds
  // as the shortest decimal that reads back, always with a decimal point).
  static std::optional<Url> callbackURL(const std::string& movieID, InfuseCoordinatorType type,
                                        std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
  // The play and save links: x-success and x-error carry the callback, url the media link and,
  // with a subtitle, sub; every value percent-encoded once (only unreserved characters, "/" and
  // "?" stay), so that Infuse reads back exactly the link we were given.
  static std::optional<Url> playURL(const Url& url, const std::optional<Url>& subtitleURL, const Url& callbackURL);
  static std::optional<Url> saveURL(const Url& url, const std::optional<Url>& subtitleURL, const Url& callbackURL);
  // True when the link went to Infuse.
  bool play(const Url& url, const std::optional<Url>& subtitleURL, const Url& callbackURL) const;
  bool save(const Url& url, const std::optional<Url>& subtitleURL, const Url& callbackURL) const;

 private:
  bool open(const std::optional<Url>& link, const Url& media) const;
  std::shared_ptr<platform::PlayerLauncher> launcher_;
};

class VLCManagerDelegate {
 public:
  virtual ~VLCManagerDelegate() = default;
  virtual void vlcManagerDidSucceed() = 0;
  virtual void vlcManagerDidFail(const std::optional<std::string>& error) = 0;
};

class VLCManager {
 public:
  static constexpr const char* vlcScheme = "vlc-x-callback";
  static constexpr const char* appScheme = "ombex";
  static constexpr const char* programName = "vlc";

  explicit VLCManager(std::shared_ptr<platform::PlayerLauncher> launcher);

  std::weak_ptr<VLCManagerDelegate> delegate;

  // A vlc-x-callback handler, or a vlc program on PATH.
  bool isInstalled() const;
  // vlc-x-callback://x-callback-url/stream?url=<link>[&sub=<subtitle>][&x-success=ombex://vlc-success
  // &x-error=ombex://vlc-error], every value encoded with only unreserved characters left.
  static std::optional<Url> streamURL(const Url& url, const std::optional<Url>& subtitleURL, bool withCallbacks);
  static std::optional<Url> downloadURL(const std::string& urlString, const std::string& filename);
  // Through the scheme handler when there is one, else `vlc --fullscreen -- <link>`. The
  // completion, when given, learns whether VLC got the link; so does the result.
  bool stream(const Url& url, const std::optional<Url>& subtitleURL = std::nullopt, bool withCallbacks = true,
              const std::function<void(bool)>& completion = {}) const;
  // Needs the scheme handler: a bare vlc program has no download.
  bool download(const std::string& urlString, const std::string& filename,
                const std::function<void(bool)>& completion = {}) const;
  // ombex://vlc-success and ombex://vlc-error[?error=...] reach the delegate; true for either.
  bool handleCallback(const Url& url) const;

 private:
  std::shared_ptr<platform::PlayerLauncher> launcher_;
};

class IinaCoordinator {
 public:
  static constexpr const char* probeURL = "iina://open";
  static constexpr const char* linkPrefix = "iina://open?url=";
  static constexpr const char* programName = "mpv";

  explicit IinaCoordinator(std::shared_ptr<platform::PlayerLauncher> launcher);

  // An iina handler, or an mpv program on PATH in IINA's place.
  bool isInstalled() const;
  // "iina://open?url=" and the text with only unreserved characters left.
  static std::optional<Url> playbackURL(std::string_view text);
  // Through the iina handler when there is one, else `mpv --fs -- <link>`.
  bool open(const Url& url) const;
  // Opens an outside application's link when its scheme has a handler.
  bool openAppURL(const std::optional<Url>& url) const;

 private:
  std::shared_ptr<platform::PlayerLauncher> launcher_;
};

// The players the results screen offers, all over one launcher.
struct Players {
  std::shared_ptr<InfuseCoordinator> infuse;
  std::shared_ptr<VLCManager> vlc;
  std::shared_ptr<IinaCoordinator> iina;

  static Players over(std::shared_ptr<platform::PlayerLauncher> launcher);
  // Over the system launcher, made once.
  static const Players& system();
};

}  // namespace tavek::playback
