#pragma once
// The full-screen page of one movie: backdrop with its shades, title, release year and
// director, overview, the play button that searches the file hosts and presents the stream
// results, the genres and the main cast, whose cards open the person screen. Each showing loads
// the movie while none is held (or an error is shown) and records a view statistic.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "detail/cards.hpp"
#include "detail/detail_app.hpp"
#include "detail/movie_detail_view_model.hpp"
#include "ui/core.hpp"

namespace tavek::detail {

class MovieDetailView : public ui::Screen {
 public:
  // Starts no work; `onDismiss` is kept and never called (presenters pass none).
  MovieDetailView(std::int64_t movieId, DetailAppPtr app, std::function<void()> onDismiss = {});

  void body() override;
  void onAppear() override;
  void onDisappear() override;

  MovieDetailViewModel& viewModel() { return *viewModel_; }
  bool showWebShareResults() const { return showWebShareResults_; }

 private:
  void content();
  void loaded(const tmdb::Movie& movie);
  void backdrop(const tmdb::Movie& movie);
  void playRow();
  void castRow();
  void play();
  ui::ScreenPtr resultsScreen();

  std::shared_ptr<MovieDetailViewModel> viewModel_;
  bool showWebShareResults_ = false;
  std::function<void()> onDismiss_;
  // One card per main cast entry, by position (a cast list may name a person twice).
  std::vector<tmdb::CastMember> cardsFor_;
  std::vector<std::shared_ptr<ActorCardView>> castCards_;
  // The play row's height when no search ran: a search keeps it, whatever its status needs.
  float playRowHeight_ = 0;
};

}  // namespace tavek::detail
