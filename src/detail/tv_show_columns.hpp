#pragma once
// The parts of the series detail page below its title: the genre pills, and the three columns
// side by side: seasons, the episodes of the selected season, the details of the selected
// episode. Each draws at the layout cursor (the columns into a given rectangle) from the view
// model; a pressed season row selects that season, a pressed episode row selects the episode
// and searches its streams.
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "detail/tv_show_detail_view_model.hpp"
#include "tmdb/models/models.hpp"
#include "ui/core.hpp"

namespace tavek::detail {

// The title "genres" and one focusable pill per genre, in a row that scrolls sideways.
void GenresView(const std::vector<tmdb::Genre>& genres);

// What the season column remembers between frames: the focus lands on the selected season (else
// the first) when the column first shows and whenever the season list changes; it never
// selects one.
struct SeasonsColumnState {
  bool appeared = false;
  std::vector<std::int64_t> shownSeasonIds;
  std::optional<std::int64_t> focusedSeasonId;
};

void SeasonsColumnView(TVShowDetailViewModel& viewModel, SeasonsColumnState& state, const ui::Rect& frame);
// `onPress` runs after a pressed row has become the selected episode. The row of the episode
// whose search runs is busy: a press on it does nothing.
void EpisodesColumnView(TVShowDetailViewModel& viewModel, const ui::Rect& frame,
                        const std::function<void(const tmdb::TVEpisode&)>& onPress);
void EpisodeDetailsColumnView(const TVShowDetailViewModel& viewModel, const ui::Rect& frame);

// A dimmed `frame` with a card holding a spinner and the text of `key`.
void busyOverlay(const ui::Rect& frame, std::string_view key, float spinnerSize, ui::TextStyle style,
                 float cornerRadius);

}  // namespace tavek::detail
