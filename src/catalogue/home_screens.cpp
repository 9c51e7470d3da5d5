/*
 * Draws the movies tab and the series tab as a vertical scroll of horizontal card rows, one
 * section for each category. The constructors create the sections once and body() reuses them,
 * because a section holds the pressed title its detail cover is presented from. Appearing or
 * refreshing starts a load in the view model; body() then draws whatever rows the model has at
 * that moment, so rows can turn up one by one. Each row ends in an extra card that pushes the
 * category's full grid.
 */
#include "catalogue/home_screens.hpp"

#include "catalogue/catalogue_cards.hpp"
#include "catalogue/category_grids.hpp"
#include "images/backdrop_cards.hpp"
#include "platform/localization.hpp"
#include "ui/card_style.hpp"
#include "ui/presentation.hpp"
#include "ui/widgets.hpp"

namespace tavek::catalogue {

namespace {

constexpr float kEdge = 80;           // the tab's left and right margin
constexpr float kRowSpacing = 20;     // between the rows
constexpr float kHeadingToCards = 8;
constexpr float kStatusPadding = 50;  // above the spinner and the no-content notice
constexpr float kVerticalPadding = 30;

// 15 points between cards: the focused card grows by 5 % (about 7 points a side), so it never
// reaches its neighbour.
ui::LazyOptions rowLayout() { return {.spacing = 15, .margin = kEdge, .padding = 30}; }

// Only the heading text is moved in by kEdge; x is then put back, because the row below gets the
// same 80 points through the margin in rowLayout(). The y is read again after the text, so the gap
// to the cards is counted from below the heading.
void heading(const std::string& title) {
  const ui::Vec2 at = ui::cursor();
  ui::setCursor({at.x + kEdge, at.y});
  ui::text(title, ui::TextOptions(ui::TextStyle::title3).weighted(ui::Weight::semibold).lines(1));
  ui::setCursor({at.x, ui::cursor().y + kHeadingToCards});
}

// The key of the extra last card. It cannot clash with the other keys of a row, which are numbers
// written as text.
const std::string kAllContent = "all-content";

// Above the rows: the spinner while the first load runs, else the load's error.
void statusSlot(bool isLoading, bool isContentEmpty, const std::optional<std::string>& errorMessage,
                const char* loadingKey) {
  // A reload with content already on screen shows no spinner, so the rows do not shift down for
  // it. During the first load the spinner takes precedence over an error; with neither to show,
  // the slot takes up no space.
  if (isLoading && isContentEmpty) {
    centredSpinner(platform::localized(loadingKey), kStatusPadding);
  } else if (errorMessage) {
    centredText(*errorMessage, ui::Color::errorText(), 16);
  }
}

}  // namespace

// ---- movie rows -------------------------------------------------------------------------------

MovieSectionView::MovieSectionView(MovieCategory category, std::string titleKey, CatalogueEnvironment environment)
    : category_(category), titleKey_(std::move(titleKey)), environment_(std::move(environment)) {}

void MovieSectionView::draw(const std::string& title, const std::vector<MovieItem>& movies) {
  // Every section names its row "row"; this scope, which lasts until draw() returns, keeps those
  // ids apart.
  ui::IdScope scope(std::string("movies-") + std::string(rawValue(category_)));
  heading(title);
  const int count = static_cast<int>(movies.size());
  // Set inside the card callback but acted on after the row is drawn, so the screen stack does not
  // change in the middle of drawing. It stays false in a frame that does not draw the last card.
  bool openGrid = false;
  // With 20 movies the row has 21 items: indexes 0 to 19 are movies and index 20 is the
  // all-content card.
  ui::lazyRow(
      "row", count + 1, cardSize(),
      [&](int i) { return i < count ? std::to_string(movies[i].id) : kAllContent; },
      [&](int i) {
        if (i == count) {
          openGrid = ui::cardButton({}, cardSize(), images::MovieBackdropCardAllContent,
                                    {.role = ui::Role::card, .label = platform::localized("all_content")});
          // Must leave here, as movies[count] would be one past the end.
          return;
        }
        const MovieItem& movie = movies[i];
        if (ui::cardButton({}, cardSize(), [&](const ui::ItemContext& c) { images::MediaBackdropCard(movie, true, c); },
                           {.role = ui::Role::card, .label = movie.title})) {
          // Copied, so the cover does not depend on the row's list, which a reload may replace.
          selectedMovie = movie;
        }
      },
      rowLayout());
  // Each press makes a new grid with its own view model, and the heading, already localised,
  // becomes its title.
  if (openGrid) ui::push(std::make_shared<MovieGridView>(category_, title, environment_));
  const auto make = environment_.movieDetail;
  // The call is made in every draw, whether or not a title is selected; the category in the id
  // gives each row a cover of its own.
  ui::fullScreenCover<MovieItem>("movie-detail-" + std::string(rawValue(category_)), selectedMovie, [make](const MovieItem& movie) {
    return detailCover(make, movie.id, movie.title);
  });
}

// ---- series rows ------------------------------------------------------------------------------

SeriesSectionView::SeriesSectionView(SeriesCategory category, CatalogueEnvironment environment)
    : category_(category), environment_(std::move(environment)) {}

// Works like the movie row: the index equal to `count` is the all-content card, and the push waits
// until the row is drawn. The ids are built from the category's case name.
void SeriesSectionView::draw(const std::string& title, const std::vector<SeriesItem>& series) {
  ui::IdScope scope(std::string("series-") + std::string(caseName(category_)));
  heading(title);
  const int count = static_cast<int>(series.size());
  bool openGrid = false;
  ui::lazyRow(
      "row", count + 1, cardSize(),
      [&](int i) { return i < count ? std::to_string(series[i].id) : kAllContent; },
      [&](int i) {
        if (i == count) {
          openGrid = ui::cardButton({}, cardSize(), images::MovieBackdropCardAllContent,
                                    {.role = ui::Role::card, .label = platform::localized("all_content")});
          return;
        }
        const SeriesItem& show = series[i];
        // The plain button look: the card's own focus growth and shadow are the whole effect.
        if (ui::focusable({}, cardSize(), [&](const ui::ItemContext& c) { images::MediaBackdropCard(show, true, c); },
                          {.role = ui::Role::card, .label = show.name})) {
          selectedShow = show;
        }
      },
      rowLayout());
  if (openGrid) ui::push(std::make_shared<SeriesGridView>(category_, title, environment_));
  const auto make = environment_.seriesDetail;
  ui::fullScreenCover<SeriesItem>("series-detail-" + std::string(caseName(category_)), selectedShow, [make](const SeriesItem& show) {
    return detailCover(make, show.id, show.name);
  });
}

// ---- movies tab -------------------------------------------------------------------------------

MoviesView::MoviesView(CatalogueEnvironment environment)
    : environment_(std::move(environment)), viewModel_(std::make_shared<MoviesViewModel>(environment_.app)) {
  // The order of rowTitles() is the order on screen. Each section gets its own copy of the
  // environment, taken from the member because the parameter has already been moved from.
  for (const auto& row : MoviesViewModel::rowTitles()) sections_.emplace_back(row.category, row.titleKey, environment_);
}

// This one answer decides both whether onAppear() loads and whether body() may show the spinner.
bool MoviesView::isContentEmpty() const { return viewModel_->needsInitialLoad(); }

void MoviesView::onAppear() {
  // Coming back to the tab reloads only while nothing the viewer would miss has arrived.
  if (isContentEmpty()) viewModel_->loadAll();
}

// Loads regardless of what is already there, unlike onAppear().
void MoviesView::refresh() { viewModel_->loadAll(); }

void MoviesView::body() {
  ui::refreshable([this] { refresh(); });
  const MoviesViewModel& model = *viewModel_;
  const bool contentEmpty = isContentEmpty();
  ui::beginScroll("movies-home", ui::Axis::vertical);
  ui::vspace(kVerticalPadding);
  statusSlot(model.isLoading(), contentEmpty, model.errorMessage(), "loading_movies");
  bool allEmpty = true;
  // Taken by reference because draw() stores the pressed title in the section; in a copy the
  // selection would be lost at the end of the frame.
  for (MovieSectionView& section : sections_) {
    const auto& movies = model.row(section.category());
    // An empty row is left out along with its heading and the space above it, so the remaining
    // rows close up. Its section stays in place and is drawn once the model has items for it.
    if (movies.empty()) continue;
    allEmpty = false;
    ui::vspace(kRowSpacing);
    section.draw(platform::localized(section.titleKey()), movies);
  }
  // The notice waits for a load that ended cleanly with nothing at all to show.
  if (!model.isLoading() && allEmpty && !model.errorMessage()) {
    centredText(platform::localized("movies_no_content"), ui::Color::secondary(), kStatusPadding);
  }
  ui::vspace(kVerticalPadding);
  ui::endScroll();
}

// ---- series tab -------------------------------------------------------------------------------

SeriesView::SeriesView(CatalogueEnvironment environment)
    : environment_(std::move(environment)), viewModel_(std::make_shared<SeriesViewModel>(environment_.app)) {
  for (SeriesCategory category : SeriesViewModel::rowOrder()) sections_.emplace_back(category, environment_);
}

bool SeriesView::isContentEmpty() const { return viewModel_->needsInitialLoad(); }

void SeriesView::onAppear() {
  // Once the model no longer needs its initial load, returning to the tab starts no request;
  // refresh() is then the way to load again.
  if (isContentEmpty()) viewModel_->loadAll();
}

void SeriesView::refresh() { viewModel_->loadAll(); }

void SeriesView::body() {
  ui::refreshable([this] { refresh(); });
  const SeriesViewModel& model = *viewModel_;
  const bool contentEmpty = isContentEmpty();
  ui::beginScroll("series-home", ui::Axis::vertical);
  ui::vspace(kVerticalPadding);
  statusSlot(model.isLoading(), contentEmpty, model.errorMessage(), "loading_series");
  bool allEmpty = true;
  for (SeriesSectionView& section : sections_) {
    const auto& series = model.row(section.category());
    if (series.empty()) continue;
    allEmpty = false;
    ui::vspace(kRowSpacing);
    // The title is used as it comes, whereas the movies tab looks its row titles up by key.
    section.draw(catalogue::title(section.category()), series);
  }
  // After a failed load with no rows, statusSlot() has already shown the error, so the notice
  // stays away and the two never appear together.
  if (!model.isLoading() && allEmpty && !model.errorMessage()) {
    centredText(platform::localized("series_no_content"), ui::Color::secondary(), kStatusPadding);
  }
  ui::vspace(kVerticalPadding);
  ui::endScroll();
}

}  // namespace tavek::catalogue
