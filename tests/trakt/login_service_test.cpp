/*
 * Tests the two Trakt device-code log-in services against a fake server and a fake clock.
 * TraktLoginService runs the whole flow: it requests a code, polls until a token arrives, pausing
 * between polls, and stores the result. TraktTVLoginService leaves the pace to its caller: one
 * call polls once, and a timer posts the remaining time. The tests script the server's replies
 * first, call the service, then inspect requests, recorded sleeps, stored tokens and console
 * output. Both services clear the local tokens on logout even when revoking fails, and secrets
 * must stay out of the console.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "platform/defaults.hpp"
#include "platform/notifications.hpp"
#include "trakt/trakt_login_service.hpp"
#include "trakt/trakt_tv_login_service.hpp"
#include "trakt_fixture.hpp"

namespace tavek::trakt {
namespace {

using accounts::LoginError;
using std::chrono::seconds;
using test::FakeReply;

constexpr const char* kDeviceCodeReply = R"({"device_code": "dev-secret-123", "user_code": "ABCD1234",
    "verification_url": "https://trakt.tv/activate", "expires_in": 600, "interval": 5})";
constexpr const char* kTokenReply = R"({"access_token": "acc-1", "refresh_token": "ref-1", "expires_in": 7776000,
    "token_type": "bearer", "scope": "public", "created_at": 1700000000})";

// The answer while the user has not yet confirmed: status 400, which the polling loop must not
// treat as final.
FakeReply pending() { return FakeReply::json(R"({"error": "authorization_pending"})", 400); }
FakeReply token() { return FakeReply::json(kTokenReply); }

// Builds a code without asking the server, so polling can be tested alone. Lifetime and interval
// are in seconds; the defaults match the sample reply.
DeviceCode code(std::int64_t expiresIn = 600, std::int64_t interval = 5) {
  return DeviceCode{"dev-secret-123", "ABCD1234", "https://trakt.tv/activate", expiresIn, interval};
}

class LoginServiceTest : public testing::TraktTest {
 protected:
  // The base fixture is set up first, then the credentials, and the service last. The credentials
  // are fixed values because tests compare them with the request bodies.
  void SetUp() override {
    TraktTest::SetUp();
    TraktClientInfo::setClientCredentials("the-client-id", "the-client-secret");
    trakt = std::make_shared<TraktService>();
  }

  // Counts token polls alone, so device-code and revoke requests do not disturb the numbers.
  std::size_t tokenPolls() const { return server.requests("POST", "/oauth/device/token").size(); }
  // The pauses the fake clock was asked for, in order. Tests compare these instead of measuring
  // real time.
  std::vector<std::chrono::milliseconds> sleeps() const { return clock->sleeps(); }

  std::shared_ptr<TraktService> trakt;
};

// Runs f and hands back the LoginError it throws, so a test can look at its case and status. Other
// exception types pass through and fail the test. If f throws nothing, the failure is recorded and
// missingToken is returned merely to have a value.
template <class F>
LoginError loginError(F&& f) {
  try {
    f();
  } catch (const LoginError& error) {
    return error;
  }
  ADD_FAILURE() << "no LoginError";
  return LoginError::missingToken();
}

// ---- the device-code log-in service ----------------------------------------------------------

TEST_F(LoginServiceTest, PollingWaitsTheIntervalAfterEachPendingAnswer) {
  // Three polls but two pauses: the loop waits after a pending answer and not after the token.
  server.onSequence("POST", "/oauth/device/token", {pending(), pending(), token()});
  TraktLoginService service(trakt);
  auto received = service.pollForToken(code());
  EXPECT_EQ(received.accessToken, "acc-1");
  EXPECT_EQ(received.scope, "public");
  EXPECT_EQ(tokenPolls(), 3u);
  EXPECT_EQ(sleeps(), (std::vector<std::chrono::milliseconds>{seconds(5), seconds(5)}));

  // front() on an empty list would be undefined behaviour, so the test stops here if nothing was
  // sent.
  ASSERT_GE(server.requestCount(), 1u);
  auto request = server.requests().front();
  auto body = nlohmann::json::parse(request.body);
  EXPECT_EQ(body, (nlohmann::json{{"code", "dev-secret-123"},
                                  {"client_id", "the-client-id"},
                                  {"client_secret", "the-client-secret"}}));
  EXPECT_EQ(request.header("trakt-api-key"), "the-client-id");
  EXPECT_EQ(request.header("trakt-api-version"), "2");
  // No user token exists yet, so the poll must identify itself by the client id alone.
  EXPECT_FALSE(request.header("Authorization"));
}

TEST_F(LoginServiceTest, SlowDownLengthensThePauseAndPollingGoesOn) {
  // A 429 adds five seconds to the pause, and the longer pause stays: 5 + 5 = 10 after the first,
  // still 10 after the pending answer, then 10 + 5 = 15 after the second.
  server.onSequence("POST", "/oauth/device/token",
                    {FakeReply::withStatus(429), pending(), FakeReply::withStatus(429), token()});
  TraktLoginService service(trakt);
  EXPECT_EQ(service.pollForToken(code()).accessToken, "acc-1");
  EXPECT_EQ(sleeps(), (std::vector<std::chrono::milliseconds>{seconds(10), seconds(10), seconds(15)}));
}

TEST_F(LoginServiceTest, PollingEndsAtTheCodesExpiryOrOnAnotherStatus) {
  // Answers pending for as long as it is asked, so the loop can end only through the code's
  // lifetime.
  server.on("POST", "/oauth/device/token", pending());
  TraktLoginService service(trakt);
  // Polls at 0, 5 and 10 seconds; the test at 15 finds the code expired.
  EXPECT_EQ(loginError([&] { service.pollForToken(code(12, 5)); }).errorCase(), LoginError::Case::unknownError);
  EXPECT_EQ(tokenPolls(), 3u);

  // Drops the three polls counted above, so the next count starts from zero.
  server.clearRequests();
  EXPECT_EQ(loginError([&] { service.pollForToken(code(0, 5)); }).errorCase(), LoginError::Case::unknownError);
  EXPECT_EQ(tokenPolls(), 0u) << "a code without lifetime sends nothing";

  // The 201 carries a valid token body and still ends polling as a server error, so the token
  // endpoint accepts less than the device-code request does. The second poll is the last one sent.
  server.onSequence("POST", "/oauth/device/token", {pending(), FakeReply::json(kTokenReply, 201)});
  server.clearRequests();
  auto error = loginError([&] { service.pollForToken(code()); });
  EXPECT_EQ(error.errorCase(), LoginError::Case::serverError);
  EXPECT_EQ(error.statusCode(), 201);
  EXPECT_EQ(tokenPolls(), 2u);

  // This service turns a token reply it cannot decode into an invalidResponse, while the pairing
  // screen's service lets the DecodingError through.
  server.on("POST", "/oauth/device/token", FakeReply::json(R"({"access_token": "x"})"));
  EXPECT_EQ(loginError([&] { service.pollForToken(code()); }).errorCase(), LoginError::Case::invalidResponse)
      << "an undecodable token reply is no network error";
}

TEST_F(LoginServiceTest, CancellingDuringThePauseEndsPollingAsANetworkError) {
  server.on("POST", "/oauth/device/token", pending());
  TraktLoginService service(trakt);
  // Declared before the sleep hook because the hook cancels the very task whose polling triggered
  // the sleep.
  std::shared_ptr<platform::Task<AccessToken>> task;
  // The task may reach its first pause before the pointer to it has been assigned. The hook spins
  // on this flag until then; without it, it could dereference a null task.
  std::atomic<bool> ready = false;
  clock->setOnSleep([&](std::chrono::milliseconds) {
    while (!ready.load()) std::this_thread::yield();
    task->cancel();
  });
  task = std::make_shared<platform::Task<AccessToken>>([&] { return service.pollForToken(code()); });
  // Set only after the assignment, which releases a waiting hook.
  ready = true;
  // The cancellation reaches the caller as a LoginError of the network kind, and no second poll
  // follows the interrupted pause.
  EXPECT_EQ(loginError([&] { task->get(); }).errorCase(), LoginError::Case::networkError);
  EXPECT_EQ(tokenPolls(), 1u);
}

TEST_F(LoginServiceTest, LoginStoresTheTokensAndLogoutClearsThemEvenWhenRevokingFails) {
  server.on("POST", "/oauth/device/code", FakeReply::json(kDeviceCodeReply));
  server.onSequence("POST", "/oauth/device/token", {pending(), token()});
  // Revoking is set to fail from the start, so the logout further down has to cope with it.
  server.on("POST", "/oauth/revoke", FakeReply::withStatus(401));
  TraktLoginService service(trakt);
  EXPECT_EQ(service.login(), "acc-1");
  EXPECT_EQ(service.pairingCode(), "ABCD1234");
  EXPECT_EQ(service.verificationUrl(), "https://trakt.tv/activate");
  // login() itself stores the token, in addition to returning it.
  EXPECT_EQ(storedToken(kTraktAccessTokenKey), "acc-1");
  EXPECT_TRUE(trakt->isAuthenticated());
  ASSERT_GE(server.requests("POST", "/oauth/device/code").size(), 1u);
  // The request for a code sends the client id but not the secret, which goes out with the token
  // poll.
  EXPECT_EQ(nlohmann::json::parse(server.requests("POST", "/oauth/device/code")[0].body),
            (nlohmann::json{{"client_id", "the-client-id"}}));

  // Written straight to the defaults, as login() is not what supplies the name here. It gives
  // logout something to clear.
  platform::DefaultsStore::shared().set(kTraktUsernameKey, "viewer");
  EXPECT_EQ(service.savedUsername(), "viewer");
  // The error is still reported to the caller, but the checks below show that token, username and
  // pairing data are gone all the same.
  auto error = loginError([&] { service.logout(); });
  EXPECT_EQ(error.statusCode(), 401);
  auto revoke = nlohmann::json::parse(server.requests("POST", "/oauth/revoke").at(0).body);
  // The revocation must carry the token that was held, so it has to be read before the local state
  // is cleared.
  EXPECT_EQ(revoke["token"], "acc-1");
  EXPECT_FALSE(trakt->isAuthenticated());
  EXPECT_FALSE(storedToken(kTraktAccessTokenKey));
  EXPECT_FALSE(service.savedUsername());
  EXPECT_FALSE(service.pairingCode() || service.verificationUrl());

  server.clearRequests();
  // The server would still answer 401, so a request sent here would also throw and fail the test.
  service.logout();
  EXPECT_EQ(server.requestCount(), 0u) << "no token, no revocation";
}

TEST_F(LoginServiceTest, DeviceCodeRequestFailures) {
  TraktLoginService service(trakt);
  server.on("POST", "/oauth/device/code", FakeReply::json(kDeviceCodeReply, 201));
  EXPECT_EQ(service.requestDeviceCode().userCode, "ABCD1234") << "any 2xx is success";
  server.on("POST", "/oauth/device/code", FakeReply::withStatus(503));
  EXPECT_EQ(loginError([&] { service.requestDeviceCode(); }).statusCode(), 503);
  // A user_code of the wrong type leaves requestDeviceCode as a plain DecodingError, not wrapped
  // in a LoginError.
  server.on("POST", "/oauth/device/code", FakeReply::json(R"({"user_code": 5})"));
  EXPECT_THROW(service.requestDeviceCode(), platform::DecodingError);
  // Without a reply there is no status to report, so the transport's HttpError comes through
  // unchanged.
  server.on("POST", "/oauth/device/code", FakeReply::dropConnection());
  EXPECT_THROW(service.requestDeviceCode(), platform::HttpError);
}

// ---- the pairing screen's service ------------------------------------------------------------

TEST_F(LoginServiceTest, TheCodesLifetimeCountsDownFromItsArrival) {
  TraktTVLoginService service(trakt);
  // Before a code has arrived there is nothing to show, and the getters return empty rather than
  // zero.
  EXPECT_FALSE(service.pairingCode() || service.verificationUrl() || service.expiresIn() || service.timeRemaining());
  server.on("POST", "/oauth/device/code", FakeReply::json(kDeviceCodeReply));
  service.requestDeviceCode();
  EXPECT_EQ(service.pairingCode(), "ABCD1234");
  EXPECT_EQ(service.expiresIn(), 600.0);
  EXPECT_EQ(service.timeRemaining(), 600.0);
  // 600 - 100.5 = 499.5, which also shows that fractions of a second are kept.
  clock->advance(std::chrono::milliseconds(100500));
  EXPECT_DOUBLE_EQ(*service.timeRemaining(), 499.5);
  // Now 1100.5 seconds have passed against a lifetime of 600; the result stops at zero instead of
  // becoming -500.5.
  clock->advance(seconds(1000));
  EXPECT_EQ(service.timeRemaining(), 0.0) << "never negative";
}

TEST_F(LoginServiceTest, AFailedCodeRequestIsTracedWithoutSecretsAndKeepsTheEarlierCode) {
  TraktTVLoginService service(trakt);
  server.on("POST", "/oauth/device/code", FakeReply::json(kDeviceCodeReply));
  ::testing::internal::CaptureStdout();
  service.requestDeviceCode();
  std::string out = ::testing::internal::GetCapturedStdout();
  // The trace gives the length of ABCD1234, eight bytes, in place of the code.
  EXPECT_NE(out.find("Successfully decoded device code: a user code of 8 bytes"), std::string::npos) << out;
  EXPECT_EQ(out.find("ABCD1234"), std::string::npos) << "the user code is for the screen: " << out;
  EXPECT_EQ(out.find("dev-secret-123"), std::string::npos) << out;
  EXPECT_EQ(out.find("the-client-id"), std::string::npos) << out;

  server.on("POST", "/oauth/device/code", FakeReply::json(R"({"error": "boom"})", 500));
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(loginError([&] { service.requestDeviceCode(); }).statusCode(), 500);
  out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Received response with status code: 500"), std::string::npos) << out;
  // The body {"error": "boom"} is 17 bytes long. Status, size and type are printed, its text is
  // not.
  EXPECT_NE(out.find("Response body: status 500, 17 bytes, application/json\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("boom"), std::string::npos) << out;
  EXPECT_NE(out.find("Server error with status code: 500"), std::string::npos) << out;
  EXPECT_NE(out.find("Error requesting device code: "), std::string::npos) << out;
  // The failed request must not wipe the code already on the screen.
  EXPECT_EQ(service.pairingCode(), "ABCD1234");
}

// Of an error reply the console says what it was, never what it holds: a proxy's password that a
// form-shaped page quotes percent-encoded, or any other text of it, never shows.
TEST_F(LoginServiceTest, AnErrorReplyShowsItsStatusSizeAndTypeButNoneOfItsText) {
  TraktTVLoginService service(trakt);
  const std::string secret = "Pr0xyPassw0rdInTheForm";
  // The body hides the password between percent-encoded separators and pads it with 3000 letters.
  // The search for a run of x below therefore also catches a trace that prints some excerpt of the
  // padding.
  const std::string form = "proxy=http%3A%2F%2Fproxyuser%3A" + secret + "%4010.0.0.1%3A3128&note=" + std::string(3000, 'x');
  auto reply = FakeReply::text(form, 502);
  // Replaces the reply's content type, so the trace has to print what the server declared.
  reply.contentType = "application/x-www-form-urlencoded";
  server.on("POST", "/oauth/device/code", reply);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(loginError([&] { service.requestDeviceCode(); }).statusCode(), 502);
  const std::string out = ::testing::internal::GetCapturedStdout();
  // The expected size is computed from the form, so the padding can change without touching this
  // line.
  EXPECT_NE(out.find("Response body: status 502, " + std::to_string(form.size()) + " bytes, application/x-www-form-urlencoded\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find(secret), std::string::npos) << out;
  EXPECT_EQ(out.find("proxyuser"), std::string::npos) << out;
  EXPECT_EQ(out.find("xxxx"), std::string::npos) << out;
}

// A transport that hands back something other than an HTTP reply (no status at all).
class NoHttpReply : public platform::HttpClient {
 public:
  // Returns a default-built response and ignores the request and the stop token.
  platform::HttpResponse send(const platform::HttpRequest&, std::stop_token) override { return {}; }
};

TEST_F(LoginServiceTest, AReplyThatIsNoHttpReplyIsTracedAndAnInvalidResponse) {
  // Builds its own TraktService on the stub transport, so the fixture's fake server is not
  // involved.
  TraktTVLoginService service(std::make_shared<TraktService>(std::make_shared<NoHttpReply>()));
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(loginError([&] { service.requestDeviceCode(); }).errorCase(), LoginError::Case::invalidResponse);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Requesting device code from Trakt API...\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\nInvalid HTTP response\n"), std::string::npos) << out;
  // The reply is rejected before a status line is traced, since it has no status worth showing.
  EXPECT_EQ(out.find("Received response with status code"), std::string::npos) << out;
}

TEST_F(LoginServiceTest, AUserCodeOfAnySizeIsKeptForTheScreenAndOnlyItsSizeIsTraced) {
  TraktTVLoginService service(trakt);
  // The sizes are 64, 100000 and 75 bytes. In the last one a two-byte UTF-8 character fills the
  // 64th and 65th byte, so cutting at 64 bytes would split it.
  for (const std::string& userCode : {std::string(64, 'C'), std::string(100000, 'C'),
                                      std::string(63, 'C') + "\xC3\xA9" + std::string(10, 'C')}) {
    server.on("POST", "/oauth/device/code",
              FakeReply::json(R"({"device_code": "d", "user_code": ")" + userCode +
                              R"(", "verification_url": "https://trakt.tv/activate", "expires_in": 600, "interval": 5})"));
    ::testing::internal::CaptureStdout();
    service.requestDeviceCode();
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The size is counted in bytes, not characters: the third code is reported as 63 + 2 + 10 =
    // 75.
    EXPECT_NE(out.find("Successfully decoded device code: a user code of " + std::to_string(userCode.size()) + " bytes\n"),
              std::string::npos)
        << out.size();
    // On failure this prints the size of the output, which could otherwise run to 100000 letters.
    EXPECT_EQ(out.find("CCCC"), std::string::npos) << out.size();
    EXPECT_EQ(service.pairingCode(), userCode);
  }
}

TEST_F(LoginServiceTest, SinglePollsReportPendingAndStoreTheIssuedTokens) {
  TraktTVLoginService service(trakt);
  server.on("POST", "/oauth/device/token", pending());
  // A single poll does not wait or retry: a pending answer comes back at once as an
  // authenticationError, and it is up to the caller to ask again.
  EXPECT_EQ(loginError([&] { service.pollForToken(code()); }).errorCase(), LoginError::Case::authenticationError);
  server.on("POST", "/oauth/device/token", FakeReply::withStatus(429));
  // A 429 is likewise handed to the caller with its status, with no longer pause added here.
  EXPECT_EQ(loginError([&] { service.pollForToken(code()); }).statusCode(), 429);
  server.on("POST", "/oauth/device/token",
            FakeReply::json(R"({"access_token": "a", "refresh_token": "r", "expires_in": 1, "token_type": "b",
                               "created_at": 1})"));
  EXPECT_THROW(service.pollForToken(code()), platform::DecodingError) << "no scope";
  // Checked after three failed polls, the last of which did contain an access token: a reply that
  // does not decode completely stores nothing.
  EXPECT_FALSE(storedToken(kTraktAccessTokenKey));
  server.on("POST", "/oauth/device/token", token());
  EXPECT_EQ(service.pollForToken(code()).refreshToken, "ref-1");
  EXPECT_EQ(storedToken(kTraktAccessTokenKey), "acc-1");
  EXPECT_EQ(storedToken(kTraktRefreshTokenKey), "ref-1");
  EXPECT_TRUE(trakt->isAuthenticated());
  // Four calls, four requests, so no call polled more than once.
  EXPECT_EQ(server.requestCount(), 4u);
}

TEST_F(LoginServiceTest, ATokenTheKeychainRefusesIsALogInFailure) {
  // Swapped in after SetUp and before the first poll, so the tokens arrive normally and storing
  // them is what fails.
  accounts::KeychainWrapper::setShared(std::make_shared<testing::RefusingKeychain>());
  server.on("POST", "/oauth/device/token", token());
  ::testing::internal::CaptureStdout();
  TraktTVLoginService tv(trakt);
  auto error = loginError([&] { tv.pollForToken(code()); });
  EXPECT_EQ(error.errorCase(), LoginError::Case::unknownError);
  // value_or keeps a missing description from being dereferenced; it would simply not contain the
  // word.
  EXPECT_NE(error.underlyingDescription().value_or("").find("keychain"), std::string::npos);

  server.on("POST", "/oauth/device/code", FakeReply::json(kDeviceCodeReply));
  TraktLoginService service(trakt);
  // login() first needs a device code, hence the extra reply above. The token endpoint then
  // answers at once and the failure comes from storing.
  EXPECT_EQ(loginError([&] { service.login(); }).errorCase(), LoginError::Case::unknownError);
  const std::string out = ::testing::internal::GetCapturedStdout();
  // One capture spans both services, so neither may print the token it could not store.
  EXPECT_EQ(out.find("acc-1"), std::string::npos) << out;
}

TEST_F(LoginServiceTest, TimerTicksPostAndStopWhenTheCodeRunsOut) {
  // Atomic because the count may rise on the timer's thread while the test reads it.
  std::atomic<int> posted = 0;
  platform::ObserverToken observer(platform::NotificationCenter::shared().addObserver(
      kTraktPairingTimeUpdated, [&](const platform::Notification&) { ++posted; }));
  TraktTVLoginService service(trakt);
  // The return value says whether the timer should continue. The call posts a notification as
  // well, which is the first of the four counted below.
  EXPECT_TRUE(service.updateTimer()) << "without a code the timer goes on";
  EXPECT_EQ(posted.load(), 1);

  server.on("POST", "/oauth/device/code",
            FakeReply::json(R"({"device_code": "d", "user_code": "U", "verification_url": "v", "expires_in": 3,
                               "interval": 1})"));
  service.requestDeviceCode();
  // The code lives three seconds, so ticks leave 2, 1 and 0 seconds. The wait below uses real
  // time, at most 500 rounds of 2 ms, to let the timer finish.
  service.startTimer();
  // The fake clock runs the three seconds at once; the tick that reaches zero still posts.
  for (int i = 0; i < 500 && service.isTimerRunning(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_FALSE(service.isTimerRunning());
  // One post from the direct call and three from the ticks: 1 + 3 = 4.
  EXPECT_EQ(posted.load(), 4);
  EXPECT_EQ(service.timeRemaining(), 0.0);
}

TEST_F(LoginServiceTest, TvLogoutClearsLocallyWhenRevokingFails) {
  TraktTVLoginService service(trakt);
  // Puts tokens in place directly, so logout has something to revoke without a log-in first.
  trakt->setTokens("held", "r", 3600);
  server.on("POST", "/oauth/revoke", FakeReply::dropConnection());
  // A dropped connection surfaces as HttpError, where a refused revocation gives a LoginError with
  // a status. Local clearing must happen in this case too.
  EXPECT_THROW(service.logout(), platform::HttpError);
  EXPECT_FALSE(trakt->isAuthenticated());
  EXPECT_FALSE(storedToken(kTraktAccessTokenKey));
}

}  // namespace
}  // namespace tavek::trakt
