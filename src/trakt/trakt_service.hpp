#pragma once
// The application's client of the Trakt REST API, and the token store of the paired account.
// Tokens live in the keychain (device-local items), their expiry in the defaults store; every
// service instance shares them through TraktClientInfo.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "accounts/networking.hpp"
#include "platform/http.hpp"
#include "trakt/trakt_api.hpp"
#include "trakt/trakt_records.hpp"

namespace tavek::trakt {

// Keys of the token store.
inline constexpr const char* kTraktAccessTokenKey = "Tavek.TraktAccessToken";
inline constexpr const char* kTraktRefreshTokenKey = "Tavek.TraktRefreshToken";
inline constexpr const char* kTraktTokenExpiryKey = "Tavek.TraktTokenExpiry";

class TraktService {
 public:
  // Loads the stored tokens. An empty client means the platform's default HTTP client.
  explicit TraktService(std::shared_ptr<platform::HttpClient> client = nullptr);

  // Sets the process-wide client credentials.
  void configure(const std::string& clientId, const std::string& clientSecret);
  // The credentials from the configuration's "trakt" service (clientId, clientSecret); absent
  // ones leave the empty text.
  void configureFromConfig();

  // A non-empty access token with a known expiry ahead. Never contacts Trakt.
  bool isAuthenticated() const;

  // Holds the tokens (expiry: now plus expiresIn seconds) and saves them. Throws
  // accounts::KeychainError when the keychain refuses them; the tokens stay held for this run.
  void setTokens(const std::string& accessToken, const std::string& refreshToken, std::int64_t expiresIn);
  // Throws accounts::KeychainError when a token could not be saved.
  void saveTokens();
  // Run by the constructor. A token the keychain cannot read keeps the value held in memory.
  void loadTokens();
  // Forgets the tokens here and in the stores. A store that refuses the removal is reported
  // with one console line; the held tokens are gone either way.
  void clearTokens();
  void removeStoredTokens();

  // Requests; each throws TraktServiceError (status, undecodable reply), platform::HttpError
  // (transport), platform::Cancelled or platform::NotConfigured.
  TraktMovieSummary getMovieSummary(const std::string& id, bool extended = false) const;
  std::vector<TrendiingMovie> getTrendingMovies(std::int64_t page, std::int64_t limit) const;
  std::vector<TraktMovieSummary> getPopularMovies(std::int64_t page, std::int64_t limit) const;
  std::vector<TrendingTraktShow> getTrendingShows(std::int64_t page, std::int64_t limit) const;
  std::vector<TraktShowSummary> getPopularShows(std::int64_t page, std::int64_t limit) const;
  TraktShowSummary getShowSummary(const std::string& id, bool extended = false) const;
  std::vector<TraktSeasonSummary> getSeasons(const std::string& showId, bool extended = false) const;
  std::vector<TraktEpisodeSummary> getSeason(const std::string& showId, std::int64_t season, bool extended = false) const;
  TraktEpisodeSummary getEpisode(const std::string& showId, std::int64_t season, std::int64_t episode,
                                 bool extended = false) const;
  std::vector<TraktSearchResult> search(const std::string& query, const std::optional<std::string>& type,
                                        std::int64_t page, std::int64_t limit) const;
  // The first hit, or absent; an absent or empty identifier sends nothing.
  std::optional<TraktSearchResult> searchByImdbId(const std::optional<std::string>& id, std::int64_t page = 1,
                                                  std::int64_t limit = 20) const;
  // `id` is the TMDb number in decimal.
  std::optional<TraktSearchResult> searchByTmdbId(const std::optional<std::string>& id, std::int64_t page = 1,
                                                  std::int64_t limit = 20) const;

  // The HTTP client the log-in services built over this service use.
  std::shared_ptr<platform::HttpClient> httpClient() const;

 private:
  std::shared_ptr<platform::HttpClient> client_;
  std::shared_ptr<accounts::Provider<TraktRequest>> provider_;
};

}  // namespace tavek::trakt
