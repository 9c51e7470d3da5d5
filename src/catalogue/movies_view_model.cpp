/*
 * Fills the movies home rows side by side. loadAll() turns each category in kLoadedRows into a job
 * with a background loader, a success handler and a failure handler, and hands them all to loads_.
 * Each row then arrives by itself through assign() or handleError(), so a slow or failing source
 * does not hold back the others. isLoading_ spans the whole batch and falls only in the final
 * callback or in cancel().
 */
#include "catalogue/movies_view_model.hpp"

#include "catalogue/movie_sources.hpp"

#include <algorithm>
#include <iterator>

namespace tavek::catalogue {

namespace {

// The enum value is the index into rows_ (upcoming is 1, traktFavorites 7), so a new category also
// needs a larger array.
std::size_t slot(MovieCategory category) { return static_cast<std::size_t>(category); }

// The rows loadAll() starts, in this order; the favourites have no source.
constexpr MovieCategory kLoadedRows[] = {
    MovieCategory::ombexMediaStreams, MovieCategory::upcoming,      MovieCategory::popular,
    MovieCategory::topRated,          MovieCategory::nowPlaying,    MovieCategory::traktTrending,
    MovieCategory::traktPopular,      MovieCategory::ombexDubbed,   MovieCategory::ombexTopViews,
};

}  // namespace

// This order is the screen's and differs from both the enum and kLoadedRows; rows are found by
// category, so it can change without touching the loading.
const std::vector<MoviesViewModel::RowTitle>& MoviesViewModel::rowTitles() {
  static const std::vector<RowTitle> titles = {
      {MovieCategory::ombexMediaStreams, "ombex_media_streams"},
      {MovieCategory::upcoming, "movies_upcoming"},
      {MovieCategory::topRated, "movies_top_rated"},
      {MovieCategory::nowPlaying, "movies_now_playing"},
      {MovieCategory::popular, "movies_popular"},
      {MovieCategory::ombexTopViews, "ombex_popular"},
      {MovieCategory::ombexDubbed, "ombex_dubbed"},
      {MovieCategory::traktTrending, "movies_trakt_trending"},
      {MovieCategory::traktPopular, "movies_trakt_popular"},
      {MovieCategory::traktFavorites, "movies_trakt_favorites"},
  };
  return titles;
}

MoviesViewModel::MoviesViewModel(std::shared_ptr<CatalogueApp> app) : app_(std::move(app)) {}

MoviesViewModel::~MoviesViewModel() { loads_.cancel(); }

const std::vector<MovieItem>& MoviesViewModel::row(MovieCategory category) const { return rows_[slot(category)]; }

bool MoviesViewModel::needsInitialLoad() const {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const auto category = static_cast<MovieCategory>(i);
    // These two rows have no say: with only the dubbed row filled the answer is still true. The
    // favourites are tested but are only ever set to an empty list, so seven rows decide in
    // practice.
    if (category == MovieCategory::ombexDubbed || category == MovieCategory::ombexTopViews) continue;
    if (!rows_[i].empty()) return false;
  }
  return true;
}

void MoviesViewModel::loadAll() {
  if (isLoading_) return;
  isLoading_ = true;
  errorMessage_.reset();
  // Cleared together with the message, so that failures of the previous load do not compete with
  // those of this one.
  failures_.reset();
  changed();
  const auto services = CatalogueServices::of(*app_, true);
  std::vector<RowJob<MovieItem>> jobs;
  for (MovieCategory category : kLoadedRows) {
    // Each job holds its own copy of the services and category, because the loader runs off the
    // main thread and outlives this loop. Only the two handlers touch the view model.
    jobs.push_back({[services, category] {
                      return loadMoviePage(services, category, 1, DubbedCards::withStreamSummary).items;
                    },
                    [this, category](std::vector<MovieItem> items) { assign(category, std::move(items)); },
                    [this, category](std::exception_ptr error) { handleError(error, category); }});
  }
  loads_.start(std::move(jobs), [this] {
    isLoading_ = false;
    changed();
  });
}

void MoviesViewModel::loadTraktFavorites() { assign(MovieCategory::traktFavorites, {}); }

void MoviesViewModel::cancel() {
  loads_.cancel();
  // The batch's final callback is not counted on after a cancel, so the flag is lowered here;
  // otherwise loadAll() would refuse to start again.
  if (isLoading_) {
    isLoading_ = false;
    changed();
  }
}

void MoviesViewModel::assign(MovieCategory category, std::vector<MovieItem> items) {
  rows_[slot(category)] = std::move(items);
  changed();
}

void MoviesViewModel::handleError(const std::exception_ptr& error, MovieCategory category) {
  // The place in the loading order, not the enum value: popular is 2 here but 3 in the enum. A
  // category that is not loaded, such as the favourites, gets 9, one past the last row.
  const auto position = std::find(std::begin(kLoadedRows), std::end(kLoadedRows), category) - std::begin(kLoadedRows);
  // Observers are told only when report() returns true, so a failure that leaves the message alone
  // causes no redraw.
  if (failures_.report(errorMessage_, caseWords(category), "movies", static_cast<std::size_t>(position), error)) changed();
}

}  // namespace tavek::catalogue
