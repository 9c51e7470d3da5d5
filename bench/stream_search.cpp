// One movie stream search over five title variants against the loopback world, every reply
// delayed by the given latency (argv[1], milliseconds; 50 by default), run the way the app runs
// it: the detail screen's search (the coordinator's detail seam) on a background task, and the
// main thread running a frame loop that serves the search's reads of the coordinator, a frame at
// most every 1/60 s counted from the frame's start, woken by posted work.
//
// The search asks its sources one after another, so its time should be close to the requests on
// its critical path times the latency; the three Wikidata requests run side by side and count
// once. Prints the time, the request counts, and
//   FIGURE stream_search_ratio <time / (critical-path requests x latency)>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "accounts/keychain.hpp"
#include "app/app_coordinator.hpp"
#include "platform/concurrency.hpp"
#include "platform/config.hpp"
#include "platform/localization.hpp"
#include "sources/fastshare/fastshare_service.hpp"
#include "sources/sosac/sosac_service.hpp"
#include "sources/webshare/webshare_service.hpp"
#include "support/world.hpp"

using namespace tavek;

namespace {

// The UI loop's share of the work: posted work runs at the start of the next frame, and frames
// are at least 1/60 s apart from start to start; an idle loop sleeps until something is posted.
class FrameLoop {
 public:
  FrameLoop() {
    platform::MainQueue::setWaker([this] {
      std::lock_guard lock(mutex_);
      woken_ = true;
      wake_.notify_one();
    });
  }
  ~FrameLoop() { platform::MainQueue::setWaker({}); }

  void runUntil(const std::function<bool()>& done) {
    constexpr auto framePeriod = std::chrono::microseconds(16667);
    auto lastFrame = std::chrono::steady_clock::now() - framePeriod;
    while (!done()) {
      {
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, std::chrono::milliseconds(50), [this] { return woken_; });
        woken_ = false;
      }
      std::this_thread::sleep_until(lastFrame + framePeriod);
      lastFrame = std::chrono::steady_clock::now();
      platform::MainQueue::drain();
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool woken_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  const int latencyMs = argc > 1 ? std::atoi(argv[1]) : 50;
  if (latencyMs <= 0) {
    std::fprintf(stderr, "usage: bench_stream_search [latency ms > 0]\n");
    return 2;
  }
  // The coordinator reads and writes its defaults: keep them out of the user's folders.
  char folderTemplate[] = "/tmp/tavek-bench-search-XXXXXX";
  const char* folder = ::mkdtemp(folderTemplate);
  if (!folder) return 1;
  for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) ::setenv(name, folder, 1);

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

  int status = 0;
  {
    auto coordinator = app::AppCoordinator::make();
    coordinator->sosacService()->api()->waitForDiscovery();  // the start-up discovery is not part of a search
    auto search = coordinator->detailApp()->searchMovieStreams;
    FrameLoop loop;
    platform::MainQueue::drain();  // start-up work posted so far
    // By the time a viewer presses Play the app has drawn its screens in the viewer's language.
    (void)platform::localized("error");
    world.clearLog();

    // "Movie 1002" and the world's four Wikidata titles make five variants.
    const auto start = std::chrono::steady_clock::now();
    // The end is taken where the search returns: the loop below notices a finished task only at
    // its next wake-up (up to 50 ms later when nothing is posted).
    std::atomic<std::chrono::steady_clock::time_point> end{start};
    // Made ready on the main thread, as Play does; the requests run on the task's thread.
    auto ready = search("Movie 1002", std::string("1999"), std::string("tt0001002"));
    platform::Task<std::size_t> task([&] {
      const std::size_t files = ready().size();
      end = std::chrono::steady_clock::now();
      return files;
    });
    loop.runUntil([&] { return task.isFinished(); });
    const double seconds = std::chrono::duration<double>(end.load() - start).count();
    std::size_t found = 0;
    try {
      found = task.get();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "the search failed: %s\n", e.what());
      status = 1;
    }
    if (status == 0) {
      const auto log = world.requestLog();
      std::size_t searches = 0;
      std::size_t wikidata = 0;
      for (const auto& r : log) {
        if (r.path == "/api/search/") ++searches;
        if (r.service == "wikidata") ++wikidata;
      }
      const std::size_t criticalPath = log.size() - wikidata + (wikidata > 0 ? 1 : 0);
      // New connections (each a TLS handshake) are the usual cost beyond the latency itself.
      std::size_t connections = 0;
      for (const auto& service : test::World::serviceNames()) {
        std::set<int> ports;
        for (const auto& r : world.server(service).requests()) ports.insert(r.remotePort);
        connections += ports.size();
      }
      std::printf("connections opened: %zu (start-up and discovery included)\n", connections);
      std::printf("stream search: %zu files, %zu title variants, %zu requests (%zu on the critical path), %.3f s at %d ms latency\n",
                  found, searches, log.size(), criticalPath, seconds, latencyMs);
      std::printf("FIGURE stream_search_seconds %.3f\n", seconds);
      std::printf("FIGURE stream_search_requests %zu\n", log.size());
      std::printf("FIGURE stream_search_ratio %.3f\n", seconds / (static_cast<double>(criticalPath) * latencyMs / 1000.0));
    }
    platform::joinBackgroundWork();
  }
  accounts::KeychainWrapper::setShared(nullptr);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return status;
}
