// The stream search over the real clients of every source, each talking to its loopback fake:
// what is asked, in which order, and what comes back.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "accounts/keychain.hpp"
#include "platform/concurrency.hpp"
#include "platform/config.hpp"
#include "platform/log.hpp"
#include "platform/service_log.hpp"
#include "playback/search_stream_service.hpp"
#include "search_support.hpp"
#include "sources/fastshare/fastshare_service.hpp"
#include "sources/hellspy/hellspy_service.hpp"
#include "sources/sosac/sosac_fixture.hpp"
#include "sources/sosac/sosac_service.hpp"
#include "sources/webshare/webshare_service.hpp"
#include "support/tls_fixtures.hpp"
#include "support/told_once.hpp"

#include <algorithm>
#include <mutex>
#include <sstream>
#include <thread>

namespace tavek::playback {
namespace {

using test::closedPort;

using nlohmann::json;
using testing::CallLog;
using testing::FakeWikidata;

class EndToEndSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::MainQueue::markMainThread();
    keychain = std::make_shared<accounts::KeychainWrapper>("test.e2e", std::make_shared<accounts::MemorySecretStore>());
    accounts::KeychainWrapper::setShared(keychain);
    for (auto [key, value] : {std::pair{webshare::WebShareService::usernameKey, "viewer"},
                              std::pair{fastshare::FastShareService::userNameKey, "viewer"},
                              std::pair{fastshare::FastShareService::userHashKey, "H1"},
                              std::pair{sosac::SosacService::usernameKey, "viewer"}})
      keychain->set(value, key, std::nullopt, accounts::KeychainStorageType::iCloud);

    wikidataServer.label = "Cosy Dens";
    webshareServer.on("POST", "/api/search/", [this](const test::RecordedRequest& request) {
      const std::string what = request.formValue("what").value_or("");
      log->add("webshare " + what);
      std::string body = "<response><status>OK</status><total>1</total>";
      if (what == "pelisky 1999")
        body += "<file><ident>ws1</ident><name>Pelisky.1999.1080p.mkv</name><type>mkv</type><size>4000</size></file>";
      auto reply = test::FakeReply::text(body + "</response>");
      reply.contentType = "text/xml; charset=UTF-8";
      return reply;
    });
    fastshareServer.on("GET", "/api/api_kodi.php", [this](const test::RecordedRequest& request) {
      log->add("fastshare " + request.queryValue("term").value_or(""));
      // An answer it cannot read for one variant: the next variant is still asked.
      if (request.queryValue("term") == "cosy dens 1999") return test::FakeReply::text("<html>busy</html>");
      return test::FakeReply::json(json{{"search", {{"file", json::array()}}}}.dump());
    });
    hellspyServer.on("GET", "/gw/search", [this](const test::RecordedRequest& request) {
      log->add("hellspy " + request.queryValue("query").value_or(""));
      json hits = json::array();
      if (request.queryValue("query") == "pelisky 1999")
        hits.push_back({{"structType", "video"}, {"objectType", "GWSearchVideo"}, {"id", 5}, {"title", "Pelisky 720p"},
                        {"fileHash", "h5"}, {"size", 9000}, {"duration", 100}, {"thumbs", json::array()}});
      return test::FakeReply::json(json{{"items", hits}, {"offset", "0"}, {"limit", "300"}, {"structType", "list"}}.dump());
    });
    sosac.api.on("GET", "/movies/advanced-search", [this](const test::RecordedRequest& request) {
      log->add("sosac catalogue " + request.queryValue("k").value_or(""));
      return test::FakeReply::json(R"([{"_id":7,"q":"sd","n":{"en":["Pelisky"]},"l":"s7","d":[]}])");
    });
    sosac.player.on("GET", "/json_api_player.php", [this](const test::RecordedRequest& request) {
      if (request.queryValue("action") == "check-user")
        return test::FakeReply::json(R"({"result":2,"expiration":"2030-01-01"})");
      log->add("sosac streams " + request.queryValue("link").value_or(""));
      return test::FakeReply::json(
          R"({"version":"1.0","action":"get-video-links","timestamp":1,"result":1,"URL":{"cz":{"SD":"https://cdn.example/s"}}})");
    });
  }
  void TearDown() override { accounts::KeychainWrapper::setShared(nullptr); }

  // HellSpy's client, with the connect and idle limits the test asks for; the sources that must
  // answer keep the client's defaults, which a starved server does not run out.
  platform::HttpClientOptions limited(platform::HttpClientOptions options) const {
    if (limit) {
      options.connectTimeout = *limit;
      options.idleTimeout = *limit;
      options.lowSpeedWindow = std::chrono::seconds(1);
    }
    return options;
  }

  SearchStreamService service() {
    webshare::WebShareService::Options ws;
    ws.http = platform::makeCurlHttpClient(webshareServer.clientOptions());
    ws.baseUrl = webshareServer.url("/api");
    ws.signInAgainAtStart = false;
    auto webshareService = std::make_shared<webshare::WebShareService>(ws);

    fastshare::FastShareService::Options fs;
    fs.api.http = platform::makeCurlHttpClient(fastshareServer.clientOptions(tls->caFile()));
    fs.api.baseUrl = fastshareServer.baseUrl();
    fs.signInAgainAtStart = false;
    auto fastShareService = std::make_shared<fastshare::FastShareService>(fs);

    hellspy::HellSpyAPI::Options hs;
    hs.http = platform::makeCurlHttpClient(limited(hellspyServer.clientOptions()));
    hs.baseUrl = hellspyBase.value_or(hellspyServer.url("/gw"));
    auto hellSpyService = std::make_shared<hellspy::HellSpyService>(hs);

    auto sosacService = std::make_shared<sosac::SosacService>(sosac.discoveringOptions());
    sosacService->api()->waitForDiscovery();

    SearchStreamApp app;
    app.wikiData = [client = wikidataServer.client()] { return client; };
    app.webshareService = [webshareService] { return webshareService; };
    app.fastShareService = [fastShareService] { return fastShareService; };
    app.hellSpyService = [hellSpyService] { return hellSpyService; };
    app.sosacService = [sosacService] { return sosacService; };
    return SearchStreamService(app);
  }

  // The configuration names `service` at `base` (plain http allowed), and with it its host, which
  // the console then prints; nothing else. A test that calls it puts the defaults back.
  static void configure(const char* service, const std::string& base) {
    platform::Config config = platform::Config::defaults();
    platform::ServiceConfig configured;
    configured.baseUrl = base;
    configured.allowPlainHttp = true;
    config.setService(service, configured);
    platform::Config::setShared(config);
  }

  std::optional<std::chrono::milliseconds> limit;
  std::optional<std::string> hellspyBase;
  std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
  std::shared_ptr<accounts::KeychainWrapper> keychain;
  FakeWikidata wikidataServer{log};
  test::FakeServer webshareServer;
  std::shared_ptr<const test::TlsFixture> tls = test::TlsFixture::localhost();
  test::FakeServer fastshareServer{tls->serverTls()};
  test::FakeServer hellspyServer;
  sosac::testing::SosacLoopback sosac;
};

TEST_F(EndToEndSearch, EverySourceUnderEveryVariantOneAfterAnotherThenSosac) {
  auto search = service();
  ::testing::internal::CaptureStdout();
  auto found = search.searchMovieStreams("Pelíšky", "1999", "tt0167331");
  std::string console = ::testing::internal::GetCapturedStdout();

  EXPECT_EQ(log->snapshot(), (std::vector<std::string>{
                                 "wikidata", "wikidata", "wikidata",
                                 "webshare cosy dens 1999", "fastshare cosy dens 1999", "hellspy cosy dens 1999",
                                 "webshare pelisky 1999", "fastshare pelisky 1999", "hellspy pelisky 1999",
                                 "sosac catalogue pelisky", "sosac streams s7"}));
  // FastShare failed for one variant: one line, and everything else still came back.
  EXPECT_NE(console.find("FastShare movie search failed, skipped"), std::string::npos);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].source, streams::StreamSource::webshare);  // 1080p
  EXPECT_EQ(found[1].source, streams::StreamSource::sosac);     // SD
  EXPECT_EQ(found[2].source, streams::StreamSource::hellspy);   // a quality HellSpy does not know
}

// While one host answers, the next one's search is readied (its connection made: Webshare's while
// Wikidata answers, the player host's while the catalogue answers), yet each request still leaves
// only after the reply before it has come.
TEST_F(EndToEndSearch, EachRequestLeavesOnlyAfterTheReplyBeforeIt) {
  constexpr auto latency = std::chrono::milliseconds(150);
  std::mutex mutex;
  std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> arrivals;
  // Times of arrival as the servers took them, from which their replies' delays count: a handler
  // may run a while later on a busy machine.
  auto arrived = [&](const std::string& what, const test::RecordedRequest& request) {
    std::lock_guard lock(mutex);
    arrivals.emplace_back(what, request.arrived);
  };
  std::chrono::steady_clock::time_point lastWikidata;
  wikidataServer.server.on("GET", "/sparql", [&](const test::RecordedRequest& request) {
    {
      std::lock_guard lock(mutex);
      lastWikidata = std::max(lastWikidata, request.arrived);
    }
    const std::string rows = R"({"filmLabel":{"xml:lang":"cs","type":"literal","value":"Cosy Dens"}})";
    return test::FakeReply::json(R"({"head":{"vars":[]},"results":{"bindings":[)" + rows + "]}}").after(latency);
  });
  webshareServer.on("POST", "/api/search/", [&](const test::RecordedRequest& request) {
    arrived("webshare", request);
    auto reply = test::FakeReply::text("<response><status>OK</status><total>0</total></response>").after(latency);
    reply.contentType = "text/xml; charset=UTF-8";
    return reply;
  });
  fastshareServer.on("GET", "/api/api_kodi.php", [&](const test::RecordedRequest& request) {
    arrived("fastshare", request);
    return test::FakeReply::json(json{{"search", {{"file", json::array()}}}}.dump()).after(latency);
  });
  hellspyServer.on("GET", "/gw/search", [&](const test::RecordedRequest& request) {
    arrived("hellspy", request);
    return test::FakeReply::json(
               json{{"items", json::array()}, {"offset", "0"}, {"limit", "300"}, {"structType", "list"}}.dump())
        .after(latency);
  });
  sosac.api.on("GET", "/movies/advanced-search", [&](const test::RecordedRequest& request) {
    arrived("sosac catalogue", request);
    return test::FakeReply::json(R"([{"_id":7,"q":"sd","n":{"en":["Pelisky"]},"l":"s7","d":[]}])").after(latency);
  });
  sosac.player.on("GET", "/json_api_player.php", [&](const test::RecordedRequest& request) {
    arrived("sosac player " + request.queryValue("action").value_or(""), request);
    return test::FakeReply::json(
               R"({"version":"1.0","action":"get-video-links","timestamp":1,"result":1,"URL":{"cz":{"SD":"https://cdn.example/s"}}})")
        .after(latency);
  });
  auto search = service();
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(search.searchMovieStreams("Pelíšky", "1999", "tt0167331").size(), 1u);
  ::testing::internal::GetCapturedStdout();

  std::lock_guard lock(mutex);
  ASSERT_EQ(arrivals.size(), 8u);
  const char* order[] = {"webshare", "fastshare", "hellspy",         "webshare",
                         "fastshare", "hellspy",  "sosac catalogue", "sosac player get-video-links"};
  for (std::size_t i = 0; i < arrivals.size(); ++i) {
    EXPECT_EQ(arrivals[i].first, order[i]);
    const auto before = i > 0 ? arrivals[i - 1].second : lastWikidata;
    EXPECT_GE(arrivals[i].second - before, latency) << arrivals[i].first;
  }
}

// A source that takes the connection and then says nothing, takes none, drips its reply a byte at
// a time, or answers a server error after a while: the search goes on within the transport's
// limits, asks that source nothing more, and says so once: the transport, naming the host it
// could not reach, or the search, naming the source whose server answered with an error.
TEST_F(EndToEndSearch, ASourceWhoseTransportFailedIsAskedOnlyOnce) {
  struct Restore {
    ~Restore() { platform::Config::setShared(platform::Config::defaults()); }
  } restore;
  struct Case {
    const char* name;
    std::function<void()> arrange;
    bool answered = false;  // a reply came, so the transport said nothing
  };
  const Case cases[] = {
      {"silent after accepting",
       [&] { hellspyServer.on("GET", "/gw/search", test::FakeReply::json("{}").after(std::chrono::seconds(60))); }},
      {"refusing", [&] { hellspyBase = "http://127.0.0.1:" + std::to_string(closedPort()) + "/gw"; }},
      {"dripping",
       [&] {
         auto drip = test::FakeReply::text("{");
         drip.contentType = "application/octet-stream";  // not compressed: each byte goes out at once
         drip.endless = true;
         drip.chunkPause = std::chrono::milliseconds(100);
         hellspyServer.on("GET", "/gw/search", drip);
       }},
      {"a slow server error",
       [&] {
         limit.reset();  // the reply, however slow, comes within the transport's limits
         hellspyServer.on("GET", "/gw/search", test::FakeReply::withStatus(500).after(std::chrono::milliseconds(500)));
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log = std::make_shared<CallLog>();
    hellspyServer.clearRequests();
    limit = std::chrono::milliseconds(300);
    hellspyBase.reset();
    c.arrange();
    platform::resetServiceReportsForTesting();
    const std::string base = hellspyBase.value_or(hellspyServer.url("/gw"));
    const std::string host = base.substr(7, base.find('/', 7) - 7);  // after "http://"
    // The console names a host only where the configuration does.
    configure("hellspy", base);
    auto search = service();
    ::testing::internal::CaptureStdout();
    const auto start = std::chrono::steady_clock::now();
    auto found = search.searchMovieStreams("Pelíšky", "1999", "tt0167331");
    const auto took = std::chrono::steady_clock::now() - start;
    std::string console = ::testing::internal::GetCapturedStdout();

    EXPECT_LT(took, std::chrono::seconds(20));
    EXPECT_LE(hellspyServer.requestCount(), 1u);
    auto calls = log->snapshot();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const auto& call) { return call.starts_with("webshare"); }),
              2);
    EXPECT_EQ(found.size(), 2u);  // Webshare's and Sosac's files
    // The transport names the service and the cause, and the search says it left the source out;
    // a reply (5xx) is the search's to tell whole.
    std::size_t lines = 0;
    std::istringstream text(console);
    for (std::string line; std::getline(text, line);)
      lines += line.find("HellSpy") != std::string::npos || line.starts_with("hellspy (" + host + "): ");
    EXPECT_EQ(lines, c.answered ? 1u : 2u) << console;
    EXPECT_NE(console.find("HellSpy movie search failed, skipped for the rest of this search"), std::string::npos)
        << console;
    if (!c.answered) {
      EXPECT_NE(console.find("hellspy (" + host + "): the server "), std::string::npos) << console;
    }
  }
}

// Where one address (a gateway) serves several services under different paths, a source that
// stalls is named as itself, not as the first configured service on that address, and the search
// says it left the source out.
TEST_F(EndToEndSearch, ASourceBehindASharedAddressIsNamedAsItself) {
  configure("tmdb", hellspyServer.url("/tmdb/3"));
  struct Restore {
    ~Restore() {
      platform::Config::setShared(platform::Config::defaults());
      platform::resetServiceReportsForTesting();
    }
  } restore;
  hellspyServer.on("GET", "/gw/search", test::FakeReply::json("{}").after(std::chrono::seconds(60)));
  limit = std::chrono::milliseconds(300);
  platform::resetServiceReportsForTesting();
  auto search = service();
  ::testing::internal::CaptureStdout();
  const auto found = search.searchMovieStreams("Pelíšky", "1999", "tt0167331");
  const std::string console = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(found.size(), 2u);  // Webshare's and Sosac's files
  const std::string host = "127.0.0.1:" + std::to_string(hellspyServer.port());
  EXPECT_NE(console.find("hellspy (" + host + "): the server did not answer in time\n"), std::string::npos) << console;
  EXPECT_EQ(console.find("tmdb ("), std::string::npos) << console;
  EXPECT_NE(console.find("HellSpy movie search failed, skipped for the rest of this search\n"), std::string::npos)
      << console;
}

// With TAVEK_DEBUG on, the console traces each request a host received, once, and none that the
// search readied and then dropped. With HellSpy the only file host signed in (no account needed),
// its search under the next title is made ahead while the first runs; a first search answered
// with a server error leaves HellSpy out of the rest, and that readied search never goes out.
// Sosac's catalogue search waits behind a gate and its player request takes a connection made
// ahead, so those ways are counted too.
TEST_F(EndToEndSearch, EachRequestAHostReceivedIsTracedOnceAndNoneThatWasDropped) {
  struct Restore {
    ~Restore() {
      platform::setDebugLoggingForTesting(false);
      platform::Config::setShared(platform::Config::defaults());
    }
  } restore;
  configure("hellspy", hellspyServer.url("/gw"));
  keychain->deleteItem(webshare::WebShareService::usernameKey, accounts::KeychainStorageType::iCloud);
  keychain->deleteItem(fastshare::FastShareService::userNameKey, accounts::KeychainStorageType::iCloud);
  const std::string list = json{{"items", json::array()}, {"offset", "0"}, {"limit", "300"}, {"structType", "list"}}.dump();
  const struct {
    const char* name;
    std::vector<test::FakeReply> hellspy;
    std::size_t searches;  // HellSpy searches sent
  } cases[] = {
      {"the first HellSpy search answers 500", {test::FakeReply::withStatus(500), test::FakeReply::json(list)}, 1},
      {"every HellSpy search answers", {test::FakeReply::json(list)}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    hellspyServer.onSequence("GET", "/gw/search", c.hellspy);
    auto search = service();
    std::vector<test::FakeServer*> hosts = {&wikidataServer.server, &hellspyServer, &sosac.api, &sosac.player};
    for (auto* host : hosts) host->clearRequests();
    platform::resetServiceReportsForTesting();
    platform::setDebugLoggingForTesting(true);
    ::testing::internal::CaptureStdout();
    search.searchMovieStreams("Pelíšky", "1999", "tt0167331");
    const std::string console = ::testing::internal::GetCapturedStdout();
    platform::setDebugLoggingForTesting(false);

    std::size_t received = 0;
    for (auto* host : hosts) received += host->requestCount();
    EXPECT_EQ(hellspyServer.requestCount(), c.searches);
    EXPECT_EQ(test::occurrences(console, "Request: GET hellspy /search\n"), hellspyServer.requestCount()) << console;
    EXPECT_EQ(test::occurrences(console, "Request: "), received) << console;
    EXPECT_EQ(test::occurrences(console, "left out: HellSpy failed earlier in this search"), 2 - c.searches) << console;
  }
}

// Sources that ask nothing (signed out) count neither way: when every source that was asked
// failed, the search fails instead of coming back empty.
TEST_F(EndToEndSearch, SignedOutSourcesDoNotHideThatEveryOtherFailed) {
  keychain->deleteItem(webshare::WebShareService::usernameKey, accounts::KeychainStorageType::iCloud);
  keychain->deleteItem(sosac::SosacService::usernameKey, accounts::KeychainStorageType::iCloud);
  fastshareServer.on("GET", "/api/api_kodi.php", test::FakeReply::withStatus(500));
  hellspyServer.on("GET", "/gw/search", test::FakeReply::withStatus(503));
  auto search = service();
  ::testing::internal::CaptureStdout();
  EXPECT_ANY_THROW(search.searchMovieStreams("Pelíšky", "1999", "tt0167331"));
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(webshareServer.requestCount(), 0u);

  // With one asked source answering, the same search succeeds with nothing found.
  hellspyServer.on("GET", "/gw/search", test::FakeReply::json(
                                            json{{"items", json::array()}, {"offset", "0"}, {"limit", "300"},
                                                 {"structType", "list"}}.dump()));
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(search.searchMovieStreams("Pelíšky", "1999", "tt0167331").empty());
  ::testing::internal::GetCapturedStdout();
}

// A search whose screen went (its task cancelled) sends nothing after the cancellation.
TEST_F(EndToEndSearch, ACancelledSearchAsksNothingMore) {
  webshareServer.on("POST", "/api/search/", test::FakeReply::text("<response/>").after(std::chrono::seconds(60)));
  auto search = std::make_shared<SearchStreamService>(service());
  // As the app does: what the search needs is read here, on the main thread, before it starts.
  auto sources = search->sources();
  auto task = std::make_shared<platform::Task<std::vector<OmbexMovieStream>>>(
      [search, sources] { return search->searchMovieStreams(sources, "Pelíšky", "1999", "tt0167331"); });
  ASSERT_TRUE(webshareServer.waitForRequests(1));
  task->cancel();
  EXPECT_THROW(task->get(), platform::Cancelled);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // anything still to come would come now
  EXPECT_EQ(webshareServer.requestCount(), 1u);
  EXPECT_EQ(fastshareServer.requestCount(), 0u);
  EXPECT_EQ(hellspyServer.requestCount(), 0u);
  EXPECT_EQ(sosac.api.requests("GET", "/movies/advanced-search").size(), 0u);
}

}  // namespace
}  // namespace tavek::playback
