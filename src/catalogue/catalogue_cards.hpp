#pragma once
// Drawing shared by the catalogue rows and grids: the backdrop card of a movie or series, the
// detail cover of a pressed card, and the centred status lines (spinner, error, notice).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "catalogue/catalogue_items.hpp"
#include "platform/url.hpp"
#include "ui/core.hpp"
#include "ui/widgets.hpp"

namespace tavek::catalogue {

// The address a card's picture is asked for: a TMDb image path at the backdrop size the card is
// drawn at; a whole http(s) address (the backend's own pictures) as it stands; nothing else.
std::optional<platform::Url> cardImageURL(const std::optional<platform::Url>& path);

// The card's size, and its drawing as the label of a focusable.
ui::Vec2 cardSize();
void drawCard(const std::optional<platform::Url>& backdropPath, std::string_view title, const ui::ItemContext& context);
template <MediaItem Item>
void drawCard(const Item& item, const ui::ItemContext& context) {
  drawCard(itemBackdropPath(item), itemTitle(item), context);
}

// The cover for a pressed card: the factory's screen, or (no factory, no screen) a plain one
// titled with the item's title.
ui::ScreenPtr detailCover(const std::function<ui::ScreenPtr(std::int64_t)>& make, std::int64_t id,
                          const std::string& title);

// Full-width centred lines of the home screens and grids.
void centredSpinner(std::string_view label, float topPadding);
void centredText(std::string_view text, ui::Color color, float topPadding);

}  // namespace tavek::catalogue
