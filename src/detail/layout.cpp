#include "detail/layout.hpp"

#include <algorithm>

namespace tavek::detail {

void centredText(std::string_view content, const ui::TextOptions& options) {
  const float maxWidth = ui::kDisplayWidth - 2 * kPagePadding;
  const ui::Vec2 size = ui::measureText(content, options.style, options.weight, maxWidth);
  const float width = std::min(size.x, maxWidth);
  ui::setCursor({(ui::kDisplayWidth - width) / 2, (ui::kDisplayHeight - size.y) / 2});
  ui::TextOptions centred = options;
  centred.width = width;
  centred.align = ui::Align::centre;
  ui::text(content, centred);
}

void centredSpinner(std::string_view label) {
  constexpr float size = 64;
  const float labelWidth = ui::measureText(label, ui::TextStyle::callout).x;
  const float width = std::max(size, labelWidth);
  ui::setCursor({(ui::kDisplayWidth - width) / 2, (ui::kDisplayHeight - size) / 2 - 30});
  ui::spinner(label, size);
  ui::requestAnimationFrame();
}

void sectionHeading(std::string_view title, ui::TextStyle style) {
  ui::setCursor({kPagePadding, ui::cursor().y});
  ui::text(title, ui::TextOptions(style).weighted(ui::Weight::semibold));
}

}  // namespace tavek::detail
