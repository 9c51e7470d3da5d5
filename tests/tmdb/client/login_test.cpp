// Signing in to TMDb (token, validation, session, account) and out again, against the loopback server.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/defaults.hpp"
#include "tmdb/client/fixture.hpp"
#include "tmdb/client/login_service.hpp"

namespace tavek::tmdb::testing {
namespace {

// This token and the validated one differ only in T1 and T2, so a test can tell from a request's
// body which reply its token came from.
const char* kToken = R"({"success":true,"request_token":"T1","expires_at":"2026-12-12 20:00:00 UTC"})";
const char* kValidated = R"({"success":true,"request_token":"T2","expires_at":"2026-12-12 20:00:00 UTC"})";
const char* kSession = R"({"success":true,"session_id":"S1"})";
const char* kAccount = R"({"avatar":{"gravatar":{"hash":"h"},"tmdb":{"avatar_path":null}},"id":7,"iso_639_1":"cs",
  "iso_3166_1":"CZ","name":"Viewer","include_adult":false,"username":"viewer"})";
const char* kRefused = R"({"success":false,"status_code":30,"status_message":"Invalid username and/or password"})";

// Puts a login service on top of the fixture's client, with a server on which every step succeeds.
// A test then replaces just the reply it wants to go wrong.
class TMDbLogin : public TMDbFixture {
 protected:
  // The base set-up has to run first, because it creates the client that the service is built on.
  void SetUp() override {
    TMDbFixture::SetUp();
    scriptHappyPath();
    service = std::make_shared<TMDBLoginService>(client);
  }
  // Also called between cases to undo the failing reply of the case before.
  void scriptHappyPath() {
    server.on("GET", "/3/authentication/token/new", test::FakeReply::json(kToken));
    server.on("POST", "/3/authentication/token/validate_with_login", test::FakeReply::json(kValidated));
    server.on("POST", "/3/authentication/session/new", test::FakeReply::json(kSession));
    server.on("GET", "/3/account", test::FakeReply::json(kAccount));
    server.on("DELETE", "/3/authentication/session", test::FakeReply::json(R"({"success":true})"));
  }

  // Paths are listed without their query, so the account request reads as GET /3/account although
  // it carries the session id.
  std::vector<std::string> sentPaths() {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) out.push_back(r.method + " " + r.path);
    return out;
  }
  // Everything a log-in stores, as one comparable value.
  std::vector<std::optional<std::string>> stored() {
    // The account lives in the defaults and the other three values in the keychain. Missing items
    // stay nullopt, so four of them mean that nothing is stored.
    auto account = platform::DefaultsStore::shared().value(TMDBLoginService::accountKey);
    return {keychainItem(TMDBLoginService::sessionKey), keychainItem(TMDBLoginService::usernameKey),
            keychainItem(TMDBLoginService::passwordKey), account ? std::optional(account->dump()) : std::nullopt};
  }

  std::shared_ptr<TMDBLoginService> service;
};

TEST_F(TMDbLogin, TheChainRunsInOrderAndStoresSessionAccountAndCredentials) {
  // The space and the quotation mark in the password show that it is escaped properly in the
  // request body and comes back unchanged from the keychain.
  EXPECT_EQ(service->login("viewer", "pa ss\"word"), "S1");
  EXPECT_EQ(sentPaths(), (std::vector<std::string>{"GET /3/authentication/token/new",
                                                   "POST /3/authentication/token/validate_with_login",
                                                   "POST /3/authentication/session/new", "GET /3/account"}));
  auto requests = server.requests();
  // Bodies are compared as parsed JSON, so the order of fields and the spacing do not matter.
  EXPECT_EQ(nlohmann::json::parse(requests[1].body),
            nlohmann::json::parse(R"({"username":"viewer","password":"pa ss\"word","request_token":"T1"})"));
  // The session must be asked for with T2, the token from the validation reply, and not with the
  // T1 that began the chain.
  EXPECT_EQ(nlohmann::json::parse(requests[2].body), nlohmann::json::parse(R"({"request_token":"T2"})"));
  EXPECT_EQ(requests[3].queryValue("session_id"), "S1");

  EXPECT_EQ(service->username(), "viewer");
  EXPECT_EQ(service->password(), "pa ss\"word");
  EXPECT_EQ(service->storedSession(), (Session{true, "S1"}));
  // The stored form names the field sessionId, while TMDb's replies use session_id. A record saved
  // in the reply's form would not match.
  EXPECT_EQ(nlohmann::json::parse(*keychainItem(TMDBLoginService::sessionKey)),
            nlohmann::json::parse(R"({"success":true,"sessionId":"S1"})"));
  ASSERT_TRUE(service->storedAccount());
  EXPECT_EQ(service->storedAccount()->id, 7);
  EXPECT_EQ(service->storedAccount()->countryCode, "CZ");
  // The session is a credential: it lives in the keychain, never in the defaults file.
  platform::DefaultsStore::shared().synchronize();
  EXPECT_EQ(platform::DefaultsStore::shared().value(TMDBLoginService::sessionKey), std::nullopt);
}

TEST_F(TMDbLogin, AFailingStepThrowsItsErrorStopsTheChainAndStoresNothing) {
  // One step of the chain with the reply that breaks it. The request count includes the failing
  // request, so 2 means that the session and the account were never asked for.
  struct Case {
    const char* name;
    const char* method;
    const char* path;
    test::FakeReply reply;
    TMDbError error;
    std::size_t requestsSent;
  };
  const Case cases[] = {
      {"no token", "GET", "/3/authentication/token/new", test::FakeReply::dropConnection(),
       TMDbError::network(nullptr), 1},
      {"wrong password", "POST", "/3/authentication/token/validate_with_login", test::FakeReply::json(kRefused, 401),
       TMDbError::unauthorised("Invalid username and/or password"), 2},
      {"no session", "POST", "/3/authentication/session/new", test::FakeReply::json("{}"), TMDbError::unknown(), 3},
      {"no account", "GET", "/3/account", test::FakeReply::withStatus(500), TMDbError::unknown(), 4},
  };
  // Credentials from before are put in first, so an unchanged state proves that a failed log-in
  // neither overwrites nor clears them.
  service->saveCredentials("earlier", "old");
  auto before = stored();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All steps are made good again before one is broken, and the request list is emptied, so each
    // case counts only its own requests.
    scriptHappyPath();
    server.on(c.method, c.path, c.reply);
    server.clearRequests();
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(tmdbErrorOf([&] { service->login("viewer", "wrong"); }), c.error);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(server.requestCount(), c.requestsSent);
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(service->username(), "earlier");
  }
}

// The session id travels in the body of the DELETE request, not in its query. The four requests of
// the log-in are cleared first, so exactly one may remain.
TEST_F(TMDbLogin, LogOutDeletesTheSessionAtTMDbThenEverythingLocal) {
  service->login("viewer", "secret");
  server.clearRequests();
  service->logout();
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "DELETE");
  EXPECT_EQ(requests[0].path, "/3/authentication/session");
  EXPECT_EQ(nlohmann::json::parse(requests[0].body), nlohmann::json::parse(R"({"session_id":"S1"})"));
  EXPECT_EQ(stored(), (std::vector<std::optional<std::string>>(4, std::nullopt)));
  EXPECT_EQ(service->username(), std::nullopt);
}

// The remote deletion comes first, and its failure stops the log-out before anything local is
// touched. The session is still there to try again with.
TEST_F(TMDbLogin, AFailedSessionDeletionKeepsEverything) {
  service->login("viewer", "secret");
  auto before = stored();
  server.on("DELETE", "/3/authentication/session", test::FakeReply::withStatus(503));
  EXPECT_EQ(tmdbErrorOf([&] { service->logout(); }), TMDbError::unknown());
  EXPECT_EQ(stored(), before);
}

TEST_F(TMDbLogin, LogOutWithoutAUsableSessionSendsNothingButClearsTheLocalAccount) {
  // Either no session at all or text that does not parse as one. Both must be treated as nothing
  // to delete at TMDb, without an error.
  for (std::optional<std::string> session : {std::optional<std::string>(), std::optional<std::string>("not json")}) {
    SCOPED_TRACE(session.value_or("none"));
    service->saveCredentials("viewer", "secret");
    // The account and the credentials are planted so that there is something to clear; otherwise
    // the check for an empty state would prove nothing.
    platform::DefaultsStore::shared().set(TMDBLoginService::accountKey, nlohmann::json::parse(R"({"id":1})"));
    accounts::LoginService::saveKeychainString(session, TMDBLoginService::sessionKey);
    server.clearRequests();
    service->logout();
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(stored(), (std::vector<std::optional<std::string>>(4, std::nullopt)));
  }
}

TEST_F(TMDbLogin, StoredRecordsAndCredentialsAreWritable) {
  auto& defaults = platform::DefaultsStore::shared();
  const std::string key = "Tavek.TestRecord";
  // A record is kept as JSON text under its key, and saving an empty optional removes the key.
  TMDBLoginService::saveStoredRecord(std::optional(Session{true, "S9"}), key);
  EXPECT_EQ(nlohmann::json::parse(*defaults.string(key)), nlohmann::json::parse(R"({"success":true,"sessionId":"S9"})"));
  EXPECT_EQ(TMDBLoginService::loadStoredRecord<Session>(key), (Session{true, "S9"}));
  TMDBLoginService::saveStoredRecord(std::optional<Session>(), key);
  EXPECT_EQ(defaults.value(key), std::nullopt);
  EXPECT_EQ(TMDBLoginService::loadStoredRecord<Session>(key), std::nullopt);
  defaults.set(key, 42);  // not text: nothing stored, not an error
  EXPECT_EQ(TMDBLoginService::loadStoredRecord<Session>(key), std::nullopt);
  defaults.set(key, "not json");
  // Text that is not JSON makes the generic loader throw. storedAccount below reads damaged text
  // as no account instead.
  EXPECT_ANY_THROW(TMDBLoginService::loadStoredRecord<Session>(key));

  AccountDetails account;
  account.id = 5;
  service->setStoredAccount(account);
  EXPECT_EQ(service->storedAccount()->id, 5);
  defaults.set(TMDBLoginService::accountKey, "{");
  EXPECT_EQ(service->storedAccount(), std::nullopt);  // damaged reads as none
  service->setStoredAccount(std::nullopt);
  EXPECT_EQ(defaults.value(TMDBLoginService::accountKey), std::nullopt);

  service->setStoredSession(Session{true, "S2"});
  EXPECT_EQ(service->storedSession(), (Session{true, "S2"}));
  service->setPassword("pw");
  EXPECT_EQ(service->password(), "pw");
  service->setPassword(std::nullopt);
  EXPECT_EQ(keychainItem(TMDBLoginService::passwordKey), std::nullopt);
}

TEST_F(TMDbLogin, TheHolderFindsByIMDbIdAndGivesNothingOnFailure) {
  TMDbService holder(client);
  // Without an id there is nothing to look up, so no request is made. An empty string is a
  // different case, tested at the end.
  EXPECT_EQ(holder.find(std::nullopt), std::nullopt);
  EXPECT_EQ(server.requestCount(), 0u);
  server.on("GET", "/3/find/tt0137523", test::FakeReply::json(
      R"({"movie_results":[],"person_results":[],"tv_results":[],"tv_episode_results":[],"tv_season_results":[]})"));
  auto found = holder.find("tt0137523");
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->movieResults.empty());
  EXPECT_EQ(server.requests().back().queryValue("external_source"), "imdb_id");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(holder.find(""), std::nullopt);  // sent as it is; the server's 404 gives nothing
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(server.requests().back().path, "/3/find/");
}

// Plain http may be allowed for a test server, but only for public content: the sign-in steps and
// every request with the session are refused over it, and nothing reaches the server.
TEST_F(TMDbLogin, TheSignInAndTheSessionNeverGoOverPlainHttp) {
  test::FakeServer plain;
  plain.on("GET", "/3/movie/550", test::FakeReply::json(R"({"id":550,"title":"Fight Club"})"));
  // Assembled by hand so that its base address is the plain server's; the fixture's client talks
  // to the https one.
  auto plainClient = std::make_shared<TMDbAPIClient>(
      "k", plain.url("/3"), std::make_shared<TMDbJSONSerialiser>("application/json"),
      std::make_shared<URLSessionHTTPClientAdapter>(platform::makeCurlHttpClient(plain.clientOptions())));
  // True only when the call throws the message about https. Another error, or no error at all,
  // counts as not refused.
  auto refused = [](const std::function<void()>& call) {
    try {
      call();
    } catch (const std::exception& error) {
      return std::string(error.what()).find("tmdb needs https to sign in") != std::string::npos;
    }
    return false;
  };
  TMDbAccountService account(plainClient);
  TMDbAuthenticationService authentication(plainClient, std::make_shared<AuthenticateURLBuilder>(plain.baseUrl()));
  EXPECT_TRUE(refused([&] { authentication.requestToken(); }));
  EXPECT_TRUE(refused([&] { account.details(Session{true, "S1"}); }));
  // Zero requests shows that the refusal comes before sending, so neither the token request nor
  // the session id left the client.
  EXPECT_EQ(plain.requestCount(), 0u);
  TMDbMovieService movies(plainClient);
  // The same client may fetch a film's details over plain http, so the refusal depends on the kind
  // of request and not on the client.
  EXPECT_EQ(movies.details(550, {}).title, "Fight Club");
  EXPECT_EQ(plain.requestCount(), 1u);
}

}  // namespace
}  // namespace tavek::tmdb::testing
