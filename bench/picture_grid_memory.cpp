// Memory while a category grid of 1,000 poster cards is scrolled from top to bottom, six columns
// and three rows on screen at a time, in the headless harness. Each card's picture is a
// 500x750 JPEG made on request (as the picture server would send it) and decoded on the
// runtime's workers; textures are kept as plain pixel copies, as a software renderer keeps them.
//
// Figures:
//   grid_rss_anon_mb        RssAnon after the last row was shown
//   grid_texture_mb         the runtime's texture bytes at that point
//
//   bench_picture_grid_memory
#include <turbojpeg.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "picture_memory.hpp"
#include "ui/harness.hpp"
#include "ui/image.hpp"
#include "ui/runtime_internal.hpp"
#include "ui/widgets.hpp"

namespace {

using namespace tavek;

// A poster per address, made when asked: its shade comes from the card's number.
class PosterSource : public ui::ImageSource {
 public:
  std::string fetch(const std::string& url) override {
    const int n = std::atoi(url.c_str() + url.rfind('/') + 1);
    const int width = 500, height = 750;
    std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<unsigned char>((i / 3 % width + n * 7) & 0xff);
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    if (tjCompress2(handle, rgb.data(), width, width * 3, height, TJPF_RGB, &jpeg, &size, TJSAMP_420, 80, 0) != 0) std::abort();
    std::string out(reinterpret_cast<const char*>(jpeg), size);
    tjFree(jpeg);
    tjDestroy(handle);
    return out;
  }
};

}  // namespace

int main() {
  constexpr int kCards = 1000, kColumns = 6, kRowsOnScreen = 3;
  const ui::Vec2 card{260, 390};
  ui::Harness h({std::make_shared<PosterSource>(), ui::kDisplayWidth, ui::kDisplayHeight, std::make_shared<bench::PixelTextures>()});
  int firstRow = 0;
  std::vector<ui::ImagePhase> phases(kCards, ui::ImagePhase::empty);
  h.show([&] {
    // The rows on screen plus one beyond each edge, as the lazy grid draws them.
    for (int row = std::max(0, firstRow - 1); row <= firstRow + kRowsOnScreen; ++row) {
      for (int column = 0; column < kColumns; ++column) {
        const int index = row * kColumns + column;
        if (index >= kCards) break;
        const ui::Rect rect{40 + column * (card.x + 40), static_cast<float>(row - firstRow) * (card.y + 40), card.x, card.y};
        phases[static_cast<std::size_t>(index)] = ui::asyncImageAt("https://img/poster/" + std::to_string(index), rect);
      }
    }
  });
  const double before = bench::rssAnonMb();
  const int rows = (kCards + kColumns - 1) / kColumns;
  for (firstRow = 0; firstRow < rows; ++firstRow) {
    h.waitUntil([&] {
      for (int row = firstRow; row < std::min(rows, firstRow + kRowsOnScreen); ++row) {
        for (int column = 0; column < kColumns && row * kColumns + column < kCards; ++column) {
          if (phases[static_cast<std::size_t>(row * kColumns + column)] == ui::ImagePhase::loading) return false;
        }
      }
      return true;
    }, 20);
  }
  for (int i = 0; i < 60; ++i) h.frame();
  const double after = bench::rssAnonMb();
  std::printf("RssAnon before the grid: %.1f MB\n", before);
  std::printf("FIGURE grid_rss_anon_mb %.1f\n", after);
  std::printf("FIGURE grid_texture_mb %.1f\n", static_cast<double>(h.runtime().impl().imageBytes) / (1024.0 * 1024.0));
  return 0;
}
