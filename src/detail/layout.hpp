#pragma once
// Small layout pieces the detail screens share.
#include <string>
#include <string_view>

#include "ui/widgets.hpp"

namespace tavek::detail {

// The horizontal margin of the detail pages: the safe area's edge on a 1920 x 1080 display.
inline constexpr float kPagePadding = 80;
// Room a row of cards keeps inside its clip for the focused card's growth.
inline constexpr float kRowInset = 20;

// The page of a detail screen: it scrolls between the top and the bottom of the television's
// safe area, across the display's width (its texts stand at the page margin). End it with
// ui::endScroll().
void beginPage(std::string_view id);
// A row inside the page that scrolls sideways within the safe area, at the cursor's height; its
// content starts at the cursor. End it with ui::endScroll().
void beginPageRow(std::string_view id, float height);

// A text in the middle of the screen (loading, error and not-found states).
void centredText(std::string_view content, const ui::TextOptions& options);
// A progress indicator with its label in the middle of the screen.
void centredSpinner(std::string_view label);
// The shades over a full-screen backdrop: from the top to the middle and from the middle to the
// bottom, in the style's scrim (dark under the dark style's light text, light under the light
// style's dark text).
void backdropShades(const ui::Rect& screen);
// An error line at `at`, at most `maxWidth` wide: the style's error ink in body type on an opaque
// panel. It stands over a backdrop, and a shade alone leaves a bright picture too bright behind
// it (the red text read at 1.6:1 there); on the panel it reads at 4.5:1 or more whatever the
// picture. Leaves the cursor where it was; returns the panel's rectangle.
ui::Rect errorLine(ui::Vec2 at, std::string_view message, float maxWidth);
// A text at `at` that leaves the layout cursor where it was: the texts inside a card's label or a
// row, drawn inside its rectangle. Returns the rectangle the text took.
ui::Rect textAt(ui::Vec2 at, std::string_view content, const ui::TextOptions& options);
// A text at the cursor on the style's opaque panel, which stands a little past it on every side:
// the pages' texts over the backdrop. A shade under a text leaves a bright (or, in the light
// style, a dark) picture showing through it; on the panel the style's inks read at 4.5:1 or more
// whatever the picture. A leading text's panel is as wide as its longest line. Moves the cursor
// as ui::text does; returns the text's rectangle.
ui::Rect panelText(std::string_view content, const ui::TextOptions& options);
// A section heading at the page margin; `overPicture`: on a panel (panelText).
void sectionHeading(std::string_view title, ui::TextStyle style, bool overPicture = false);

}  // namespace tavek::detail
