/*
 * Checks Trakt requests in two ways: as plain values, where path, parameters, method and encoding
 * are compared without a network, and as calls through TraktService to a loopback server, where
 * the recorded request and the decoded reply or error are compared. Credentials and tokens are
 * process-wide TraktClientInfo state, so a test sets them there first and the next headers() or
 * service call picks them up. The fixture resets that state around its tests, and expiries are
 * measured against its fake clock.
 */
#include <gtest/gtest.h>

#include <functional>

#include "trakt/trakt_api.hpp"
#include "trakt/trakt_oauth.hpp"
#include "trakt/trakt_service.hpp"
#include "trakt_fixture.hpp"

namespace tavek::trakt {
namespace {

using accounts::Parameters;
using testing::TraktTest;

struct RequestCase {
  std::string name;
  TraktRequest request;
  std::string path;
  Parameters parameters;
};

TEST(TraktRequestTest, PathsAndParametersByCase) {
  // An identifier is escaped as a whole: "a/../b?x=1#f" becomes "a%2F..%2Fb%3Fx%3D1%23f", so its
  // slashes no longer split the path, while dots inside it stay. An identifier that is just "." or
  // ".." has its dots escaped too, since a bare dot segment is dropped when a URL path is
  // normalised.
  const std::vector<RequestCase> cases = {
      {"movie summary", TraktRequest::movieSummary("tt0111161", false), "/movies/tt0111161", {}},
      {"movie summary extended", TraktRequest::movieSummary("tt0111161", true), "/movies/tt0111161",
       {{"extended", std::string("full")}}},
      {"popular movies", TraktRequest::popularMovies(1, 20), "/movies/popular", {{"page", 1LL}, {"limit", 20LL}}},
      {"trending movies", TraktRequest::trendingMovies(3, 10), "/movies/trending", {{"page", 3LL}, {"limit", 10LL}}},
      {"show summary", TraktRequest::showSummary("breaking-bad", true), "/shows/breaking-bad",
       {{"extended", std::string("full")}}},
      {"popular shows", TraktRequest::popularShows(2, 20), "/shows/popular", {{"page", 2LL}, {"limit", 20LL}}},
      {"trending shows", TraktRequest::trendingShows(1, 20), "/shows/trending", {{"page", 1LL}, {"limit", 20LL}}},
      {"seasons", TraktRequest::seasons("got", false), "/shows/got/seasons", {}},
      {"season", TraktRequest::season("got", 1, true), "/shows/got/seasons/1", {{"extended", std::string("full")}}},
      {"episode", TraktRequest::episode("got", 1, 2, false), "/shows/got/seasons/1/episodes/2", {}},
      {"search without type", TraktRequest::search("matrix", std::nullopt, 1, 20), "/search",
       {{"query", std::string("matrix")}, {"page", 1LL}, {"limit", 20LL}}},
      {"search with type", TraktRequest::search("matrix", "movie", 1, 20), "/search",
       {{"query", std::string("matrix")}, {"type", std::string("movie")}, {"page", 1LL}, {"limit", 20LL}}},
      {"imdb search", TraktRequest::searchImdb("tt0133093", std::nullopt, 1, 20), "/search/imdb/tt0133093",
       {{"page", 1LL}, {"limit", 20LL}}},
      {"imdb search with type", TraktRequest::searchImdb("tt0133093", "show", 1, 20), "/search/imdb/tt0133093",
       {{"page", 1LL}, {"limit", 20LL}, {"type", std::string("show")}}},
      {"tmdb search", TraktRequest::searchTmdb("603", std::nullopt, 2, 5), "/search/tmdb/603",
       {{"page", 2LL}, {"limit", 5LL}}},
      // An identifier is one path segment whatever it holds.
      {"hostile identifier", TraktRequest::movieSummary("a/../b?x=1#f", false), "/movies/a%2F..%2Fb%3Fx%3D1%23f", {}},
      {"hostile show id", TraktRequest::episode("x/y", 1, 1, false), "/shows/x%2Fy/seasons/1/episodes/1", {}},
      {"dot-dot identifier", TraktRequest::movieSummary("..", false), "/movies/%2E%2E", {}},
      {"dot show id", TraktRequest::seasons(".", false), "/shows/%2E/seasons", {}},
      {"dot-dot imdb search", TraktRequest::searchImdb("..", std::nullopt, 1, 20), "/search/imdb/%2E%2E",
       {{"page", 1LL}, {"limit", 20LL}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.request.path(), c.path);
    EXPECT_EQ(c.request.parameters(), c.parameters);
    EXPECT_EQ(c.request.method(), accounts::Method::get);
    // Kept in a local because get_if returns a pointer into its value, which must outlive the
    // checks.
    auto task = c.request.task();
    auto* withParameters = std::get_if<accounts::NetworkingTask::RequestParameters>(&task.value);
    // An ASSERT, since the next line reads through the pointer; on failure it leaves the test and
    // the remaining cases are not run. Requests with an empty parameter list are held to this too.
    ASSERT_NE(withParameters, nullptr) << "every case carries parameters, never a plain task";
    EXPECT_EQ(withParameters->encoding, accounts::URLEncoding::defaultEncoding());
  }
}

TEST_F(TraktTest, HeadersCarryTheBearerOnlyWithAUsableToken) {
  TraktClientInfo::setClientCredentials("client-id", "client-secret");
  // Read once, so the boundary cases are exact: an expiry equal to this instant already counts as
  // expired, and only a later one brings the Authorization header.
  const auto now = clock->now();
  struct Case {
    std::string name;
    TraktClientInfo::Tokens tokens;
    bool bearer;
  };
  const std::vector<Case> cases = {
      {"no token", {}, false},
      {"token without expiry", {"tok", "ref", std::nullopt}, false},
      {"empty token", {"", "ref", now + std::chrono::hours(1)}, false},
      {"expired token", {"tok", "ref", now - std::chrono::seconds(1)}, false},
      {"token expiring now", {"tok", "ref", now}, false},
      {"valid token", {"tok", "ref", now + std::chrono::hours(1)}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TraktClientInfo::setTokens(c.tokens);
    auto headers = *TraktRequest::popularMovies(1, 20).headers();
    // Content-Type, trakt-api-version and trakt-api-key make three, Authorization the fourth. In
    // the cases without a bearer the count is what shows that no Authorization header was added,
    // as that name is looked up only when one is expected.
    EXPECT_EQ(headers.size(), c.bearer ? 4u : 3u);
    EXPECT_EQ(headers["Content-Type"], "application/json");
    EXPECT_EQ(headers["trakt-api-version"], "2");
    EXPECT_EQ(headers["trakt-api-key"], "client-id");
    if (c.bearer) {
      EXPECT_EQ(headers["Authorization"], "Bearer tok");
    }
  }
}

TEST_F(TraktTest, RequestsReachTheConfiguredServerWithQueryAndHeaders) {
  server.on("GET", "/movies/tt0111161", test::FakeReply::json(R"({"title": "The Shawshank Redemption",
      "year": 1994, "ids": {"trakt": 231, "slug": "the-shawshank-redemption-1994", "imdb": "tt0111161", "tmdb": 278}})"));
  TraktService service;
  // Replaces the credentials SetUp installed, so the key header below must show this id and not
  // configured-client-id.
  service.configure("client-id", "client-secret");
  TraktClientInfo::setTokens({"tok", "ref", clock->now() + std::chrono::hours(1)});

  auto movie = service.getMovieSummary("tt0111161");
  EXPECT_EQ(movie.title, "The Shawshank Redemption");
  EXPECT_EQ(movie.ids.tmdb, 278);
  auto recorded = server.requests().back();
  EXPECT_EQ(recorded.rawQuery, "") << "no extended: no query at all";
  EXPECT_EQ(recorded.header("trakt-api-key"), "client-id");
  EXPECT_EQ(recorded.header("Authorization"), "Bearer tok");

  // The reply is registered by path alone, so it serves this call too; only the recorded query
  // tells the two apart.
  service.getMovieSummary("tt0111161", true);
  EXPECT_EQ(server.requests().back().queryValue("extended"), "full");
}

// Plain http may be allowed for a test server, but only for public content: the Bearer token and
// the sign-in (whose later steps carry the client secret and the device code) are refused over
// it, and nothing reaches the server.
TEST_F(TraktTest, TheTokenAndTheSignInNeverGoOverPlainHttp) {
  test::FakeServer plain;
  plain.on("GET", "/movies/tt0111161", test::FakeReply::json(R"({"title": "T", "year": 1994, "ids": {"trakt": 1}})"));
  auto config = platform::Config::defaults();
  platform::ServiceConfig trakt;
  trakt.baseUrl = plain.baseUrl();
  // Plain http is allowed here, so the refusals below come from the credentials involved and not
  // from a general ban on http.
  trakt.allowPlainHttp = true;
  config.setService("trakt", trakt);
  platform::Config::setShared(config);
  platform::setDefaultHttpClient(platform::makeCurlHttpClient(plain.clientOptions()));
  auto service = std::make_shared<TraktService>();
  service->configure("client-id", "client-secret");
  TraktClientInfo::setTokens({"tok", "ref", clock->now() + std::chrono::hours(1)});
  // True only when the call throws with the https message; a call that returns, or throws for some
  // other reason, counts as not refused.
  auto refused = [](const std::function<void()>& call) {
    try {
      call();
    } catch (const std::exception& error) {
      return std::string(error.what()).find("trakt needs https to sign in") != std::string::npos;
    }
    return false;
  };
  EXPECT_TRUE(refused([&] { service->getMovieSummary("tt0111161"); }));
  DeviceCode code;
  code.deviceCode = "device-secret";
  EXPECT_TRUE(refused([&] { oauth::pollToken(*service, oauth::tokenPollBody(code)); }));
  EXPECT_TRUE(refused([&] { oauth::revoke(*service, "tok"); }));
  // Counted on the server, so a call that sent its request first and threw afterwards would show
  // up.
  EXPECT_EQ(plain.requestCount(), 0u);

  // The control: with no token held, the same call to the same address succeeds, which shows that
  // the server was reachable and that the token alone caused the first refusal.
  TraktClientInfo::setTokens({});
  EXPECT_EQ(service->getMovieSummary("tt0111161").title, "T");
  ASSERT_EQ(plain.requestCount(), 1u);
  EXPECT_FALSE(plain.requests().back().header("Authorization"));
}

TEST_F(TraktTest, StatusAndDecodingFailuresAreTraktServiceErrors) {
  // The body is valid JSON but no movie, so getting serverError rather than decodingData shows
  // that the status is judged before the body is decoded.
  server.on("GET", "/movies/missing", test::FakeReply::json("{}", 404));
  // Empty ids decode, so the missing watchers key is the only thing wrong with this entry, and the
  // error text must name it.
  server.on("GET", "/movies/trending", test::FakeReply::json(R"([{"movie": {"title": "x", "ids": {}}}])"));
  TraktService service;
  ::testing::internal::CaptureStdout();
  try {
    service.getMovieSummary("missing");
    FAIL() << "expected a server error";
  } catch (const TraktServiceError& error) {
    EXPECT_EQ(error.errorCase(), TraktServiceError::Case::serverError);
    EXPECT_EQ(error.statusCode(), 404);
    EXPECT_STREQ(error.what(), "Server error with status code: 404");
  }
  try {
    service.getTrendingMovies(1, 20);
    FAIL() << "a trending entry without watchers fails the whole reply";
  } catch (const TraktServiceError& error) {
    EXPECT_EQ(error.errorCase(), TraktServiceError::Case::decodingData);
    EXPECT_NE(std::string(error.what()).find("watchers"), std::string::npos) << error.what();
  }
  ::testing::internal::GetCapturedStdout();
  EXPECT_STREQ(TraktServiceError::authenticationError().what(), "Authentication error");
  EXPECT_STREQ(TraktServiceError::tokenExpired().what(), "Token has expired");
}

}  // namespace
}  // namespace tavek::trakt
