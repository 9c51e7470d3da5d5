/*
 * Hands a media address to Infuse, VLC or IINA, either as a link in the player's own scheme or as
 * an argument to its program. Each player first builds its link with the media address escaped
 * inside it, then opens it through a shared PlayerLauncher. Infuse depends on a registered scheme
 * handler, while VLC streaming and IINA fall back to a program found by name. The media address
 * must be http or https before a player is launched with it. A true result means that the launcher
 * accepted the request; what VLC did afterwards comes back separately through handleCallback().
 */
#include "playback/players.hpp"

#include <charconv>
#include <utility>

#include "platform/http.hpp"
#include "platform/log.hpp"
#include "platform/text.hpp"

namespace tavek::playback {

namespace {

// Infuse's parameter characters: unreserved, "/" and "?".
// Unreserved characters, "/" and "?" stay. Every "%" of the result starts an escape, so "%2F"
// and "%3F" can only be the escapes of "/" and "?".
std::string infuseEncoded(std::string_view text) {
  // Encoding must come before the two replacements. "a/b?c=d&e" ends as "a/b?c%3Dd%26e": its "&"
  // stays escaped and can't end the parameter it is placed in.
  std::string encoded = platform::percentEncode(std::string(text));
  platform::replaceAll(encoded, "%2F", "/");
  platform::replaceAll(encoded, "%3F", "?");
  return encoded;
}

}  // namespace

// ---- Infuse ----------------------------------------------------------------------------------

std::optional<InfuseCoordinator::InfuseCoordinatorType> InfuseCoordinator::typeFromRawValue(std::string_view raw) {
  if (raw == "movie") return InfuseCoordinatorType::movie;
  if (raw == "episode") return InfuseCoordinatorType::episode;
  return std::nullopt;
}

std::string InfuseCoordinator::rawValue(InfuseCoordinatorType type) {
  // Anything but movie is written as "episode", so a new type needs its own case here and in
  // typeFromRawValue().
  return type == InfuseCoordinatorType::movie ? "movie" : "episode";
}

InfuseCoordinator::InfuseCoordinator(std::shared_ptr<platform::PlayerLauncher> launcher)
    : launcher_(std::move(launcher)) {}

bool InfuseCoordinator::isInstalled() const {
  // The probe address supplies just the scheme to ask about; if it doesn't parse, the player
  // counts as not installed.
  auto probe = Url::parse(probeURL);
  return probe && launcher_->hasSchemeHandler(probe->scheme());
}

std::optional<Url> InfuseCoordinator::callbackURL(const std::string& movieID, InfuseCoordinatorType type,
                                                  std::chrono::system_clock::time_point now) {
  // Whole seconds and the fraction apart, so that a moment like x.25 s reads as exactly that.
  const auto whole = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch());
  // Rounding down keeps the fraction from being negative, even before the epoch: -0.75 s splits
  // into -1 and 0.25, which add up to -0.75 again.
  const auto fraction = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch() - whole);
  const double seconds = static_cast<double>(whole.count()) + static_cast<double>(fraction.count()) / 1e9;
  char buffer[64];
  // Without a precision, to_chars writes the shortest digits that read back as the same double,
  // whatever the locale; the fixed format rules out an exponent.
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
  std::string stamp = error == std::errc() ? std::string(buffer, end) : std::to_string(seconds);
  // A whole second such as 1700000000 prints without a point and becomes "1700000000.0", so the
  // stamp has a decimal part either way.
  if (stamp.find_first_of(".eE") == std::string::npos) stamp += ".0";
  return Url::parse("ombex://open/in?services=none&type=" + rawValue(type) + "&movieID=" + movieID +
                    "&timeToOpen=" + stamp);
}

namespace {

std::optional<Url> infuseURL(const char* base, const Url& url, const std::optional<Url>& subtitleURL,
                             const Url& callbackURL) {
  // The callback has a query of its own, so it is escaped as one value: "&type=movie" becomes
  // "%26type%3Dmovie" and remains part of the callback. Success and error share the same link, so
  // the return doesn't tell them apart.
  std::string callback = infuseEncoded(callbackURL.text());
  std::string text = std::string(base) + "?x-success=" + callback + "&x-error=" + callback +
                     "&url=" + infuseEncoded(url.text());
  if (subtitleURL) text += "&sub=" + infuseEncoded(subtitleURL->text());
  return Url::parse(text);
}

}  // namespace

std::optional<Url> InfuseCoordinator::playURL(const Url& url, const std::optional<Url>& subtitleURL,
                                              const Url& callbackURL) {
  return infuseURL(playBaseURL, url, subtitleURL, callbackURL);
}

std::optional<Url> InfuseCoordinator::saveURL(const Url& url, const std::optional<Url>& subtitleURL,
                                              const Url& callbackURL) {
  return infuseURL(saveBaseURL, url, subtitleURL, callbackURL);
}

bool InfuseCoordinator::open(const std::optional<Url>& link, const Url& media) const {
  // The link carries the player's scheme, so the http check has to look at the media address
  // itself. A link that failed to parse ends here too.
  if (!platform::isHttpLink(media) || !link) return false;
  return launcher_->openWithHandler(*link);
}

bool InfuseCoordinator::play(const Url& url, const std::optional<Url>& subtitleURL, const Url& callbackURL) const {
  return open(playURL(url, subtitleURL, callbackURL), url);
}

bool InfuseCoordinator::save(const Url& url, const std::optional<Url>& subtitleURL, const Url& callbackURL) const {
  return open(saveURL(url, subtitleURL, callbackURL), url);
}

// ---- VLC -------------------------------------------------------------------------------------

VLCManager::VLCManager(std::shared_ptr<platform::PlayerLauncher> launcher) : launcher_(std::move(launcher)) {}

bool VLCManager::isInstalled() const {
  // Either way is enough for stream(), but download() needs the scheme handler, so true here
  // doesn't promise that a download can start.
  return launcher_->hasSchemeHandler(vlcScheme) || launcher_->findProgram(programName).has_value();
}

std::optional<Url> VLCManager::streamURL(const Url& url, const std::optional<Url>& subtitleURL, bool withCallbacks) {
  // Unlike the Infuse links, "/" and "?" stay escaped here.
  std::string text = std::string(vlcScheme) + "://x-callback-url/stream?url=" + platform::percentEncode(url.text());
  if (subtitleURL) text += "&sub=" + platform::percentEncode(subtitleURL->text());
  if (withCallbacks) {
    // The return links are ours and hold nothing to escape; they go as they are.
    text += std::string("&x-success=") + appScheme + "://vlc-success&x-error=" + appScheme + "://vlc-error";
  }
  return Url::parse(text);
}

std::optional<Url> VLCManager::downloadURL(const std::string& urlString, const std::string& filename) {
  return Url::parse(std::string(vlcScheme) + "://x-callback-url/download?url=" + platform::percentEncode(urlString) +
                    "&filename=" + platform::percentEncode(filename));
}

bool VLCManager::stream(const Url& url, const std::optional<Url>& subtitleURL, bool withCallbacks,
                        const std::function<void(bool)>& completion) const {
  // Each way out goes through finish, so the completion runs exactly once, before the method
  // returns and with the same value. That is also why capturing by reference is enough.
  auto finish = [&](bool outcome) {
    if (completion) completion(outcome);
    return outcome;
  };
  if (!isInstalled()) {
    platform::logLine("VLC nie je nainštalované");
    return finish(false);
  }
  if (!platform::isHttpLink(url)) {
    platform::logLine("VLC: only http and https links are played");
    return finish(false);
  }
  bool opened;
  // The handler is preferred because the link can carry the subtitle and the return links; the
  // program gets just the media address and the full-screen switch.
  if (launcher_->hasSchemeHandler(vlcScheme)) {
    auto link = streamURL(url, subtitleURL, withCallbacks);
    if (!link) {
      platform::logLine("Nepodarilo sa vytvoriť URL");
      return finish(false);
    }
    opened = launcher_->openWithHandler(*link);
  } else {
    // Looked up again after isInstalled(), so an empty result is still possible and counts as not
    // opened.
    auto program = launcher_->findProgram(programName);
    opened = program && launcher_->startPlayer(*program, {"--fullscreen"}, url);
  }
  if (!opened) platform::logLine("Nepodarilo sa otvoriť URL");
  return finish(opened);
}

bool VLCManager::download(const std::string& urlString, const std::string& filename,
                          const std::function<void(bool)>& completion) const {
  auto finish = [&](bool outcome) {
    if (completion) completion(outcome);
    return outcome;
  };
  // Stricter than stream(): the request exists only as a link, so a VLC program without a scheme
  // handler can't take it.
  if (!launcher_->hasSchemeHandler(vlcScheme)) {
    platform::logLine("VLC nie je nainštalované");
    return finish(false);
  }
  // Parsed just for the check; downloadURL() gets the text as it was passed in.
  auto media = Url::parse(urlString);
  if (!media || !platform::isHttpLink(*media)) {
    platform::logLine("Nepodarilo sa zakódovať URL adresu alebo názov súboru");
    return finish(false);
  }
  auto link = downloadURL(urlString, filename);
  bool opened = link && launcher_->openWithHandler(*link);
  if (!opened) platform::logLine("Nepodarilo sa otvoriť URL");
  return finish(opened);
}

bool VLCManager::handleCallback(const Url& url) const {
  // The result says whether the link was one of ours, not whether playback worked: vlc-error also
  // returns true, and so does a link arriving after the delegate is gone.
  if (url.scheme() != appScheme) return false;
  std::string host(url.host());
  // Locking once keeps the delegate alive through the call made on it below.
  auto target = delegate.lock();
  if (host == "vlc-success") {
    if (target) target->vlcManagerDidSucceed();
    return true;
  }
  if (host != "vlc-error") return false;
  std::optional<std::string> error;
  const std::string& text = url.text();
  auto question = text.find('?');
  if (question != std::string::npos) {
    // The query ends before a "#". Without one, find gives npos, the length becomes huge and
    // substr stops at the end of the text.
    std::string query = text.substr(question + 1, text.find('#', question) - question - 1);
    std::size_t start = 0;
    // Takes the items between "&" in turn and stops once an error text is found:
    // "code=3&error=no%20file" skips the first item and yields "no file". An item without "=" is
    // passed over.
    while (start <= query.size() && !error) {
      auto amp = query.find('&', start);
      std::string item = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
      // Splitting at the first "=" leaves later ones in the value.
      auto equals = item.find('=');
      if (equals != std::string::npos && platform::percentDecode(item.substr(0, equals)) == "error")
        error = platform::percentDecode(item.substr(equals + 1));
      if (amp == std::string::npos) break;
      start = amp + 1;
    }
  }
  // The delegate hears of the failure even when no reason was found; the error is then empty.
  if (target) target->vlcManagerDidFail(error);
  return true;
}

// ---- IINA ------------------------------------------------------------------------------------

IinaCoordinator::IinaCoordinator(std::shared_ptr<platform::PlayerLauncher> launcher)
    : launcher_(std::move(launcher)) {}

bool IinaCoordinator::isInstalled() const {
  auto probe = Url::parse(probeURL);
  return (probe && launcher_->hasSchemeHandler(probe->scheme())) || launcher_->findProgram(programName).has_value();
}

std::optional<Url> IinaCoordinator::playbackURL(std::string_view text) {
  return Url::parse(std::string(linkPrefix) + platform::percentEncode(std::string(text)));
}

bool IinaCoordinator::open(const Url& url) const {
  if (!platform::isHttpLink(url)) return false;
  // Once a handler exists its answer is final: a failed open isn't tried again with the program.
  if (launcher_->hasSchemeHandler("iina")) return openAppURL(playbackURL(url.text()));
  auto program = launcher_->findProgram(programName);
  return program && launcher_->startPlayer(*program, {"--fs"}, url);
}

bool IinaCoordinator::openAppURL(const std::optional<Url>& url) const {
  // Accepts links of any scheme that has a handler, so the http check on the media address belongs
  // to the caller, as in open(). The absolute check comes first because a relative link has no
  // scheme to look up.
  if (!url || !url->isAbsolute() || !launcher_->hasSchemeHandler(url->scheme())) return false;
  return launcher_->openWithHandler(*url);
}

// ---- all three -------------------------------------------------------------------------------

Players Players::over(std::shared_ptr<platform::PlayerLauncher> launcher) {
  // All three players hold the same launcher, so they see the same handlers and programs.
  return Players{std::make_shared<InfuseCoordinator>(launcher), std::make_shared<VLCManager>(launcher),
                 std::make_shared<IinaCoordinator>(launcher)};
}

const Players& Players::system() {
  // Created on the first call and shared by later callers until exit.
  static const Players players = over(platform::PlayerLauncher::system());
  return players;
}

}  // namespace tavek::playback
