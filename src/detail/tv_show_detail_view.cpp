/*
 * Draws a series page from the state of its view model and hands found streams to a cover screen.
 * Appearing starts the load and disappearing cancels it; in between, body() picks what to draw
 * from the model's series, error and loading flag. A press on an episode starts a search in the
 * model, whose callback stores the result in shownResults_; the next body() passes that to the
 * cover, which has its screen built by resultsScreen().
 */
#include "detail/tv_show_detail_view.hpp"

#include <utility>

#include "detail/layout.hpp"
#include "images/cached_async_image.hpp"
#include "images/image_addresses.hpp"
#include "platform/concurrency.hpp"
#include "platform/localization.hpp"
#include "ui/presentation.hpp"
#include "ui/resources.hpp"
#include "ui/widgets.hpp"

namespace tavek::detail {

namespace {

using platform::localized;

// Only the first two columns have a fixed width. Counted from the page padding, the episodes start
// at 250 + 20 = 270 and the details at 270 + 400 + 20 = 690, running from there to the trailing
// padding.
constexpr float kSeasonsWidth = 250;
constexpr float kEpisodesWidth = 400;
constexpr float kColumnSpacing = 20;
constexpr float kColumnHeight = 600;

}  // namespace

// The model has to be owned by a shared_ptr: its loads and searches reach it again through
// weak_from_this().
TVShowDetailView::TVShowDetailView(std::int64_t tvShowId, DetailAppPtr app, std::function<void()> onDismiss)
    : viewModel_(std::make_shared<TVShowDetailViewModel>(tvShowId, std::move(app))),
      onDismiss_(std::move(onDismiss)) {}

// A failed or cancelled load leaves tvShow empty, so the next showing tries again; once a series
// is held, coming back asks for nothing.
void TVShowDetailView::onAppear() {
  if (!viewModel_->tvShow) viewModel_->loadTVShowDetails();
}

void TVShowDetailView::onDisappear() { viewModel_->cancelLoad(); }

void TVShowDetailView::body() {
  const auto& model = *viewModel_;
  // Without a series an error is the page; with one it stands above the columns (columns()).
  if (model.errorMessage && !model.tvShow) {
    centredText(localized("error") + *model.errorMessage, ui::TextOptions(ui::TextStyle::body).colored(ui::Color::errorText()));
  } else if (model.tvShow) {
    content(*model.tvShow);
  } else if (!model.isLoading) {
    centredText(localized("tv_show_details_not_found"),
                ui::TextOptions(ui::TextStyle::body).colored(ui::Color::secondary()));
  }
  // Comes after the page so that it lies over it. Selecting a season raises the loading state too,
  // so this can cover a page that already has its series.
  if (model.isLoading) {
    busyOverlay({0, 0, ui::kDisplayWidth, ui::kDisplayHeight}, "loading_details", 72, ui::TextStyle::headline, 12);
  }
  ui::fullScreenCover<EpisodeStreams>("results", shownResults_,
                                      [this](const EpisodeStreams& found) { return resultsScreen(found); });
}

void TVShowDetailView::content(const tmdb::TVSeries& series) {
  ui::fillBackground(ui::adaptiveBackground());
  if (series.backdropPath) {
    const ui::Rect screen{0, 0, ui::kDisplayWidth, ui::kDisplayHeight};
    // Until the picture has loaded the place stays clear; the shades come with it either way.
    images::CachedAsyncImageAt(images::backdropImageURL(series.backdropPath, images::BackdropSize::w1280), screen,
                               [](const images::AsyncImagePhase& phase, ui::Rect rect) {
                                 if (phase.image) phase.image->draw(rect, ui::ContentMode::fill);
                               });
    backdropShades(screen);
  }
  // Background, picture and shades are drawn before the scroll region opens, so they stay in place
  // while the page moves over them.
  beginPage("page");
  header(series);
  ui::vspace(15);
  columns();
  ui::vspace(50);
  ui::endScroll();
}

void TVShowDetailView::header(const tmdb::TVSeries& series) {
  const auto& model = *viewModel_;
  const float wrap = ui::kDisplayWidth - 2 * kPagePadding;
  ui::vspace(60);
  ui::setCursor({kPagePadding, ui::cursor().y});
  panelText(series.name, ui::TextOptions(ui::TextStyle::largeTitle).weighted(ui::Weight::bold).wrapped(wrap));
  ui::vspace(8);

  // The first-air year at the leading edge, the creator at the trailing one, each on its panel
  // over the backdrop (as every text of the page).
  const auto facts = ui::TextOptions(ui::TextStyle::subheadline).colored(ui::Color::secondary()).lines(1);
  // Kept because the first text moves the cursor, and both facts must share one line.
  const float factsY = ui::cursor().y;
  ui::setCursor({kPagePadding, factsY});
  const ui::Rect aired = panelText(localized("first_aired") + ": " + model.firstAirYear(), facts);
  if (model.director) {
    const std::string line = localized("creator") + ": " + model.director->name;
    const float width = ui::measureText(line, facts.style).x;
    ui::setCursor({ui::kDisplayWidth - kPagePadding - width, factsY});
    panelText(line, facts);
  }
  // Set from the year's panel, not from the cursor, which the creator's text may have left at the
  // trailing edge.
  ui::setCursor({kPagePadding, factsY + aired.h + 8});

  if (series.overview && !series.overview->empty()) {
    ui::vspace(5);
    ui::setCursor({kPagePadding, ui::cursor().y});
    panelText(*series.overview, ui::TextOptions(ui::TextStyle::body).wrapped(wrap));
  }
  if (series.genres && !series.genres->empty()) GenresView(*series.genres);
}

void TVShowDetailView::columns() {
  auto& model = *viewModel_;
  if (model.errorMessage) {
    // A failed season load or search: said here, cleared by the next selection or search.
    const ui::Rect panel = errorLine({kPagePadding, ui::cursor().y}, localized("error") + *model.errorMessage,
                                     ui::kDisplayWidth - 2 * kPagePadding);
    ui::setCursor({kPagePadding, panel.bottom() + 10});
  }
  // Read after the error line, which therefore pushes all three columns down together.
  const float top = ui::cursor().y;
  const ui::Rect seasons{kPagePadding, top, kSeasonsWidth, kColumnHeight};
  const ui::Rect episodes{seasons.right() + kColumnSpacing, top, kEpisodesWidth, kColumnHeight};
  const float detailsX = episodes.right() + kColumnSpacing;
  const ui::Rect details{detailsX, top, ui::kDisplayWidth - kPagePadding - detailsX, kColumnHeight};

  SeasonsColumnView(model, seasonsColumn_, seasons);
  std::weak_ptr<ui::Screen> weakScreen = weak_from_this();
  // This callback runs while the column is being drawn, so `this` is good here. The inner one runs
  // when the search ends, perhaps after the screen is gone, and so holds it weakly.
  EpisodesColumnView(model, episodes, [this, weakScreen](const tmdb::TVEpisode& episode) {
    viewModel_->searchWebShare(episode, [weakScreen](const EpisodeStreams& found) {
      if (auto screen = std::static_pointer_cast<TVShowDetailView>(weakScreen.lock())) screen->shownResults_ = found;
    });
  });
  // Drawn after the episodes, so a row pressed in this pass already shows its details.
  EpisodeDetailsColumnView(model, details);
  if (model.isLoading) {
    busyOverlay(episodes, "loading_episodes", 48, ui::TextStyle::subheadline, 8);
    busyOverlay(details, "loading_details", 48, ui::TextStyle::subheadline, 8);
  }
  // The columns were placed by rectangle and leave the cursor anywhere; this claims their height
  // in the page, so that what follows starts below them.
  ui::setCursor({0, top});
  ui::spacer({ui::kDisplayWidth, kColumnHeight});
}

// Gives a screen in every case: an empty one stands in when the application has no maker or the
// maker returns null.
ui::ScreenPtr TVShowDetailView::resultsScreen(const EpisodeStreams& found) {
  const auto& model = *viewModel_;
  const auto& app = model.app();
  if (!app->makeResultsScreen) return std::make_shared<ui::FunctionScreen>("", [] {});
  StreamResultsRequest request;
  // For season 1, episode 5 the title is the series name followed by "S01E05".
  request.movieTitle = (model.tvShow ? model.tvShow->name : std::string()) + " " +
                       episodeCode(found.seasonNumber, found.episode.episodeNumber);
  request.movieID = model.tvShowId();
  request.traktIDs = model.traktIDs;
  // These already begin with the ombexResults: 2 of those and 3 found by the search make 5 here,
  // so joining both lists would count the 2 twice.
  request.results = found.results;
  request.ombexResults = found.ombexResults;
  request.viewModel = viewModel_;
  request.app = app;
  request.seasonNumber = found.seasonNumber;
  request.episodeNumber = found.episode.episodeNumber;
  request.type = streams::MediaEntryType::episode;
  // Weak, so that a callback kept by the results screen does not keep the model alive; with the
  // model gone, no watch is recorded.
  std::weak_ptr<TVShowDetailViewModel> weak = viewModel_;
  request.onSelectStream = [weak](const streams::OmbexMovieStream&) {
    // The results screen may call from its worker; the statistic is sent from the main thread.
    platform::MainQueue::post([weak] {
      if (auto model = weak.lock()) model->recordWatch();
    });
  };
  ui::ScreenPtr screen = app->makeResultsScreen(std::move(request));
  return screen ? screen : std::make_shared<ui::FunctionScreen>("", [] {});
}

}  // namespace tavek::detail
