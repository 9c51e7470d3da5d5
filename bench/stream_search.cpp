// One movie stream search over five title variants against the loopback world, every reply
// delayed by the given latency (argv[1], milliseconds; 50 by default). The search asks its
// sources one after another, so its time should be close to the number of requests times the
// latency. Prints the time, the request count, and
//   FIGURE stream_search_ratio <time / (requests x latency)>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "accounts/keychain.hpp"
#include "platform/concurrency.hpp"
#include "platform/config.hpp"
#include "playback/search_stream_service.hpp"
#include "sources/fastshare/fastshare_service.hpp"
#include "sources/hellspy/hellspy_service.hpp"
#include "sources/sosac/sosac_service.hpp"
#include "sources/webshare/webshare_service.hpp"
#include "support/world.hpp"
#include "wikidata/wiki_data.hpp"

using namespace tavek;

int main(int argc, char** argv) {
  const int latencyMs = argc > 1 ? std::atoi(argv[1]) : 50;
  if (latencyMs <= 0) {
    std::fprintf(stderr, "usage: bench_stream_search [latency ms > 0]\n");
    return 2;
  }
  platform::MainQueue::markMainThread();
  test::World world({.latency = std::chrono::milliseconds(latencyMs)});
  platform::Config::setShared(world.config());
  auto keychain = std::make_shared<accounts::KeychainWrapper>("bench.search", std::make_shared<accounts::MemorySecretStore>());
  accounts::KeychainWrapper::setShared(keychain);
  // Accounts without passwords: every source searches, nobody signs in during the run.
  for (const char* key : {webshare::WebShareService::usernameKey, fastshare::FastShareService::userNameKey,
                          sosac::SosacService::usernameKey})
    keychain->set("viewer", key, std::nullopt, accounts::KeychainStorageType::iCloud);
  keychain->set("world-hash", fastshare::FastShareService::userHashKey, std::nullopt, accounts::KeychainStorageType::iCloud);

  auto wikiData = std::make_shared<wikidata::WikiData>();
  auto webshareService = std::make_shared<webshare::WebShareService>();
  auto fastShareService = std::make_shared<fastshare::FastShareService>();
  auto hellSpyService = std::make_shared<hellspy::HellSpyService>();
  auto sosacService = std::make_shared<sosac::SosacService>();
  sosacService->api()->waitForDiscovery();  // the start-up discovery is not part of a search
  playback::SearchStreamApp app;
  app.wikiData = [wikiData] { return wikiData; };
  app.webshareService = [webshareService] { return webshareService; };
  app.fastShareService = [fastShareService] { return fastShareService; };
  app.hellSpyService = [hellSpyService] { return hellSpyService; };
  app.sosacService = [sosacService] { return sosacService; };
  playback::SearchStreamService search(app);
  world.clearLog();

  // "Movie 1002" and the world's four Wikidata titles make five variants.
  const auto start = std::chrono::steady_clock::now();
  std::size_t found = 0;
  try {
    found = search.searchMovieStreams("Movie 1002", std::string("1999"), std::string("tt0001002")).size();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "the search failed: %s\n", e.what());
    return 1;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const auto log = world.requestLog();
  std::size_t searches = 0;
  for (const auto& r : log)
    if (r.path == "/api/search/") ++searches;
  const double requests = static_cast<double>(log.size());
  // New connections (each a TLS handshake) are the usual cost beyond the latency itself.
  std::size_t connections = 0;
  for (const auto& service : test::World::serviceNames()) {
    std::set<int> ports;
    for (const auto& r : world.server(service).requests()) ports.insert(r.remotePort);
    connections += ports.size();
  }
  std::printf("connections opened: %zu (discovery included)\n", connections);
  std::printf("stream search: %zu files, %zu title variants, %zu requests, %.3f s at %d ms latency\n", found, searches,
              log.size(), seconds, latencyMs);
  std::printf("FIGURE stream_search_seconds %.3f\n", seconds);
  std::printf("FIGURE stream_search_requests %zu\n", log.size());
  std::printf("FIGURE stream_search_ratio %.3f\n", seconds / (requests * latencyMs / 1000.0));
  accounts::KeychainWrapper::setShared(nullptr);
  return 0;
}
