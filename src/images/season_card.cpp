/*
 * Measures and draws a season's card as a column of fixed size: poster, name, episode count.
 * Drawing reserves the measured size first, then places each part at an offset from the card's
 * corner, so measuring and drawing must add up the same heights and gaps.
 */
#include "images/season_card.hpp"

#include "images/cached_async_image.hpp"
#include "images/image_addresses.hpp"
#include "platform/localization.hpp"
#include "ui/widgets.hpp"

namespace tavek::images {

namespace {

constexpr float kSpacing = 8;
constexpr float kCorner = 8;

float lineHeight(ui::TextStyle style) { return ui::pointSize(style) * 1.2f; }

}  // namespace

ui::Vec2 seasonCardSize() {
  return {kSeasonCardWidth,
          kSeasonPosterSize.y + kSpacing + lineHeight(ui::TextStyle::caption) + kSpacing + lineHeight(ui::TextStyle::caption2)};
}

void drawSeasonCard(std::string_view name, const std::optional<platform::Url>& posterPath, std::size_t episodeCount) {
  const ui::Rect card = ui::beginItem(seasonCardSize());
  ui::setCursor({card.x, card.y});
  CachedAsyncImage(
      posterImageURL(posterPath, PosterSize::w342), kSeasonPosterSize,
      [](const Image& image, ui::Rect rect) {
        // Drawn before the picture so that the shadow lies beneath it.
        ui::drawShadow(rect, 5, {0, 0}, ui::Color::black().withAlpha(0.33f), kCorner);
        image.draw(rect, ui::ContentMode::fill, kCorner);
      },
      [](ui::Rect rect) {
        ui::drawRect(rect, ui::Color::gray().withAlpha(0.3f), kCorner);
        const float side = 40;
        // Half the side is taken off the centre: in a 120 by 180 poster the symbol starts 40
        // across and 70 down.
        ui::drawSymbol("tv.circle", {rect.centre().x - side / 2, rect.centre().y - side / 2, side, side},
                       ui::Color::white().withAlpha(0.7f));
        ui::describe(ui::Role::image, "tv.circle", "placeholder", rect);
      });
  float y = card.y + kSeasonPosterSize.y + kSpacing;
  ui::setCursor({card.x, y});
  ui::text(name, ui::TextOptions(ui::TextStyle::caption).lines(1).wrapped(kSeasonCardWidth));
  // The same line height as in seasonCardSize(); changing one alone would shift the count against
  // the reserved space.
  y += lineHeight(ui::TextStyle::caption) + kSpacing;
  ui::setCursor({card.x, y});
  // The cast matches the %lld of the format; the localized word fills the %@.
  const std::string episodes = platform::localized(
      "%lld %@", {static_cast<long long>(episodeCount), platform::localized("episodes")});
  ui::text(episodes, ui::TextOptions(ui::TextStyle::caption2).colored(ui::Color::secondary()).lines(1).wrapped(kSeasonCardWidth));
  ui::endItem(card);
}

}  // namespace tavek::images
