// A 1920x1080 JPEG backdrop decoded for a 288x162 card: straight at the card's size (DCT scaling,
// then an area reduction) against the way it was done before, a full decode with stb_image and a
// resize with stb_image_resize. Prints FIGURE lines for scripts/benchmarks.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#include <stb_image.h>
#include <stb_image_resize.h>
#pragma GCC diagnostic pop

#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "ui/image.hpp"

namespace {

// A photograph-like picture: smooth gradients with some grain, so that the entropy coder works as
// it does on a real backdrop.
std::string backdropJpeg(int width, int height) {
  std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  unsigned seed = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      seed = seed * 1103515245u + 12345u;
      const int grain = static_cast<int>((seed >> 16) % 21) - 10;
      unsigned char* p = &rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3];
      p[0] = static_cast<unsigned char>(std::clamp(x * 255 / width + grain, 0, 255));
      p[1] = static_cast<unsigned char>(std::clamp(y * 255 / height + grain, 0, 255));
      p[2] = static_cast<unsigned char>(std::clamp(128 + static_cast<int>(60 * std::sin(x / 40.0 + y / 70.0)) + grain, 0, 255));
    }
  }
  tjhandle handle = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  if (tjCompress2(handle, rgb.data(), width, width * 3, height, TJPF_RGB, &jpeg, &size, TJSAMP_420, 85, 0) != 0) std::abort();
  std::string out(reinterpret_cast<const char*>(jpeg), size);
  tjFree(jpeg);
  tjDestroy(handle);
  return out;
}

double medianMs(int runs, const std::function<void()>& work) {
  std::vector<double> samples;
  for (int i = 0; i < runs; ++i) {
    const auto started = std::chrono::steady_clock::now();
    work();
    samples.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
  }
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

}  // namespace

int main() {
  const std::string jpeg = backdropJpeg(1920, 1080);
  const int cardWidth = 288, cardHeight = 162;
  std::size_t sink = 0;

  const double before = medianMs(31, [&] {
    int w = 0, h = 0, channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(jpeg.data()), static_cast<int>(jpeg.size()),
                                            &w, &h, &channels, 4);
    if (!pixels) std::abort();
    std::vector<unsigned char> card(static_cast<std::size_t>(cardWidth) * cardHeight * 4);
    stbir_resize_uint8(pixels, w, h, 0, card.data(), cardWidth, cardHeight, 0, 4);
    stbi_image_free(pixels);
    sink += card[100];
  });
  const double after = medianMs(31, [&] {
    const tavek::ui::DecodedImage card = tavek::ui::decodeImage(jpeg, {}, cardWidth, cardHeight);
    if (card.width != cardWidth || card.height != cardHeight) std::abort();
    sink += card.rgba[100];
  });
  // And the full-size decode, for the record: the same library without scaling.
  const double full = medianMs(11, [&] { sink += tavek::ui::decodeImage(jpeg).rgba[100]; });

  std::printf("JPEG %zu bytes, 1920x1080 to %dx%d (median of 31; checksum %zu)\n", jpeg.size(), cardWidth, cardHeight, sink);
  std::printf("FIGURE picture_decode_before_ms %.2f\n", before);
  std::printf("FIGURE picture_decode_ms %.2f\n", after);
  std::printf("FIGURE picture_decode_full_size_ms %.2f\n", full);
  std::printf("FIGURE picture_decode_speedup %.2f\n", before / after);
  std::printf("FIGURE picture_decode_ratio %.3f\n", after / before);
  return 0;
}
