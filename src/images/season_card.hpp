#pragma once
// A small card for one season of a series: its poster (or a TV symbol), its name and its number
// of episodes, in a column 120 points wide. Not focusable: whoever places it decides what
// choosing it does. Laid out at the cursor like any widget.
#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/url.hpp"
#include "ui/core.hpp"

namespace tavek::images {

inline constexpr float kSeasonCardWidth = 120;
inline constexpr ui::Vec2 kSeasonPosterSize{120, 180};

// Width 120; the poster, the two text lines and the spacing between them.
ui::Vec2 seasonCardSize();

void SeasonCardView(std::string_view name, const std::optional<platform::Url>& posterPath, std::size_t episodeCount);

// For a season record (name, posterPath, optional episodes): an absent episode list counts 0.
template <class Season>
void SeasonCardView(const Season& season) {
  SeasonCardView(season.name, season.posterPath, season.episodes ? season.episodes->size() : 0);
}

}  // namespace tavek::images
