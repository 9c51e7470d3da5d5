// Every client's request carries the words of its endpoint, wherever the client got its base
// address from (the configuration, its options, a reply that named a host): the check that every
// test program runs fails a test whose client sent one without them, naming the client's service.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/ombex_api.hpp"
#include "backend/probe_api.hpp"
#include "images/cached_image_loader.hpp"
#include "platform/config.hpp"
#include "platform/http.hpp"
#include "sources/daredurovudi/dare_du_rovudi_api.hpp"
#include "sources/fastshare/fastshare_api.hpp"
#include "sources/hellspy/hellspy_api.hpp"
#include "sources/kra/kra_request.hpp"
#include "sources/sosac/sosac_fixture.hpp"
#include "sources/stremio/stremio_addon.hpp"
#include "sources/webshare/webshare_service.hpp"
#include "streams/media_search_api.hpp"
#include "support/endpoint_check.hpp"
#include "support/fake_server.hpp"
#include "support/tls_fixtures.hpp"
#include "tmdb/client/client.hpp"
#include "tmdb/client/http_client.hpp"
#include "tmdb/client/movie_service.hpp"
#include "trakt/trakt_api.hpp"
#include "trakt/trakt_service.hpp"
#include "wikidata/wiki_data.hpp"
#include "wikidata/wiki_data_api.hpp"

namespace tavek {
namespace {

using platform::HttpClient;
using test::FakeServer;

// The failures the check gave, on any thread, while `call` ran (what it throws is not the point).
std::vector<std::string> checkFailuresOf(const std::function<void()>& call) {
  ::testing::TestPartResultArray results;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
    try {
      call();
    } catch (...) {
    }
  }
  std::vector<std::string> messages;
  for (int i = 0; i < results.size(); ++i) messages.emplace_back(results.GetTestPartResult(i).message());
  return messages;
}

// A service whose base lies in the shared configuration, as a run reads it.
void configure(const std::string& service, const std::string& baseUrl) {
  platform::Config config = platform::Config::sharedSnapshot();
  platform::ServiceConfig settings;
  settings.baseUrl = baseUrl;
  config.setService(service, settings);
  platform::Config::setShared(config);
}

struct Client {
  const char* service;
  // Makes one request of the client's own through `http`, to `server` (its base given as the
  // client takes it: in its options where it has them, else in the configuration).
  std::function<void(const std::shared_ptr<HttpClient>& http, FakeServer& server)> call;
};

const std::vector<Client>& clients() {
  static const std::vector<Client> table = {
      {"backend",
       [](const auto& http, FakeServer& server) { backend::OmbexApi("key", server.baseUrl(), http).healthCheck(); }},
      {"probe",
       [](const auto& http, FakeServer& server) {
         backend::ProbeApi(server.baseUrl(), "key", http).probe(server.url("/film.mkv"), 1);
       }},
      {"legacyStreams",
       [](const auto& http, FakeServer& server) {
         streams::MediaSearchAPI(server.url("/legacy/"), http).existsIdent("abc");
       }},
      {"wikidata",
       [](const auto& http, FakeServer& server) {
         wikidata::WikiData(http, server.url("/sparql")).fetchTitles("tt0133093");
       }},
      {"wikidata",
       [](const auto& http, FakeServer& server) {
         wikidata::WikiDataApi(http, std::chrono::seconds(60), nullptr, server.url("/sparql")).searchByIMDBId("tt0133093");
       }},
      {"webshare",
       [](const auto& http, FakeServer& server) {
         webshare::WebShareService({.http = http, .baseUrl = server.url("/api"), .signInAgainAtStart = false})
             .salt("viewer");
       }},
      {"fastshare",
       [](const auto& http, FakeServer& server) {
         fastshare::FastShareAPI::Options options;
         options.http = http;
         options.baseUrl = server.baseUrl();
         fastshare::FastShareAPI("hash", options).search("matrix");
       }},
      {"hellspy",
       [](const auto& http, FakeServer& server) {
         hellspy::HellSpyAPI::Options options;
         options.http = http;
         options.baseUrl = server.url("/gw");
         hellspy::HellSpyAPI(options).search("matrix");
       }},
      {"stremio",
       [](const auto& http, FakeServer& server) {
         stremio::StremioAddonClient::Options options;
         options.http = http;
         stremio::StremioAddonClient(server.url("/addon/manifest.json"), options).fetchManifest();
       }},
      {"tmdb",
       [](const auto& http, FakeServer& server) {
         configure("tmdb", server.url("/3"));
         tmdb::TMDbFactory::makeAPIClient("key", std::make_shared<tmdb::URLSessionHTTPClientAdapter>(http))
             ->perform(tmdb::PopularMoviesRequest(std::nullopt, std::nullopt, std::nullopt));
       }},
      {"tmdbImages",
       [](const auto& http, FakeServer& server) {
         configure("tmdbImages", server.url("/t/p"));
         images::CachedImageLoaderOptions options;
         options.http = http;
         images::CachedImageLoader(options).fetch(server.url("/t/p/w342/poster.jpg"));
       }},
      {"trakt",
       [](const auto& http, FakeServer& server) {
         configure("trakt", server.baseUrl());
         struct Forget {
           ~Forget() { trakt::TraktClientInfo::resetForTesting(); }
         } forget;
         trakt::TraktService service(http);
         service.configure("id", "secret");
         service.getPopularMovies(1, 1);
       }},
      {"kra",
       [](const auto& http, FakeServer& server) {
         configure("kra", server.url("/api"));
         kra::Provider(http).exchange(kra::KraRequest(kra::KraRequest::Version{}));
       }},
      {"daredurovudi",
       [](const auto& http, FakeServer& server) {
         configure("daredurovudi", server.baseUrl());
         daredurovudi::DareduRovudiBaronService service(http);
         service.setToken("token");
         service.readIdent(daredurovudi::DareduRovudiBaronRequestType::movie(), "tt0133093", std::nullopt,
                           std::nullopt, std::nullopt);
       }},
  };
  return table;
}

class ServiceRequestEndpoint : public ::testing::Test {
 protected:
  void TearDown() override { platform::Config::setShared(platform::Config::defaults()); }
};

// Each client's request, its endpoint taken off on the way, fails the test that sent it, and the
// failure names the client's service; the same request as the client builds it passes.
TEST_F(ServiceRequestEndpoint, EveryClientsRequestWithoutItsEndpointFailsTheTest) {
  for (const Client& client : clients()) {
    SCOPED_TRACE(client.service);
    const auto tls = test::TlsFixture::localhost();
    FakeServer server{tls->serverTls()};
    server.setFallback([](const test::RecordedRequest&) { return test::FakeReply::json("{}"); });
    auto transport = platform::makeCurlHttpClient(server.clientOptions(tls->caFile()));
    const std::string named = std::string("a request of ") + client.service + " went out without its endpoint";

    const auto stripped = checkFailuresOf([&] { client.call(std::make_shared<test::WithoutEndpoints>(transport), server); });
    EXPECT_GE(server.requestCount(), 1u);
    EXPECT_TRUE(std::any_of(stripped.begin(), stripped.end(),
                            [&](const std::string& message) { return message.find(named) != std::string::npos; }))
        << ::testing::PrintToString(stripped);

    server.clearRequests();
    EXPECT_EQ(checkFailuresOf([&] { client.call(transport, server); }), std::vector<std::string>{});
    EXPECT_GE(server.requestCount(), 1u);
    platform::Config::setShared(platform::Config::defaults());
  }
}

// The Sosac player's address comes from the catalogue's configuration reply, never from a setting:
// its request is checked all the same, by its own service.
TEST_F(ServiceRequestEndpoint, TheSosacPlayersRequestWithoutItsEndpointFailsTheTest) {
  sosac::testing::SosacLoopback sosac;
  auto options = sosac.discoveringOptions();
  options.http = std::make_shared<test::WithoutEndpoints>(sosac.httpClient());
  // Made inside the check's scope: the client starts its discovery on a thread of its own at
  // once, and a request of it sent before the scope began failed the test itself.
  std::optional<sosac::SosacAPI> client;
  const auto failures = checkFailuresOf([&] {
    client.emplace(std::move(options));
    client->waitForDiscovery();
    client->checkStreamingLogin("viewer", "secret");
  });
  EXPECT_EQ(sosac.player.requests("GET", "/json_api_player.php").size(), 1u);
  EXPECT_TRUE(std::any_of(failures.begin(), failures.end(), [](const std::string& message) {
    return message.find("a request of sosacPlayer went out without its endpoint") != std::string::npos;
  })) << ::testing::PrintToString(failures);
}

}  // namespace
}  // namespace tavek
