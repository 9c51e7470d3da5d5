#pragma once
// Pictures: decoding with caps, the seam through which bytes arrive (the cached network loader
// plugs in here), and the textures the window makes from decoded pixels.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tavek::ui {

struct DecodedImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes
};

struct DecodeLimits {
  std::size_t maxBytes = 20 * 1024 * 1024;  // encoded size
  int maxWidth = 4096;
  int maxHeight = 4096;
  std::size_t maxPixels = 4096u * 2304u;
};

class ImageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// PNG, JPEG and the other formats stb_image reads. The header's size is checked before any
// pixel is decoded; throws ImageError for anything too large or not a picture.
DecodedImage decodeImage(std::string_view bytes, const DecodeLimits& limits = {});

// The picture scaled down, aspect kept, to the smallest size that still covers width x height
// pixels (what a card that fills its frame needs). A picture that is already no larger, or a
// target with a side of 0, comes back unchanged.
DecodedImage scaledToCover(DecodedImage image, int width, int height);

// Where picture bytes come from. fetch() runs on a background task and blocks; it throws on
// failure and stops promptly when the task is cancelled. cached() answers at once on the main
// thread, so that a picture already in a cache shows in its view's first frame.
class ImageSource {
 public:
  virtual ~ImageSource() = default;
  virtual std::string fetch(const std::string& url) = 0;
  virtual std::optional<std::string> cached(const std::string& url) { (void)url; return std::nullopt; }
};

// Makes and frees GPU textures; called on the main thread only.
class TextureBackend {
 public:
  virtual ~TextureBackend() = default;
  virtual std::uintptr_t create(const DecodedImage& image) = 0;
  virtual void destroy(std::uintptr_t texture) = 0;
};

// Bundled pictures: resources/images/<name>.png.
std::string resourceImagePath(std::string_view name);

}  // namespace tavek::ui
