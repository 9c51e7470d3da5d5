// Twelve posters on screen, from the request for their list to the frame in which the last of
// them shows, against a loopback host that answers every request after the same delay L. The
// screen is the headless harness with the application's picture loader (fresh disk cache, real
// transport); the list comes through the real transport on a task, as a view model's would. The
// critical path is the list, then one picture (2 x L), so the figure is the measured time over
// 2 x L (target 1.15 at most). A run counts only when it did what it measures: one list request,
// twelve picture requests, twelve pictures shown.
//
//   bench_visible_posters [delay-ms] [runs] [workers]      (defaults: 50 ms, 7 runs)
//
// With "workers", each download holds a picture worker (the loader without its transfers), for
// comparison.
#include <stb_image_write.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "images/cached_async_image.hpp"
#include "images/cached_image_loader.hpp"
#include "platform/coding.hpp"
#include "platform/concurrency.hpp"
#include "platform/http.hpp"
#include "support/fake_server.hpp"
#include "ui/harness.hpp"

namespace {

using namespace tavek;
using Clock = std::chrono::steady_clock;

constexpr int kPosters = 12;  // two rows of six on a 1920 x 1080 screen
constexpr ui::Vec2 kPosterSize{185, 278};

// A poster as TMDb serves it at w342: a 342 x 513 JPEG of some detail.
std::string posterJpeg(int seed) {
  const int width = 342, height = 513;
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width * height * 3));
  std::uint32_t noise = 2166136261u ^ static_cast<std::uint32_t>(seed);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    noise = noise * 1664525u + 1013904223u;
    pixels[i] = static_cast<unsigned char>((i / 3 % width) * 255 / width + (noise >> 29) + seed * 17);
  }
  std::string out;
  stbi_write_jpg_to_func([](void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
  }, &out, width, height, 3, pixels.data(), 85);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const auto delay = std::chrono::milliseconds(argc > 1 ? std::atoi(argv[1]) : 50);
  const int runs = std::max(1, argc > 2 ? std::atoi(argv[2]) : 7);
  const bool workers = argc > 3 && std::string(argv[3]) == "workers";

  std::string folder = (std::filesystem::temp_directory_path() / "tavek-bench-posters-XXXXXX").string();
  if (!::mkdtemp(folder.data())) return 1;

  test::FakeServer server;
  std::vector<std::string> posters;
  for (int i = 0; i < kPosters; ++i) posters.push_back(posterJpeg(i));
  server.setFallback([&](const test::RecordedRequest& request) {
    // /r<run>/list, or /r<run>/p<i>.jpg: every run asks for new addresses, as a new list would.
    const auto slash = request.path.rfind('/');
    const std::string name = request.path.substr(slash + 1);
    if (name == "list") {
      platform::Json list = platform::Json::array();
      for (int i = 0; i < kPosters; ++i) list.push_back(request.path.substr(0, slash) + "/p" + std::to_string(i) + ".jpg");
      return test::FakeReply::json(list.dump()).after(delay);
    }
    test::FakeReply reply = test::FakeReply::withStatus(200);
    reply.body = posters[static_cast<std::size_t>(std::atoi(name.c_str() + 1) % kPosters)];
    reply.contentType = "image/jpeg";
    return std::move(reply).after(delay);
  });

  images::CachedImageLoaderOptions options;
  options.cacheDirectory = folder + "/cache";
  options.http = platform::makeCurlHttpClient(server.clientOptions());
  if (!workers) options.transfers = platform::makeCurlHttpTransfers(server.clientOptions());
  auto loader = std::make_shared<images::CachedImageLoader>(std::move(options));
  auto http = platform::makeCurlHttpClient(server.clientOptions());

  const double criticalMs = 2.0 * static_cast<double>(delay.count());
  std::vector<double> measured;
  bool failed = false;
  for (int run = 0; run < runs; ++run) {
    ui::Harness h({loader});
    const std::string prefix = "/r" + std::to_string(run);
    std::optional<std::vector<std::string>> addresses;
    int shown = 0;
    h.show([&] {
      shown = 0;
      if (!addresses) return;
      for (std::size_t i = 0; i < addresses->size(); ++i) {
        const ui::Rect rect{40 + static_cast<float>(i % 6) * (kPosterSize.x + 20),
                            100 + static_cast<float>(i / 6) * (kPosterSize.y + 20), kPosterSize.x, kPosterSize.y};
        images::CachedAsyncImageAt(platform::Url::parse(server.url((*addresses)[i])), rect,
                                   [&shown](const images::AsyncImagePhase& phase, ui::Rect at) {
                                     if (phase.kind != images::AsyncImagePhase::Kind::success) return;
                                     phase.image->draw(at, ui::ContentMode::fit, 0);
                                     ++shown;
                                   });
      }
    });
    const std::size_t before = server.requestCount();
    const auto start = Clock::now();
    platform::Task<void> list([&] {
      const auto reply = http->send({.url = server.url(prefix + "/list")});
      auto paths = platform::Json::parse(reply.body).get<std::vector<std::string>>();
      platform::MainQueue::post([&addresses, paths = std::move(paths)] { addresses = paths; });
    });
    // The loop of the real program sleeps until something arrives; this one looks every 0.2 ms.
    const auto giveUp = start + std::chrono::seconds(20);
    while (shown < kPosters && Clock::now() < giveUp) {
      h.frame();
      if (shown < kPosters) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    list.get();
    const std::size_t requests = server.requestCount() - before;
    if (shown != kPosters || requests != 1 + kPosters) {
      std::printf("run %d failed: %d of %d posters shown, %zu requests (expected %d)\n", run + 1, shown, kPosters,
                  requests, 1 + kPosters);
      failed = true;
      break;
    }
    measured.push_back(elapsed);
    std::printf("run %d: %.1f ms\n", run + 1, elapsed);
  }
  // The loader's last copies may still be on their way to disk: it finishes them as it goes.
  loader.reset();
  if (failed) {
    std::filesystem::remove_all(folder);
    return 1;
  }
  std::sort(measured.begin(), measured.end());
  const double median = measured[measured.size() / 2];
  std::printf("delay L: %lld ms; posters on screen: %d\n", static_cast<long long>(delay.count()), kPosters);
  std::printf("list request -> last poster shown (median of %d): %.1f ms\n", runs, median);
  std::printf("critical path: list, then one picture = %.1f ms\n", criticalMs);
  std::printf("FIGURE visible_posters_ratio %.3f\n", median / criticalMs);
  std::filesystem::remove_all(folder);
  return 0;
}
