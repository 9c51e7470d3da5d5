// The player API: the streaming account check and the video links of a movie or an episode.
#include <algorithm>

#include "platform/concurrency.hpp"
#include "platform/log.hpp"
#include "sources/sosac/sosac_api.hpp"

namespace tavek::sosac {

// Keeps only the qualities the service gave a link for. The map sorts by name (FHD, HD, KINORIP,
// SD, ...), not by quality, so getStreams has to sort again.
std::map<std::string, std::string> SosacAPI::LanguageURLs::urlsByQuality() const {
  std::map<std::string, std::string> out;
  const std::pair<const char*, const std::optional<std::string>*> fields[] = {
      {"TVRIP", &TVRIP}, {"KINORIP", &KINORIP}, {"SD", &SD}, {"HD", &HD}, {"FHD", &FHD}, {"UHD", &UHD}};
  for (const auto& [name, value] : fields)
    if (*value) out.emplace(name, **value);
  return out;
}

// Tries the account with a check-user request and stores it only on result 2. The password is
// hashed first, and the digest is what goes into the request and is kept.
std::optional<std::string> SosacAPI::checkStreamingLogin(const std::optional<std::string>& username,
                                                         const std::optional<std::string>& password,
                                                         const std::function<bool()>& mayKeep) {
  if (!username || username->empty() || !password || password->empty()) throw SosacError::invalidCredentials();
  Credentials account{*username, md5Hex(*password)};
  // The new account is only tried here; the client keeps its earlier one until this succeeds.
  auto reply = decodePlayerReply<CheckUserResponse>(playerReply("check-user", {}, account));
  switch (reply.result) {
    case 2: {
      // `mayKeep` is asked with the lock held, so no other holder of it gets between the consent
      // and the three writes.
      std::lock_guard lock(fieldsMutex_);
      // An empty `mayKeep` counts as consent. A refusal throws before any field is written, so the
      // earlier account stays whole.
      if (mayKeep && !mayKeep()) throw platform::Cancelled();
      streamingUsername_ = account.first;
      streamingPassword_ = account.second;
      expiration_ = reply.expiration;
      return *username;
    }
    case 0:
      throw SosacError::invalidCredentials();
    case 1:
      throw SosacError::noAccess();
    default:
      throw SosacError::invalidResponse();
  }
}

void SosacAPI::preconnectPlayer() {
  std::optional<std::string> base;
  {
    // The address is copied so that the lock is released before the network is touched.
    std::lock_guard lock(fieldsMutex_);
    base = streamingAddress_;
  }
  if (base && http_) http_->preconnect(*base + "json_api_player.php", "GET", {}, kPlayerService);
}

// Flattens the reply's languages and qualities into one list, drops what cannot be played and
// sorts the rest from worst to best.
std::vector<Stream> SosacAPI::getStreams(const std::string& itemId) {
  auto reply = playerRequest<StreamResponse>("get-video-links", {{"link", itemId}, {"location", "1"}, {"d", "15"}});
  // Checked before the error text, so a reply carrying both is reported as invalid credentials.
  if (reply.result == 0) throw SosacError::invalidCredentials();
  if (reply.errorMessage) throw SosacError::serviceStreamingError(*reply.errorMessage);
  std::vector<Stream> streams;
  // No links is an empty list here, not an error; firstStreamURL() turns it into one.
  if (!reply.URL) return streams;
  std::size_t refused = 0;
  for (const auto& [language, urls] : *reply.URL) {
    for (const auto& [name, link] : urls.urlsByQuality()) {
      std::string lower = name;
      // The names are upper case and sosacQuality() knows only lower case. The lambda takes
      // unsigned char because std::tolower is undefined for negative values.
      std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
      auto quality = sosacQuality(lower);
      if (!quality) continue;
      // A player is handed only web addresses; anything else (another scheme, a relative text)
      // never becomes a link.
      if (!playableAddress(link)) {
        ++refused;
        continue;
      }
      streams.push_back(Stream{link, *quality, language});
    }
  }
  if (refused > 0) platform::logLine("Sosac: left out ", refused, " video links that are no http or https address");
  // Sorted by sortIndex and not by `<`, which ranks tvrip and kinorip alike and would leave them
  // mixed. Being stable, it keeps the loop's order within a quality: cz HD, cz SD, en SD becomes
  // cz SD, en SD, cz HD. SosacService numbers the links in this order, and firstStreamURL() takes
  // the front one.
  std::stable_sort(streams.begin(), streams.end(),
                   [](const Stream& a, const Stream& b) { return sortIndex(a.quality) < sortIndex(b.quality); });
  return streams;
}

}  // namespace tavek::sosac
