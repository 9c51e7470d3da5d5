// Memory while a screen of 28 poster cards loads pictures from a hostile server: every poster
// is a progressive JPEG at the cap a progressive picture may have (3264 x 4896, 16 MP, 4:2:0),
// the kind that makes the decoder keep every coefficient of the whole picture whatever size the
// card asks for. The cards are drawn in the headless harness and decoded on the runtime's
// workers, as the program does; textures are kept as plain pixel copies, as a software renderer
// keeps them.
//
// Figures:
//   hostile_posters_peak_rss_anon_mb   the largest RssAnon seen until every card settled
//   hostile_posters_rss_anon_before_mb RssAnon before the first card was drawn
//   hostile_posters_not_shown          cards that do not show their picture at the end (of 28)
//   hostile_posters_seconds            time until every card settled
//
//   bench_hostile_posters_memory
#include <turbojpeg.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "picture_memory.hpp"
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

}  // namespace

int main() {
  auto source = std::make_shared<HostileSource>(progressivePoster());
  std::printf("poster: %dx%d progressive, %zu KiB\n", kWidth, kHeight, source->fetch("").size() / 1024);
  ui::Harness h({source, ui::kDisplayWidth, ui::kDisplayHeight, std::make_shared<bench::PixelTextures>()});
  std::vector<ui::ImagePhase> phases(kPosters, ui::ImagePhase::empty);
  h.show([&] {
    for (int i = 0; i < kPosters; ++i) {
      const ui::Rect rect{static_cast<float>(20 + i % 7 * 270), static_cast<float>(i / 7 * 270), 170, 255};
      phases[static_cast<std::size_t>(i)] = ui::asyncImageAt("https://img/hostile/" + std::to_string(i) + ".jpg", rect);
    }
  });
  const double before = bench::rssAnonMb();
  double peak = before;
  const auto started = std::chrono::steady_clock::now();
  const bool settled = h.waitUntil([&] {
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
  std::printf("FIGURE hostile_posters_rss_anon_before_mb %.1f\n", before);
  std::printf("FIGURE hostile_posters_peak_rss_anon_mb %.1f\n", settled ? peak : -1.0);
  std::printf("FIGURE hostile_posters_not_shown %d\n", kPosters - shown);
  std::printf("FIGURE hostile_posters_seconds %.1f\n", seconds);
  return 0;
}
