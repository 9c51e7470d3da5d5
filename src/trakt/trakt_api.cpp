/*
 * Keeps the process-wide Trakt credentials, tokens and clock behind one mutex, and turns the
 * variant inside a TraktRequest into the parts of an HTTP request. path(), endpoint() and
 * parameters() each visit that variant, so a new alternative needs a branch in all three before
 * the code compiles. headers() reads the client id, the clock and the token when it is called, not
 * when the request is created, so a request made before a log-in carries the token if its headers
 * are asked for afterwards.
 */
#include "trakt/trakt_api.hpp"

#include <mutex>

#include "platform/config.hpp"
#include "platform/http.hpp"
#include "platform/url.hpp"

namespace tavek::trakt {

namespace {

// Every field is touched under `mutex` alone. The mutex is not recursive, so an accessor that
// holds it must not call another TraktClientInfo accessor. A null `clock` stands for the system
// clock.
struct ClientState {
  std::mutex mutex;
  std::string clientId;
  std::string clientSecret;
  TraktClientInfo::Tokens tokens;
  std::shared_ptr<platform::Clock> clock;
};

// A function-local static is built on first use, with thread-safe initialisation, so it also works
// for callers that run during static initialisation.
ClientState& state() {
  static ClientState shared;
  return shared;
}

// One path segment: encoded, and a whole "." or ".." escaped so that it cannot climb the path.
std::string segment(const std::string& id) { return platform::percentEncodeSegment(id); }

}  // namespace

std::string TraktClientInfo::clientId() {
  std::lock_guard lock(state().mutex);
  return state().clientId;
}

std::string TraktClientInfo::clientSecret() {
  std::lock_guard lock(state().mutex);
  return state().clientSecret;
}

// Both halves change under one lock, but clientId() and clientSecret() lock separately: two reads
// give a matching pair only if no set falls between them.
void TraktClientInfo::setClientCredentials(std::string clientId, std::string clientSecret) {
  std::lock_guard lock(state().mutex);
  state().clientId = std::move(clientId);
  state().clientSecret = std::move(clientSecret);
}

// One copy under one lock, so the access token, refresh token and expiry in it belong together.
TraktClientInfo::Tokens TraktClientInfo::tokens() {
  std::lock_guard lock(state().mutex);
  return state().tokens;
}

void TraktClientInfo::setTokens(Tokens tokens) {
  std::lock_guard lock(state().mutex);
  state().tokens = std::move(tokens);
}

// The held token as it is, even empty or expired. Signing out uses this one, so that a token past
// its expiry is still sent for revocation; requests use usableToken().
std::optional<std::string> TraktClientInfo::accessToken() {
  std::lock_guard lock(state().mutex);
  return state().tokens.accessToken;
}

std::optional<std::string> TraktClientInfo::usableToken(std::chrono::system_clock::time_point now) {
  std::lock_guard lock(state().mutex);
  const auto& t = state().tokens;
  // A token without a known expiry counts as unusable. The comparison is strict: with an expiry of
  // 12:00:00, the token is returned at 11:59:59 and refused at 12:00:00.
  if (t.accessToken && !t.accessToken->empty() && t.tokenExpiry && *t.tokenExpiry > now) return t.accessToken;
  return std::nullopt;
}

// The system clock is handed out as a fallback and not stored. The caller shares ownership, so a
// clock replaced by setClock() lives on for those still using it.
std::shared_ptr<platform::Clock> TraktClientInfo::clock() {
  std::lock_guard lock(state().mutex);
  return state().clock ? state().clock : platform::Clock::system();
}

void TraktClientInfo::setClock(std::shared_ptr<platform::Clock> clock) {
  std::lock_guard lock(state().mutex);
  state().clock = std::move(clock);
}

// Also drops the clock, so a fake one does not carry over into the next test.
void TraktClientInfo::resetForTesting() {
  std::lock_guard lock(state().mutex);
  state().clientId.clear();
  state().clientSecret.clear();
  state().tokens = {};
  state().clock.reset();
}

std::string traktBaseURL() { return platform::Config::shared().requireBaseUrl("trakt"); }

std::string TraktRequest::baseURL() const { return traktBaseURL(); }

// pathIsPercentEncoded() promises an encoded result, so each identifier must pass through
// segment() here, exactly once. Season and episode numbers come from integers and need no
// encoding. For example, Episode with showId "abc", season 1 and episode 2 gives
// "/shows/abc/seasons/1/episodes/2".
std::string TraktRequest::path() const {
  struct Visitor {
    std::string operator()(const MovieSummary& c) const { return "/movies/" + segment(c.id); }
    std::string operator()(const PopularMovies&) const { return "/movies/popular"; }
    std::string operator()(const TrendingMovies&) const { return "/movies/trending"; }
    std::string operator()(const ShowSummary& c) const { return "/shows/" + segment(c.id); }
    std::string operator()(const PopularShows&) const { return "/shows/popular"; }
    std::string operator()(const TrendingShows&) const { return "/shows/trending"; }
    std::string operator()(const Seasons& c) const { return "/shows/" + segment(c.showId) + "/seasons"; }
    std::string operator()(const Season& c) const {
      return "/shows/" + segment(c.showId) + "/seasons/" + std::to_string(c.season);
    }
    std::string operator()(const Episode& c) const {
      return "/shows/" + segment(c.showId) + "/seasons/" + std::to_string(c.season) + "/episodes/" +
             std::to_string(c.episode);
    }
    std::string operator()(const Search&) const { return "/search"; }
    std::string operator()(const SearchImdb& c) const { return "/search/imdb/" + segment(c.id); }
    std::string operator()(const SearchTmdb& c) const { return "/search/tmdb/" + segment(c.id); }
  };
  return std::visit(Visitor{}, value_);
}

// The same routes as path() with "{}" in place of each identifier and number, so the result never
// holds a value from the request. A route changed in one must be changed in the other.
platform::console::Endpoint TraktRequest::endpoint() const {
  using platform::console::Endpoint;
  struct Visitor {
    Endpoint operator()(const MovieSummary&) const { return "/movies/{}"; }
    Endpoint operator()(const PopularMovies&) const { return "/movies/popular"; }
    Endpoint operator()(const TrendingMovies&) const { return "/movies/trending"; }
    Endpoint operator()(const ShowSummary&) const { return "/shows/{}"; }
    Endpoint operator()(const PopularShows&) const { return "/shows/popular"; }
    Endpoint operator()(const TrendingShows&) const { return "/shows/trending"; }
    Endpoint operator()(const Seasons&) const { return "/shows/{}/seasons"; }
    Endpoint operator()(const Season&) const { return "/shows/{}/seasons/{}"; }
    Endpoint operator()(const Episode&) const { return "/shows/{}/seasons/{}/episodes/{}"; }
    Endpoint operator()(const Search&) const { return "/search"; }
    Endpoint operator()(const SearchImdb&) const { return "/search/imdb/{}"; }
    Endpoint operator()(const SearchTmdb&) const { return "/search/tmdb/{}"; }
  };
  return std::visit(Visitor{}, value_);
}

accounts::Parameters TraktRequest::parameters() const {
  using accounts::Parameters;
  // When off, the key is left out altogether instead of being sent with a negative value.
  auto extended = [](bool on) {
    Parameters p;
    if (on) p["extended"] = std::string("full");
    return p;
  };
  // std::int64_t is long on some platforms and long long on others; the cast gives the stored
  // value the same type on all of them.
  auto paged = [](std::int64_t page, std::int64_t limit) {
    return Parameters{{"page", static_cast<long long>(page)}, {"limit", static_cast<long long>(limit)}};
  };
  auto typed = [&](Parameters p, const std::optional<std::string>& type) {
    if (type) p["type"] = *type;
    return p;
  };
  // A local struct cannot capture the lambdas around it, so it holds references to them. They stay
  // valid because the visitor is used up within this function.
  struct Visitor {
    decltype(extended)& ext;
    decltype(paged)& pg;
    decltype(typed)& ty;
    Parameters operator()(const MovieSummary& c) const { return ext(c.extended); }
    Parameters operator()(const PopularMovies& c) const { return pg(c.page, c.limit); }
    Parameters operator()(const TrendingMovies& c) const { return pg(c.page, c.limit); }
    Parameters operator()(const ShowSummary& c) const { return ext(c.extended); }
    Parameters operator()(const PopularShows& c) const { return pg(c.page, c.limit); }
    Parameters operator()(const TrendingShows& c) const { return pg(c.page, c.limit); }
    Parameters operator()(const Seasons& c) const { return ext(c.extended); }
    Parameters operator()(const Season& c) const { return ext(c.extended); }
    Parameters operator()(const Episode& c) const { return ext(c.extended); }
    // Search text "dune" with no type, page 2 and limit 20 gives page=2, limit=20 and query=dune,
    // without a type key.
    Parameters operator()(const Search& c) const {
      Parameters p = pg(c.page, c.limit);
      p["query"] = c.query;
      return ty(std::move(p), c.type);
    }
    Parameters operator()(const SearchImdb& c) const { return ty(pg(c.page, c.limit), c.type); }
    Parameters operator()(const SearchTmdb& c) const { return ty(pg(c.page, c.limit), c.type); }
  };
  return std::visit(Visitor{extended, paged, typed}, value_);
}

accounts::NetworkingTask TraktRequest::task() const {
  return accounts::NetworkingTask::requestParameters(parameters(), accounts::URLEncoding::defaultEncoding());
}

// Always returns a map. clock() has released the shared mutex before usableToken() takes it. The
// https check runs only when there is a token to send, so a plain http base address still serves
// anonymous requests but throws once a usable token is held.
std::optional<std::map<std::string, std::string>> TraktRequest::headers() const {
  std::map<std::string, std::string> headers{
      {"Content-Type", "application/json"},
      {"trakt-api-version", "2"},
      {"trakt-api-key", TraktClientInfo::clientId()},
  };
  // An empty or expired token would only earn a 401 for a request that works without it.
  if (auto token = TraktClientInfo::usableToken(TraktClientInfo::clock()->now())) {
    // The token opens the viewer's account: it never goes over plain http.
    if (!platform::isHttpsAddress(baseURL())) throw platform::NeedsHttps("trakt");
    headers["Authorization"] = "Bearer " + *token;
  }
  return headers;
}

}  // namespace tavek::trakt
