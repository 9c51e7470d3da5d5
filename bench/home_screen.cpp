// The movies home screen drawn by the headless harness against the loopback world (TMDb lists,
// Trakt, backend and legacy rows of 20 titles; a picture server sending real-size JPEG backdrops),
// through the application's cached picture loader with its disk cache in a fresh folder. Textures
// are kept as plain pixel copies, as a software renderer would keep them.
//
// Figures:
//   posters_ms                 first frame -> every card on screen shows its picture
//   rss_anon_mb                RssAnon after scrolling every row to its end
//   max_main_thread_frame_ms   the longest frame while scrolling (decoding and uploading included)
//   warm_picture_requests      picture requests of a second run with the disk cache warm
//
//   bench_home_screen
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "accounts/keychain.hpp"
#include "backend/ombex_api_service.hpp"
#include "catalogue/home_screens.hpp"
#include "images/cached_image_loader.hpp"
#include "platform/concurrency.hpp"
#include "platform/config.hpp"
#include "platform/defaults.hpp"
#include "platform/localization.hpp"
#include "platform/url.hpp"
#include "picture_memory.hpp"
#include "support/world.hpp"
#include "trakt/trakt_service.hpp"
#include "ui/harness.hpp"
#include "ui/presentation.hpp"

namespace {

using namespace tavek;
using Clock = std::chrono::steady_clock;

constexpr int kEntries = 20;

class BenchApp : public catalogue::CatalogueApp {
 public:
  const std::shared_ptr<tmdb::TMDbClient>& tmdbApi() const override { return tmdb; }
  const std::shared_ptr<backend::OmbexApiService>& ombexService() const override { return ombex; }
  const std::shared_ptr<trakt::TraktService>& traktService() override { return trakt; }
  std::string selectedLanguage() override { return "en"; }
  std::shared_ptr<tmdb::TMDbClient> tmdb = tmdb::TMDbClient::makeDefault();
  std::shared_ptr<backend::OmbexApiService> ombex =
      std::make_shared<backend::OmbexApiService>(false, [] { return std::string("BENCH"); });
  std::shared_ptr<trakt::TraktService> trakt = std::make_shared<trakt::TraktService>();
};

std::string join(int count, const std::function<std::string(int)>& entry) {
  std::string text;
  for (int i = 0; i < count; ++i) text += (i ? "," : "") + entry(i);
  return text;
}

// The backend and legacy rows the world does not answer by itself: 20 titles each, of the
// world's movies.
void addCatalogueRows(test::World& world) {
  const int first = test::World::firstMovieId;
  const std::string titles =
      R"({"results":[)" + join(kEntries, [first](int i) {
        return R"({"id":1,"title":"T","type":"movie","stream_count":1,"tmdb_id":)" + std::to_string(first + i) +
               R"(,"streams":[{"id":1,"provider":{"id":1,"name":"W","type":"h"},"quality_score":5}]})";
      }) + R"(],"total":20,"page":1,"total_pages":1,"limit":20})";
  const std::string top = "[" + join(kEntries, [first](int i) {
                            return R"({"title_id":1,"title":"T","original_title":"T","type":"movie","view_count":1,"tmdb_id":)" +
                                   std::to_string(first + 20 + i) + "}";
                          }) + "]";
  const std::string media = R"({"media":[)" + join(kEntries, [first](int i) {
                              return R"({"id":1,"streams":[],"tmdb_id":")" + std::to_string(first + 40 + i) + R"("})";
                            }) + R"(],"pagination":{"total":20,"page":1,"per_page":20,"total_pages":1}})";
  // Paths below each service's base address.
  auto under = [&world](const std::string& service, const std::string& path) {
    std::string base(platform::Url::parse(world.baseUrl(service))->path());
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + path;
  };
  world.server("backend").on("GET", under("backend", "/v1/titlesWithStreams"), test::FakeReply::json(titles));
  world.server("backend").on("GET", under("backend", "/v1/stats/top-titles"), test::FakeReply::json(top));
  world.server("legacyStreams")
      .on("GET", under("legacyStreams", "/ombex_api_get_media_streams.php"), test::FakeReply::json(media));
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Run {
  double postersMs = 0;
  double maxFrameMs = 0;
  double rssAfterScrollMb = 0;
  bool allPostersDrawn = false;
};

// Whether every card on screen shows its picture (the all-content cards have none).
bool visiblePostersDrawn(const ui::Harness& h) {
  const ui::Rect screen{0, 0, ui::kDisplayWidth, ui::kDisplayHeight};
  int cards = 0;
  int pictures = 0;
  for (const auto& e : h.elements()) {
    if (!e.rect.intersects(screen) || e.layer != 0) continue;
    if (e.role == ui::Role::card && e.label != platform::localized("all_content")) ++cards;
    if (e.role == ui::Role::image && e.value == "success") ++pictures;
  }
  return cards > 0 && pictures >= cards;
}

Run runOnce(const std::shared_ptr<catalogue::CatalogueApp>& app, const std::shared_ptr<ui::ImageSource>& images) {
  Run run;
  ui::Harness h({.images = images, .textures = std::make_shared<bench::PixelTextures>()});
  catalogue::CatalogueEnvironment environment;
  environment.app = app;
  auto view = std::make_shared<catalogue::MoviesView>(environment);
  const auto start = Clock::now();
  h.setRoot(std::make_shared<ui::NavigationStack>(view));
  // Rows arrive, then their pictures.
  run.allPostersDrawn = h.waitUntil(
      [&] { return !view->viewModel().isLoading() && visiblePostersDrawn(h); }, 60);
  run.postersMs = ms(Clock::now() - start);

  // Every row to its end: right along the row (20 cards and the all-content card), then down.
  auto timedFrame = [&] {
    const auto t = Clock::now();
    h.frame();
    run.maxFrameMs = std::max(run.maxFrameMs, ms(Clock::now() - t));
  };
  auto press = [&](ui::RemoteKey key) {
    h.runtime().keyDown(key);
    timedFrame();
    h.runtime().keyUp(key);
    // Frames as the window would draw them while pictures arrive from the workers.
    for (int i = 0; i < 4 || (h.runtime().needsFrame() && i < 60); ++i) {
      timedFrame();
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
  };
  h.focusOn(h.all(ui::Role::card).empty() ? "" : h.all(ui::Role::card).front().label);
  for (int row = 0; row < 10; ++row) {
    for (int i = 0; i < kEntries; ++i) press(ui::RemoteKey::right);
    press(ui::RemoteKey::down);
  }
  h.waitUntil([] { return false; }, 1.0);  // the last pictures land
  run.rssAfterScrollMb = bench::rssAnonMb();
  h.setRoot(nullptr);
  return run;
}

}  // namespace

int main() {
  std::string folder = (std::filesystem::temp_directory_path() / "tavek-bench-home-XXXXXX").string();
  if (!::mkdtemp(folder.data())) return 1;
  ::setenv("XDG_CACHE_HOME", (folder + "/cache").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (folder + "/data").c_str(), 1);
  platform::setUiLanguage("en");
  platform::DefaultsStore::resetSharedForTesting(folder + "/defaults.json");
  accounts::KeychainWrapper::setShared(
      std::make_shared<accounts::KeychainWrapper>("bench", std::make_shared<accounts::MemorySecretStore>()));
  platform::MainQueue::markMainThread();

  test::World world;
  addCatalogueRows(world);
  auto config = world.config();
  // The backend client needs a key of its own; the world accepts any.
  auto backendService = config.service("backend");
  backendService.apiKey = "bench-backend-key";
  config.setService("backend", backendService);
  platform::Config::setShared(config);
  auto app = std::make_shared<BenchApp>();

  const double rssBefore = bench::rssAnonMb();
  const Run cold = runOnce(app, images::installCachedImageSource(platform::Config::shared()));
  const auto coldPictures = world.server("tmdbImages").requestCount();

  // A new loader over the same disk cache: every picture must come from the disk.
  const Run warm = runOnce(app, images::installCachedImageSource(platform::Config::shared()));
  const auto warmPictures = world.server("tmdbImages").requestCount() - coldPictures;

  std::printf("rows loaded and every visible poster drawn: %s (cold), %s (warm)\n", cold.allPostersDrawn ? "yes" : "no",
              warm.allPostersDrawn ? "yes" : "no");
  std::printf("RssAnon before the screen: %.1f MB; picture requests of the cold run: %zu; warm run posters: %.0f ms\n",
              rssBefore, coldPictures, warm.postersMs);
  std::printf("longest frame while scrolling: %.1f ms cold, %.1f ms warm\n",
              cold.maxFrameMs, warm.maxFrameMs);
  std::printf("FIGURE posters_ms %.0f\n", cold.postersMs);
  std::printf("FIGURE rss_anon_mb %.1f\n", cold.rssAfterScrollMb);
  std::printf("FIGURE max_main_thread_frame_ms %.1f\n", std::max(cold.maxFrameMs, warm.maxFrameMs));
  std::printf("FIGURE warm_picture_requests %zu\n", warmPictures);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return 0;
}
