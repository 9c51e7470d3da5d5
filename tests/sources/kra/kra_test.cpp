/*
 * Tests the Kra client over a local TLS server in three layers: Provider turns a KraRequest into
 * an HTTP request, KraService sends it and judges the reply, and KraLoginService adds the session,
 * the stored credentials and the reading of a token file. The fixture first points the
 * process-wide configuration at its server and installs a keychain held in memory, then takes both
 * away after the test. The tests about competing calls hold the sign-in reply behind a promise
 * until the other call is done, which fixes the order without relying on time.
 */
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>

#include <nlohmann/json.hpp>

#include "accounts/keychain.hpp"
#include "platform/concurrency.hpp"
#include "platform/config.hpp"
#include "platform/digest.hpp"
#include "sources/kra/kra_login_service.hpp"
#include "support/fake_server.hpp"
#include "support/told_once.hpp"
#include "support/tls_fixtures.hpp"

namespace tavek::kra {
namespace {

using nlohmann::json;
using test::FakeReply;
using test::FakeServer;

std::string header(const platform::HttpRequest& request, const std::string& name) {
  for (const auto& [key, value] : request.headers)
    if (key == name) return value;
  return "";
}

class KraTest : public ::testing::Test {
 protected:
  // The address must be in place before a test builds or uses a service; a test that needs another
  // address sets the shared configuration again. The secret store lives in memory, so the
  // machine's own keychain is left alone.
  void SetUp() override {
    platform::Config config = platform::Config::defaults();
    platform::ServiceConfig kra;
    kra.baseUrl = server.url("/api");
    config.setService("kra", kra);
    platform::Config::setShared(config);
    keychain = std::make_shared<accounts::KeychainWrapper>("test.kra", std::make_shared<accounts::MemorySecretStore>());
    accounts::KeychainWrapper::setShared(keychain);
  }
  // Both settings serve the whole process. GoogleTest runs this after a failed ASSERT too, so a
  // failing test does not leave its address or accounts to the next one.
  void TearDown() override {
    accounts::KeychainWrapper::setShared(nullptr);
    platform::Config::setShared(platform::Config::defaults());
  }

  std::shared_ptr<platform::HttpClient> client() {
    // The server's certificate comes from the fixture, so the client is given the matching CA
    // file; without it the TLS handshake would be refused.
    return platform::makeCurlHttpClient(server.clientOptions(tls->caFile()));
  }
  std::shared_ptr<KraService> service(std::function<void()> onLoginNeeded = nullptr) {
    return std::make_shared<KraService>(std::make_shared<Provider>(client()), std::move(onLoginNeeded));
  }
  // Seconds for the token file; only the case about a slow one passes a short limit.
  std::unique_ptr<KraLoginService> loginService(std::chrono::milliseconds tokenTimeout = std::chrono::seconds(30)) {
    // Makes a service with no session of its own, while the keychain is shared by the services of
    // one test. That is how a test can have stored credentials without being signed in.
    KraLoginService::Options options;
    options.kra = std::make_shared<Kra>(service());
    options.http = client();
    options.tokenTimeout = tokenTimeout;
    options.tokenMaxBytes = 1024;
    return std::make_unique<KraLoginService>(options);
  }
  // The key and the storage type must match what the login service reads, and stored() below uses
  // the same type for its checks.
  void storeCredentials() {
    keychain->set("viewer", KraLoginService::usernameKey, std::nullopt, accounts::KeychainStorageType::iCloud);
    keychain->set("pw", KraLoginService::passwordKey, std::nullopt, accounts::KeychainStorageType::iCloud);
  }
  std::optional<std::string> stored(const std::string& key) {
    return keychain->string(key, accounts::KeychainStorageType::iCloud);
  }
  // KraError alone is caught: an HttpError or NotConfigured goes through, so tests that expect
  // those use EXPECT_THROW. The value returned when nothing is thrown differs from invalidRequest,
  // so a comparison with that fails as well.
  template <class F>
  KraError errorOf(F&& call) {
    try {
      call();
    } catch (const KraError& error) {
      return error;
    }
    ADD_FAILURE() << "no KraError";
    return KraError::network(NetworkError::requestFailed);
  }

  // Members are built in the order they are declared, so tls must stand before server, which takes
  // its certificate from it.
  std::shared_ptr<const test::TlsFixture> tls = test::TlsFixture::localhost();
  FakeServer server{tls->serverTls()};
  std::shared_ptr<accounts::KeychainWrapper> keychain;
};

TEST_F(KraTest, RequestBodiesAndHeaders) {
  struct Case {
    KraRequest request;
    std::string path;
    json body;  // null: no body
  };
  // Optional parts are left out, not sent as null: a listing without an ident has no data at all,
  // and recursive and parent appear just when set. The shared flag of a new folder is different
  // and is sent even when false. Login carries no session_id, as there is none yet.
  const std::vector<Case> cases = {
      {KraRequest::Login{"u", "p"}, "/api/user/login", {{"data", {{"username", "u"}, {"password", "p"}}}}},
      {KraRequest::UserInfo{"S"}, "/api/user/info", {{"session_id", "S"}}},
      {KraRequest::ListFiles{"S", std::nullopt}, "/api/file/list", {{"session_id", "S"}}},
      {KraRequest::ListFiles{"S", "F"}, "/api/file/list", {{"session_id", "S"}, {"data", {{"ident", "F"}}}}},
      {KraRequest::DownloadFile{"S", "I"}, "/api/file/download", {{"session_id", "S"}, {"data", {{"ident", "I"}}}}},
      {KraRequest::DeleteObject{"S", "O", false}, "/api/file/delete", {{"session_id", "S"}, {"data", {{"ident", "O"}}}}},
      {KraRequest::DeleteObject{"S", "O", true}, "/api/file/delete",
       {{"session_id", "S"}, {"data", {{"ident", "O"}, {"recursive", true}}}}},
      {KraRequest::CreateFolder{"S", "N", std::nullopt, false}, "/api/file/create",
       {{"session_id", "S"}, {"data", {{"name", "N"}, {"folder", true}, {"shared", false}}}}},
      {KraRequest::CreateFolder{"S", "N", "P", true}, "/api/file/create",
       {{"session_id", "S"}, {"data", {{"name", "N"}, {"folder", true}, {"shared", true}, {"parent", "P"}}}}},
      {KraRequest::Version{}, "/api/version", nullptr},
  };
  Provider provider(client());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto built = provider.makeRequest(c.request);
    EXPECT_EQ(built.url, server.url(c.path));
    EXPECT_EQ(built.method, "POST");
    EXPECT_EQ(built.timeout, std::chrono::seconds(60));
    EXPECT_EQ(header(built, "Content-Type"), "application/json");
    EXPECT_EQ(header(built, "User-Agent").rfind("tvos/", 0), 0u);
    if (c.body.is_null()) {
      EXPECT_TRUE(built.body.empty());
    } else {
      EXPECT_EQ(json::parse(built.body), c.body);
    }
  }
  // No upload in this system: the request is refused before anything is sent.
  auto error = errorOf([&] { provider.makeRequest(KraRequest(KraRequest::UploadFile{"S", "f", std::nullopt, false, 5})); });
  EXPECT_EQ(error.networkError(), NetworkError::invalidRequest);
}

// A plain-http address (allowed by the configuration for a test host) never carries a password
// or a session; only the version query may go there.
TEST_F(KraTest, SecretsNeverGoOverPlainHttp) {
  FakeServer plain;
  platform::Config config = platform::Config::defaults();
  platform::ServiceConfig kra;
  kra.baseUrl = plain.url("/api");
  kra.allowPlainHttp = true;
  config.setService("kra", kra);
  platform::Config::setShared(config);
  plain.on("POST", "/api/user/login", FakeReply::json(R"({"session_id":"S1","success":1})"));
  Provider provider(platform::makeCurlHttpClient(plain.clientOptions()));
  KraService service(std::make_shared<Provider>(platform::makeCurlHttpClient(plain.clientOptions())));
  EXPECT_EQ(errorOf([&] { service.login("viewer", "pw"); }).networkError(), NetworkError::invalidRequest);
  EXPECT_EQ(errorOf([&] { service.listFiles("S", std::nullopt); }).networkError(), NetworkError::invalidRequest);
  EXPECT_EQ(errorOf([&] { provider.makeRequest(KraRequest(KraRequest::Logout{"S"})); }).networkError(), NetworkError::invalidRequest);
  EXPECT_EQ(plain.requestCount(), 0u);
  // The same address is accepted for a request without secrets, so the refusals above depend on
  // what the request carries.
  EXPECT_EQ(provider.makeRequest(KraRequest(KraRequest::Version{})).url, plain.url("/api/version"));
}

// Whatever form the base address takes, the server sees each request below its path once:
// a trailing "/" adds no empty segment, an escape in the base is not encoded again.
TEST_F(KraTest, RequestsGoBelowTheBasePathAsTheServerSeesIt) {
  // For /a%20b/ the server decodes the path to /a b; a second encoding would make it arrive as
  // /a%20b. An empty base path gives /user/login.
  for (const auto& [basePath, seen] : std::vector<std::pair<std::string, std::string>>{
           {"", ""}, {"/api/", "/api"}, {"/a%20b/", "/a b"}}) {
    SCOPED_TRACE(basePath);
    platform::Config config = platform::Config::defaults();
    platform::ServiceConfig kra;
    kra.baseUrl = server.url(basePath);
    config.setService("kra", kra);
    platform::Config::setShared(config);
    server.clearRequests();
    server.on("POST", seen + "/user/login", FakeReply::json(R"({"session_id":"S1","success":1})"));
    service()->login("viewer", "pw");
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.requests()[0].path, seen + "/user/login");
  }
}

TEST_F(KraTest, LogInReplies) {
  struct Case {
    const char* name;
    FakeReply reply;
    std::optional<std::string> session;
    std::string error;
  };
  // A session is taken whatever the status, here 500. Otherwise the service's message comes first,
  // then the status when it is an error, as with 401, and Unknown error when the status is fine. A
  // JSON reply without success counts as not decoded, while an HTML page with 503 is told by its
  // status.
  const std::vector<Case> cases = {
      {"session wins", FakeReply::json(R"({"session_id":"S1","msg":"hi","success":1})", 500), "S1", ""},
      {"message", FakeReply::json(R"({"msg":"Bad password","success":0})"), std::nullopt, "Bad password"},
      {"nothing", FakeReply::json(R"({"success":0})"), std::nullopt, "Unknown error"},
      {"no success", FakeReply::json(R"({"msg":"x"})"), std::nullopt, "Decoding error"},
      {"HTML", FakeReply::text("<html>down</html>", 503), std::nullopt, "Unknown error code: 503"},
      {"refused without a reason", FakeReply::json(R"({"success":0})", 401), std::nullopt, "Unknown error code: 401"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.on("POST", "/api/user/login", c.reply);
    if (c.session) {
      EXPECT_EQ(service()->login("u", "p"), *c.session);
    } else {
      std::string text = errorOf([&] { service()->login("u", "p"); }).what();
      EXPECT_EQ(text.rfind(c.error, 0), 0u) << text;
    }
  }
}

TEST_F(KraTest, FileListingReplies) {
  const std::string entry = R"({"size":5,"name":"a","shared":false,"ident":"i","folder":false,"created":"c","password":false})";
  // Counts calls of the login-needed callback over the whole test. A 401 whose body decodes raises
  // it to 1; a 401 with an HTML page is a decoding error and must leave it there.
  int called = 0;
  auto svc = service([&] { ++called; });
  server.on("POST", "/api/file/list", FakeReply::json(R"({"success":1,"data":[]})"));
  EXPECT_TRUE(svc->listFiles("S", std::nullopt).data.empty());
  server.on("POST", "/api/file/list", FakeReply::json(R"({"success":1,"data":[)" + entry + "]}"));
  EXPECT_EQ(svc->listFiles("S", std::nullopt).data.at(0).ident, "i");

  server.on("POST", "/api/file/list", FakeReply::json(R"({"success":0,"data":[]})", 401));
  EXPECT_STREQ(errorOf([&] { svc->listFiles("S", std::nullopt); }).what(), "Unauthorized, auto relogin, try again!");
  EXPECT_EQ(called, 1);
  server.on("POST", "/api/file/list", FakeReply::text("<html>401</html>", 401));
  EXPECT_TRUE(errorOf([&] { svc->listFiles("S", std::nullopt); }).is<KraError::Decoding>());
  EXPECT_EQ(called, 1);
  server.on("POST", "/api/file/list", FakeReply::json(R"({"success":0,"data":[]})", 403));
  EXPECT_STREQ(errorOf([&] { svc->listFiles("S", std::nullopt); }).what(), "Unknown error code: 403");
  server.on("POST", "/api/file/list", FakeReply::json(R"({"msg":"Quota","success":0,"data":[]})", 500));
  EXPECT_STREQ(errorOf([&] { svc->listFiles("S", std::nullopt); }).what(), "Quota");
  json missing = json::parse(entry);
  missing.erase("created");
  server.on("POST", "/api/file/list", FakeReply::json(json{{"success", 1}, {"data", {missing}}}.dump()));
  EXPECT_TRUE(errorOf([&] { svc->listFiles("S", std::nullopt); }).is<KraError::Decoding>());
}

// Every refusal and every reply that does not decode: the console's text keeps its words and
// names Kra and the reply's status, size and content type once each, and nothing the reply held.
TEST_F(KraTest, AFailedReplyIsToldByItsServiceAndFactsOnce) {
  constexpr const char* marker = "Mk2KraReply";
  const std::string page = std::string("<html>") + marker + "</html>";
  struct Case {
    const char* name;
    const char* path;
    FakeReply reply;
    std::function<void(KraService&)> call;
    std::string words;
  };
  const auto login = [](KraService& s) { s.login("u", "p"); };
  const auto list = [](KraService& s) { s.listFiles("S", std::nullopt); };
  const auto info = [](KraService& s) { s.userInfo("S"); };
  // The console text treats the service's own message differently from what(): LogInReplies finds
  // Bad password word for word there, while here the message is told as a text of some size.
  const std::vector<Case> cases = {
      {"sign-in refused with a page", "/api/user/login", FakeReply::text(page, 503), login, "Unknown error code: 503"},
      {"sign-in with the service's words", "/api/user/login",
       FakeReply::json(json{{"msg", marker}, {"success", 0}}.dump(), 403), login, "Kra's message: a text of "},
      {"sign-in without a session", "/api/user/login", FakeReply::json(R"({"success":0})"), login, "Unknown error"},
      {"a listing that does not decode", "/api/file/list", FakeReply::text(page, 200), list, "Decoding error: "},
      {"a listing refused", "/api/file/list", FakeReply::json(R"({"success":0,"data":[]})", 403), list,
       "Unknown error code: 403"},
      {"a listing unauthorised", "/api/file/list", FakeReply::json(R"({"success":0,"data":[]})", 401), list,
       "Unauthorized, auto relogin, try again!"},
      {"an account refused", "/api/user/info", FakeReply::json(json{{"error", marker}}.dump(), 500), info,
       "Unknown error code: 500"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.on("POST", c.path, c.reply);
    // Built without a callback, so the unauthorised listing also shows that a 401 works when there
    // is nobody to tell.
    auto svc = service();
    const std::string text = errorOf([&] { c.call(*svc); }).consoleText().str();
    EXPECT_EQ(text.rfind("kra: " + c.words, 0), 0u) << text;
    EXPECT_TRUE(test::toldOnce(text, "kra", c.reply, marker));
  }
}

TEST_F(KraTest, InfoDownloadAndLogOutReplies) {
  const std::string info =
      R"({"success":1,"data":{"object_quota":1,"bytes_quota":2,"mailing":true,"username":"u","objects":3,"bytes":4,"email":"e","subscribed_until":"s"}})";
  server.on("POST", "/api/user/info", FakeReply::json(info));
  auto user = service()->userInfo("S");
  // The reply has nothing for daysLeft; that leaves both values empty and is no decoding error.
  EXPECT_EQ(user.data.daysLeft, std::nullopt);
  EXPECT_EQ(user.data.daysLeftText(), std::nullopt);
  server.on("POST", "/api/user/info", FakeReply::json(info, 500));  // decodes, still refused
  EXPECT_STREQ(errorOf([&] { service()->userInfo("S"); }).what(), "Unknown error code: 500");

  server.on("POST", "/api/file/download", FakeReply::json(R"({"success":0})"));
  // A success of 0 without data is not an error for a download: the reply is returned and its link
  // is empty. The 404 below is refused although it holds a link.
  EXPECT_EQ(service()->downloadFile("S", "I").linkURL(), std::nullopt);
  server.on("POST", "/api/file/download", FakeReply::json(R"({"msg":"Gone","success":1,"data":{"link":"https://x/y"}})", 404));
  EXPECT_STREQ(errorOf([&] { service()->downloadFile("S", "I"); }).what(), "Gone");

  server.on("POST", "/api/user/logout", FakeReply::text("", 500));
  // A log-out counts as done once the server has answered, even with status 500 and an empty body.
  EXPECT_TRUE(service()->logout("S"));
  EXPECT_TRUE(service()->logoutPublisher("S")());
  EXPECT_EQ(server.requests("POST", "/api/user/logout").size(), 2u);
}

TEST_F(KraTest, ARequestPublisherSendsOnlyWhenRunAndGivesTheBodyWhateverTheStatus) {
  Provider provider(client());
  server.on("POST", "/api/version", FakeReply::json(R"({"version":"1"})", 503));
  auto deferred = provider.requestPublisher(KraRequest(KraRequest::Version{}));
  EXPECT_EQ(server.requestCount(), 0u);
  // The body comes back although the status is 503, so judging the status is left to the caller.
  EXPECT_EQ(deferred(), R"({"version":"1"})");
  EXPECT_EQ(server.requests("POST", "/api/version").size(), 1u);

  // A target that cannot be built fails when run, and sends nothing.
  auto refused = provider.requestPublisher(KraRequest(KraRequest::UploadFile{"S", "f", std::nullopt, false, 5}));
  // Making the callable did not throw; the refusal comes when it runs, and the count stays at the
  // one request sent before.
  EXPECT_EQ(errorOf([&] { refused(); }).networkError(), NetworkError::invalidRequest);
  EXPECT_EQ(server.requestCount(), 1u);
  server.on("POST", "/api/user/info", FakeReply::dropConnection());
  auto dropped = provider.requestPublisher(KraRequest(KraRequest::UserInfo{"S"}));
  // A lost connection comes out as the transport's HttpError and is not turned into a KraError.
  EXPECT_THROW(dropped(), platform::HttpError);
}

TEST_F(KraTest, UnconfiguredHostReportsNotConfigured) {
  platform::Config::setShared(platform::Config::defaults());
  EXPECT_THROW(service()->login("u", "p"), platform::NotConfigured);
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(KraTest, LogInAndLogOutKeepTheAccount) {
  server.on("POST", "/api/user/login", FakeReply::json(R"({"session_id":"S1","success":1})"));
  server.on("POST", "/api/user/logout", FakeReply::json(R"({"success":1})"));
  auto kra = loginService();
  EXPECT_EQ(kra->login("viewer", "pw"), "S1");
  EXPECT_EQ(kra->sessionId(), "S1");
  EXPECT_EQ(stored(KraLoginService::usernameKey), "viewer");
  EXPECT_EQ(kra->username(), "viewer");
  kra->logout();
  EXPECT_EQ(json::parse(server.requests("POST", "/api/user/logout").at(0).body), (json{{"session_id", "S1"}}));
  EXPECT_EQ(kra->sessionId(), std::nullopt);
  EXPECT_EQ(stored(KraLoginService::usernameKey), std::nullopt);
  EXPECT_EQ(stored(KraLoginService::passwordKey), std::nullopt);
}

TEST_F(KraTest, LogOutWithoutASessionIsLocalAndARefusalStillForgets) {
  storeCredentials();
  // The keychain holds credentials but this service never signed in, so there is no session to end
  // at the server; the stored account is cleared all the same.
  auto fresh = loginService();
  fresh->logout();
  EXPECT_EQ(server.requestCount(), 0u);
  EXPECT_EQ(stored(KraLoginService::usernameKey), std::nullopt);

  server.on("POST", "/api/user/login", FakeReply::json(R"({"session_id":"S1","success":1})"));
  server.on("POST", "/api/user/logout", FakeReply::dropConnection());
  auto kra = loginService();
  kra->login("viewer", "pw");
  // The caller learns that the request failed, yet the session and the password are already gone.
  // Forgetting must therefore not depend on the server's answer.
  EXPECT_THROW(kra->logout(), platform::HttpError);
  EXPECT_EQ(kra->sessionId(), std::nullopt);
  EXPECT_EQ(stored(KraLoginService::passwordKey), std::nullopt);
}

TEST_F(KraTest, ALogOutWhileSigningInFromTheKeychainIsNotUndone) {
  storeCredentials();
  // The sign-in answers only once the log-out is done, however long a busy machine takes to get
  // there.
  std::promise<void> loggedOut;
  // A shared future can be copied into the reply handler along with the lambda; a plain future can
  // just be moved.
  std::shared_future<void> gate = loggedOut.get_future().share();
  server.on("POST", "/api/user/login", [gate](const test::RecordedRequest&) {
    // The wait has a limit so that a test that fails before set_value does not hold the server's
    // thread for ever.
    gate.wait_for(std::chrono::seconds(30));
    return FakeReply::json(R"({"session_id":"S1","success":1})");
  });
  server.on("POST", "/api/file/list", FakeReply::json(R"({"success":1,"data":[]})"));
  auto kra = loginService();
  // With no session, listFiles first signs in with the stored credentials; it must run on its own
  // thread because that sign-in blocks until the gate opens.
  std::thread listing([&] { EXPECT_TRUE(kra->listFiles().empty()); });
  // The log-out must come after the sign-in has been sent. If it ran earlier it would clear the
  // credentials first, and there would be no late answer to ignore.
  EXPECT_TRUE(server.waitForRequests(1, std::chrono::seconds(30)));
  EXPECT_EQ(server.requestCount(), 1u);
  kra->logout();
  loggedOut.set_value();
  listing.join();
  EXPECT_EQ(kra->sessionId(), std::nullopt);
  EXPECT_EQ(stored(KraLoginService::usernameKey), std::nullopt);
  EXPECT_EQ(stored(KraLoginService::passwordKey), std::nullopt);
  // The session from the late answer is not used even for the listing that asked for it, which
  // returns empty.
  EXPECT_EQ(server.requests("POST", "/api/file/list").size(), 0u);
}

// A log-in the viewer started may answer after a log-out or a newer log-in: it keeps nothing.
TEST_F(KraTest, ALogInThatAnswersLateNeverUndoesALaterLogOutOrLogIn) {
  for (bool logInAsAnother : {false, true}) {
    SCOPED_TRACE(logInAsAnother ? "log-in as another" : "log-out");
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    server.on("POST", "/api/user/login", [gate](const test::RecordedRequest& request) {
      // The username tells the two log-ins apart: slow waits at the gate, any other is answered at
      // once.
      const bool slow = json::parse(request.body)["data"]["username"] == "slow";
      if (slow) gate.wait();
      return FakeReply::json(slow ? R"({"session_id":"SLOW","success":1})" : R"({"session_id":"FAST","success":1})");
    });
    server.on("POST", "/api/user/logout", FakeReply::json(R"({"success":1})"));
    auto kra = loginService();
    server.clearRequests();
    // The overtaken log-in ends with Cancelled instead of returning SLOW, so its caller cannot
    // take it for a success.
    std::thread first([&] { EXPECT_THROW(kra->login("slow", "pw"), platform::Cancelled); });
    ASSERT_TRUE(server.waitForRequests(1));

    if (logInAsAnother) {
      EXPECT_EQ(kra->login("fast", "pw2"), "FAST");
    } else {
      kra->logout();
    }
    // Opened after the second action has finished, so the slow answer is surely the later one.
    release.set_value();
    first.join();

    // After a log-out nothing may remain; after the second log-in, session, username and password
    // must all be the second one's, with no mix of both.
    EXPECT_EQ(kra->sessionId(), logInAsAnother ? std::optional<std::string>("FAST") : std::nullopt);
    EXPECT_EQ(stored(KraLoginService::usernameKey), logInAsAnother ? std::optional<std::string>("fast") : std::nullopt);
    EXPECT_EQ(stored(KraLoginService::passwordKey), logInAsAnother ? std::optional<std::string>("pw2") : std::nullopt);
  }
}

TEST_F(KraTest, ListingSignsInOnceFromTheKeychain) {
  auto kra = loginService();
  EXPECT_TRUE(kra->listFiles().empty());  // no credentials: no request
  EXPECT_EQ(server.requestCount(), 0u);

  storeCredentials();
  server.on("POST", "/api/user/login", FakeReply::json(R"({"msg":"Bad","success":0})"));
  EXPECT_TRUE(kra->listFiles().empty());  // the refused sign-in is not reported
  EXPECT_EQ(server.requests("POST", "/api/file/list").size(), 0u);

  server.on("POST", "/api/user/login", FakeReply::json(R"({"session_id":"S2","success":1})"));
  server.on("POST", "/api/file/list", FakeReply::json(R"({"success":1,"data":[]})"));
  // The first call signs in and keeps S2, and the second uses it again, so two listings add one
  // sign-in. The refused attempt before them did not stop a new try.
  kra->listFiles();
  kra->listFiles();
  EXPECT_EQ(server.requests("POST", "/api/user/login").size(), 2u);  // the refused one and one more
  EXPECT_EQ(server.requests("POST", "/api/file/list").size(), 2u);
}

TEST_F(KraTest, TokenReaderTable) {
  auto listing = [](const std::vector<std::pair<std::string, std::string>>& files) {
    json data = json::array();
    for (const auto& [name, ident] : files)
      data.push_back({{"size", 1}, {"name", name}, {"shared", false}, {"ident", ident}, {"folder", false},
                      {"created", "c"}, {"password", false}});
    return json{{"success", 1}, {"data", data}}.dump();
  };
  struct Case {
    const char* name;
    std::string listing;
    std::string link;  // "" : no link in the reply
    FakeReply file;
    std::optional<std::string> token;
  };
  const std::string secure = server.url("/dl/token");
  // The name must match exactly, so SC.json and the one with a trailing space are passed over and
  // the first of two sc.json files, ident A, is read. One closing LF or CR LF is removed; tok with
  // two LF still holds a break and is refused, as is a lone CR. The file of 5000 bytes is over the
  // fixture's limit of 1024.
  const std::vector<Case> cases = {
      {"first sc.json", listing({{"SC.json", "x"}, {"sc.json ", "y"}, {"sc.json", "A"}, {"sc.json", "B"}}), secure,
       FakeReply::text("tok-1"), "tok-1"},
      {"no sc.json", listing({{"SC.JSON", "x"}}), secure, FakeReply::text("tok"), std::nullopt},
      {"no link", listing({{"sc.json", "A"}}), "", FakeReply::text("tok"), std::nullopt},
      {"one final line break", listing({{"sc.json", "A"}}), secure, FakeReply::text("tok\n"), "tok"},
      {"one final CR LF", listing({{"sc.json", "A"}}), secure, FakeReply::text("tok\r\n"), "tok"},
      {"two final line breaks", listing({{"sc.json", "A"}}), secure, FakeReply::text("tok\n\n"), std::nullopt},
      {"line break inside", listing({{"sc.json", "A"}}), secure, FakeReply::text("to\nk"), std::nullopt},
      {"final CR alone", listing({{"sc.json", "A"}}), secure, FakeReply::text("tok\r"), std::nullopt},
      {"plain http", listing({{"sc.json", "A"}}), "http://127.0.0.1:9/t", FakeReply::text("tok"), std::nullopt},
      {"too large", listing({{"sc.json", "A"}}), secure, FakeReply::text(std::string(5000, 'a')), std::nullopt},
      {"error page", listing({{"sc.json", "A"}}), secure, FakeReply::text("<html>", 404), std::nullopt},
      {"too slow", listing({{"sc.json", "A"}}), secure, FakeReply::text("tok").after(std::chrono::seconds(5)),
       std::nullopt},
  };
  storeCredentials();
  server.on("POST", "/api/user/login", FakeReply::json(R"({"session_id":"S","success":1})"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.clearRequests();
    server.on("POST", "/api/file/list", FakeReply::json(c.listing));
    json download = {{"success", 1}};
    if (!c.link.empty()) download["data"] = {{"link", c.link}};
    server.on("POST", "/api/file/download", FakeReply::json(download.dump()));
    server.on("GET", "/dl/token", c.file);
    const bool slow = std::string(c.name) == "too slow";
    ::testing::internal::CaptureStdout();
    // A new service per case has no session, so each round signs in from the keychain and cannot
    // use what an earlier round learned.
    EXPECT_EQ(loginService(slow ? std::chrono::milliseconds(300) : std::chrono::seconds(30))->readTokenFromKra(), c.token);
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The transport says a transfer's failure; the token's reader adds nothing to it. A file it
    // could read but not use is named by the reader's own words.
    if (slow) {
      EXPECT_EQ(out.find("readTokenFromKra error"), std::string::npos) << out;
    }
    if (std::string(c.name) == "error page") {
      EXPECT_EQ(out, "readTokenFromKra error: HTTP status 404\n");
    }
    if (std::string(c.name) == "line break inside") {
      EXPECT_EQ(out, "readTokenFromKra error: the token holds a line break\n");
    }
    // Not every case gets as far as a download, for example the one without sc.json; where one was
    // sent, it must name the first match.
    auto downloads = server.requests("POST", "/api/file/download");
    if (!downloads.empty()) {
      EXPECT_EQ(json::parse(downloads[0].body)["data"]["ident"], "A");
    }
  }
  EXPECT_EQ(KraLoginService().readTokenFromKra(), std::nullopt);  // default facade, no stored session
}

TEST(KraDigestTest, PairDigest) {
  EXPECT_EQ(KraLoginService::pairDigest("", ""), platform::md5Hex("|"));
  // The second argument comes first in the hashed text, so a and b are hashed as b|a, and swapping
  // them changes the digest.
  EXPECT_EQ(KraLoginService::pairDigest("a", "b"), platform::md5Hex("b|a"));
  EXPECT_NE(KraLoginService::pairDigest("a", "b"), KraLoginService::pairDigest("b", "a"));
  EXPECT_EQ(KraLoginService::pairDigest("a", "b").size(), 32u);
}

}  // namespace
}  // namespace tavek::kra
