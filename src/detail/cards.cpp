#include "detail/cards.hpp"

#include <algorithm>
#include <utility>

#include "detail/actor_detail_view.hpp"
#include "detail/layout.hpp"
#include "images/backdrop_cards.hpp"
#include "images/cached_async_image.hpp"
#include "images/image_addresses.hpp"
#include "ui/card_style.hpp"
#include "ui/presentation.hpp"
#include "ui/widgets.hpp"

namespace tavek::detail {

namespace {

const ui::Color kOutline = ui::Color::gray().withAlpha(0.3f);
const ui::Color kShadow = ui::Color::black().withAlpha(0.33f);

// The person symbol, drawn from shapes (the UI layer's symbol set has none).
void drawPersonSymbol(const ui::Rect& rect, ui::Color color) {
  const float s = std::min(rect.w, rect.h);
  const ui::Vec2 m = rect.centre();
  const float head = s * 0.36f;
  ui::drawRect({m.x - head / 2, m.y - s * 0.42f, head, head}, color, head / 2);
  const float body = s * 0.8f;
  ui::drawRect({m.x - body / 2, m.y + s * 0.0f, body, s * 0.42f}, color, s * 0.2f);
}

// The shared picture treatment: shadow, picture (or placeholder) clipped to the shape, outline.
void drawPicture(const ui::Rect& rect, const std::optional<platform::Url>& url, float rounding, const std::string& symbol,
                 float symbolSize, float shadowRadius) {
  ui::drawShadow(rect, shadowRadius, {0, 0}, kShadow, rounding);
  images::CachedAsyncImageAt(url, rect, [&](const images::AsyncImagePhase& phase, ui::Rect r) {
    if (phase.image) {
      phase.image->draw(r, ui::ContentMode::fill, rounding);
      ui::drawRectOutline(r, kOutline, rounding, 1);
    } else {
      drawPlaceholder(r, rounding, symbol, symbolSize);
    }
  });
}

ui::TextOptions posterTitle() {
  return ui::TextOptions(ui::TextStyle::caption).weighted(ui::Weight::medium).lines(2).wrapped(kPosterWidth);
}

template <class Item>
bool posterCard(const std::string& id, PosterCardState& state, const Item& item, const std::string& title,
                const std::string& symbol, const std::function<void(bool)>& onFocusChanged) {
  constexpr float spacing = 8;
  const auto address = images::posterImageURL(item.posterPath, images::PosterSize::w500);
  const auto titleOptions = posterTitle();
  // The poster and its title are one label: the focus grows and tints both.
  const ui::Vec2 size{kPosterWidth, kPosterHeight + spacing + ui::measureText(title, titleOptions).y};
  ui::ItemOptions options;
  options.role = ui::Role::card;
  options.label = title;
  const bool pressed = ui::cardButton(id, size, [&](const ui::ItemContext& c) {
    const ui::Rect poster{c.rect.x, c.rect.y, kPosterWidth, kPosterHeight};
    drawPicture(poster, address, 8, symbol, 30, 4);
    // The card's tint shows only round the title, too faint a sign: the focused poster is
    // ringed in the home cards' glow colour (over the poster's shadow), a ring narrow enough
    // that the grown card and its ring stay clear of the next card.
    if (c.focusProgress > 0.01f) {
      ui::drawRectOutline(poster.inset(-2), images::backdropCardLook(c.focusProgress).shadowColor, 10, 4);
    }
    textAt({c.rect.x, c.rect.y + kPosterHeight + spacing}, title, titleOptions);
  }, options);
  const bool focused = ui::lastItemFocused();
  if (state.wasFocused && *state.wasFocused != focused && onFocusChanged) onFocusChanged(focused);
  state.wasFocused = focused;
  return pressed;
}

}  // namespace

void drawPlaceholder(const ui::Rect& rect, float rounding, const std::string& symbol, float symbolSize) {
  ui::drawRect(rect, ui::Color::gray().withAlpha(0.3f), rounding);
  const ui::Vec2 m = rect.centre();
  const ui::Rect mark{m.x - symbolSize / 2, m.y - symbolSize / 2, symbolSize, symbolSize};
  if (symbol == "person.fill") {
    drawPersonSymbol(mark, ui::Color::white());
  } else {
    ui::drawSymbol(symbol, mark, ui::Color::white());
  }
}

// ---- cast card -------------------------------------------------------------------------------

ActorCardView::ActorCardView(tmdb::CastMember actor, DetailAppPtr app) : actor_(std::move(actor)), app_(std::move(app)) {}

std::vector<std::string> ActorCardView::lines() const {
  std::vector<std::string> shown{actor_.name.value_or("")};
  if (!actor_.character.empty()) shown.push_back(actor_.character);
  return shown;
}

std::optional<platform::Url> ActorCardView::photoAddress() const {
  return images::profileImageURL(actor_.profilePath, images::ProfileSize::w185);
}

void ActorCardView::body(const std::string& id) {
  constexpr float photo = 180;
  constexpr float spacing = 4;
  const ui::Vec2 origin = ui::cursor();
  const auto address = photoAddress();
  const auto shown = lines();
  const auto textOptions = [](ui::TextStyle style) {
    // A long text is cut with an ellipsis: shrunk, a role fell below the smallest text style.
    return ui::TextOptions(style).lines(2).wrapped(photo).aligned(ui::Align::centre);
  };
  const auto nameOptions = textOptions(ui::TextStyle::caption).weighted(ui::Weight::medium);
  const auto characterOptions = textOptions(ui::TextStyle::caption2);
  // The photo, the name and the character are one label, as wide as the photo and centred in
  // the card's column: the focus grows and tints all of them, and stays inside the column.
  const float nameHeight = ui::measureText(shown[0], nameOptions).y;
  float stackHeight = photo + spacing + nameHeight;
  if (shown.size() > 1) stackHeight += spacing + ui::measureText(shown[1], characterOptions).y;
  stackHeight += spacing;  // the texts' plate ends below them
  ui::ItemOptions options;
  options.role = ui::Role::card;
  options.label = shown.front();
  ui::setCursor({origin.x + (width() - photo) / 2, origin.y});
  if (ui::cardButton(id, {photo, stackHeight}, [&](const ui::ItemContext& c) {
        drawPicture({c.rect.x, c.rect.y, photo, photo}, address, photo / 2, "person.fill", 48, 3);
        // The name and the role stand on a plate of their own over the backdrop: the style's
        // panel at rest, and the focus plate when focused (the tint alone, translucent over a
        // picture, left the role unreadable).
        const float nameY = c.rect.y + photo + spacing;
        const float p = c.focusProgress;
        ui::drawRect({c.rect.x, nameY - spacing, photo, c.rect.bottom() - nameY + spacing},
                     ui::mix(ui::Color::panel(), ui::Color::focusPlate(), p), 8);
        auto name = nameOptions;
        textAt({c.rect.x, nameY}, shown[0], name.colored(ui::mix(ui::Color::primary(), ui::Color::onFocusPlate(), p)));
        if (shown.size() > 1) {
          auto character = characterOptions;
          character.colored(ui::mix(ui::Color::secondary(), ui::Color::onFocusPlateSecondary(), p));
          textAt({c.rect.x, nameY + nameHeight + spacing}, shown[1], character);
        }
      }, options)) {
    showActorDetail = true;
  }

  // The cover holds this card, not a reference into it, so it stays valid whatever the row does.
  auto self = shared_from_this();
  ui::detail::present(
      ui::LayerKind::cover, "person/" + id,
      {[self] { return self->showActorDetail; }, [] { return std::string(); }, [self] { self->showActorDetail = false; }},
      [self]() -> ui::ScreenPtr {
        return std::make_shared<ui::NavigationStack>(std::make_shared<ActorDetailView>(self->actor_.id, self->app_));
      },
      {});
}

// ---- poster cards ----------------------------------------------------------------------------

MoviePosterView::MoviePosterView(MovieItem movie, std::function<void(bool)> onFocusChanged)
    : movie_(std::move(movie)), onFocusChanged_(std::move(onFocusChanged)) {}

bool MoviePosterView::body(const std::string& id, PosterCardState& state) const {
  return posterCard(id, state, movie_, movie_.title, "film", onFocusChanged_);
}

TVPosterView::TVPosterView(SeriesItem series, std::function<void(bool)> onFocusChanged)
    : series_(std::move(series)), onFocusChanged_(std::move(onFocusChanged)) {}

bool TVPosterView::body(const std::string& id, PosterCardState& state) const {
  return posterCard(id, state, series_, series_.name, "tv", onFocusChanged_);
}

}  // namespace tavek::detail
