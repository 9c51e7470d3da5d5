/*
 * Supplies the card size, a detail cover that is never null, and centred status lines that move
 * the drawing cursor down as they go.
 */
#include "catalogue/catalogue_cards.hpp"

#include <algorithm>

#include "images/backdrop_cards.hpp"
#include "ui/presentation.hpp"

namespace tavek::catalogue {

namespace {
constexpr float kSpinnerSize = 48;
}

ui::Vec2 cardSize() { return images::backdropCardSize(); }

ui::ScreenPtr detailCover(const std::function<ui::ScreenPtr(std::int64_t)>& make, std::int64_t id,
                          const std::string& title) {
  // An empty factory must not be called, as std::function would throw; a null screen from it falls
  // through to the plain cover too.
  ui::ScreenPtr screen = make ? make(id) : nullptr;
  if (screen) return screen;
  return std::make_shared<ui::NavigationStack>(std::make_shared<ui::FunctionScreen>(title, [] {}));
}

void centredSpinner(std::string_view label, float topPadding) {
  ui::vspace(topPadding);
  const float width = ui::availableWidth();
  const float labelWidth = label.empty() ? 0 : ui::measureText(label, ui::TextStyle::callout).x;
  const float spinnerWidth = std::max(kSpinnerSize, labelWidth);
  const ui::Vec2 at = ui::cursor();
  // Centres the wider of spinner and label: 400 available and 100 wide starts 150 in. The max
  // keeps a label wider than the space from starting left of the margin.
  ui::setCursor({at.x + std::max(0.0f, (width - spinnerWidth) / 2), at.y});
  ui::spinner(label, kSpinnerSize);
  // Restores the left edge for whatever is drawn next, keeping the new height.
  ui::setCursor({at.x, ui::cursor().y});
}

void centredText(std::string_view text, ui::Color color, float topPadding) {
  ui::vspace(topPadding);
  ui::text(text, ui::TextOptions(ui::TextStyle::body).colored(color).aligned(ui::Align::centre));
}

}  // namespace tavek::catalogue
