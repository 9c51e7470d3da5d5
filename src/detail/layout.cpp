/*
 * Layout helpers shared by the detail screens, all working on the UI layer's cursor. Page and row
 * openers set the cursor and begin a scroll area that stays open for the caller to fill. The text
 * helpers measure first, because position and panel size depend on the wrapped text.
 */
#include "detail/layout.hpp"

#include <algorithm>
#include <cmath>

namespace tavek::detail {

void beginPage(std::string_view id) {
  const ui::Rect safe = ui::safeArea();
  ui::setCursor({0, safe.y});
  ui::beginScroll(id, ui::Axis::vertical, {ui::kDisplayWidth, safe.h});
}

// Only x is reset, to the safe area's left edge; y stays where the page's content has got to.
void beginPageRow(std::string_view id, float height) {
  const ui::Rect safe = ui::safeArea();
  ui::setCursor({safe.x, ui::cursor().y});
  ui::beginScroll(id, ui::Axis::horizontal, {safe.w, height});
}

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
  // A label wider than the spinner decides the width, so a 200 wide label starts 100 left of the
  // display's centre.
  const float width = std::max(size, labelWidth);
  ui::setCursor({(ui::kDisplayWidth - width) / 2, (ui::kDisplayHeight - size) / 2 - 30});
  ui::spinner(label, size);
}

namespace {

// A linear shade over `rect` through three evenly spaced colours.
void shade(const ui::Rect& rect, ui::Color a, ui::Color b, ui::Color c) {
  const float half = rect.h / 2;
  ui::drawVerticalGradient({rect.x, rect.y, rect.w, half}, a, b);
  // The lower band takes what the upper left over, so the two always add up to the full height.
  ui::drawVerticalGradient({rect.x, rect.y + half, rect.w, rect.h - half}, b, c);
}

}  // namespace

// On a 1080 high screen the scrim runs from 0.8 at the top through 0.4 at 270 to clear at 540,
// then through 0.6 at 810 to 0.9 at the bottom.
void backdropShades(const ui::Rect& screen) {
  const float half = screen.h / 2;
  const ui::Color none = ui::Color::scrim(0);
  shade({screen.x, screen.y, screen.w, half}, ui::Color::scrim(0.8f), ui::Color::scrim(0.4f), none);
  shade({screen.x, screen.y + half, screen.w, half}, none, ui::Color::scrim(0.6f), ui::Color::scrim(0.9f));
}

// The text goes through `textAt`, which puts the cursor back, so callers place what follows from
// the returned panel. With `maxWidth` 600 the text may take 568; one measuring 200.4 gets 202 and
// a panel 234 wide.
ui::Rect errorLine(ui::Vec2 at, std::string_view message, float maxWidth) {
  constexpr float padX = 16;
  constexpr float padY = 8;
  auto options = ui::TextOptions(ui::TextStyle::body).colored(ui::Color::errorText()).wrapped(maxWidth - 2 * padX);
  const ui::Vec2 size = ui::measureText(message, options);
  // Wrapped at its own width, the text keeps its lines and its element stays inside the panel.
  options.width = std::min(options.width, std::ceil(size.x) + 1);
  const ui::Rect panel{at.x, at.y, options.width + 2 * padX, size.y + 2 * padY};
  ui::drawRect(panel, ui::Color::panel(), 10);
  textAt({at.x + padX, at.y + padY}, message, options);
  return panel;
}

ui::Rect textAt(ui::Vec2 at, std::string_view content, const ui::TextOptions& options) {
  const ui::Vec2 saved = ui::cursor();
  ui::setCursor(at);
  const ui::Rect rect = ui::text(content, options);
  ui::setCursor(saved);
  return rect;
}

ui::Rect panelText(std::string_view content, const ui::TextOptions& options) {
  constexpr float padX = 12;
  constexpr float padY = 6;
  ui::TextOptions fitted = options;
  const ui::Vec2 size = ui::measureText(content, options);
  // Wrapped at its own width a leading text keeps its lines, and its panel ends where it does.
  if (options.align == ui::Align::leading) {
    const float own = std::ceil(size.x) + 1;
    // A width of 0 means no limit was given, so it must not win the minimum.
    fitted.width = options.width > 0 ? std::min(options.width, own) : own;
  }
  // Text that is not leading keeps its given width, since alignment works within it, and the panel
  // then spans that whole width.
  const float width = std::max(size.x, fitted.width);
  const ui::Vec2 at = ui::cursor();
  // Drawn before the text so that it lies beneath; it reaches out round the cursor, leaving the
  // text where it would stand without a panel.
  ui::drawRect({at.x - padX, at.y - padY, width + 2 * padX, size.y + 2 * padY}, ui::Color::panel(), 10);
  return ui::text(content, fitted);
}

void sectionHeading(std::string_view title, ui::TextStyle style, bool overPicture) {
  ui::setCursor({kPagePadding, ui::cursor().y});
  const auto options = ui::TextOptions(style).weighted(ui::Weight::semibold);
  if (overPicture) {
    panelText(title, options);
  } else {
    ui::text(title, options);
  }
}

}  // namespace tavek::detail
