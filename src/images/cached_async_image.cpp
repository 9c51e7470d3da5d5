#include "images/cached_async_image.hpp"

#include <any>

namespace tavek::images {

namespace {

// What a view remembers between frames: the address whose result it shows.
struct ShownPicture {
  std::string url;
};

std::string stateKey(const CachedImageOptions& options) {
  if (!options.id.empty()) return options.id + "#cachedImage";
  const std::string cell = ui::currentCellId();
  if (cell.empty()) return {};
  return "/" + cell + "#cachedImage";
}

void layOut(ui::Vec2 size, const std::function<void(ui::Rect)>& draw) {
  const ui::Rect rect = ui::beginItem(size);
  draw(rect);
  ui::endItem(rect);
}

}  // namespace

std::optional<ImageRequest> imageRequest(const std::optional<platform::Url>& url) {
  if (!url || url->empty()) return std::nullopt;
  return ImageRequest{*url};
}

void Image::draw(ui::Rect rect, ui::ContentMode mode, float cornerRadius) const {
  ui::asyncImageAt(url_, rect, mode, cornerRadius);
}

AsyncImagePhase cachedImagePhase(const std::optional<ImageRequest>& request, ui::Rect rect,
                                 const CachedImageOptions& options) {
  const std::string key = stateKey(options);
  ShownPicture* shown = nullptr;
  if (!key.empty()) {
    std::any& state = ui::viewState(key);
    if (!state.has_value()) state = ShownPicture{};
    shown = std::any_cast<ShownPicture>(&state);
  }
  if (!request) {
    if (shown) shown->url.clear();
    return AsyncImagePhase::empty();
  }
  const std::string& url = request->url.text();
  const ui::Vec2 size{rect.w, rect.h};
  const ui::ImagePhase phase = ui::imagePhase(url, size);
  if (phase == ui::ImagePhase::loading || phase == ui::ImagePhase::empty) {
    // A new address keeps what the view showed until its own load ends.
    if (shown && !shown->url.empty() && shown->url != url) {
      switch (ui::imagePhase(shown->url, size)) {
        case ui::ImagePhase::success: return AsyncImagePhase::success(Image(shown->url));
        case ui::ImagePhase::failure: return AsyncImagePhase::failure();
        default: break;
      }
    }
    // The semantic list names the picture asked for while it loads (a drawn one names itself).
    ui::describe(ui::Role::image, url, "loading", rect);
    return AsyncImagePhase::empty();
  }
  if (shown) shown->url = url;
  if (phase == ui::ImagePhase::success) return AsyncImagePhase::success(Image(url));
  ui::describe(ui::Role::image, url, "failure", rect);
  return AsyncImagePhase::failure();
}

void CachedAsyncImageAt(const std::optional<platform::Url>& url, ui::Rect rect, const PhaseContent& content,
                        const CachedImageOptions& options) {
  const AsyncImagePhase phase = cachedImagePhase(imageRequest(url), rect, options);
  if (content) content(phase, rect);
}

void CachedAsyncImage(const std::optional<ImageRequest>& request, ui::Vec2 size, const PhaseContent& content,
                      const CachedImageOptions& options) {
  layOut(size, [&](ui::Rect rect) {
    const AsyncImagePhase phase = cachedImagePhase(request, rect, options);
    if (content) content(phase, rect);
  });
}

void CachedAsyncImage(const std::optional<platform::Url>& url, ui::Vec2 size, const PhaseContent& content,
                      const CachedImageOptions& options) {
  CachedAsyncImage(imageRequest(url), size, content, options);
}

void CachedAsyncImage(const std::optional<ImageRequest>& request, ui::Vec2 size, const ImageContent& content,
                      const Placeholder& placeholder, const CachedImageOptions& options) {
  CachedAsyncImage(request, size, PhaseContent([&](const AsyncImagePhase& phase, ui::Rect rect) {
    if (phase.image) {
      if (content) content(*phase.image, rect);
    } else if (placeholder) {
      placeholder(rect);
    }
  }), options);
}

void CachedAsyncImage(const std::optional<platform::Url>& url, ui::Vec2 size, const ImageContent& content,
                      const Placeholder& placeholder, const CachedImageOptions& options) {
  CachedAsyncImage(imageRequest(url), size, content, placeholder, options);
}

ui::ImagePhase CachedAsyncImage(const std::optional<platform::Url>& url, ui::Vec2 size, ui::ContentMode mode,
                                float cornerRadius, const CachedImageOptions& options) {
  ui::ImagePhase result = ui::ImagePhase::empty;
  const auto request = imageRequest(url);
  layOut(size, [&](ui::Rect rect) {
    const AsyncImagePhase phase = cachedImagePhase(request, rect, options);
    switch (phase.kind) {
      case AsyncImagePhase::Kind::success:
        phase.image->draw(rect, mode, cornerRadius);
        result = ui::ImagePhase::success;
        break;
      case AsyncImagePhase::Kind::failure:
        result = ui::ImagePhase::failure;
        break;
      case AsyncImagePhase::Kind::empty:
        result = request ? ui::ImagePhase::loading : ui::ImagePhase::empty;
        break;
    }
  });
  return result;
}

ui::ImagePhase CachedAsyncImage(std::string_view url, ui::Vec2 size, ui::ContentMode mode, float cornerRadius,
                                const CachedImageOptions& options) {
  return CachedAsyncImage(url.empty() ? std::nullopt : platform::Url::parse(url), size, mode, cornerRadius, options);
}

}  // namespace tavek::images
