#pragma once
// The full-screen page of one series: backdrop with its shades, name, first-air year and
// creator, overview, genres, then three columns: seasons, the episodes of the selected season,
// the details of the selected episode. Pressing an episode searches its streams and presents the
// stream results. Each showing loads the series while none is held.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "detail/detail_app.hpp"
#include "detail/tv_show_columns.hpp"
#include "detail/tv_show_detail_view_model.hpp"
#include "ui/core.hpp"

namespace tavek::detail {

class TVShowDetailView : public ui::Screen {
 public:
  // Starts no work; `onDismiss` is kept and never called (presenters pass none).
  TVShowDetailView(std::int64_t tvShowId, DetailAppPtr app, std::function<void()> onDismiss = {});

  void body() override;
  void onAppear() override;
  void onDisappear() override;

  TVShowDetailViewModel& viewModel() { return *viewModel_; }
  // The search whose results the cover shows, while it shows them.
  const std::optional<EpisodeStreams>& shownResults() const { return shownResults_; }

 private:
  void content(const tmdb::TVSeries& series);
  void header(const tmdb::TVSeries& series);
  void columns();
  ui::ScreenPtr resultsScreen(const EpisodeStreams& found);

  std::shared_ptr<TVShowDetailViewModel> viewModel_;
  SeasonsColumnState seasonsColumn_;
  std::optional<EpisodeStreams> shownResults_;
  std::function<void()> onDismiss_;
};

}  // namespace tavek::detail
