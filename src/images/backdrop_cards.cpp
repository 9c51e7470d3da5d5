#include "images/backdrop_cards.hpp"

#include <cctype>
#include <string>

#include "images/cached_async_image.hpp"
#include "platform/localization.hpp"

namespace tavek::images {

namespace {

constexpr float kCaptionPadding = 4;
constexpr float kPictureToText = 4;
constexpr float kBetweenCaptions = 2;
constexpr float kBottomPadding = 8;
constexpr float kCorner = 8;
constexpr float kFocusGlowOpacity = 0.7f;

float captionHeight() { return ui::pointSize(ui::TextStyle::caption) * 1.2f; }

void photoPlaceholder(ui::Rect frame) {
  ui::drawRect(frame, ui::Color::secondary().withAlpha(0.3f), kCorner);
  const float side = 56;
  ui::drawSymbol("photo.fill", {frame.centre().x - side / 2, frame.centre().y - side / 2, side, side},
                 ui::Color::primary().withAlpha(0.6f));
  ui::describe(ui::Role::image, "photo.fill", "placeholder", frame);
}

void loadingTile(ui::Rect frame) {
  ui::drawRect(frame, ui::Color::secondary().withAlpha(0.2f), kCorner);
  const float side = 48;
  ui::setCursor({frame.centre().x - side / 2, frame.centre().y - side / 2});
  ui::spinner({}, side);
}

void caption(ui::Vec2 at, std::string_view text, ui::Weight weight) {
  ui::setCursor(at);
  ui::text(text, ui::TextOptions(ui::TextStyle::caption)
                     .weighted(weight)
                     .lines(1)
                     .wrapped(kBackdropPictureSize.x)
                     .aligned(ui::Align::centre));
}

}  // namespace

std::optional<platform::Url> backdropCardURL(const std::optional<platform::Url>& path) {
  if (path && !path->host().empty()) {
    std::string scheme(path->scheme());
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme == "https" || scheme == "http") return path;
  }
  return backdropImageURL(path, BackdropSize::w780);
}

ui::Vec2 backdropCardSize() {
  return {kBackdropPictureSize.x + 2 * kCaptionPadding,
          kBackdropPictureSize.y + kPictureToText + 2 * captionHeight() + kBetweenCaptions + kBottomPadding};
}

BackdropCardLook backdropCardLook(float p, ui::InterfaceStyle style) {
  auto mix = [p](float a, float b) { return a + (b - a) * p; };
  // The glow has the focused shadow's radius and grows with the focus as the shadow deepens; a
  // resting card has none, so that the focused one is the only lit card. It lies evenly round the
  // picture (light is not cast downwards like a shadow), and is plain enough at the picture's edge
  // to be found from across the room (3:1 against the background a few points out): white on the
  // dark background, and on the light one the accent deepened by half to black, opaque (a deeper
  // grey shadow round a picture is easily taken for the resting ones, and the plain accent read
  // at 1.7:1).
  const bool light = style == ui::InterfaceStyle::light;
  const ui::Color glow = light ? ui::mix(ui::Color::accent(), ui::Color::black(), 0.5f) : ui::Color::white();
  return {mix(1.0f, 1.05f), glow.withAlpha((light ? 1.0f : kFocusGlowOpacity) * p), mix(3, 10), 0, true};
}

void BackdropCardVStackView(const std::optional<platform::Url>& imageURL, std::string_view title,
                            const ui::ItemContext& context) {
  const ui::Rect card = context.rect;
  const ui::Rect frame{card.x, card.y, kBackdropPictureSize.x, kBackdropPictureSize.y};
  const BackdropCardLook look = backdropCardLook(context.focusProgress);
  const ui::Vec2 centre{card.x + card.w / 2, card.y + (card.h - kBottomPadding) / 2};
  ui::drawScaled(centre, look.scale, [&] {
    if (look.glows) {
      ui::drawGlow(frame, look.shadowRadius, look.shadowColor, kCorner);
    } else {
      ui::drawShadow(frame, look.shadowRadius, {0, look.shadowOffsetY}, look.shadowColor, kCorner);
    }
    ui::drawRect(frame, ui::Color::black().withAlpha(0.2f), kCorner);
    if (!imageURL) {
      photoPlaceholder(frame);
    } else {
      CachedAsyncImageAt(imageURL, frame, [](const AsyncImagePhase& phase, ui::Rect rect) {
        switch (phase.kind) {
          case AsyncImagePhase::Kind::success: phase.image->draw(rect, ui::ContentMode::fill, kCorner); break;
          case AsyncImagePhase::Kind::failure: photoPlaceholder(rect); break;
          case AsyncImagePhase::Kind::empty: loadingTile(rect); break;
        }
      });
    }
    const float textY = frame.bottom() + kPictureToText;
    caption({card.x + kCaptionPadding, textY}, title, ui::Weight::medium);
    caption({card.x + kCaptionPadding, textY + captionHeight() + kBetweenCaptions},
            platform::localized("Unavailable on Light Mode"), ui::Weight::light);
  });
}

void MovieBackdropCardAllContent(const ui::ItemContext& context) {
  BackdropCardVStackView(std::nullopt, platform::localized("all_content"), context);
}

}  // namespace tavek::images
