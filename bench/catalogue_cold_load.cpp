// The movies home screen's cold load against loopback TMDb, Trakt, backend and legacy servers
// that answer every request after the same delay L. The rows run at once and each detail row is
// one chain of requests (its list, then its titles' TMDb details one at a time), so the load can
// take no less than the longest chain times L. Prints the measured time, that critical path,
// their ratio (the target is 1.1 at most) and the number of requests.
//
//   bench_catalogue_cold_load [delay-ms] [runs]      (defaults: 50 ms, 3 runs)
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "accounts/keychain.hpp"
#include "catalogue/movies_view_model.hpp"
#include "platform/concurrency.hpp"
#include "platform/config.hpp"
#include "platform/defaults.hpp"
#include "platform/http.hpp"
#include "support/fake_server.hpp"
#include "trakt/trakt_api.hpp"

namespace {

using namespace tavek;
using test::FakeReply;

// This count also sets the longest chain and the check on a finished load. The totals and page
// limits of 20 inside backendTitles and mediaStreams are written as text, so they must be changed
// along with it.
constexpr int kEntries = 20;  // a full page in every detail row

// Hands the view model its three clients. The getters return references to the members, so main
// fills all three before the first model is built.
class BenchApp : public catalogue::CatalogueApp {
 public:
  const std::shared_ptr<tmdb::TMDbClient>& tmdbApi() const override { return tmdb; }
  const std::shared_ptr<backend::OmbexApiService>& ombexService() const override { return ombex; }
  const std::shared_ptr<trakt::TraktService>& traktService() override { return trakt; }
  std::string selectedLanguage() override { return "en"; }
  std::shared_ptr<tmdb::TMDbClient> tmdb;
  std::shared_ptr<backend::OmbexApiService> ombex;
  std::shared_ptr<trakt::TraktService> trakt;
};

// Puts a comma before each entry but the first, so the text fits inside a JSON array with no
// trailing comma; a count of 0 gives an empty text.
std::string join(int count, const std::function<std::string(int)>& entry) {
  std::string text;
  for (int i = 0; i < count; ++i) text += (i ? "," : "") + entry(i);
  return text;
}

// Ids run from 1 to 20 here, while the other lists start at 100, 200, 300 and 400, so no title is
// shared between two sources.
std::string tmdbList() {
  return R"({"page":1,"total_pages":9,"results":[)" + join(kEntries, [](int i) {
           return R"({"id":)" + std::to_string(i + 1) +
                  R"(,"title":"T","original_title":"T","original_language":"en","overview":"","genre_ids":[]})";
         }) + "]}";
}
// A trending entry wraps the movie in an object beside its watchers; a popular entry is the bare
// movie.
std::string traktMovies(bool trending) {
  return "[" + join(kEntries, [trending](int i) {
           std::string movie = R"({"title":"T","ids":{"trakt":1,"tmdb":)" + std::to_string(100 + i) + "}}";
           return trending ? R"({"watchers":1,"movie":)" + movie + "}" : movie;
         }) + "]";
}
std::string backendTitles() {
  return R"({"results":[)" + join(kEntries, [](int i) {
           return R"({"id":1,"title":"T","type":"movie","stream_count":1,"tmdb_id":)" + std::to_string(200 + i) +
                  R"(,"streams":[{"id":1,"provider":{"id":1,"name":"W","type":"h"},"quality_score":5}]})";
         }) + R"(],"total":20,"page":1,"total_pages":1,"limit":20})";
}
std::string topTitles() {
  return "[" + join(kEntries, [](int i) {
           return R"({"title_id":1,"title":"T","original_title":"T","type":"movie","view_count":1,"tmdb_id":)" +
                  std::to_string(300 + i) + "}";
         }) + "]";
}
// Here tmdb_id is a quoted string, unlike the plain number in the other lists.
std::string mediaStreams() {
  return R"({"media":[)" + join(kEntries, [](int i) {
           return R"({"id":1,"streams":[],"tmdb_id":")" + std::to_string(400 + i) + R"("})";
         }) + R"(],"pagination":{"total":20,"page":1,"per_page":20,"total_pages":1}})";
}

}  // namespace

int main(int argc, char** argv) {
  const auto delay = std::chrono::milliseconds(argc > 1 ? std::atoi(argv[1]) : 50);
  // At least one run, so the median below has a value to pick.
  const int runs = std::max(1, argc > 2 ? std::atoi(argv[2]) : 3);

  std::string folder = (std::filesystem::temp_directory_path() / "tavek-bench-XXXXXX").string();
  // mkdtemp writes the real name over the XXXXXX in place, so from here on `folder` names the new
  // directory.
  if (!::mkdtemp(folder.data())) return 1;
  // The defaults go to a file in the fresh folder and the secrets to memory, so a run neither
  // reads nor changes the user's own.
  platform::DefaultsStore::resetSharedForTesting(folder + "/defaults.json");
  accounts::KeychainWrapper::setShared(
      std::make_shared<accounts::KeychainWrapper>("bench", std::make_shared<accounts::MemorySecretStore>()));
  // This thread drains the main queue in the wait loop below, so it is the one marked as main.
  platform::MainQueue::markMainThread();

  test::FakeServer tmdbServer, traktServer, backendServer, legacyServer;
  tmdbServer.setFallback([&](const test::RecordedRequest& r) {
    const std::string prefix = "/3/movie/";
    // The min keeps substr from throwing on a path shorter than the prefix. "/3/movie/7" leaves
    // "7", which gets the details; "/3/movie/popular" leaves "popular", which gets the list.
    const std::string rest = r.path.substr(std::min(r.path.size(), prefix.size()));
    if (!rest.empty() && std::isdigit(static_cast<unsigned char>(rest[0]))) {
      // The requested id goes back unquoted as a JSON number, so the details match the title asked
      // for.
      return FakeReply::json(R"({"id":)" + rest + R"(,"title":"Details"})").after(delay);
    }
    return FakeReply::json(tmdbList()).after(delay);
  });
  // These bodies are built once, here, outside the measured time; the TMDb fallback builds its own
  // at each request.
  traktServer.on("GET", "/movies/trending", FakeReply::json(traktMovies(true)).after(delay));
  traktServer.on("GET", "/movies/popular", FakeReply::json(traktMovies(false)).after(delay));
  backendServer.on("GET", "/v1/titlesWithStreams", FakeReply::json(backendTitles()).after(delay));
  backendServer.on("GET", "/v1/stats/top-titles", FakeReply::json(topTitles()).after(delay));
  legacyServer.on("GET", "/tavek/ombex_api_get_media_streams.php", FakeReply::json(mediaStreams()).after(delay));

  auto config = platform::Config::defaults();
  auto point = [&](const char* name, const std::string& base) {
    platform::ServiceConfig service;
    service.baseUrl = base;
    // The loopback servers are reached over plain HTTP, which each service has to be allowed.
    service.allowPlainHttp = true;
    config.setService(name, service);
  };
  point("tmdb", tmdbServer.url("/3"));
  point("trakt", traktServer.baseUrl());
  point("legacyStreams", legacyServer.url("/tavek/"));
  // Only the backend's address is handed straight to its client; the others are set through this
  // shared config, so it is in place before the clients are made.
  platform::Config::setShared(config);
  trakt::TraktClientInfo::setClientCredentials("bench", "bench");

  auto app = std::make_shared<BenchApp>();
  app->tmdb = std::make_shared<tmdb::TMDbClient>(
      std::string("k"), std::make_shared<tmdb::URLSessionHTTPClientAdapter>(platform::makeCurlHttpClient()));
  app->ombex = std::make_shared<backend::OmbexApiService>(
      std::make_shared<const backend::OmbexApi>("key", std::nullopt, backendServer.baseUrl(),
                                                backendServer.clientOptions()),
      [] { return std::string("BENCH"); });
  app->trakt = std::make_shared<trakt::TraktService>();

  // Every detail row: its list, then one details request per entry.
  const int longestChain = 1 + kEntries;
  // With the default 50 ms this is 21 x 50 = 1050 ms, so the 1.1 target allows 1155 ms.
  const double criticalMs = static_cast<double>(longestChain * delay.count());
  std::vector<double> measured;
  std::size_t requests = 0;
  for (int run = 0; run < runs; ++run) {
    // The servers count over all runs, so the sum before a run is taken off the sum after it.
    const std::size_t before = tmdbServer.requestCount() + traktServer.requestCount() + backendServer.requestCount() +
                               legacyServer.requestCount();
    // A new model for each run starts with empty rows, but the clients in `app` are shared by all
    // runs.
    catalogue::MoviesViewModel model(app);
    const auto start = std::chrono::steady_clock::now();
    model.loadAll();
    // No event loop runs here, so work posted to the main queue is done only by this drain. The
    // 200 µs pause limits what the polling adds to the measured time.
    while (model.isLoading()) {
      platform::MainQueue::drain();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    requests = tmdbServer.requestCount() + traktServer.requestCount() + backendServer.requestCount() +
               legacyServer.requestCount() - before;
    // A failed or short load makes fewer requests and would look fast, so it ends the benchmark
    // without a figure. Without an error message, it was the trending row that did not hold 20
    // titles.
    if (model.errorMessage() || model.traktTrending().size() != kEntries) {
      std::printf("load failed: %s\n", model.errorMessage().value_or("rows incomplete").c_str());
      return 1;
    }
    measured.push_back(elapsed);
    std::printf("run %d: %.1f ms\n", run + 1, elapsed);
  }
  std::sort(measured.begin(), measured.end());
  // With an even number of runs this is the upper of the two middle times: of 4 runs, the third
  // fastest.
  const double median = measured[measured.size() / 2];
  std::printf("delay L: %lld ms\n", static_cast<long long>(delay.count()));
  std::printf("measured (median of %d): %.1f ms\n", runs, median);
  std::printf("critical path: %d x L = %.1f ms\n", longestChain, criticalMs);
  std::printf("ratio: %.3f (target <= 1.1)\n", median / criticalMs);
  std::printf("FIGURE cold_load_ratio %.3f\n", median / criticalMs);
  // The count is that of the last run, not a sum or a median.
  std::printf("requests per load: %zu\n", requests);

  accounts::KeychainWrapper::setShared(nullptr);
  std::filesystem::remove_all(folder);
  return 0;
}
