// Memory while a screen of 28 poster cards loads pictures from a hostile server: every poster
// is a progressive JPEG at the cap a progressive picture may have (3264 x 4896, 16 MP, 4:2:0),
// the kind that makes the decoder keep every coefficient of the whole picture whatever size the
// card asks for. The cards are drawn in the headless harness and decoded on the runtime's
// workers, as the program does; textures are kept as plain pixel copies, as a software renderer
// keeps them.
//
// With "padded" the posters come as the program fetches them: through the cached picture loader
// and its transfers (a disk cache in a temporary folder) from a loopback server, which answers
// with each poster behind comment segments that fill it up to just under the download cap. The
// server runs in a process of its own, so that its copies of the replies are not in the figures.
// "loader" is the same with the posters as they are.
//
// Figures (<case> is hostile_posters, padded_posters or loader_posters):
//   <case>_peak_rss_anon_mb   the largest RssAnon seen until every card settled
//   <case>_rss_anon_before_mb RssAnon before the first card was drawn
//   <case>_not_shown          cards that do not show their picture at the end (of 28)
//   <case>_seconds            time until every card settled
//
//   bench_hostile_posters_memory [padded|loader]
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "images/cached_image_loader.hpp"
#include "picture_memory.hpp"
#include "platform/http.hpp"
#include "support/fake_server.hpp"
#include "ui/harness.hpp"
#include "ui/image.hpp"
#include "ui/widgets.hpp"

namespace {

using namespace tavek;

constexpr int kPosters = 28;
constexpr int kWidth = 3264, kHeight = 4896;

// Gradients with a little noise: about what a photographed poster costs the entropy decoder.
std::string progressivePoster() {
  std::vector<unsigned char> rgb(static_cast<std::size_t>(kWidth) * kHeight * 3);
  std::uint32_t noise = 12345;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      noise = noise * 1664525u + 1013904223u;
      unsigned char* p = &rgb[(static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)) * 3];
      p[0] = static_cast<unsigned char>(x * 255 / kWidth);
      p[1] = static_cast<unsigned char>(y * 255 / kHeight + (noise >> 29));
      p[2] = static_cast<unsigned char>((x + y) / 37);
    }
  }
  tjhandle handle = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  if (tjCompress2(handle, rgb.data(), kWidth, kWidth * 3, kHeight, TJPF_RGB, &jpeg, &size, TJSAMP_420, 80,
                  TJFLAG_PROGRESSIVE) != 0) {
    std::abort();
  }
  std::string out(reinterpret_cast<const char*>(jpeg), size);
  tjFree(jpeg);
  tjDestroy(handle);
  return out;
}

// Every address answers with its own copy of the poster, as a download would.
class HostileSource : public ui::ImageSource {
 public:
  explicit HostileSource(std::string poster) : poster_(std::move(poster)) {}
  std::string fetch(const std::string&) override { return poster_; }

 private:
  const std::string poster_;
};

// The poster behind comment segments (of the largest size a segment may have) right after its
// start marker, up to `total` bytes.
std::string padded(const std::string& poster, std::size_t total) {
  std::string out = poster.substr(0, 2);
  std::size_t room = total > poster.size() ? total - poster.size() : 0;
  while (room >= 4 + 1) {
    const std::size_t data = std::min<std::size_t>(room - 4, 65533);
    out += '\xFF';
    out += '\xFE';
    out += static_cast<char>((data + 2) >> 8);
    out += static_cast<char>((data + 2) & 0xFF);
    out.append(data, 'P');
    room -= data + 4;
  }
  return out + poster.substr(2);
}

// A loopback server in a child process that answers every address with `poster` (padded up to
// `total` bytes when that is larger) until the parent closes `control` (or ends). The padded copy
// is made in the child: this process never holds it.
struct PosterServer {
  int port = 0;  // 0 when it did not start
  pid_t process = -1;
  int control = -1;

  void stop() {
    if (control >= 0) ::close(control);
    if (process > 0) ::waitpid(process, nullptr, 0);
  }
};

PosterServer posterServer(const std::string& poster, std::size_t total) {
  int ports[2], control[2];
  if (::pipe(ports) != 0 || ::pipe(control) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ports[0]);
    ::close(control[1]);
    {
      const std::string served = padded(poster, total);
      test::FakeServer server;
      server.setFallback([&served](const test::RecordedRequest&) {
        test::FakeReply reply;
        reply.body = served;
        reply.contentType = "image/jpeg";
        return reply;
      });
      const int port = server.port();
      if (::write(ports[1], &port, sizeof port) != sizeof port) ::_exit(1);
      char byte;
      while (::read(control[0], &byte, 1) > 0) {
      }
    }
    ::_exit(0);
  }
  ::close(ports[1]);
  ::close(control[0]);
  PosterServer server{0, child, control[1]};
  if (::read(ports[0], &server.port, sizeof server.port) != sizeof server.port) server.port = 0;
  ::close(ports[0]);
  return server;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const bool throughLoader = mode == "padded" || mode == "loader";
  const char* name = mode == "padded" ? "padded_posters" : mode == "loader" ? "loader_posters" : "hostile_posters";
  const std::string poster = progressivePoster();
  std::printf("poster: %dx%d progressive, %zu KiB\n", kWidth, kHeight, poster.size() / 1024);
  std::shared_ptr<ui::ImageSource> source;
  std::string base = "https://img";
  PosterServer server;
  char folder[] = "/tmp/tavek-bench-posters-XXXXXX";
  if (throughLoader) {
    const std::size_t total = mode == "padded" ? ui::DecodeLimits{}.maxBytes - 4096 : 0;
    std::printf("served: %zu KiB each\n", std::max(total, poster.size()) / 1024);
    server = posterServer(poster, total);
    if (server.port == 0 || !::mkdtemp(folder)) {
      std::printf("the poster server did not start\n");
      server.stop();
      return 1;
    }
    base = "http://127.0.0.1:" + std::to_string(server.port);
    images::CachedImageLoaderOptions options;
    options.cacheDirectory = std::string(folder) + "/images";
    options.http = platform::makeCurlHttpClient();
    options.transfers = platform::makeCurlHttpTransfers();
    source = std::make_shared<images::CachedImageLoader>(std::move(options));
  } else {
    source = std::make_shared<HostileSource>(poster);
  }
  auto h = std::make_unique<ui::Harness>(
      ui::HarnessOptions{source, ui::kDisplayWidth, ui::kDisplayHeight, std::make_shared<bench::PixelTextures>()});
  std::vector<ui::ImagePhase> phases(kPosters, ui::ImagePhase::empty);
  h->show([&] {
    for (int i = 0; i < kPosters; ++i) {
      const ui::Rect rect{static_cast<float>(20 + i % 7 * 270), static_cast<float>(i / 7 * 270), 170, 255};
      phases[static_cast<std::size_t>(i)] = ui::asyncImageAt(base + "/hostile/" + std::to_string(i) + ".jpg", rect);
    }
  });
  const double before = bench::rssAnonMb();
  double peak = before;
  const auto started = std::chrono::steady_clock::now();
  const bool settled = h->waitUntil([&] {
    peak = std::max(peak, bench::rssAnonMb());
    for (const auto phase : phases) {
      if (phase == ui::ImagePhase::loading || phase == ui::ImagePhase::empty) return false;
    }
    return true;
  }, 300);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  int shown = 0;
  for (const auto phase : phases) shown += phase == ui::ImagePhase::success;
  if (!settled) std::printf("the cards did not settle in 300 s\n");
  std::printf("FIGURE %s_rss_anon_before_mb %.1f\n", name, before);
  std::printf("FIGURE %s_peak_rss_anon_mb %.1f\n", name, settled ? peak : -1.0);
  std::printf("FIGURE %s_not_shown %d\n", name, kPosters - shown);
  std::printf("FIGURE %s_seconds %.1f\n", name, seconds);
  // The window (and the workers that may still hand the loader a decode) before the loader.
  h.reset();
  source.reset();
  server.stop();
  if (throughLoader) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  return 0;
}
