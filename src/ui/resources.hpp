#pragma once
// Shared visual resources: the adaptive background colour, the bundled provider logos, and the
// byte-count text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ui/core.hpp"

namespace tavek::ui {

// The background of the detail and results screens, resolved anew for the interface style.
Color adaptiveBackground();
Color adaptiveBackground(InterfaceStyle style);

// A picture bundled with the application (resources/images/<name>.png).
class ImageResource {
 public:
  // Only when the bundle has a picture of that name.
  static std::optional<ImageResource> named(std::string_view name);
  // The four stream-source logos; the names are the stream records' source names.
  static const ImageResource& fastshare();
  static const ImageResource& hellspy();
  static const ImageResource& sosac();
  static const ImageResource& webshare();

  const std::string& name() const { return name_; }
  const std::string& path() const { return path_; }
  // Draws the picture into `rect` (nothing while it loads).
  void draw(const Rect& rect) const;

 private:
  ImageResource(std::string name, std::string path) : name_(std::move(name)), path_(std::move(path)) {}
  static const ImageResource& required(const char* name);
  std::string name_;
  std::string path_;
};

struct DecodedImage;

// The picture's pixels, for a caller that uploads or inspects them itself; nothing for nothing,
// and nothing when the bundled file is missing or does not decode.
std::optional<DecodedImage> platformImage(const std::optional<ImageResource>& resource);

// A colour named in the application's resource catalogue. The catalogue names no colours today
// (every screen colour is computed, like `adaptiveBackground`), so every lookup gives nothing;
// the conversions let a caller treat a missing colour like a missing picture.
class ColorResource {
 public:
  ColorResource(std::string name, Color color) : name_(std::move(name)), color_(color) {}
  // Only when the catalogue has a colour of that name.
  static std::optional<ColorResource> named(std::string_view name);

  const std::string& name() const { return name_; }
  Color color() const { return color_; }

 private:
  std::string name_;
  Color color_;
};

// Nothing for nothing: the colour as screens draw with it, and packed as the draw list takes it.
std::optional<Color> frameworkColor(const std::optional<ColorResource>& resource);
std::optional<std::uint32_t> platformColor(const std::optional<ColorResource>& resource);

// A byte count with its binary units.
struct Units {
  std::int64_t bytes = 0;
  explicit Units(std::int64_t bytes) : bytes(bytes) {}
  double kilobytes() const { return static_cast<double>(bytes) / 1024.0; }
  double megabytes() const { return kilobytes() / 1024.0; }
  double gigabytes() const { return megabytes() / 1024.0; }
  // "1023 bytes", "1 KiB", "1024 MiB", "1.5 GiB", "-5 bytes".
  std::string readableUnit() const;
};

}  // namespace tavek::ui
