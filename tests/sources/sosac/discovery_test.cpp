#include <gtest/gtest.h>

#include <future>

#include "platform/localization.hpp"
#include "platform/log.hpp"
#include "platform/service_log.hpp"
#include "sosac_fixture.hpp"

namespace tavek::sosac {
namespace {

using testing::configurationJson;
using testing::consoleOf;
using testing::hostOf;
using testing::SosacLoopback;
using testing::sosacErrorOf;

class SosacDiscoveryTest : public ::testing::Test {
 protected:
  // Sosac's failures read in the interface language; these read the English ones.
  void SetUp() override { platform::setUiLanguage("en"); }
  void TearDown() override { platform::setUiLanguage(""); }

  SosacLoopback sosac;
};

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST_F(SosacDiscoveryTest, AsksTheAddressesInOrderUntilOneAnswers) {
  platform::resetServiceReportsForTesting();
  // 1: the catalogue host's own settings, with no player host; 2: the transfer fails; 3: not
  // found; 4: no label; 5: a host that is none; 6: answers; 7: never asked.
  sosac.otherApi.on("GET", "/settings",
                    test::FakeReply::json(R"({"domain":"x","domain_label":"L","streaming_provider":null,
                                             "streaming_provider_label":"P"})"));
  sosac.addMirror().on("GET", "/settings.json", test::FakeReply::dropConnection());
  sosac.addMirror();
  sosac.addMirror().on("GET", "/settings.json",
                       test::FakeReply::json(R"({"domain":"a","streaming_provider":"b","streaming_provider_label":"P"})"));
  sosac.addMirror().on("GET", "/settings.json",
                       test::FakeReply::json(R"({"domain":"evil@host","domain_label":"L","streaming_provider":"b",
                                                "streaming_provider_label":"P"})"));
  sosac.addMirror().on("GET", "/settings.json",
                       test::FakeReply::json(configurationJson(sosac.api, sosac.player, R"(,"news":"Hello")")));
  auto& unused = sosac.addMirror();

  std::shared_ptr<SosacAPI> client;
  std::string console = consoleOf([&] {
    client = std::make_shared<SosacAPI>(sosac.options(sosac.otherApi.baseUrl()));
    client->waitForDiscovery();
  });

  EXPECT_EQ(client->configAddresses().size(), 7u);
  EXPECT_EQ(client->configAddresses()[0], sosac.otherApi.url("/settings"));
  EXPECT_EQ(client->apiAddress(), "https://" + hostOf(sosac.api) + "/");
  EXPECT_EQ(client->streamingAddress(), "https://" + hostOf(sosac.player) + "/");
  EXPECT_EQ(client->apiLabel(), "Sosac");
  EXPECT_EQ(client->streamingLabel(), "Player");
  EXPECT_EQ(client->news(), "News from Sosac: Hello");
  EXPECT_EQ(unused.requestCount(), 0u);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(sosac.mirrors[i]->requestCount(), 1u) << i;

  // The failed transfer is reported by the transport alone, naming the service and the host it
  // could not reach; every request says who it is.
  const std::string unreached = "sosac (127.0.0.1:" + std::to_string(sosac.mirrors[0]->port()) + ")";
  EXPECT_EQ(occurrences(console, unreached + ": the server could not be reached\n"), 1u) << console;
  EXPECT_EQ(occurrences(console, "Failed to load configuration"), 0u) << console;
  EXPECT_EQ(sosac.mirrors[0]->requests()[0].header("User-Agent"), SosacAPI::defaultUserAgent);
}

// A configuration request's trace names what it asked for, at the catalogue's base and at a
// mirror alike.
TEST_F(SosacDiscoveryTest, AConfigurationRequestIsTracedByItsEndpoint) {
  struct Restore {
    ~Restore() { platform::setDebugLoggingForTesting(false); }
  } restore;
  platform::setDebugLoggingForTesting(true);
  sosac.otherApi.on("GET", "/settings", test::FakeReply::withStatus(404));
  sosac.addMirror().on("GET", "/settings.json", test::FakeReply::json(configurationJson(sosac.api, sosac.player)));
  const std::string console =
      consoleOf([&] { SosacAPI(sosac.options(sosac.otherApi.baseUrl())).waitForDiscovery(); });
  EXPECT_EQ(console, "Request: GET sosac /settings\nRequest: GET sosac /settings.json\n");
}

// With no address reachable, the transport names each host once and the discovery adds no
// summary of its own: the console already says why.
TEST_F(SosacDiscoveryTest, UnreachableAddressesAreNamedByTheTransportAlone) {
  platform::resetServiceReportsForTesting();
  sosac.api.on("GET", "/settings", test::FakeReply::dropConnection());
  sosac.addMirror().on("GET", "/settings.json", test::FakeReply::dropConnection());
  std::shared_ptr<SosacAPI> client;
  const std::string console = consoleOf([&] {
    client = std::make_shared<SosacAPI>(sosac.options(sosac.api.baseUrl()));
    client->waitForDiscovery();
  });
  EXPECT_FALSE(client->streamingAddress());
  EXPECT_EQ(occurrences(console, ": the server could not be reached\n"), 2u) << console;
  EXPECT_EQ(occurrences(console, "Failed to load configuration"), 0u) << console;
}

TEST_F(SosacDiscoveryTest, WithoutNewsTheNewsStaysAbsent) {
  auto client = sosac.discoveredClient();
  EXPECT_FALSE(client->news());
  EXPECT_EQ(client->apiAddress(), "https://" + hostOf(sosac.api) + "/");
}

TEST_F(SosacDiscoveryTest, AllAddressesFailing) {
  sosac.addMirror().on("GET", "/settings.json", test::FakeReply::withStatus(500));
  sosac.addMirror().on("GET", "/settings.json", test::FakeReply::text("not json"));
  sosac.api.on("GET", "/movies/lists/new", test::FakeReply::json("[]"));
  std::shared_ptr<SosacAPI> client;
  std::string console = consoleOf([&] {
    client = std::make_shared<SosacAPI>(sosac.options(sosac.api.baseUrl()));
    client->waitForDiscovery();
  });
  EXPECT_NE(console.find("\"Failed to load configuration: "), std::string::npos);
  EXPECT_FALSE(client->streamingAddress());
  EXPECT_FALSE(client->apiLabel());

  // The catalogue keeps its configured address; the player has none.
  EXPECT_TRUE(client->movieList("new", 1).empty());
  EXPECT_EQ(sosac.api.requests("GET", "/movies/lists/new").size(), 1u);
  EXPECT_EQ(sosacErrorOf([&] { client->getStreams("x"); }).errorCase(), SosacError::Case::configurationFailed);
  EXPECT_EQ(sosac.player.requestCount(), 0u);
}

// The console is English in every interface language, Sosac's failure descriptions included.
TEST_F(SosacDiscoveryTest, AFailedDiscoveryIsToldInEnglishInEveryLanguage) {
  sosac.addMirror().on("GET", "/settings.json", test::FakeReply::text("not json"));
  std::string english;
  for (const char* language : {"en", "cs", "sk"}) {
    SCOPED_TRACE(language);
    platform::setUiLanguage(language);
    const std::string console = consoleOf([&] { SosacAPI(sosac.options(sosac.api.baseUrl())).waitForDiscovery(); });
    const auto start = console.find("\"Failed to load configuration: ");
    ASSERT_NE(start, std::string::npos) << console;
    const std::string line = console.substr(start, console.find('\n', start) - start);
    if (english.empty()) english = line;
    EXPECT_EQ(line, english);
  }
}

TEST_F(SosacDiscoveryTest, ARequestWaitsForTheDiscoveryInFlight) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // The catalogue host's settings answer late and move the catalogue elsewhere.
  sosac.otherApi.on("GET", "/settings", [&, released](const test::RecordedRequest&) {
    released.wait();
    return test::FakeReply::json(configurationJson(sosac.api, sosac.player));
  });
  sosac.api.on("GET", "/movies/lists/new", test::FakeReply::json("[]"));
  sosac.otherApi.on("GET", "/movies/lists/new", test::FakeReply::json("[]"));

  auto client = std::make_shared<SosacAPI>(sosac.options(sosac.otherApi.baseUrl()));
  ASSERT_TRUE(sosac.otherApi.waitForRequests(1));
  auto pending = std::async(std::launch::async, [&] { return client->movieList("new", 1); });
  EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  release.set_value();
  pending.get();
  EXPECT_EQ(sosac.api.requests("GET", "/movies/lists/new").size(), 1u);
  EXPECT_TRUE(sosac.otherApi.requests("GET", "/movies/lists/new").empty());
}

TEST_F(SosacDiscoveryTest, AFailedDiscoveryIsTriedAgainAfterAWhile) {
  auto& mirror = sosac.addMirror();
  mirror.onSequence("GET", "/settings.json",
                    {test::FakeReply::withStatus(503), test::FakeReply::json(configurationJson(sosac.api, sosac.player))});
  sosac.player.on("GET", "/json_api_player.php", test::FakeReply::json(R"({"version":"1","action":"get-video-links",
    "timestamp":1,"result":2})"));
  auto client = std::make_shared<SosacAPI>(sosac.options(std::nullopt));
  client->waitForDiscovery();
  EXPECT_EQ(mirror.requestCount(), 1u);

  // Too soon: no new discovery, and the player has no address yet.
  sosac.clock->advance(std::chrono::seconds(30));
  EXPECT_EQ(sosacErrorOf([&] { client->getStreams("x"); }).errorCase(), SosacError::Case::configurationFailed);
  EXPECT_EQ(mirror.requestCount(), 1u);

  sosac.clock->advance(std::chrono::seconds(30));
  EXPECT_TRUE(client->getStreams("x").empty());
  EXPECT_EQ(mirror.requestCount(), 2u);
  EXPECT_EQ(sosac.player.requestCount(), 1u);
  client->getStreams("x");
  EXPECT_EQ(mirror.requestCount(), 2u);  // found once, kept
}

TEST_F(SosacDiscoveryTest, AddressesComeOnlyFromTheConfiguration) {
  // Nothing configured: a clear error, and nothing is sent anywhere.
  SosacAPI::Options options;
  options.http = sosac.httpClient();
  options.service = platform::ServiceConfig{};
  options.player = platform::ServiceConfig{};
  SosacAPI client(options);
  EXPECT_TRUE(client.configAddresses().empty());
  auto error = sosacErrorOf([&] { client.movieList("new", 1); });
  EXPECT_EQ(error.errorCase(), SosacError::Case::notConfigured);
  EXPECT_NE(std::string(error.what()).find("not configured"), std::string::npos);
  EXPECT_EQ(sosacErrorOf([&] { client.getStreams("x"); }).errorCase(), SosacError::Case::notConfigured);

  // Plain http only where it is allowed explicitly.
  platform::ServiceConfig plain;
  plain.baseUrl = "http://127.0.0.1:1";
  plain.mirrors = {"http://127.0.0.1:2", "https://mirror.example"};
  options.service = plain;
  SosacAPI strict(options);
  EXPECT_EQ(strict.configAddresses(), std::vector<std::string>{"https://mirror.example/settings.json"});
  EXPECT_FALSE(strict.apiAddress());
  plain.allowPlainHttp = true;
  options.service = plain;
  SosacAPI allowed(options);
  EXPECT_EQ(allowed.configAddresses().size(), 3u);
  EXPECT_EQ(allowed.apiAddress(), "http://127.0.0.1:1/");

  // A player address from the configuration serves until a discovery finds one.
  platform::ServiceConfig player;
  player.baseUrl = sosac.player.baseUrl();
  options.service = platform::ServiceConfig{};
  options.player = player;
  SosacAPI withPlayer(options);
  EXPECT_EQ(withPlayer.streamingAddress(), sosac.player.baseUrl() + "/");
}

// A configured address the client will not use is named by its scheme and host alone: its path
// may hold a token, its user info a password.
TEST_F(SosacDiscoveryTest, AnAddressLeftOutIsNamedByItsSchemeAndHostAlone) {
  platform::ServiceConfig service;
  service.baseUrl = "http://sosac.example.org/c2VjcmV0LXRva2Vu/settings";
  service.mirrors = {"http://user:pa55word@mirror.example.org:8080/t0ken/config", "ftp://mirror.example.org/t0ken"};
  platform::ServiceConfig player;
  player.baseUrl = "http://player.example.org/pl4yer-t0ken";
  SosacAPI::Options options;
  options.service = service;
  options.player = player;
  options.discoveryRetryInterval = std::chrono::hours(1);
  const std::string console = consoleOf([&] { SosacAPI client(options); });
  for (const char* secret : {"c2VjcmV0LXRva2Vu", "pa55word", "user", "t0ken", "pl4yer", "8080", "settings"})
    EXPECT_EQ(console.find(secret), std::string::npos) << secret << " in " << console;
  for (const char* named : {"services.sosac.baseUrl (http://sosac.example.org)",
                            "services.sosac.mirrors[0] (http://mirror.example.org)",
                            "services.sosac.mirrors[1] (ftp://mirror.example.org)",
                            "services.sosacPlayer.baseUrl (http://player.example.org)"})
    EXPECT_NE(console.find(std::string("Sosac: the configured address ") + named + " is not used"), std::string::npos)
        << named << " in " << console;
}

// What a hostile or broken Sosac host can put before the console: its replies, the keys of its
// JSON, and the configured addresses' paths (which may hold a token). None of it may print.
constexpr const char* kMarker = "M4RK3R";

// A configuration that names an address with user info is refused, and the line names the
// setting the configuration came from and its host, never the address's path or the reply.
TEST_F(SosacDiscoveryTest, ARefusedConfigurationNamesItsSettingNotItsAddress) {
  test::FakeServer host;
  const std::string path = std::string("/sosac/") + kMarker + "-token";
  host.on("GET", path + "/settings",
          test::FakeReply::json(std::string(R"({"domain":")") + kMarker + R"(:pw@evil.example","domain_label":")" +
                                kMarker + R"(","streaming_provider":"b","streaming_provider_label":")" + kMarker +
                                R"(",")" + kMarker + R"(":")" + kMarker + R"("})"));
  for (bool debug : {false, true}) {
    SCOPED_TRACE(debug ? "with traces" : "without traces");
    platform::setDebugLoggingForTesting(debug);
    const std::string console = consoleOf([&] {
      SosacAPI client(sosac.options(host.url(path)));
      client.waitForDiscovery();
      EXPECT_FALSE(client.streamingAddress());
    });
    EXPECT_EQ(console.find(kMarker), std::string::npos) << console;
    EXPECT_NE(console.find("Sosac: the configuration from services.sosac.baseUrl (http://127.0.0.1) names an "
                           "address that is not a host\n"),
              std::string::npos)
        << console;
  }
  platform::setDebugLoggingForTesting(false);
}

// Two configuration addresses on one host (other ports and paths) that fail in a way the
// transport does not say: each line names its setting and why, so that they differ.
TEST_F(SosacDiscoveryTest, EachFailedConfigurationAddressIsNamedBySettingAndCause) {
  platform::resetServiceReportsForTesting();
  test::FakeServer base;
  test::FakeServer mirror;
  const std::string basePath = std::string("/sosac/") + kMarker;
  const std::string mirrorPath = std::string("/") + kMarker;
  // A redirect that never ends: the transport gives up without a line of its own.
  base.on("GET", basePath + "/settings",
          test::FakeReply::redirect(base.url(basePath + "/settings?" + kMarker + "=" + kMarker)));
  mirror.on("GET", mirrorPath + "/settings.json",
            test::FakeReply::redirect(mirror.url(mirrorPath + "/settings.json?" + kMarker)));
  SosacAPI::Options options = sosac.options(base.url(basePath));
  options.service->mirrors = {mirror.url(mirrorPath)};
  const std::string console = consoleOf([&] { SosacAPI(options).waitForDiscovery(); });
  EXPECT_EQ(console.find(kMarker), std::string::npos) << console;
  const std::string cause = ": The server could not be reached.\n";
  for (const char* setting : {"services.sosac.baseUrl", "services.sosac.mirrors[0]"})
    EXPECT_EQ(occurrences(console, std::string("Failed to load configuration from: ") + setting + " (http://127.0.0.1)" +
                                       cause),
              1u)
        << setting << " in " << console;
  platform::resetServiceReportsForTesting();
}

// A base that refuses and a mirror whose reply does not decode: neither has a line of its own,
// and the closing line says, for each address by its setting, what failed there, the reply's
// status, size and content type once each, and nothing the replies held.
TEST_F(SosacDiscoveryTest, TheClosingLineSaysWhatFailedAtEachAddress) {
  test::FakeServer base;
  test::FakeServer mirror;
  const std::string refusal = std::string("<h1>") + kMarker + "</h1>";
  const std::string undecodable = std::string(R"({"domain":5,"domain_label":")") + kMarker + R"("})";
  base.on("GET", "/settings", test::FakeReply::text(refusal, 404));
  mirror.on("GET", "/settings.json", test::FakeReply::json(undecodable));
  SosacAPI::Options options = sosac.options(base.url(""));
  options.service->mirrors = {mirror.url("")};
  const std::string console = consoleOf([&] { SosacAPI(options).waitForDiscovery(); });
  EXPECT_EQ(console.find(kMarker), std::string::npos) << console;
  EXPECT_EQ(console.find("Failed to load configuration from: "), std::string::npos) << console;
  const auto start = console.find("\"Failed to load configuration: The Sosac configuration could not be loaded (");
  ASSERT_NE(start, std::string::npos) << console;
  const std::string line = console.substr(start, console.find('\n', start) - start);
  const std::string baseFailed = "services.sosac.baseUrl (http://127.0.0.1): not a configuration (status 404, " +
                                 std::to_string(refusal.size()) + " bytes, text/plain)";
  const std::string mirrorFailed = "services.sosac.mirrors[0] (http://127.0.0.1): type mismatch at domain";
  const std::string mirrorFacts = "(status 200, " + std::to_string(undecodable.size()) + " bytes, application/json)";
  for (const std::string& part : {baseFailed, mirrorFailed, mirrorFacts})
    EXPECT_EQ(occurrences(line, part), 1u) << part << " in " << line;
  EXPECT_LT(line.find(baseFailed), line.find(mirrorFailed)) << line;
  EXPECT_EQ(occurrences(console, "\n"), 1u) << console;

  // A client that loads the configuration itself is told the same.
  const SosacError error = sosacErrorOf([&] { SosacAPI(options).loadConfiguration(); });
  EXPECT_NE(error.consoleText().str().find(baseFailed), std::string::npos) << error.consoleText().str();
}

}  // namespace
}  // namespace tavek::sosac
