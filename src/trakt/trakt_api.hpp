#pragma once
// The wire side of the Trakt REST client: the process-wide client and token state, the request
// description that fills the request layer's target role, and the errors.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "accounts/networking.hpp"
#include "accounts/trakt_service_error.hpp"
#include "platform/concurrency.hpp"

namespace tavek::trakt {

using accounts::TraktServiceError;

// Client credentials and the tokens of the paired account, shared by every Trakt service and both
// log-in services of the process. Guarded by one lock; each read returns a copy.
class TraktClientInfo {
 public:
  struct Tokens {
    std::optional<std::string> accessToken;
    std::optional<std::string> refreshToken;
    std::optional<std::chrono::system_clock::time_point> tokenExpiry;
  };

  static std::string clientId();
  static std::string clientSecret();
  static void setClientCredentials(std::string clientId, std::string clientSecret);

  static Tokens tokens();
  static void setTokens(Tokens tokens);
  static std::optional<std::string> accessToken();

  // The access token when one is held, is not empty, and its known expiry lies after `now`. Only
  // then is it worth sending.
  static std::optional<std::string> usableToken(std::chrono::system_clock::time_point now);

  // The clock that token expiry is measured on (tests put a fake one in; nullptr restores the
  // system clock).
  static std::shared_ptr<platform::Clock> clock();
  static void setClock(std::shared_ptr<platform::Clock> clock);

  // Forgets credentials and tokens (tests).
  static void resetForTesting();
};

// The base address of the Trakt REST API (scheme and host), from the configuration.
std::string traktBaseURL();

// One request of the Trakt REST API.
class TraktRequest : public accounts::TargetType {
 public:
  struct MovieSummary { std::string id; bool extended = false; };
  struct PopularMovies { std::int64_t page = 1; std::int64_t limit = 20; };
  struct TrendingMovies { std::int64_t page = 1; std::int64_t limit = 20; };
  struct ShowSummary { std::string id; bool extended = false; };
  struct PopularShows { std::int64_t page = 1; std::int64_t limit = 20; };
  struct TrendingShows { std::int64_t page = 1; std::int64_t limit = 20; };
  struct Seasons { std::string showId; bool extended = false; };
  struct Season { std::string showId; std::int64_t season = 0; bool extended = false; };
  struct Episode { std::string showId; std::int64_t season = 0; std::int64_t episode = 0; bool extended = false; };
  struct Search { std::string query; std::optional<std::string> type; std::int64_t page = 1; std::int64_t limit = 20; };
  struct SearchImdb { std::string id; std::optional<std::string> type; std::int64_t page = 1; std::int64_t limit = 20; };
  struct SearchTmdb { std::string id; std::optional<std::string> type; std::int64_t page = 1; std::int64_t limit = 20; };

  using Case = std::variant<MovieSummary, PopularMovies, TrendingMovies, ShowSummary, PopularShows, TrendingShows,
                            Seasons, Season, Episode, Search, SearchImdb, SearchTmdb>;

  explicit TraktRequest(Case value) : value_(std::move(value)) {}

  static TraktRequest movieSummary(std::string id, bool extended) { return TraktRequest(MovieSummary{std::move(id), extended}); }
  static TraktRequest popularMovies(std::int64_t page, std::int64_t limit) { return TraktRequest(PopularMovies{page, limit}); }
  static TraktRequest trendingMovies(std::int64_t page, std::int64_t limit) { return TraktRequest(TrendingMovies{page, limit}); }
  static TraktRequest showSummary(std::string id, bool extended) { return TraktRequest(ShowSummary{std::move(id), extended}); }
  static TraktRequest popularShows(std::int64_t page, std::int64_t limit) { return TraktRequest(PopularShows{page, limit}); }
  static TraktRequest trendingShows(std::int64_t page, std::int64_t limit) { return TraktRequest(TrendingShows{page, limit}); }
  static TraktRequest seasons(std::string showId, bool extended) { return TraktRequest(Seasons{std::move(showId), extended}); }
  static TraktRequest season(std::string showId, std::int64_t season, bool extended) {
    return TraktRequest(Season{std::move(showId), season, extended});
  }
  static TraktRequest episode(std::string showId, std::int64_t season, std::int64_t episode, bool extended) {
    return TraktRequest(Episode{std::move(showId), season, episode, extended});
  }
  static TraktRequest search(std::string query, std::optional<std::string> type, std::int64_t page, std::int64_t limit) {
    return TraktRequest(Search{std::move(query), std::move(type), page, limit});
  }
  static TraktRequest searchImdb(std::string id, std::optional<std::string> type, std::int64_t page, std::int64_t limit) {
    return TraktRequest(SearchImdb{std::move(id), std::move(type), page, limit});
  }
  static TraktRequest searchTmdb(std::string id, std::optional<std::string> type, std::int64_t page, std::int64_t limit) {
    return TraktRequest(SearchTmdb{std::move(id), std::move(type), page, limit});
  }

  const Case& value() const { return value_; }

  // The configured Trakt API address.
  std::string baseURL() const override;
  // Identifiers are percent-encoded as single path segments.
  std::string path() const override;
  platform::console::Endpoint endpoint() const override;
  bool pathIsPercentEncoded() const override { return true; }
  accounts::Method method() const override { return accounts::Method::get; }
  accounts::NetworkingTask task() const override;
  // Content type, API version and key; "Authorization: Bearer ..." only with a usable token.
  std::optional<std::map<std::string, std::string>> headers() const override;
  std::optional<platform::console::Service> service() const override { return platform::console::Service("trakt"); }

  // The parameters the task carries (an empty map: no query).
  accounts::Parameters parameters() const;

 private:
  Case value_;
};

}  // namespace tavek::trakt
