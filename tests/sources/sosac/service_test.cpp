/*
 * Drives SosacService against loopback servers and checks which player requests it sends, what it
 * leaves in the keychain and what it answers. The fixture installs a memory-backed shared keychain
 * first; a service is then built from discovered addresses, and a test compares the player's
 * recorded requests with the stored items. The rules under test concern one account held in two
 * places, the API client and the keychain. A log-in or log-out changes both, while a stored
 * account is tried once, just before the first player request. Replies are read from fixture
 * strings at request time, so a test can change them halfway.
 */
#include "sources/sosac/sosac_service.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "accounts/keychain.hpp"
#include "platform/digest.hpp"
#include "sosac_fixture.hpp"

namespace tavek::sosac {
namespace {

using testing::consoleOf;
using testing::SosacLoopback;
using testing::sosacErrorOf;

// The reply the tests use for an accepted check-user; a result of 0 stands for a refusal below.
constexpr const char* kSignedIn = R"({"result":2,"expiration":"2030-01-01"})";

// The argument is spliced in unquoted, so it must itself be JSON: "{}" gives "URL":{}.
std::string videoLinks(const std::string& urls) {
  return R"({"version":"1.0","action":"get-video-links","timestamp":1,"result":1,"URL":)" + urls + "}";
}

class SosacServiceTest : public ::testing::Test {
 protected:
  // The keychain has to be shared before a service is made, because the service gets only the API
  // options and no keychain of its own.
  void SetUp() override {
    keychain = std::make_shared<accounts::KeychainWrapper>("test.sosac", std::make_shared<accounts::MemorySecretStore>());
    accounts::KeychainWrapper::setShared(keychain);
    // The player answers by action.
    sosac.player.on("GET", "/json_api_player.php", [this](const test::RecordedRequest& request) {
      // Both actions share one path, so the query decides. The two strings are read through `this`
      // on each request, which lets a test swap a reply without registering the handler again.
      if (request.queryValue("action") == "check-user") return test::FakeReply::json(checkUserReply);
      return test::FakeReply::json(videoLinks(links));
    });
  }
  // The shared keychain is process-wide, so it is taken back here and the next test does not find
  // this one's account.
  void TearDown() override { accounts::KeychainWrapper::setShared(nullptr); }

  std::shared_ptr<SosacService> makeService() {
    auto service = std::make_shared<SosacService>(sosac.discoveringOptions());
    // Discovery supplies the player's address, so a test starts only when it has ended. It talks
    // to the mirror and leaves the player's request log empty.
    service->api()->waitForDiscovery();
    return service;
  }
  void store(const std::string& key, const std::string& value) {
    // Items are written and read with the same storage type. An item saved under another type
    // could look missing to the checks.
    keychain->set(value, key, std::nullopt, accounts::KeychainStorageType::iCloud);
  }
  std::optional<std::string> stored(const std::string& key) {
    return keychain->string(key, accounts::KeychainStorageType::iCloud);
  }
  std::vector<std::string> actions() const {
    std::vector<std::string> out;
    // A request without an action becomes an empty text instead of being skipped, so the list is
    // as long as the request log and a stray request shows up in the comparison.
    for (const auto& r : sosac.player.requests()) out.push_back(r.queryValue("action").value_or(""));
    return out;
  }

  SosacLoopback sosac;
  std::shared_ptr<accounts::KeychainWrapper> keychain;
  std::string checkUserReply = kSignedIn;
  std::string links = R"({"cz":{"HD":"https://cdn.example/h","SD":"https://cdn.example/s"}})";
};

TEST_F(SosacServiceTest, LogInStoresTheAccountAndReturnsTheUserName) {
  auto service = makeService();
  EXPECT_FALSE(service->username());
  EXPECT_EQ(service->login("viewer", "secret"), "viewer");
  EXPECT_EQ(service->username(), "viewer");
  EXPECT_EQ(stored(SosacService::passwordKey), "secret");
  EXPECT_EQ(service->api()->streamingUsername(), "viewer");

  // A refused or empty log-in stores nothing and keeps the earlier account.
  checkUserReply = R"({"result":0})";
  EXPECT_EQ(sosacErrorOf([&] { service->login("other", "wrong"); }).errorCase(), SosacError::Case::invalidCredentials);
  EXPECT_EQ(sosacErrorOf([&] { service->login("other", ""); }).errorCase(), SosacError::Case::invalidCredentials);
  EXPECT_EQ(service->username(), "viewer");
  EXPECT_EQ(stored(SosacService::passwordKey), "secret");
  EXPECT_EQ(service->api()->streamingUsername(), "viewer");
}

TEST_F(SosacServiceTest, LogInWorksThroughTheRole) {
  auto service = makeService();
  std::shared_ptr<accounts::LoginService> role = service;
  EXPECT_EQ(role->login("viewer", "secret"), "viewer");
  role->logout();
  EXPECT_FALSE(role->username());
}

TEST_F(SosacServiceTest, LogOutForgetsEverything) {
  auto service = makeService();
  service->login("viewer", "secret");
  service->logout();
  EXPECT_FALSE(service->username());
  EXPECT_FALSE(stored(SosacService::usernameKey));
  EXPECT_FALSE(stored(SosacService::passwordKey));
  // Checks the client's own copy as well as the keychain: with just the items removed, later
  // lookups would still carry the login.
  EXPECT_FALSE(service->api()->hasStreamingCredentials());
  EXPECT_FALSE(service->api()->expiration());

  // Drops the check-user sent by the log-in, so the list below holds just what happens after the
  // log-out.
  sosac.player.clearRequests();
  service->streams(platform::decodeText<SosacMovie>(R"({"_id":1,"n":{},"d":[],"l":"m1"})"));
  EXPECT_EQ(actions(), std::vector<std::string>{"get-video-links"});
  ASSERT_GE(sosac.player.requestCount(), 1u);
  EXPECT_FALSE(sosac.player.requests()[0].queryValue("login"));
}

TEST_F(SosacServiceTest, SignsInOnceWithTheStoredAccountBeforeTheFirstPlayerRequest) {
  store(SosacService::usernameKey, "viewer");
  store(SosacService::passwordKey, "secret");
  auto service = makeService();
  EXPECT_EQ(sosac.player.requestCount(), 0u);  // not at start
  auto movie = platform::decodeText<SosacMovie>(R"({"_id":100,"n":{},"d":[],"l":"A7","q":"fhd"})");

  // The first lookup triggers the sign-in, so two requests go out in order: check-user, then
  // get-video-links, which already carries the name and the MD5 of the password.
  auto streams = service->streams(movie);
  EXPECT_EQ(actions(), (std::vector<std::string>{"check-user", "get-video-links"}));
  auto lookup = sosac.player.requests()[1];
  EXPECT_EQ(lookup.queryValue("login"), "viewer");
  EXPECT_EQ(lookup.queryValue("password"), platform::md5Hex("secret"));
  EXPECT_EQ(lookup.queryValue("link"), "A7");
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(streams[0].streamId, "A71");
  EXPECT_EQ(streams[0].quailty, "sd");
  EXPECT_EQ(streams[1].streamId, "A72");
  EXPECT_EQ(streams[1].quality, SosacQuality::fhd);

  // The later calls add one lookup each and no second check-user, whichever method makes them.
  service->streams(movie);
  service->firstStreamURL("A7");
  EXPECT_EQ(actions(), (std::vector<std::string>{"check-user", "get-video-links", "get-video-links", "get-video-links"}));
}

// The sign-in with the stored account may answer after the viewer logged out, or in as someone
// else: the viewer's choice stands, in the client and in the keychain.
TEST_F(SosacServiceTest, AStoredAccountSignInThatAnswersLateNeverUndoesTheViewersChoice) {
  for (bool logInAsAnother : {false, true}) {
    SCOPED_TRACE(logInAsAnother ? "log-in as another" : "log-out");
    store(SosacService::usernameKey, "old");
    store(SosacService::passwordKey, "old-secret");
    std::promise<void> release;
    // A shared future can be copied into the handler and waited on by more than one request; a
    // plain future allows neither.
    std::shared_future<void> gate = release.get_future().share();
    sosac.player.on("GET", "/json_api_player.php", [this, gate](const test::RecordedRequest& request) {
      if (request.queryValue("action") != "check-user") return test::FakeReply::json(videoLinks(links));
      // Only the stored account's check is held. The log-in as "new" uses the same action and must
      // get its answer while the old check is still waiting.
      if (request.queryValue("login") == "old") gate.wait();
      return test::FakeReply::json(kSignedIn);
    });
    auto service = makeService();
    // Without this, requests left from the first pass could satisfy waitForRequests(1) before the
    // held check has arrived.
    sosac.player.clearRequests();
    auto movie = platform::decodeText<SosacMovie>(R"({"_id":1,"n":{},"d":[],"l":"m1"})");
    // The lookup blocks inside the held sign-in, so it needs a thread of its own while the viewer
    // acts on this one.
    std::thread player([&] { service->streams(movie); });
    ASSERT_TRUE(sosac.player.waitForRequests(1));  // the held check of the stored account

    if (logInAsAnother) {
      EXPECT_EQ(service->login("new", "new-secret"), "new");
    } else {
      service->logout();
    }
    // The order makes the race certain: the viewer's choice is complete before the old check gets
    // its accepting answer, and the join ends the lookup before any state is read.
    release.set_value();
    player.join();

    // After a log-out the expected value is nullopt, which also means that the last lookup has no
    // login parameter at all.
    const auto expected = logInAsAnother ? std::optional<std::string>("new") : std::nullopt;
    EXPECT_EQ(service->api()->streamingUsername(), expected);
    EXPECT_EQ(service->username(), expected);
    EXPECT_EQ(stored(SosacService::passwordKey),
              logInAsAnother ? std::optional<std::string>("new-secret") : std::nullopt);
    const auto requests = sosac.player.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().queryValue("action"), "get-video-links");
    EXPECT_EQ(requests.back().queryValue("login"), expected) << "the lookup went out with the viewer's account";
  }
}

TEST_F(SosacServiceTest, AFailedRestartSignInIsLoggedAndTheRequestGoesOn) {
  store(SosacService::usernameKey, "viewer");
  store(SosacService::passwordKey, "changed");
  checkUserReply = R"({"result":0})";
  auto service = makeService();
  std::string url;
  std::string console = consoleOf([&] { url = service->firstStreamURL("A7"); });
  EXPECT_EQ(url, "https://cdn.example/s");
  EXPECT_NE(console.find("Sosac: signing in with the stored account failed"), std::string::npos);
  // The refused check does not stop the lookup, which follows without a login.
  EXPECT_EQ(actions(), (std::vector<std::string>{"check-user", "get-video-links"}));
  ASSERT_GE(sosac.player.requestCount(), 2u);
  EXPECT_FALSE(sosac.player.requests()[1].queryValue("login"));
  EXPECT_EQ(service->username(), "viewer");  // the gate stays as stored

  service->firstStreamURL("A7");
  // Three requests are one check-user and two lookups; a repeated sign-in attempt would make four.
  EXPECT_EQ(actions().size(), 3u);  // once per run
}

TEST_F(SosacServiceTest, NoRestartSignInWithoutBothItemsOrAfterALogIn) {
  store(SosacService::usernameKey, "viewer");
  auto service = makeService();
  // A user name without a password is not enough to sign in with, so the lookup is the first and
  // only request.
  service->firstStreamURL("A7");
  EXPECT_EQ(actions(), std::vector<std::string>{"get-video-links"});

  store(SosacService::passwordKey, "secret");
  auto fresh = makeService();
  sosac.player.clearRequests();
  // Both items are stored now, but the explicit log-in comes before the first lookup. The one
  // check-user is its own; a restart sign-in would add a second.
  fresh->login("viewer", "secret");
  fresh->firstStreamURL("A7");
  EXPECT_EQ(actions(), (std::vector<std::string>{"check-user", "get-video-links"}));
}

TEST_F(SosacServiceTest, FirstStreamAddress) {
  auto service = makeService();
  // The SD address is returned although HD stands first in the reply.
  EXPECT_EQ(service->firstStreamURL("x"), "https://cdn.example/s");
  links = "{}";
  // sosacErrorOf also returns invalidResponse when nothing is thrown, but it records a test
  // failure first, so this comparison cannot hide a missing error.
  EXPECT_EQ(sosacErrorOf([&] { service->firstStreamURL("x"); }).errorCase(), SosacError::Case::invalidResponse);
}

TEST_F(SosacServiceTest, ForwardsTheSearches) {
  sosac.api.on("GET", "/movies/advanced-search", test::FakeReply::json(R"([{"_id":1,"n":{"en":["Heat"]},"d":[]}])"));
  sosac.api.on("GET", "//serials/advanced-search", test::FakeReply::json(R"([{"_id":2,"b":"b","n":{"en":["Heat"]}}])"));
  auto service = makeService();
  EXPECT_EQ(service->searchMovies("heat", std::nullopt, 1).size(), 1u);
  EXPECT_EQ(service->searchSerials("Heat", std::nullopt)->id, 2);
  // A failed HTTP status has to surface as a SosacError; sosacErrorOf reports any other standard
  // exception as a failure.
  sosac.api.on("GET", "/movies/advanced-search", test::FakeReply::withStatus(500));
  EXPECT_EQ(sosacErrorOf([&] { service->searchMovies("heat", std::nullopt, 1); }).errorCase(),
            SosacError::Case::streamingError);
}

}  // namespace
}  // namespace tavek::sosac
