/*
 * Drives WebShareService over loopback against a scripted server and checks three things: what the
 * caller gets, what was sent, and what stays in the keychain. The fixture puts a new keychain in
 * place and scripts the salt and log-in replies over https; a test then makes a service, changes
 * replies as it needs and reads the recorded requests. Credentials must be stored before the
 * service is made, because the start-up sign-in takes them from the shared keychain and runs on a
 * thread of its own. Tests of that sign-in call waitForSignInAgain before they check its outcome.
 * The last test goes through the log-in screen's model.
 */
#include "sources/webshare/webshare_service.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "accounts/keychain.hpp"
#include "accounts/login_view_model.hpp"
#include "platform/localization.hpp"
#include "fake_webshare_server.hpp"
#include "support/told_once.hpp"
#include "platform/config.hpp"
#include "sources/webshare/hash_pass.hpp"
#include "sources/webshare/xml_to_dict.hpp"

namespace tavek::webshare {
namespace {

using testing::FakeWebshareServer;
using testing::ReceivedRequest;

// The fake salt reply and the expected digest in the log-in test both use this value, so the two
// cannot drift apart.
constexpr const char* kSalt = "UfCMvNUW";

// Bodies for a reply that Webshare accepts or refuses. A refusal is told in the XML status and is
// usually sent with HTTP 200 here, apart from HTTP failures. The inner text goes in as raw XML and
// is not escaped.
std::string ok(const std::string& inner = "") { return "<response><status>OK</status>" + inner + "</response>"; }
std::string fatal(const std::string& inner) { return "<response><status>FATAL</status>" + inner + "</response>"; }
// The type matters: a search drops the "txt" file in its test, so the default "mkv" makes a hit
// that is kept.
std::string file(const std::string& ident, const std::string& name, const std::string& type = "mkv") {
  return "<file><ident>" + ident + "</ident><name>" + name + "</name><type>" + type +
         "</type><size>1000</size></file>";
}

class WebShareServiceTest : public ::testing::Test {
 protected:
  // The shared keychain outlives the fixture object, so it is taken away here; otherwise a later
  // test could find this test's credentials.
  void TearDown() override { accounts::KeychainWrapper::setShared(nullptr); }
  void SetUp() override {
    // Each test gets its own store, so credentials left by one cannot start a sign-in in another.
    // The service is not handed a keychain in its options, so the shared one must be set before a
    // service is made.
    keychain = std::make_shared<accounts::KeychainWrapper>("test.webshare",
                                                           std::make_shared<accounts::MemorySecretStore>());
    accounts::KeychainWrapper::setShared(keychain);
    server.reply("/salt/", 200, ok(std::string("<salt>") + kSalt + "</salt>"));
    server.reply("/login/", 200, ok("<token>tok-1</token>"));
  }

  // Leaves the start-up sign-in on by default. With an empty keychain it sends nothing, so tests
  // that store no credentials can ignore it. The client comes from the server because it has to
  // accept the test certificate.
  std::shared_ptr<WebShareService> makeService(bool signInAgain = true) {
    WebShareService::Options options;
    options.baseUrl = server.baseUrl();
    options.http = server.http();
    options.signInAgainAtStart = signInAgain;
    return std::make_shared<WebShareService>(std::move(options));
  }

  // This and stored() use the iCloud storage type, the one under which the service keeps its
  // credentials. With another type the tests would look in the wrong place.
  void store(const std::string& key, const std::string& value) {
    keychain->set(value, key, std::nullopt, accounts::KeychainStorageType::iCloud);
  }
  std::optional<std::string> stored(const std::string& key) {
    return keychain->string(key, accounts::KeychainStorageType::iCloud);
  }

  // The keychain is empty when the service is made, so the explicit log-in is the one that runs.
  // It leaves two recorded requests, salt and log-in, and the token tok-1.
  std::shared_ptr<WebShareService> signedIn() {
    auto service = makeService();
    service->login("viewer", "secret");
    return service;
  }

  // Returns the error a call throws, so that a test can look at its kind and text. A call that
  // throws nothing is recorded as a failure first; the InvalidResponse returned afterwards just
  // satisfies the return type and cannot make a test for that kind pass. Exceptions of other types
  // are not caught and fail the test.
  template <class F>
  WebShareError errorOf(F&& call) {
    try {
      call();
    } catch (const WebShareError& error) {
      return error;
    }
    ADD_FAILURE() << "no WebShareError";
    return WebShareError::invalidResponse();
  }

  // Over https, because the service refuses to log in or to send a session over plain http.
  FakeWebshareServer server{FakeWebshareServer::https};
  std::shared_ptr<accounts::KeychainWrapper> keychain;
};

// A space becomes %20 and a real plus %2B, since a plus in a form body reads back as a space. "&"
// and "=" are escaped because they separate fields. Text outside ASCII is escaped byte by byte, so
// the two bytes C4 8D give %C4%8D. Numbers are written in decimal.
TEST(WebShareFormTest, FormEncoding) {
  struct Case {
    ParameterValue value;
    std::string expected;
  } cases[] = {{std::string("Top Gun"), "Top%20Gun"},
               {std::string("a&b=c+d"), "a%26b%3Dc%2Bd"},
               {std::string("/?:@"), "/?:@"},
               {std::string("!$'()*,-._~;"), "!$'()*,-._~;"},
               {std::string("100%"), "100%25"},
               {std::string("\xC4\x8D"), "%C4%8D"},
               {std::string("#[]"), "%23%5B%5D"},
               {std::int64_t{-42}, "-42"},
               {std::int64_t{400}, "400"}};
  for (const auto& c : cases) EXPECT_EQ(WebShareService::formEncode(c.value), c.expected) << c.expected;
}

TEST(WebShareErrorTest, Texts) {
  EXPECT_EQ(WebShareError::invalidResponse().message(), "Invalid API response");
  // The spelling is part of the exact text, and what() must give the same words as message().
  EXPECT_EQ(WebShareError::invalitImput().message(), "invalit Imput");
  EXPECT_EQ(WebShareError::apiError("C", "M").message(), "API error (code: C): M");
  EXPECT_EQ(WebShareError::networkError(nullptr, "refused").message(), "Network error: refused");
  EXPECT_EQ(WebShareError(WebShareError::DecodingError{nullptr, "bad"}).message(), "Decoding error: bad");
  EXPECT_STREQ(WebShareError::invalitImput().what(), "invalit Imput");
  EXPECT_EQ(WebShareError::needsHttps().message(), "Webshare needs https to sign in");
}

// The console reads the client's own words as they are and Webshare's code and message by their
// sizes: a refusal may echo the request. A status error is the client's own, up to three digits.
TEST(WebShareErrorTest, ConsoleTexts) {
  const auto console = [](const WebShareError& error) { return error.consoleText().str(); };
  EXPECT_EQ(console(WebShareError::httpStatus(500)), "API error (code: HTTP_ERROR): HTTP Error: 500");
  EXPECT_EQ(console(WebShareError::httpStatus(0)), "API error (code: HTTP_ERROR): HTTP Error: 0");
  // Four digits are no HTTP status, so the client's own wording is not recognised and both parts
  // are told by size: "HTTP_ERROR" has 10 bytes and "HTTP Error: 1000" has 16.
  EXPECT_EQ(console(WebShareError::httpStatus(1000)), "API error (code: a text of 10 bytes): a text of 16 bytes");
  // The code and the message must both match the client's own form. Here the message would pass
  // but the code does not; in the next case the code fits but "12a" is not a number. Either way
  // both parts are reduced to sizes.
  EXPECT_EQ(console(WebShareError::apiError("S3CR3T", "HTTP Error: 12")),
            "API error (code: a text of 6 bytes): a text of 14 bytes");
  EXPECT_EQ(console(WebShareError::apiError("HTTP_ERROR", "HTTP Error: 12a")),
            "API error (code: a text of 10 bytes): a text of 15 bytes");
  EXPECT_EQ(console(WebShareError::decodingError(std::make_exception_ptr(XMLToDictError()), "x")),
            "Decoding error: The server's reply could not be read.");
  // The detail is dropped from the console text, although message() shows it.
  EXPECT_EQ(console(WebShareError::networkError(nullptr, "S3CR3T")), "Network error");
  EXPECT_EQ(console(WebShareError::invalitImput()), "invalit Imput");
}

TEST_F(WebShareServiceTest, NoSignInAgainWithoutBothCredentials) {
  { auto service = makeService(); }
  store(WebShareService::usernameKey, "viewer");
  {
    auto service = makeService();
    // Waiting first gives a wrongly started sign-in time to reach the server, so the empty request
    // list means something. The wait also has to return when no sign-in was started, as here with
    // a user name and no password.
    service->waitForSignInAgain();
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(WebShareServiceTest, SignsInAgainAtStartWithStoredCredentials) {
  store(WebShareService::usernameKey, "viewer");
  store(WebShareService::passwordKey, "secret");
  auto service = makeService();
  service->waitForSignInAgain();
  // The salt has to come first, because the password digest is computed from it.
  EXPECT_EQ(server.paths(), (std::vector<std::string>{"/api/salt/", "/api/login/"}));
  ASSERT_GE(server.requestCount(), 2u);
  auto login = server.requests()[1];
  EXPECT_EQ(login.form["keep_logged_in"], "1");
  EXPECT_EQ(login.form["username_or_email"], "viewer");
  EXPECT_EQ(service->token(), "tok-1");
  EXPECT_TRUE(service->isLoggedIn());
}

// A refused start-up sign-in throws nothing to the caller. It also leaves the stored password
// alone, so a later start still has credentials to try, unlike after a log-out.
TEST_F(WebShareServiceTest, FailedSignInAgainIsSilentAndKeepsCredentials) {
  server.reply("/login/", 200, fatal("<code>LOGIN_FATAL_1</code><message>Wrong password</message>"));
  store(WebShareService::usernameKey, "viewer");
  store(WebShareService::passwordKey, "secret");
  auto service = makeService();
  service->waitForSignInAgain();
  EXPECT_FALSE(service->token());
  EXPECT_FALSE(service->isLoggedIn());
  EXPECT_EQ(stored(WebShareService::passwordKey), "secret");
}

// The start-up sign-in may answer after the viewer logged out, or in as someone else: the
// viewer's choice stands, and the old account is not written back.
TEST_F(WebShareServiceTest, AStartUpSignInThatAnswersLateNeverUndoesTheViewersChoice) {
  // Both rounds store the old account again, since the round before ends with it removed. Each
  // round also has its own gate.
  for (bool logInAsAnother : {false, true}) {
    SCOPED_TRACE(logInAsAnother ? "log-in as another" : "log-out");
    store(WebShareService::usernameKey, "old");
    store(WebShareService::passwordKey, "old-secret");
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    server.replyWith("/login/", [gate](const test::RecordedRequest& request) {
      const auto user = request.formValue("username_or_email").value_or("");
      // Holds back the old account's answer alone, so the new log-in can finish meanwhile. The
      // handler keeps its own copy of the shared future, which stays valid for as long as the
      // handler does.
      if (user == "old") gate.wait();
      return FakeWebshareServer::xml(ok("<token>tok-" + user + "</token>"));
    });
    auto service = makeService();
    ASSERT_TRUE(server.waitForRequests(server.requests().size() + 2));  // salt and the held log-in

    if (logInAsAnother) {
      EXPECT_EQ(service->login("new", "new-secret"), "tok-new");
    } else {
      service->logout();
    }
    // The late answer is let go after the viewer's choice is complete, and the wait makes sure it
    // has been dealt with. Checking without the wait could pass before the old account had a
    // chance to come back.
    release.set_value();
    service->waitForSignInAgain();

    EXPECT_EQ(service->isLoggedIn(), logInAsAnother);
    EXPECT_EQ(service->token(), logInAsAnother ? std::optional<std::string>("tok-new") : std::nullopt);
    EXPECT_EQ(service->username(), logInAsAnother ? std::optional<std::string>("new") : std::nullopt);
    // The keychain is checked as well as the token: an old password written back there would sign
    // the old account in at the next start.
    EXPECT_EQ(stored(WebShareService::passwordKey),
              logInAsAnother ? std::optional<std::string>("new-secret") : std::nullopt);
  }
}

// Plain http may be allowed for a test server, never for the password digest or the session: the
// log-in (not even its salt), the registration and every request with the session are refused,
// and nothing reaches the server.
TEST_F(WebShareServiceTest, SecretsNeverGoOverPlainHttp) {
  FakeWebshareServer plain;
  // These endpoints are scripted so that a secret sent by mistake would get a good answer. The
  // calls below then fail because of the https rule and not for want of a reply.
  plain.reply("/salt/", 200, ok(std::string("<salt>") + kSalt + "</salt>"));
  plain.reply("/login/", 200, ok("<token>tok-1</token>"));
  plain.reply("/file_link/", 200, ok("<link>https://x/y</link>"));
  WebShareService::Options options;
  options.baseUrl = plain.baseUrl();
  // Without a start-up sign-in, the request counts below come from the explicit calls alone.
  options.signInAgainAtStart = false;
  WebShareService service(std::move(options));
  // A file's password is a secret too: fileLink with one is refused, while the same call without
  // it goes through further down.
  for (const auto& [what, call] : std::vector<std::pair<const char*, std::function<void()>>>{
           {"log-in", [&] { service.login("viewer", "secret"); }},
           {"registration", [&] { service.registerAccount("viewer", "secret", "v@example.com"); }},
           {"file password", [&] { service.fileLink("abc", std::string("file-secret")); }},
       }) {
    SCOPED_TRACE(what);
    auto error = errorOf(call);
    EXPECT_TRUE(error.is<WebShareError::NeedsHttps>());
    EXPECT_EQ(error.message(), "Webshare needs https to sign in");
  }
  // Still zero after three refused calls, so the check runs before anything is sent, the request
  // for the salt included.
  EXPECT_EQ(plain.requestCount(), 0u);
  EXPECT_FALSE(service.isLoggedIn());
  // Public content still goes over it.
  EXPECT_EQ(service.fileLink("abc").text(), "https://x/y");
  EXPECT_EQ(plain.requestCount(), 1u);

  // Stored credentials: the start-up sign-in is refused the same way.
  store(WebShareService::usernameKey, "viewer");
  store(WebShareService::passwordKey, "secret");
  WebShareService::Options again;
  again.baseUrl = plain.baseUrl();
  WebShareService signingIn(std::move(again));
  signingIn.waitForSignInAgain();
  EXPECT_FALSE(signingIn.isLoggedIn());
  // The one request is still the public file link from above; the refused sign-in did not ask for
  // a salt.
  EXPECT_EQ(plain.requestCount(), 1u);
}

// The start-up sign-in takes its place among log-ins and log-outs when the service is made: a
// log-out right after that has the last word even when the sign-in's thread starts later.
TEST_F(WebShareServiceTest, ALogOutRightAfterTheServiceIsMadeWinsOverTheStartUpSignIn) {
  // The outcome depends on how the threads are scheduled, so the same race is run several times.
  // Each round stores the credentials again, because the log-out removes them.
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    store(WebShareService::usernameKey, "viewer");
    store(WebShareService::passwordKey, "secret");
    auto service = makeService();
    service->logout();
    // The sign-in must have ended before the checks, or they could pass just because its thread
    // had not got that far.
    service->waitForSignInAgain();
    EXPECT_FALSE(service->isLoggedIn());
    EXPECT_FALSE(service->token());
    EXPECT_EQ(stored(WebShareService::usernameKey), std::nullopt);
    EXPECT_EQ(stored(WebShareService::passwordKey), std::nullopt);
  }
}

TEST_F(WebShareServiceTest, LogInSendsOnlyTheDigestAndStoresTheTypedPassword) {
  auto service = makeService();
  // The password holds "&" and a space, which form encoding changes, and "Zebra7", which it leaves
  // as it is. The search through the bodies below can therefore find a leak in encoded form.
  EXPECT_EQ(service->login("viewer@example.com", "p&ss Zebra7", false), "tok-1");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].form["username_or_email"], "viewer@example.com");
  // A first log-in has no session yet, so no wst field is sent.
  EXPECT_FALSE(requests[0].form.count("wst"));
  auto login = requests[1];
  std::string digest = login.form["password"];
  EXPECT_EQ(digest.size(), 40u);
  EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos) << digest;
  // The digest is SHA-1 over the full md5Crypt text, with its "$1$" prefix and the salt, and not
  // over the hash part alone. SHA-1 in hex gives the 40 characters checked above.
  EXPECT_EQ(digest, sha1Hex(*HashPass::md5Crypt("p&ss Zebra7", kSalt)));
  EXPECT_EQ(login.form["keep_logged_in"], "0");
  for (const auto& r : requests) {
    EXPECT_EQ(r.body.find("p%26ss"), std::string::npos);
    EXPECT_EQ(r.body.find("Zebra7"), std::string::npos);
  }
  // Credentials are stored even though keep_logged_in was sent as 0. The password is kept as typed
  // because a later sign-in asks for the salt again and has to build the digest anew.
  EXPECT_EQ(stored(WebShareService::usernameKey), "viewer@example.com");
  EXPECT_EQ(stored(WebShareService::passwordKey), "p&ss Zebra7");
  EXPECT_EQ(service->username(), "viewer@example.com");
  EXPECT_TRUE(service->isLoggedIn());
}

// A refused salt ends the log-in: no log-in request follows, and nothing is written to the
// keychain. The caller sees the code and message from the salt reply.
TEST_F(WebShareServiceTest, SaltFailureStopsTheLogIn) {
  server.reply("/salt/", 200, fatal("<code>SALT_FATAL_1</code><message>User not found</message>"));
  auto service = makeService();
  auto error = errorOf([&] { service->login("nobody", "pw"); });
  ASSERT_TRUE(error.is<WebShareError::ApiError>());
  EXPECT_EQ(error.message(), "API error (code: SALT_FATAL_1): User not found");
  EXPECT_EQ(server.paths(), std::vector<std::string>{"/api/salt/"});
  EXPECT_FALSE(service->isLoggedIn());
  EXPECT_FALSE(stored(WebShareService::usernameKey));
}

TEST_F(WebShareServiceTest, LogInRefusals) {
  auto service = makeService();
  server.reply("/login/", 200, ok());  // "OK" without a token
  EXPECT_TRUE(errorOf([&] { service->login("viewer", "pw"); }).is<WebShareError::InvalidResponse>());
  // A code without a message is not enough for an ApiError, so this refusal comes out as
  // InvalidResponse.
  server.reply("/login/", 200, fatal("<code>LOGIN_FATAL_1</code>"));
  EXPECT_TRUE(errorOf([&] { service->login("viewer", "pw"); }).is<WebShareError::InvalidResponse>());
  EXPECT_FALSE(service->token());
  EXPECT_FALSE(stored(WebShareService::usernameKey));
}

// md5Crypt gives no text for characters outside ASCII, so there would be no digest to send. The
// password is therefore checked before the salt is asked for, and the request list stays empty.
TEST_F(WebShareServiceTest, NonAsciiPasswordIsAClearErrorBeforeAnyRequest) {
  auto service = makeService();
  auto error = errorOf([&] { service->login("viewer", "heslo\xC4\x8D"); });
  EXPECT_TRUE(error.is<WebShareError::UnsupportedPassword>());
  EXPECT_NE(error.message().find("password"), std::string::npos);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(WebShareServiceTest, TokenTravelsAsWstOnEveryRequestOnceSignedIn) {
  auto service = makeService();
  server.reply("/user_data/", 200, ok("<user><username>viewer</username><email>v@x</email><vip>1</vip></user>"));
  auto user = service->userData();
  EXPECT_EQ(user.username, "viewer");
  EXPECT_TRUE(user.vip);
  auto anonymous = server.requests().back();
  EXPECT_EQ(anonymous.method, "POST");
  // Without a session and without parameters the form is empty, yet the request is still a POST
  // with the form content type.
  EXPECT_TRUE(anonymous.body.empty());
  EXPECT_EQ(anonymous.header("Accept"), "text/xml; charset=UTF-8");
  EXPECT_EQ(anonymous.header("Content-Type"), "application/x-www-form-urlencoded; charset=UTF-8");

  service->login("viewer", "secret");
  server.reply("/login/", 200, ok("<token>tok-2</token>"));
  service->login("viewer", "secret");  // a new log-in still carries the old session
  service->userData();
  auto requests = server.requests();
  // In order: the anonymous user_data, then salt and log-in twice, then user_data again. Items 3
  // and 4 belong to the second log-in and still carry tok-1, because the token changes when the
  // log-in reply has been read. Item 5 is the first to carry tok-2.
  ASSERT_EQ(requests.size(), 6u);
  EXPECT_EQ(requests[3].form["wst"], "tok-1");  // salt
  EXPECT_EQ(requests[4].form["wst"], "tok-1");  // login
  EXPECT_EQ(requests[5].form["wst"], "tok-2");
  EXPECT_EQ(requests[5].body, "wst=tok-2");
}

TEST_F(WebShareServiceTest, LogOutForgetsTheAccount) {
  auto service = signedIn();
  server.reply("/logout/", 200, ok());
  service->logout();
  EXPECT_FALSE(service->token());
  EXPECT_FALSE(service->isLoggedIn());
  EXPECT_FALSE(service->username());
  EXPECT_FALSE(stored(WebShareService::passwordKey));
  EXPECT_EQ(server.requests().back().path, "/api/logout/");
  // The log-out request itself needs the session, so the token may be dropped only after it has
  // been sent.
  EXPECT_EQ(server.requests().back().form["wst"], "tok-1");

  // Without a session nothing is sent.
  auto count = server.requests().size();
  service->logout();
  EXPECT_EQ(server.requests().size(), count);
}

TEST_F(WebShareServiceTest, LogOutFailuresKeepTheSessionButForgetCredentials) {
  auto service = signedIn();
  // A refusal without a code does not throw. The token stays, because the server did not confirm
  // the end of the session, but the stored user name is gone.
  server.reply("/logout/", 200, fatal(""));
  EXPECT_NO_THROW(service->logout());
  EXPECT_EQ(service->token(), "tok-1");
  EXPECT_FALSE(service->username());

  // The session kept above means this second log-out does send a request. An HTTP failure is
  // thrown to the caller, and the token stays again.
  server.reply("/logout/", 500, "oops");
  EXPECT_TRUE(errorOf([&] { service->logout(); }).is<WebShareError::ApiError>());
  EXPECT_EQ(service->token(), "tok-1");
}

TEST_F(WebShareServiceTest, HttpStatusAndBodyFailures) {
  auto service = makeService();
  // The body is a good reply, yet status 201 is refused: the HTTP status is judged before the body
  // is used.
  server.reply("/file_link/", 201, ok("<link>https://x/y</link>"));
  auto created = errorOf([&] { service->fileLink("abc"); });
  ASSERT_TRUE(created.is<WebShareError::ApiError>());
  EXPECT_EQ(created.as<WebShareError::ApiError>()->code, "HTTP_ERROR");
  EXPECT_EQ(created.as<WebShareError::ApiError>()->message, "HTTP Error: 201");

  server.reply("/file_link/", 500, "<html>boom</html>");
  EXPECT_EQ(errorOf([&] { service->fileLink("abc"); }).message(), "API error (code: HTTP_ERROR): HTTP Error: 500");

  // The server answered: a body that is no XML is no network error.
  server.reply("/file_link/", 200, "<html><body>not closed");
  EXPECT_TRUE(errorOf([&] { service->fileLink("abc"); }).is<WebShareError::DecodingError>());
  // An empty body is a decoding error as well, not an empty reply.
  server.reply("/file_link/", 200, "");
  EXPECT_TRUE(errorOf([&] { service->fileLink("abc"); }).is<WebShareError::DecodingError>());

  // A reply without a status fails by the status rule.
  server.reply("/file_link/", 200, "<response><link>https://x/y</link></response>");
  EXPECT_TRUE(errorOf([&] { service->fileLink("abc"); }).is<WebShareError::InvalidResponse>());
}

// A refused status and a body that is no XML: the console's text keeps its words and names
// Webshare and the reply's status, size and content type once each, never what the reply held.
TEST_F(WebShareServiceTest, AFailedReplyIsToldByItsServiceAndFactsOnce) {
  // Each body contains this marker, so finding it in the console text would mean that the reply's
  // content got out.
  constexpr const char* marker = "Mk6WebshareReply";
  struct Case {
    const char* name;
    int status;
    std::string body;
    const char* words;
  };
  const Case cases[] = {
      {"refused", 500, std::string("<html>") + marker + "</html>", "API error (code: HTTP_ERROR): HTTP Error: 500"},
      {"created", 201, ok("<link>https://x/" + std::string(marker) + "</link>"), "API error (code: HTTP_ERROR): HTTP Error: 201"},
      {"not XML", 200, std::string("<html><body>") + marker, "Decoding error: "},
  };
  auto service = makeService();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.reply("/file_link/", c.status, c.body);
    const std::string text = errorOf([&] { service->fileLink("abc"); }).consoleText().str();
    // Position 0 means the text starts with the service's name. Errors built by hand in the
    // ConsoleTexts test have no such prefix; it comes with an error made from a real reply.
    EXPECT_EQ(text.rfind(std::string("webshare: ") + c.words, 0), 0u) << text;
    // Rebuilds the reply as the server sent it, with the same body, status and content type, so
    // the facts in the text can be compared with it.
    test::FakeReply reply = FakeWebshareServer::xml(c.body);
    reply.status = c.status;
    EXPECT_TRUE(test::toldOnce(text, "webshare", reply, marker));
  }
}

TEST_F(WebShareServiceTest, TransportFailureIsANetworkError) {
  WebShareService::Options options;
  // Nothing is expected to listen on port 1 of the loopback address, so the connection fails at
  // once. The call carries no secret, so the https rule does not stop it first.
  options.baseUrl = "http://127.0.0.1:1/api";
  WebShareService service(std::move(options));
  auto error = errorOf([&] { service.fileLink("abc"); });
  EXPECT_TRUE(error.is<WebShareError::NetworkError>());
  // Just the start is compared, since the rest is the transport's own wording.
  EXPECT_EQ(error.message().rfind("Network error: ", 0), 0u);
}

TEST_F(WebShareServiceTest, FileLinks) {
  auto service = makeService();
  server.reply("/file_link/", 200, ok("<link>https://free.example/dl/abc/Film.mkv</link>"));
  EXPECT_EQ(service->fileLink("abc").text(), "https://free.example/dl/abc/Film.mkv");
  auto sent = server.requests().back();
  // Without a password the form holds the ident and no empty password field.
  EXPECT_EQ(sent.body, "ident=abc");

  service->fileLink("abc", std::string("pw"));
  EXPECT_EQ(server.requests().back().form["password"], "pw");

  // A link must be an absolute http or https address with a host. The last case hides a tab behind
  // an XML character reference, so the check has to look at the decoded text. A bad address in the
  // reply is reported as InvalitImput.
  for (const char* bad : {"not an address", "javascript:alert(1)", "ftp://x/y", "file:///etc/passwd", "https://",
                          "/relative/path", "https://host/&#x9;tab"}) {
    server.reply("/file_link/", 200, ok(std::string("<link>") + bad + "</link>"));
    auto error = errorOf([&] { service->fileLink("abc"); });
    EXPECT_TRUE(error.is<WebShareError::InvalitImput>()) << bad;
  }

  server.reply("/file_link/", 200, fatal("<code>FILE_LINK_FATAL_1</code><message>File not found</message>"));
  EXPECT_EQ(errorOf([&] { service->fileLink("abc"); }).message(), "API error (code: FILE_LINK_FATAL_1): File not found");
  // A message without a code gives InvalidResponse, just as a code without a message does for the
  // log-in.
  server.reply("/file_link/", 200, fatal("<message>File not found</message>"));
  EXPECT_TRUE(errorOf([&] { service->fileLink("abc"); }).is<WebShareError::InvalidResponse>());

  // The stream's id is sent as the ident. The http link is accepted: the https rule concerns
  // requests that carry secrets, not the address that comes back.
  streams::OmbexMovieStream stream;
  stream.id = "xyz";
  server.reply("/file_link/", 200, ok("<link>http://dl.example/xyz</link>"));
  auto link = service->getDownloadLink(stream);
  ASSERT_TRUE(link);
  EXPECT_EQ(link->text(), "http://dl.example/xyz");
  EXPECT_EQ(server.requests().back().form["ident"], "xyz");
}

TEST_F(WebShareServiceTest, SearchRepliesWithNoneOneAndSeveralFiles) {
  auto service = makeService();
  // A total of 0 with no file elements is a valid empty result. Compare the last case, where a
  // total of 3 without files is an error.
  server.reply("/search/", 200, ok("<total>0</total>"));
  auto none = service->search("nothing");
  EXPECT_TRUE(none.first.empty());
  EXPECT_EQ(none.second, 0);
  auto request = server.requests().back();
  EXPECT_EQ(request.form["what"], "nothing");
  EXPECT_EQ(request.form["offset"], "0");
  // 0 and 400 are the defaults for offset and limit, and sort is left out unless the caller gives
  // one.
  EXPECT_EQ(request.form["limit"], "400");
  EXPECT_FALSE(request.form.count("sort"));

  server.reply("/search/", 200, ok("<total>1</total>" + file("a1", "Matrix.1999.mkv")));
  auto one = service->search("matrix", 0, 400, std::string("largest"));
  ASSERT_EQ(one.first.size(), 1u);
  EXPECT_EQ(one.first[0].ident, "a1");
  EXPECT_EQ(server.requests().back().form["sort"], "largest");

  server.reply("/search/", 200,
               ok("<total>7</total>" + file("v1", "Matrix.1999.1080p.mkv") + file("t1", "Matrix.readme.txt", "txt") +
                  file("v2", "Matrix.Reloaded.2003.avi", "avi")));
  // The reply has three files and the text file is dropped, so two are returned in their original
  // order. The total stays the server's 7 and is not counted again, so it can be larger than the
  // list.
  auto several = service->search("matrix");
  ASSERT_EQ(several.first.size(), 2u);
  EXPECT_EQ(several.first[0].ident, "v1");
  EXPECT_EQ(several.first[1].ident, "v2");
  EXPECT_EQ(several.second, 7);

  // A total of 0 does not excuse a refused status: without a code and a message this is an
  // InvalidResponse, not an empty result.
  server.reply("/search/", 200, "<response><status>FATAL</status><total>0</total></response>");
  EXPECT_TRUE(errorOf([&] { service->search("x"); }).is<WebShareError::InvalidResponse>());
  server.reply("/search/", 200, fatal("<code>SEARCH_FATAL_1</code><message>Bad query</message>"));
  EXPECT_EQ(errorOf([&] { service->search("x"); }).message(), "API error (code: SEARCH_FATAL_1): Bad query");
  server.reply("/search/", 200, ok("<total>3</total>"));
  EXPECT_TRUE(errorOf([&] { service->search("x"); }).is<WebShareError::InvalidResponse>());
}

TEST_F(WebShareServiceTest, OtherOperations) {
  auto service = makeService();
  // A registration refused with a message but no code returns normally; with both it throws an
  // ApiError, as the second reply shows.
  server.reply("/register/", 200, fatal("<message>Taken</message>"));
  EXPECT_NO_THROW(service->registerAccount("new", "plain pw", "n@x"));
  auto reg = server.requests().back();
  // Registration sends the password as typed and not as a digest, so the https rule matters for
  // this call too.
  EXPECT_EQ(reg.form["password"], "plain pw");
  EXPECT_EQ(reg.form["tos_accepted"], "1");
  server.reply("/register/", 200, fatal("<code>REG_1</code><message>Taken</message>"));
  EXPECT_TRUE(errorOf([&] { service->registerAccount("new", "pw", "n@x"); }).is<WebShareError::ApiError>());

  // A refused comment with a code but no message does not throw.
  server.reply("/add_file_comment/", 200, fatal("<code>C</code>"));
  EXPECT_NO_THROW(service->addFileComment("f", "nice"));
  EXPECT_EQ(server.requests().back().form["file_ident"], "f");

  server.reply("/file_info/", 200, ok(file("a1", "Film.mkv")));
  EXPECT_EQ(service->fileInfo("a1").name, "Film.mkv");

  server.reply("/files/", 200, ok("<total>1</total><files><ident>x</ident><name>note.txt</name></files>"));
  auto listing = service->files(0, 10);
  ASSERT_EQ(listing.first.size(), 1u);  // the listing keeps every file
  EXPECT_EQ(listing.second, 1);
  // Unlike search, the listing treats a reply without file elements as invalid even when the total
  // is 0.
  server.reply("/files/", 200, ok("<total>0</total>"));
  EXPECT_TRUE(errorOf([&] { service->files(0, 10); }).is<WebShareError::InvalidResponse>());

  // Each of the remaining operations hands back one part of its reply, so a single scripted value
  // is enough to show that the right element is read.
  server.reply("/create_folder/", 200, ok("<ident>fold1</ident>"));
  EXPECT_EQ(service->createFolder("Films"), "fold1");
  server.reply("/upload_url/", 200, ok("<url>https://up.example/x</url>"));
  EXPECT_EQ(service->uploadURL("a.mkv", 1234), "https://up.example/x");
  EXPECT_EQ(server.requests().back().form["file_size"], "1234");
  server.reply("/upload_progress/", 200, ok("<progress>0.5</progress>"));
  EXPECT_EQ(service->uploadProgress("u"), 0.5);
  server.reply("/file_password_salt/", 200, ok("<salt>s</salt>"));
  EXPECT_EQ(service->filePasswordSalt("f"), "s");
  server.reply("/file_comments/", 200, ok("<comments><ident>c</ident><body>hi</body></comments>"));
  EXPECT_EQ(service->fileComments("f").at(0).body, "hi");
  server.reply("/folder/", 200, ok("<folder><ident>d</ident><name>D</name></folder>"));
  EXPECT_EQ(service->folder("d").name, "D");
}

TEST_F(WebShareServiceTest, ApiRootComesFromTheConfiguration) {
  FakeWebshareServer plain;
  auto config = platform::Config::defaults();
  platform::ServiceConfig webshare;
  // The options below name no address, so the service has to take its root from the shared
  // configuration. That must be set before the service is made, and plain http has to be allowed
  // there for this server.
  webshare.baseUrl = plain.baseUrl();
  webshare.allowPlainHttp = true;
  config.setService("webshare", webshare);
  platform::Config::setShared(config);
  WebShareService::Options options;
  WebShareService service(std::move(options));
  plain.reply("/create_folder/", 200, ok("<ident>f</ident>"));
  EXPECT_EQ(service.createFolder("x"), "f");
  // The configuration is shared by the whole process, so the defaults are put back; otherwise
  // later services could be pointed at this test's server.
  platform::Config::setShared(platform::Config::defaults());
  EXPECT_EQ(platform::Config::defaults().requireBaseUrl("webshare"), "https://webshare.cz/api");
}

// Runs the queued main-queue work on this thread until the condition holds. It tries up to 5000
// times with a pause of a millisecond, so a result that does not come fails the test after some
// seconds instead of hanging it.
bool drainUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 5000; ++i) {
    platform::MainQueue::drain();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST_F(WebShareServiceTest, LogInScreenSignsInThroughTheRole) {
  std::shared_ptr<accounts::LoginService> service = makeService();
  // The model asks this function for the service that fits its type. The lambda refers to the
  // local variable, so service has to live as long as the model may call it.
  auto model = std::make_shared<accounts::LoginViewModel>(
      accounts::LoginServiceType::webShare,
      [&](accounts::LoginServiceType type) { return type == accounts::LoginServiceType::webShare ? service : nullptr; });
  model->username = "viewer";
  model->password = "secret";

  server.reply("/login/", 200, fatal("<code>LOGIN_FATAL_1</code><message>Wrong password</message>"));
  model->performLogin();
  // performLogin returns before the log-in has ended, and its result arrives through the main
  // queue. Waiting on isLoading works because the flag is already set when performLogin returns.
  ASSERT_TRUE(drainUntil([&] { return !model->isLoading; }));
  EXPECT_TRUE(model->showingAlert);
  // Webshare's own words on the screen; its code is the console's.
  EXPECT_EQ(model->alertMessage, platform::localized("login_failed") + ": Wrong password");

  server.reply("/login/", 200, ok("<token>tok-9</token>"));
  bool dismissed = false;
  model->dismiss = [&] { dismissed = true; };
  // The same model is used after a failure, so a refused log-in must not block the next attempt.
  // Success calls dismiss, and the last request shows that the screen asks for a kept session.
  model->performLogin();
  ASSERT_TRUE(drainUntil([&] { return !model->isLoading; }));
  EXPECT_TRUE(dismissed);
  EXPECT_EQ(service->username(), "viewer");
  EXPECT_EQ(server.requests().back().form["keep_logged_in"], "1");
}

}  // namespace
}  // namespace tavek::webshare
