/*
 * Draws the picture at an address, or the caller's content for its phase, anew in each frame. An
 * address becomes a request, the request a phase, and the phase an opacity for the fade; then the
 * content is drawn with both. What must outlast a frame sits in the view state under a key made
 * from the options' id or the current cell, which lets a view hold its old picture while a new one
 * loads and fade when its content changes. Without a key it does neither.
 */
#include "images/cached_async_image.hpp"

#include <algorithm>
#include <any>
#include <limits>

namespace tavek::images {

namespace {

// What a view remembers between frames: the address whose result it shows, what it showed in
// the last frame (the phase and its picture; none before its first frame) and when the fade of
// its last phase change began.
struct ShownPicture {
  std::string url;
  std::optional<std::string> showed;
  // Minus infinity puts the fade infinitely far in the past, so content is opaque until a change
  // sets a real start.
  double fadeStart = -std::numeric_limits<double>::infinity();
};

// A phase and the opacity its content is drawn with (below 1 while it fades in).
struct Presented {
  AsyncImagePhase phase;
  float opacity = 1;
};

// An explicit id wins over the cell; the leading slash keeps the key of cell "a" apart from that
// of id "a". Views in one cell without ids of their own share one state. An empty result means
// that nothing is remembered.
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

AsyncImagePhase phaseOf(const std::optional<ImageRequest>& request, ui::Rect rect, const CachedImageOptions& options,
                        ShownPicture* shown) {
  if (!request) {
    // Forgetting the address here keeps a later request from bringing back the picture shown
    // before the gap.
    if (shown) shown->url.clear();
    return AsyncImagePhase::empty();
  }
  const std::string& url = request->url.text();
  const ui::ImagePhase phase = ui::imagePhase(url, rect);
  if (phase == ui::ImagePhase::loading || phase == ui::ImagePhase::empty) {
    // A new address keeps what the view showed until its own load ends.
    if (shown && !shown->url.empty() && shown->url != url) {
      // The old address is looked up afresh in each frame. If its result is no longer held, the
      // view falls through to the loading state.
      switch (ui::imagePhase(shown->url, rect)) {
        case ui::ImagePhase::success: return AsyncImagePhase::success(Image(shown->url, options.scale));
        case ui::ImagePhase::failure: return AsyncImagePhase::failure();
        default: break;
      }
    }
    // The semantic list names the picture asked for while it loads (a drawn one names itself).
    ui::describe(ui::Role::image, url, "loading", rect);
    return AsyncImagePhase::empty();
  }
  // Recorded only once a load has ended, failures included, so during a load this still names the
  // previous result.
  if (shown) shown->url = url;
  if (phase == ui::ImagePhase::success) return AsyncImagePhase::success(Image(url, options.scale));
  ui::describe(ui::Role::image, url, "failure", rect);
  return AsyncImagePhase::failure();
}

Presented present(const std::optional<ImageRequest>& request, ui::Rect rect, const CachedImageOptions& options) {
  const std::string key = stateKey(options);
  ShownPicture* shown = nullptr;
  if (!key.empty()) {
    std::any& state = ui::viewState(key);
    if (!state.has_value()) state = ShownPicture{};
    shown = std::any_cast<ShownPicture>(&state);
  }
  Presented out{phaseOf(request, rect, options, shown)};
  const auto& animation = options.transaction.animation;
  if (!shown || !animation) return out;
  // The kind and the picture's address together identify the content, so going from one loaded
  // picture to another counts as a change. While an old picture is held its own address stands
  // here, and the fade waits for the new one.
  std::string showing(1, static_cast<char>('0' + static_cast<int>(out.phase.kind)));
  if (out.phase.image) showing += out.phase.image->url();
  // The first frame has nothing to compare with and starts no fade. A picture that came from the
  // cache leaves the fade start alone, so it appears at once unless an earlier fade still runs; a
  // change to content without a picture always starts one.
  if (shown->showed && *shown->showed != showing) {
    const auto loaded = out.phase.image ? ui::loadedImage(out.phase.image->url()) : std::nullopt;
    if (!(loaded && loaded->fromCache)) shown->fadeStart = ui::now();
  }
  shown->showed = std::move(showing);
  // A duration of zero or less counts as finished, which also avoids the division.
  const double progress = animation->duration > 0 ? (ui::now() - shown->fadeStart) / animation->duration : 1.0;
  if (progress < 1) {
    const auto t = static_cast<float>(std::max(progress, 0.0));
    // Eases in and out: a quarter of the way gives 0.0625 * 2.5, about 0.16, and halfway gives
    // 0.5.
    out.opacity = t * t * (3 - 2 * t);
    ui::continueAnimation();  // until the fade is over
  }
  return out;
}

void drawContent(const Presented& presented, ui::Rect rect, const PhaseContent& content) {
  if (!content) return;
  ui::drawFaded(presented.opacity, [&] { content(presented.phase, rect); });
}

}  // namespace

// An absent and an empty address both give no request, which later reads as the empty phase and
// starts no load.
std::optional<ImageRequest> imageRequest(const std::optional<platform::Url>& url) {
  if (!url || url->empty()) return std::nullopt;
  return ImageRequest{*url};
}

void Image::draw(ui::Rect rect, ui::ContentMode mode, float cornerRadius) const {
  ui::asyncImageAt(url_, rect, mode, cornerRadius);
}

// Size in points: 600 x 300 pixels at scale 2 give 300 x 150. It is zero until the picture is
// loaded, and for a scale that is not positive.
ui::Vec2 Image::size() const {
  const auto loaded = ui::loadedImage(url_);
  if (!loaded || scale_ <= 0) return {};
  return {loaded->pixelSize.x / scale_, loaded->pixelSize.y / scale_};
}

// Drops the opacity but still updates the remembered state, so a fade can start and run here
// although the caller sees only the phase.
AsyncImagePhase cachedImagePhase(const std::optional<ImageRequest>& request, ui::Rect rect,
                                 const CachedImageOptions& options) {
  return present(request, rect, options).phase;
}

void CachedAsyncImageAt(const std::optional<platform::Url>& url, ui::Rect rect, const PhaseContent& content,
                        const CachedImageOptions& options) {
  drawContent(present(imageRequest(url), rect, options), rect, content);
}

void CachedAsyncImage(const std::optional<ImageRequest>& request, ui::Vec2 size, const PhaseContent& content,
                      const CachedImageOptions& options) {
  layOut(size, [&](ui::Rect rect) { drawContent(present(request, rect, options), rect, content); });
}

void CachedAsyncImage(const std::optional<platform::Url>& url, ui::Vec2 size, const PhaseContent& content,
                      const CachedImageOptions& options) {
  CachedAsyncImage(imageRequest(url), size, content, options);
}

// Loading, failure and a missing address all end in the placeholder. The references captured below
// stay valid because the content is called before this returns.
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

// Draws on success only; otherwise the item keeps its size and stays blank for the caller to fill.
// The result can be success while a new address loads, since the old picture is then still drawn.
ui::ImagePhase CachedAsyncImage(const std::optional<platform::Url>& url, ui::Vec2 size, ui::ContentMode mode,
                                float cornerRadius, const CachedImageOptions& options) {
  ui::ImagePhase result = ui::ImagePhase::empty;
  const auto request = imageRequest(url);
  layOut(size, [&](ui::Rect rect) {
    const Presented presented = present(request, rect, options);
    const AsyncImagePhase& phase = presented.phase;
    switch (phase.kind) {
      case AsyncImagePhase::Kind::success:
        ui::drawFaded(presented.opacity, [&] { phase.image->draw(rect, mode, cornerRadius); });
        result = ui::ImagePhase::success;
        break;
      case AsyncImagePhase::Kind::failure:
        result = ui::ImagePhase::failure;
        break;
      case AsyncImagePhase::Kind::empty:
        // The empty kind covers both cases, so the request tells a running load from a missing
        // address.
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
