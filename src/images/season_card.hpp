#pragma once
// A small card for one season of a series: its poster (or a TV symbol), its name and its number
// of episodes, in a column 120 points wide. Not focusable: whoever places it decides what
// choosing it does. Laid out at the cursor like any widget.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/url.hpp"
#include "ui/core.hpp"

namespace tavek::images {

inline constexpr float kSeasonCardWidth = 120;
inline constexpr ui::Vec2 kSeasonPosterSize{120, 180};

// Width 120; the poster, the two text lines and the spacing between them.
ui::Vec2 seasonCardSize();

// Draws the card: the poster at w342 (the TV symbol while there is none, while it loads and after
// a failure; no request without a path), the name and the episode count, each on one line.
void drawSeasonCard(std::string_view name, const std::optional<platform::Url>& posterPath, std::size_t episodeCount);

// One season (a record with a name, an optional posterPath and optional episodes) of the series
// `tvShowId`, with the application's coordinator `app`. The card holds the id and the coordinator
// for whoever places it and reads neither; it has no state of its own. An absent episode list
// counts 0.
//
//   images::SeasonCardView{season, series.id, app}.body();
template <class Season, class App>
struct SeasonCardView {
  Season season;
  std::int64_t tvShowId = 0;
  App app;

  void body() const { drawSeasonCard(season.name, season.posterPath, season.episodes ? season.episodes->size() : 0); }
};
template <class Season, class App>
SeasonCardView(Season, std::int64_t, App) -> SeasonCardView<Season, App>;

}  // namespace tavek::images
