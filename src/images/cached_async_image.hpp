#pragma once
// CachedAsyncImage: the one view through which screens show a remote picture. It draws by phase
// (empty, success, failure) through the application's picture loader (memory, disk, network),
// so a picture already cached is there in the view's first frame.
//
//   // The image, or a placeholder while loading and after a failure:
//   images::CachedAsyncImage(images::posterImageURL(item.posterPath, images::PosterSize::w342), {120, 180},
//       [](const images::Image& image, ui::Rect r) { image.draw(r, ui::ContentMode::fill, 8); },
//       [](ui::Rect r) { ui::drawRect(r, ui::Color::gray().withAlpha(0.3f), 8); });
//   // Every phase:
//   images::CachedAsyncImage(url, {288, 162}, [](const images::AsyncImagePhase& phase, ui::Rect r) { ... });
//   // A drop-in for ui::asyncImage (draws the picture or nothing):
//   images::CachedAsyncImage(urlText, {200, 300}, ui::ContentMode::fill);
//
// When a view's address changes, the picture shown stays until the new one has loaded (or
// failed). For that the view needs a stable id: the lazy cell it is drawn in, or options.id.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/url.hpp"
#include "ui/core.hpp"
#include "ui/widgets.hpp"

namespace tavek::images {

// What a picture is asked for with: its address, GET, at most 60 seconds.
struct ImageRequest {
  platform::Url url;
  std::chrono::seconds timeout{60};
  friend bool operator==(const ImageRequest&, const ImageRequest&) = default;
};
// None for no address.
std::optional<ImageRequest> imageRequest(const std::optional<platform::Url>& url);

// A loaded picture, as content closures receive it.
class Image {
 public:
  explicit Image(std::string url, float scale = 1) : url_(std::move(url)), scale_(scale) {}
  // Draws the picture into `rect`: fill covers it (cropping the overflow), fit shows it whole.
  void draw(ui::Rect rect, ui::ContentMode mode = ui::ContentMode::fill, float cornerRadius = 0) const;
  const std::string& url() const { return url_; }
  // The picture's own size in points: its pixels divided by the scale it was loaded with (a
  // picture loaded at scale 2 is half as large). Zero while nothing is loaded.
  ui::Vec2 size() const;
  float scale() const { return scale_; }
 private:
  std::string url_;
  float scale_ = 1;
};

struct AsyncImagePhase {
  enum class Kind { empty, success, failure };
  Kind kind = Kind::empty;
  std::optional<Image> image;  // with success

  static AsyncImagePhase empty() { return {}; }
  static AsyncImagePhase success(Image image) { return {Kind::success, std::move(image)}; }
  static AsyncImagePhase failure() { return {Kind::failure, std::nullopt}; }
};

// How a phase change made by a load is shown: with an animation the new phase's content fades in
// over its duration (eased); without one it shows at once.
struct ImageAnimation {
  float duration = 0.35f;  // seconds
};
struct Transaction {
  std::optional<ImageAnimation> animation{};
};

struct CachedImageOptions {
  // Keeps the picture shown while a changed address loads, and what an animation needs; empty:
  // the lazy cell's id (one picture per cell), and neither outside a cell.
  std::string id;
  // The picture's pixels per point (Image::size()): 2 makes it half as large.
  float scale = 1;
  // Animates each phase change of a load, except a picture read from a cache (memory or disk):
  // that one shows at once, as does whatever the view shows in its first frame.
  Transaction transaction{};
};

using PhaseContent = std::function<void(const AsyncImagePhase&, ui::Rect)>;
using ImageContent = std::function<void(const Image&, ui::Rect)>;
using Placeholder = std::function<void(ui::Rect)>;

// The phase of the view at `rect`, starting its load; draws nothing. The building block of the
// forms below.
AsyncImagePhase cachedImagePhase(const std::optional<ImageRequest>& request, ui::Rect rect,
                                 const CachedImageOptions& options = {});

// Content by phase, laid out at the cursor in a frame of `size`.
void CachedAsyncImage(const std::optional<ImageRequest>& request, ui::Vec2 size, const PhaseContent& content,
                      const CachedImageOptions& options = {});
void CachedAsyncImage(const std::optional<platform::Url>& url, ui::Vec2 size, const PhaseContent& content,
                      const CachedImageOptions& options = {});
// The same at an explicit rectangle (inside cards), without moving the cursor.
void CachedAsyncImageAt(const std::optional<platform::Url>& url, ui::Rect rect, const PhaseContent& content,
                        const CachedImageOptions& options = {});

// The image through `content`, else `placeholder` (while loading and after a failure).
void CachedAsyncImage(const std::optional<ImageRequest>& request, ui::Vec2 size, const ImageContent& content,
                      const Placeholder& placeholder, const CachedImageOptions& options = {});
void CachedAsyncImage(const std::optional<platform::Url>& url, ui::Vec2 size, const ImageContent& content,
                      const Placeholder& placeholder, const CachedImageOptions& options = {});

// The image alone, or nothing; returns the phase like ui::asyncImage (loading included), whose
// drop-in it is. An empty text or one that is no address shows nothing and asks for nothing.
ui::ImagePhase CachedAsyncImage(std::string_view url, ui::Vec2 size, ui::ContentMode mode = ui::ContentMode::fill,
                                float cornerRadius = 0, const CachedImageOptions& options = {});
ui::ImagePhase CachedAsyncImage(const std::optional<platform::Url>& url, ui::Vec2 size,
                                ui::ContentMode mode = ui::ContentMode::fill, float cornerRadius = 0,
                                const CachedImageOptions& options = {});

}  // namespace tavek::images
