/*
 * Draws the movie grid and the series grid afresh on each body() call, straight from the list its
 * view model holds. Each drawn card notes its index, and after the scroll area and the cover are
 * done the last index goes to the model, which decides whether another page is due. A press copies
 * the item into a public optional, and the cover is presented from that. Both grids share the
 * column layout of centredGrid() but key their cards differently.
 */
#include "catalogue/category_grids.hpp"

#include <algorithm>
#include <vector>

#include "catalogue/catalogue_cards.hpp"
#include "images/backdrop_cards.hpp"
#include "platform/localization.hpp"
#include "ui/card_style.hpp"
#include "ui/presentation.hpp"
#include "ui/widgets.hpp"

namespace tavek::catalogue {

namespace {

constexpr float kFooterPadding = 16;
constexpr float kEdge = 80;        // the grid's padding on its left and right
constexpr float kRowSpacing = 15;  // the focused card grows by 5 %: about 6 points a side

// Equal columns across the width, each card centred in its column, rows 15 points apart.
void centredGrid(std::string_view id, int count, int columns, const std::function<std::string(int)>& key,
                 const std::function<void(int)>& draw) {
  const ui::Vec2 size = cardSize();
  // With 1920 points available and five columns, a column is (1920 - 160) / 5 = 352 wide; a card
  // 300 wide would then leave a spacing of 52. The lower bound of one card width keeps the spacing
  // from turning negative, so on a narrow window the cards touch and run past the edge instead of
  // overlapping.
  const float columnWidth = std::max(size.x, (ui::availableWidth() - 2 * kEdge) / static_cast<float>(columns));
  const float spacing = columnWidth - size.x;
  const ui::Vec2 at = ui::cursor();
  // Half a spacing goes before the first card, 26 in the example above, which centres every card
  // in its column.
  ui::setCursor({at.x + kEdge + spacing / 2, at.y});
  ui::lazyGrid(id, count, columns, size, key, draw,
               {.spacing = spacing, .margin = 60, .padding = 30, .rowSpacing = kRowSpacing});
  // Only x goes back; y stays where the grid left it, so the footer starts below the cards.
  ui::setCursor({at.x, ui::cursor().y});
}

// Falls back to the shared manager when the environment supplies no function for it.
CacheManager& cacheOf(const CatalogueEnvironment& environment) {
  return environment.cacheManager ? environment.cacheManager() : CacheManager::shared();
}

}  // namespace

// ---- movies -----------------------------------------------------------------------------------

MovieGridView::MovieGridView(MovieCategory category, std::string title, CatalogueEnvironment environment)
    : title_(std::move(title)),
      environment_(std::move(environment)),
      viewModel_(std::make_shared<MovieGridViewModel>(environment_.app, category, cacheOf(environment_))) {
  viewModel_->observeNeedsRefresh();
}

void MovieGridView::onAppear() {
  // A list that is already there is kept when the screen appears again; one left empty, say by a
  // failed load, is asked for anew.
  if (viewModel_->movies().empty()) viewModel_->loadMovies(1);
}

void MovieGridView::refresh() { viewModel_->loadMovies(1); }

void MovieGridView::body() {
  ui::refreshable([this] { refresh(); });
  MovieGridViewModel& model = *viewModel_;
  const auto& movies = model.movies();
  const int count = static_cast<int>(movies.size());
  // Each drawn card overwrites this, so with cards 10 to 24 drawn in order it ends as 24. It stays
  // unset when no card is drawn.
  std::optional<std::size_t> lastShown;
  ui::beginScroll("movie-grid", ui::Axis::vertical);
  // The keys are positions, so a title that occurs twice in the list still gets two different
  // keys.
  centredGrid(
      "grid", count, 5, [](int i) { return std::to_string(i); },
      [&](int i) {
        const MovieItem& movie = movies[i];
        lastShown = static_cast<std::size_t>(i);
        if (ui::cardButton({}, cardSize(), [&](const ui::ItemContext& c) { images::MediaBackdropCard(movie, true, c); },
                           {.role = ui::Role::card, .label = movie.title})) {
          // A copy, so the cover keeps its title even when a load replaces the list.
          selectedMovie = movie;
        }
      });
  if (model.isLoading()) {
    centredSpinner({}, kFooterPadding);
  } else if (model.errorMessage()) {
    centredText(platform::localized("Error: %@", {*model.errorMessage()}), ui::Color::errorText(), kFooterPadding);
  } else if (!model.canLoadMore() && !movies.empty()) {
    centredText(platform::localized("grid_no_more_content"), ui::Color::secondary(), kFooterPadding);
  }
  ui::vspace(kFooterPadding);
  ui::endScroll();
  // Copied to a local so that the lambda captures the builder itself and not this view.
  const auto make = environment_.movieDetail;
  ui::fullScreenCover<MovieItem>("movie-grid-detail", selectedMovie, [make](const MovieItem& movie) {
    return detailCover(make, movie.id, movie.title);
  });
  // Asked after drawing, so that a page arriving does not change the list being drawn.
  model.loadMoreIfShown(lastShown);
}

// ---- series -----------------------------------------------------------------------------------

SeriesGridView::SeriesGridView(SeriesCategory category, std::string title, CatalogueEnvironment environment)
    : title_(std::move(title)),
      environment_(std::move(environment)),
      viewModel_(std::make_shared<SeriesGridViewModel>(environment_.app, category)) {}

std::string SeriesGridView::navigationTitle() const { return platform::localized(title_); }

void SeriesGridView::onAppear() {
  if (viewModel_->seriesList().empty()) viewModel_->loadSeries();
}

void SeriesGridView::refresh() { viewModel_->refresh(); }

void SeriesGridView::body() {
  ui::refreshable([this] { refresh(); });
  SeriesGridViewModel& model = *viewModel_;
  const auto& series = model.seriesList();
  const int count = static_cast<int>(series.size());
  std::optional<std::size_t> lastShown;
  ui::beginScroll("series-grid", ui::Axis::vertical);
  // The keys are series ids here: a show keeps its key when its position changes, but an id must
  // not occur twice in the list.
  centredGrid(
      "grid", count, 3, [&](int i) { return std::to_string(series[i].id); },
      [&](int i) {
        const SeriesItem& show = series[i];
        lastShown = static_cast<std::size_t>(i);
        if (ui::focusable({}, cardSize(), [&](const ui::ItemContext& c) { images::MediaBackdropCard(show, true, c); },
                          {.role = ui::Role::card, .label = show.name})) {
          selectedShow = show;
        }
      });
  if (model.isLoading()) {
    centredSpinner({}, kFooterPadding);
  } else if (model.errorMessage()) {
    // Shown as the model words it, without the "Error: %@" frame of the movie grid.
    centredText(*model.errorMessage(), ui::Color::errorText(), kFooterPadding);
  }
  ui::vspace(kFooterPadding);
  ui::endScroll();
  const auto make = environment_.seriesDetail;
  ui::fullScreenCover<SeriesItem>("series-grid-detail", selectedShow, [make](const SeriesItem& show) {
    return detailCover(make, show.id, show.name);
  });
  // Last for the same reason as in the movie grid: `series` refers to the model's own list, which
  // must not change while cards are drawn from it.
  model.loadMoreIfShown(lastShown);
}

}  // namespace tavek::catalogue
