/*
 * Looks up bundled pictures by name and hands them on in two ways: drawn through the widget layer,
 * or read from disk and decoded for the caller. Absence travels as an empty optional from lookup
 * through conversion, so calls can be chained without a check between them. The logos skip the
 * existence check and are kept for the life of the process.
 */
#include "ui/resources.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "ui/image.hpp"
#include "ui/widgets.hpp"

namespace tavek::ui {

Color adaptiveBackground(InterfaceStyle style) {
  return style == InterfaceStyle::dark ? Color{0.11f, 0.11f, 0.12f, 1} : Color{0.94f, 0.94f, 0.96f, 1};
}

Color adaptiveBackground() { return adaptiveBackground(interfaceStyle()); }

std::optional<ImageResource> ImageResource::named(std::string_view name) {
  const std::string path = resourceImagePath(name);
  std::error_code error;
  // The error_code overload makes a failed file query count as a missing picture instead of
  // throwing.
  if (path.empty() || !std::filesystem::is_regular_file(path, error)) return std::nullopt;
  return ImageResource(std::string(name), path);
}

// Each call allocates an object that is never freed, so callers keep the reference in a
// function-local static.
const ImageResource& ImageResource::required(const char* name) {
  // Made once; a missing file still names the picture (drawing it then shows nothing).
  return *new ImageResource(name, resourceImagePath(name));
}

const ImageResource& ImageResource::fastshare() { static const ImageResource& r = required("fastshare"); return r; }
const ImageResource& ImageResource::hellspy() { static const ImageResource& r = required("hellspy"); return r; }
const ImageResource& ImageResource::sosac() { static const ImageResource& r = required("sosac"); return r; }
const ImageResource& ImageResource::webshare() { static const ImageResource& r = required("webshare"); return r; }

void ImageResource::draw(const Rect& rect) const { bundledImage(name_, rect); }

// Reads and decodes the whole file on the calling thread at every call; nothing is cached here.
std::optional<DecodedImage> platformImage(const std::optional<ImageResource>& resource) {
  if (!resource) return std::nullopt;
  std::ifstream in(resource->path(), std::ios::binary);
  if (!in) return std::nullopt;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  try {
    return decodeImage(bytes);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<ColorResource> ColorResource::named(std::string_view) { return std::nullopt; }

std::optional<Color> frameworkColor(const std::optional<ColorResource>& resource) {
  if (!resource) return std::nullopt;
  return resource->color();
}

std::optional<std::uint32_t> platformColor(const std::optional<ColorResource>& resource) {
  if (!resource) return std::nullopt;
  return resource->color().packed();
}

// The unit is chosen from the exact count before rounding, so 1048575 bytes gives "1024 KiB", not
// "1 MiB". Negative counts of any size stay in bytes.
std::string Units::readableUnit() const {
  char buffer[64];
  if (bytes < 1024) {
    std::snprintf(buffer, sizeof buffer, "%lld bytes", static_cast<long long>(bytes));
  } else if (bytes < 1024LL * 1024) {
    std::snprintf(buffer, sizeof buffer, "%.0f KiB", kilobytes());
  } else if (bytes < 1024LL * 1024 * 1024) {
    std::snprintf(buffer, sizeof buffer, "%.0f MiB", megabytes());
  } else {
    std::snprintf(buffer, sizeof buffer, "%.1f GiB", gigabytes());
  }
  return buffer;
}

}  // namespace tavek::ui
