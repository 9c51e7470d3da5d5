#include "ui/image.hpp"

#include <stb_image.h>
#include <stb_image_resize.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tavek::ui {

DecodedImage decodeImage(std::string_view bytes, const DecodeLimits& limits) {
  if (bytes.empty()) throw ImageError("empty picture");
  if (bytes.size() > limits.maxBytes || bytes.size() > static_cast<std::size_t>(INT_MAX)) {
    throw ImageError("picture too large");
  }
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  const int length = static_cast<int>(bytes.size());
  int width = 0;
  int height = 0;
  int channels = 0;
  // Read the header first: a picture that claims a huge size is refused before decoding.
  if (!stbi_info_from_memory(data, length, &width, &height, &channels)) throw ImageError("not a picture");
  if (width <= 0 || height <= 0 || width > limits.maxWidth || height > limits.maxHeight ||
      static_cast<std::size_t>(width) * static_cast<std::size_t>(height) > limits.maxPixels) {
    throw ImageError("picture too large");
  }
  stbi_uc* pixels = stbi_load_from_memory(data, length, &width, &height, &channels, 4);
  if (!pixels) throw ImageError("undecodable picture");
  DecodedImage image;
  image.width = width;
  image.height = height;
  image.rgba.assign(pixels, pixels + static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  stbi_image_free(pixels);
  return image;
}

DecodedImage scaledToCover(DecodedImage image, int width, int height) {
  if (width <= 0 || height <= 0 || image.width <= 0 || image.height <= 0) return image;
  const double factor = std::max(static_cast<double>(width) / image.width, static_cast<double>(height) / image.height);
  if (factor >= 1) return image;
  const int w = std::max(1, static_cast<int>(std::ceil(image.width * factor)));
  const int h = std::max(1, static_cast<int>(std::ceil(image.height * factor)));
  if (w >= image.width && h >= image.height) return image;
  DecodedImage out;
  out.width = w;
  out.height = h;
  out.rgba.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  if (!stbir_resize_uint8(image.rgba.data(), image.width, image.height, 0, out.rgba.data(), w, h, 0, 4)) return image;
  return out;
}

std::string resourceImagePath(std::string_view name) {
  // Names are plain words; anything that could leave the folder is refused.
  if (name.empty() || name.size() > 64) return {};
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
    if (!ok) return {};
  }
  if (name.find("..") != std::string_view::npos) return {};
  const char* env = std::getenv("TAVEK_RESOURCE_DIR");
  std::string root = env && *env ? env : TAVEK_RESOURCE_DIR;
  return root + "/images/" + std::string(name) + ".png";
}

}  // namespace tavek::ui
