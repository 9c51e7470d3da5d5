/*
 * Tests how TraktService keeps its tokens and how its calls reach the fixture's loopback server.
 * The access and refresh tokens are stored in the keychain, the expiry in the defaults store, and
 * a working copy of all three in process-wide TraktClientInfo state. Constructing a service loads
 * the stored copy, setTokens writes both copies and clearTokens empties them, so the tests build
 * new services to see what was kept. A replacement keychain or configuration is shared before the
 * service that should meet it is built.
 */
#include <gtest/gtest.h>

#include "platform/defaults.hpp"
#include "support/refusing_secret_store.hpp"
#include "trakt/trakt_oauth.hpp"
#include "trakt/trakt_service.hpp"
#include "trakt_fixture.hpp"

namespace tavek::trakt {
namespace {

using testing::TraktTest;
using std::chrono::hours;
using std::chrono::seconds;

using TraktServiceTest = TraktTest;

TEST_F(TraktServiceTest, IsAuthenticatedNeedsANonEmptyTokenWithAnExpiryAhead) {
  // One service serves all cases: isAuthenticated looks at the tokens held now, not at those
  // present when the service was built.
  TraktService service;
  const auto now = clock->now();
  struct Case {
    std::string name;
    TraktClientInfo::Tokens tokens;
    bool authenticated;
  };
  // The refresh token plays no part: the one case that passes has none. The expiry must lie
  // strictly ahead, so one equal to now fails.
  const std::vector<Case> cases = {
      {"nothing held", {}, false},
      {"token and future expiry", {"tok", std::nullopt, now + hours(24)}, true},
      {"empty token", {"", "r", now + hours(24)}, false},
      {"no expiry", {"tok", "r", std::nullopt}, false},
      {"expired", {"tok", "r", now - seconds(1)}, false},
      {"expiring exactly now", {"tok", "r", now}, false},
      {"expiry without token", {std::nullopt, "r", now + hours(1)}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TraktClientInfo::setTokens(c.tokens);
    EXPECT_EQ(service.isAuthenticated(), c.authenticated);
  }
}

TEST_F(TraktServiceTest, TokenStoreSavesLoadsAndClears) {
  {
    TraktService fresh;
    EXPECT_FALSE(fresh.isAuthenticated());
    EXPECT_FALSE(TraktClientInfo::tokens().accessToken);
  }
  TraktService service;
  service.setTokens("access-1", "refresh-1", 86400);
  EXPECT_TRUE(service.isAuthenticated());
  EXPECT_EQ(storedToken(kTraktAccessTokenKey), "access-1");
  EXPECT_EQ(storedToken(kTraktRefreshTokenKey), "refresh-1");
  // The expiry is kept as a number of seconds since the clock's epoch, here now plus 86400, which
  // is 24 hours. The tolerance below allows for rounding in the double.
  const double expiry = *platform::DefaultsStore::shared().number(kTraktTokenExpiryKey);
  EXPECT_NEAR(expiry, std::chrono::duration<double>((clock->now() + hours(24)).time_since_epoch()).count(), 1e-3);

  // Another service loads the same state, even after the in-memory copy was lost.
  TraktClientInfo::setTokens({});
  // Memory was emptied just above, so what this service holds can only come from the keychain and
  // the defaults store.
  TraktService second;
  EXPECT_TRUE(second.isAuthenticated());
  EXPECT_EQ(TraktClientInfo::tokens().refreshToken, "refresh-1");

  // A lifetime of 0 puts the expiry at the present instant, which does not count as ahead, though
  // the tokens are still stored.
  service.setTokens("access-2", "refresh-2", 0);
  EXPECT_EQ(storedToken(kTraktAccessTokenKey), "access-2") << "saving replaces";
  EXPECT_FALSE(service.isAuthenticated()) << "an expiry of 0 seconds is already past";

  service.clearTokens();
  EXPECT_FALSE(TraktClientInfo::tokens().accessToken || TraktClientInfo::tokens().refreshToken ||
               TraktClientInfo::tokens().tokenExpiry);
  EXPECT_FALSE(storedToken(kTraktAccessTokenKey));
  EXPECT_FALSE(storedToken(kTraktRefreshTokenKey));
  EXPECT_FALSE(platform::DefaultsStore::shared().value(kTraktTokenExpiryKey));
  TraktService after;
  EXPECT_FALSE(after.isAuthenticated());
}

TEST_F(TraktServiceTest, StoredTokenWithoutExpiryOrWithAStrangeExpiryIsNotAuthenticated) {
  // Written straight into the stores, value first and key second, because setTokens would save a
  // numeric expiry. Text in its place gives no usable expiry: the token is still loaded but does
  // not authenticate.
  keychain->set("stored", kTraktAccessTokenKey, std::nullopt, accounts::KeychainStorageType::local);
  platform::DefaultsStore::shared().set(kTraktTokenExpiryKey, "tomorrow");
  TraktService service;
  EXPECT_EQ(TraktClientInfo::tokens().accessToken, "stored");
  EXPECT_FALSE(service.isAuthenticated());
}

TEST_F(TraktServiceTest, AFailedTokenSaveIsReported) {
  // Its set throws for each item while reads find an empty store, so building the service works
  // and only the save fails.
  accounts::KeychainWrapper::setShared(std::make_shared<testing::RefusingKeychain>());
  TraktService service;
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(service.setTokens("secret-access", "secret-refresh", 3600), accounts::KeychainError);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("could not be saved"), std::string::npos);
  EXPECT_EQ(out.find("secret-access"), std::string::npos);
  EXPECT_TRUE(service.isAuthenticated()) << "the tokens still serve this run";
}

// A keychain that cannot be read (locked, refusing) must not sign the viewer out of Trakt.
TEST_F(TraktServiceTest, AFailedKeychainReadKeepsTheTokensHeld) {
  // Pairs while the keychain still works, so that the tokens are in memory before reads begin to
  // fail.
  TraktService paired;
  paired.setTokens("held-access", "held-refresh", 3600);
  auto refusing = std::make_shared<test::RefusingSecretStore>();
  accounts::KeychainWrapper::setShared(std::make_shared<accounts::KeychainWrapper>("test.trakt", refusing));
  ::testing::internal::CaptureStdout();
  TraktService again;
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(again.isAuthenticated());
  EXPECT_EQ(TraktClientInfo::tokens().accessToken, "held-access");
  EXPECT_EQ(TraktClientInfo::tokens().refreshToken, "held-refresh");
  EXPECT_NE(out.find("could not be read"), std::string::npos);

  // A keychain that answers "no such item" is believed.
  refusing->refuseReads = false;
  // This store never received the saved tokens, so once it can be read it answers that there are
  // none, and the loading service drops the copy in memory. A failed read and an empty answer thus
  // lead to opposite results.
  TraktService emptied;
  EXPECT_FALSE(emptied.isAuthenticated());
  EXPECT_EQ(TraktClientInfo::tokens().accessToken, std::nullopt);
}

TEST_F(TraktServiceTest, IdentifierSearchesKeepTheFirstHitAndSkipEmptyIdentifiers) {
  server.on("GET", "/search/imdb/tt0133093", test::FakeReply::json(R"([
      {"type": "movie", "movie": {"title": "The Matrix", "ids": {"trakt": 481}}},
      {"type": "movie", "movie": {"title": "Other", "ids": {"trakt": 2}}},
      {"type": "show", "show": {"title": "Third", "ids": {}}}])"));
  server.on("GET", "/search/tmdb/603", test::FakeReply::json("[]"));
  TraktService service;

  EXPECT_FALSE(service.searchByImdbId(std::nullopt));
  EXPECT_FALSE(service.searchByImdbId(""));
  EXPECT_FALSE(service.searchByTmdbId(""));
  EXPECT_EQ(server.requestCount(), 0u);

  auto hit = service.searchByImdbId("tt0133093");
  ASSERT_TRUE(hit && hit->movie);
  EXPECT_EQ(hit->movie->title, "The Matrix");
  auto request = server.requests().back();
  EXPECT_EQ(request.queryValue("page"), "1");
  EXPECT_EQ(request.queryValue("limit"), "20");
  EXPECT_FALSE(request.queryValue("type"));

  // An empty result list is an ordinary miss: the search returns nothing instead of throwing.
  EXPECT_FALSE(service.searchByTmdbId("603"));
}

TEST_F(TraktServiceTest, ListsDecodeIntoTheirRecords) {
  server.on("GET", "/shows/trending", test::FakeReply::json(R"([{"watchers": 7, "show": {"title": "Dark",
      "ids": {"tmdb": 70523}}}])"));
  server.on("GET", "/movies/popular", test::FakeReply::json(R"([{"title": "A", "ids": {"tmdb": 1}}, {"title": "B", "ids": {}}])"));
  TraktService service;
  auto shows = service.getTrendingShows(1, 20);
  ASSERT_EQ(shows.size(), 1u);
  EXPECT_EQ(shows[0].watchers, 7);
  EXPECT_EQ(shows[0].show.ids.tmdb, 70523);
  auto movies = service.getPopularMovies(1, 20);
  ASSERT_EQ(movies.size(), 2u);
  EXPECT_FALSE(movies[1].ids.tmdb);
}

// A base address with a path ("https://host/trakt", as a proxy serves Trakt): the rows ask below
// it, as the pairing does, and a base without one asks at the root as ever.
TEST_F(TraktServiceTest, TheRowsAskBelowTheConfiguredBasePathAsThePairingDoes) {
  for (const std::string basePath : {"/trakt", ""}) {
    SCOPED_TRACE(basePath);
    // The second round starts from the configuration the first one left, so the base address is
    // set anew in each round.
    auto config = platform::Config::sharedSnapshot();
    auto trakt = config.service("trakt");
    trakt.baseUrl = server.url(basePath);
    config.setService("trakt", trakt);
    platform::Config::setShared(config);
    server.clearRequests();
    for (const char* path : {"/movies/trending", "/movies/popular", "/shows/trending", "/shows/popular"})
      server.on("GET", basePath + path, test::FakeReply::json("[]"));
    server.on("GET", basePath + "/movies/tt0137523", test::FakeReply::json(R"({"title": "Fight Club", "ids": {}})"));
    server.on("POST", basePath + "/oauth/device/code", test::FakeReply::json("{}"));

    TraktService service;
    EXPECT_TRUE(service.getTrendingMovies(1, 20).empty());
    EXPECT_TRUE(service.getPopularMovies(1, 20).empty());
    EXPECT_TRUE(service.getTrendingShows(1, 20).empty());
    EXPECT_TRUE(service.getPopularShows(1, 20).empty());
    EXPECT_EQ(service.getMovieSummary("tt0137523").title, "Fight Club");
    // The pairing call goes through the service's own HTTP client, so it must land below the same
    // base path as the rows.
    EXPECT_EQ(oauth::post(*service.httpClient(), "/oauth/device/code", {{"client_id", "id"}}, false).status, 200);

    std::vector<std::string> seen;
    for (const auto& request : server.requests()) seen.push_back(request.method + " " + request.path);
    // Compares method, path, order and number at once: a request outside the base path, a repeat
    // or an extra one changes the list. For "/trakt" the first entry is "GET
    // /trakt/movies/trending".
    EXPECT_EQ(seen, (std::vector<std::string>{"GET " + basePath + "/movies/trending", "GET " + basePath + "/movies/popular",
                                              "GET " + basePath + "/shows/trending", "GET " + basePath + "/shows/popular",
                                              "GET " + basePath + "/movies/tt0137523",
                                              "POST " + basePath + "/oauth/device/code"}));
  }
}

TEST_F(TraktServiceTest, CredentialsComeFromTheConfiguration) {
  TraktService service;
  // The expected values are the ones SetUp puts into the trakt entry of the shared configuration.
  service.configureFromConfig();
  EXPECT_EQ(TraktClientInfo::clientId(), "configured-client-id");
  EXPECT_EQ(TraktClientInfo::clientSecret(), "configured-client-secret");
}

}  // namespace
}  // namespace tavek::trakt
