/*
 * Sends Trakt API requests through one provider and keeps the account's tokens in step between
 * memory and two stores. TraktClientInfo holds the tokens in use; the keychain keeps the access
 * and refresh tokens, and the defaults store keeps their expiry. Construction loads what is
 * stored, setTokens() replaces the held tokens and then saves them, and clearTokens() empties both
 * sides. The request methods share one path: check that a client id is configured, build a
 * TraktRequest, and have the provider decode the reply into the record type named in the call.
 */
#include "trakt/trakt_service.hpp"

#include <algorithm>
#include <cmath>

#include "accounts/keychain.hpp"
#include "platform/coding.hpp"
#include "platform/config.hpp"
#include "platform/defaults.hpp"
#include "platform/log.hpp"
#include "trakt/trakt_oauth.hpp"

namespace tavek::trakt {

namespace {

using accounts::KeychainStorageType;
using accounts::KeychainWrapper;

// Device-local keychain items keyed by the account name alone.
namespace keychain_helper {

// Keychain errors pass through to saveTokens(), which logs them and throws them on.
void save(const std::string& value, const std::string& key) {
  KeychainWrapper::shared()->set(value, key, std::nullopt, KeychainStorageType::local);
}

// Loads into `token`: the stored value, or absent when there is no item. A keychain that cannot
// be read leaves `token` as it is, so that a token held in memory survives a failed read.
void load(const std::string& key, std::optional<std::string>& token) {
  try {
    token = KeychainWrapper::shared()->string(key, KeychainStorageType::local);
  } catch (const std::exception& error) {
    platform::logLine("Trakt token could not be read from the keychain: ", platform::console::Error(error));
  }
}

// Errors pass through here too; removeStoredTokens() catches them for each key.
void remove(const std::string& key) { KeychainWrapper::shared()->deleteItem(key, KeychainStorageType::local); }

}  // namespace keychain_helper

}  // namespace

TraktService::TraktService(std::shared_ptr<platform::HttpClient> client)
    : client_(platform::forService("trakt", std::move(client))),
      provider_(accounts::NetworkingClient::makeProvider<TraktRequest>(client_)) {
  loadTokens();
}

void TraktService::configure(const std::string& clientId, const std::string& clientSecret) {
  TraktClientInfo::setClientCredentials(clientId, clientSecret);
}

void TraktService::configureFromConfig() {
  auto config = platform::Config::shared().service("trakt");
  configure(config.clientId.value_or(""), config.clientSecret.value_or(""));
}

bool TraktService::isAuthenticated() const {
  // Reads the same clock that setTokens() uses to compute the expiry, so both sides of the
  // comparison agree when that clock is replaced.
  return TraktClientInfo::usableToken(TraktClientInfo::clock()->now()).has_value();
}

void TraktService::setTokens(const std::string& accessToken, const std::string& refreshToken, std::int64_t expiresIn) {
  TraktClientInfo::Tokens tokens;
  tokens.accessToken = accessToken;
  tokens.refreshToken = refreshToken;
  // A lifetime beyond any real one would overflow the clock's range.
  constexpr std::int64_t kLongest = 20LL * 366 * 24 * 3600;
  // With expiresIn 7200 at 12:00 the expiry is 14:00. The clamp allows 632,448,000 seconds, about
  // 20 years, either way; a negative lifetime gives an expiry already past.
  tokens.tokenExpiry = TraktClientInfo::clock()->now() + std::chrono::seconds(std::clamp(expiresIn, -kLongest, kLongest));
  // Held before saving, because saveTokens() reads the tokens back from TraktClientInfo and
  // because a keychain failure must not lose them for this run.
  TraktClientInfo::setTokens(std::move(tokens));
  saveTokens();
}

// Works on a copy of the held tokens. An absent one is skipped and its stored item stays, so
// forgetting tokens needs removeStoredTokens().
void TraktService::saveTokens() {
  const auto tokens = TraktClientInfo::tokens();
  try {
    if (tokens.accessToken) keychain_helper::save(*tokens.accessToken, kTraktAccessTokenKey);
    if (tokens.refreshToken) keychain_helper::save(*tokens.refreshToken, kTraktRefreshTokenKey);
  } catch (const std::exception& error) {
    platform::logLine("Trakt tokens could not be saved in the keychain: ", platform::console::Error(error));
    // Thrown on so that the caller learns the pairing may not outlast this run. The expiry below
    // is then not written.
    throw;
  }
  if (tokens.tokenExpiry) {
    // Stored as seconds since the clock's epoch with the fraction kept, the form loadTokens()
    // turns back into a time point.
    const double seconds =
        std::chrono::duration<double>(tokens.tokenExpiry->time_since_epoch()).count();
    auto& defaults = platform::DefaultsStore::shared();
    defaults.set(kTraktTokenExpiryKey, seconds);
    defaults.synchronizeLater();
  }
}

void TraktService::loadTokens() {
  // Starts from the held tokens and not from blank ones, so a value whose read fails, or an expiry
  // that is missing or out of range, keeps what memory had.
  auto tokens = TraktClientInfo::tokens();
  keychain_helper::load(kTraktAccessTokenKey, tokens.accessToken);
  keychain_helper::load(kTraktRefreshTokenKey, tokens.refreshToken);
  if (auto seconds = platform::DefaultsStore::shared().number(kTraktTokenExpiryKey)) {
    // Outside what the clock holds the conversion would wrap round: such a value is ignored.
    if (auto expiry = platform::timestampFromSeconds(*seconds)) tokens.tokenExpiry = expiry;
  }
  // Handed over in one call after all three reads, so that other users of TraktClientInfo do not
  // see a half-loaded set.
  TraktClientInfo::setTokens(std::move(tokens));
}

void TraktService::clearTokens() {
  // Memory is emptied first, so the account is signed out for this run whatever the stores do
  // next.
  TraktClientInfo::setTokens({});
  removeStoredTokens();
}

void TraktService::removeStoredTokens() {
  for (const char* key : {kTraktAccessTokenKey, kTraktRefreshTokenKey}) {
    // The try block sits inside the loop so that a failure on one key still lets the other key and
    // the expiry be removed.
    try {
      keychain_helper::remove(key);
    } catch (const std::exception& error) {
      platform::logLine("Trakt token could not be removed from the keychain: ", platform::console::Error(error));
    }
  }
  auto& defaults = platform::DefaultsStore::shared();
  defaults.remove(kTraktTokenExpiryKey);
  defaults.synchronizeLater();
}

// Like the other requests, it returns the decoded reply itself, so the caller waits for the
// network; keep such calls off the main thread. The client id check comes first, so nothing is
// sent without one.
TraktMovieSummary TraktService::getMovieSummary(const std::string& id, bool extended) const {
  oauth::requireClientId();
  return provider_->request<TraktMovieSummary>(TraktRequest::movieSummary(id, extended));
}

// Each entry wraps the movie together with its watcher count, whereas getPopularMovies() decodes
// bare movie records. The show lists below differ in the same way.
std::vector<TrendiingMovie> TraktService::getTrendingMovies(std::int64_t page, std::int64_t limit) const {
  oauth::requireClientId();
  return provider_->request<std::vector<TrendiingMovie>>(TraktRequest::trendingMovies(page, limit));
}

std::vector<TraktMovieSummary> TraktService::getPopularMovies(std::int64_t page, std::int64_t limit) const {
  oauth::requireClientId();
  return provider_->request<std::vector<TraktMovieSummary>>(TraktRequest::popularMovies(page, limit));
}

std::vector<TrendingTraktShow> TraktService::getTrendingShows(std::int64_t page, std::int64_t limit) const {
  oauth::requireClientId();
  return provider_->request<std::vector<TrendingTraktShow>>(TraktRequest::trendingShows(page, limit));
}

std::vector<TraktShowSummary> TraktService::getPopularShows(std::int64_t page, std::int64_t limit) const {
  oauth::requireClientId();
  return provider_->request<std::vector<TraktShowSummary>>(TraktRequest::popularShows(page, limit));
}

TraktShowSummary TraktService::getShowSummary(const std::string& id, bool extended) const {
  oauth::requireClientId();
  return provider_->request<TraktShowSummary>(TraktRequest::showSummary(id, extended));
}

std::vector<TraktSeasonSummary> TraktService::getSeasons(const std::string& showId, bool extended) const {
  oauth::requireClientId();
  return provider_->request<std::vector<TraktSeasonSummary>>(TraktRequest::seasons(showId, extended));
}

// Yields the episodes of one season, not a season record; getSeasons() gives those.
std::vector<TraktEpisodeSummary> TraktService::getSeason(const std::string& showId, std::int64_t season,
                                                         bool extended) const {
  oauth::requireClientId();
  return provider_->request<std::vector<TraktEpisodeSummary>>(TraktRequest::season(showId, season, extended));
}

TraktEpisodeSummary TraktService::getEpisode(const std::string& showId, std::int64_t season, std::int64_t episode,
                                             bool extended) const {
  oauth::requireClientId();
  return provider_->request<TraktEpisodeSummary>(TraktRequest::episode(showId, season, episode, extended));
}

std::vector<TraktSearchResult> TraktService::search(const std::string& query, const std::optional<std::string>& type,
                                                     std::int64_t page, std::int64_t limit) const {
  oauth::requireClientId();
  return provider_->request<std::vector<TraktSearchResult>>(TraktRequest::search(query, type, page, limit));
}

std::optional<TraktSearchResult> TraktService::searchByImdbId(const std::optional<std::string>& id, std::int64_t page,
                                                              std::int64_t limit) const {
  oauth::requireClientId();
  // Tested after the client id, so a missing configuration throws even when the identifier is
  // empty.
  if (!id || id->empty()) return std::nullopt;
  // No type is passed, so the hit may be of any kind the reply holds; callers look at which member
  // is filled.
  auto hits = provider_->request<std::vector<TraktSearchResult>>(TraktRequest::searchImdb(*id, std::nullopt, page, limit));
  // Only the front of the requested page is returned: page 1 gives the first hit, while page 2
  // with a limit of 20 gives the 21st.
  if (hits.empty()) return std::nullopt;
  return std::move(hits.front());
}

std::optional<TraktSearchResult> TraktService::searchByTmdbId(const std::optional<std::string>& id, std::int64_t page,
                                                              std::int64_t limit) const {
  oauth::requireClientId();
  if (!id || id->empty()) return std::nullopt;
  // TMDb numbers movies and shows separately, so one number can match both. No type narrows the
  // search, and the order of the reply decides which one is returned.
  auto hits = provider_->request<std::vector<TraktSearchResult>>(TraktRequest::searchTmdb(*id, std::nullopt, page, limit));
  if (hits.empty()) return std::nullopt;
  return std::move(hits.front());
}

std::shared_ptr<platform::HttpClient> TraktService::httpClient() const {
  // This is the client as wrapped by forService() in the constructor, not the one passed in; the
  // caller shares ownership of it.
  return client_;
}

}  // namespace tavek::trakt
