#pragma once
// Drawing shared by the catalogue rows and grids: the backdrop card's size (the card itself is
// images::MediaBackdropCard), the detail cover of a pressed card, and the centred status lines
// (spinner, error, notice).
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

// The backdrop card's size, as the label of a focusable.
ui::Vec2 cardSize();

// The cover for a pressed card: the factory's screen, or (no factory, no screen) a plain one
// titled with the item's title.
ui::ScreenPtr detailCover(const std::function<ui::ScreenPtr(std::int64_t)>& make, std::int64_t id,
                          const std::string& title);

// Full-width centred lines of the home screens and grids.
void centredSpinner(std::string_view label, float topPadding);
void centredText(std::string_view text, ui::Color color, float topPadding);

}  // namespace tavek::catalogue
