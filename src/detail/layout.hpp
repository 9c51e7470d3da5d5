#pragma once
// Small layout pieces the detail screens share.
#include <string>
#include <string_view>

#include "ui/widgets.hpp"

namespace tavek::detail {

// The horizontal margin of the detail pages.
inline constexpr float kPagePadding = 80;

// A text in the middle of the screen (loading, error and not-found states).
void centredText(std::string_view content, const ui::TextOptions& options);
// A progress indicator with its label in the middle of the screen.
void centredSpinner(std::string_view label);
// The dark shades over a full-screen backdrop: from the top to the middle and from the middle to
// the bottom, so that white text reads over any picture.
void backdropShades(const ui::Rect& screen);
// A section heading at the page margin.
void sectionHeading(std::string_view title, ui::TextStyle style);

}  // namespace tavek::detail
