#pragma once
// The rows of the movies home screen: TMDb's four movie lists, Trakt's trending and popular
// movies, and the backend's titles with streams (legacy listing), titles dubbed in Slovak or
// Czech and most watched titles. Trakt and backend entries are completed with their TMDb details,
// one title at a time within a row; the rows themselves load at once.
//
// Observing (main thread only): the screen reads the accessors below each frame. Every change
// raises version() and calls the setOnChange() callback. A row is assigned once per load, with
// its whole list, when its loader ends; a row whose loader fails keeps its items. isLoading() is
// true from loadAll() until every row has finished; errorMessage() names the most useful row
// failure of the current load (see RowFailures: "TMDb Error: No connection to TMDb.", "Failed to
// load movies: ...", in the viewer's language; never a service the configuration leaves out),
// cleared when the next load starts.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/catalogue_app.hpp"
#include "catalogue/catalogue_items.hpp"
#include "catalogue/catalogue_loading.hpp"
#include "catalogue/movie_category.hpp"

namespace tavek::catalogue {

class MoviesViewModel : public ObservableViewModel {
 public:
  // Title keys of the rows, in the order the screen shows them.
  struct RowTitle {
    MovieCategory category;
    const char* titleKey;
  };
  static const std::vector<RowTitle>& rowTitles();

  explicit MoviesViewModel(std::shared_ptr<CatalogueApp> app);
  ~MoviesViewModel();
  MoviesViewModel(const MoviesViewModel&) = delete;
  MoviesViewModel& operator=(const MoviesViewModel&) = delete;

  // ---- published (main thread) ---------------------------------------------------------------
  const std::vector<MovieItem>& ombexMediaStreams() const { return row(MovieCategory::ombexMediaStreams); }
  const std::vector<MovieItem>& upcoming() const { return row(MovieCategory::upcoming); }
  const std::vector<MovieItem>& topRated() const { return row(MovieCategory::topRated); }
  const std::vector<MovieItem>& popularMovies() const { return row(MovieCategory::popular); }
  const std::vector<MovieItem>& nowPlaying() const { return row(MovieCategory::nowPlaying); }
  const std::vector<MovieItem>& traktTrending() const { return row(MovieCategory::traktTrending); }
  const std::vector<MovieItem>& traktPopular() const { return row(MovieCategory::traktPopular); }
  const std::vector<MovieItem>& traktFavorites() const { return row(MovieCategory::traktFavorites); }
  const std::vector<MovieItem>& ombexDubbed() const { return row(MovieCategory::ombexDubbed); }
  const std::vector<MovieItem>& ombexTopViews() const { return row(MovieCategory::ombexTopViews); }
  // The row of a category (each category has exactly one row).
  const std::vector<MovieItem>& row(MovieCategory category) const;
  bool isLoading() const { return isLoading_; }
  const std::optional<std::string>& errorMessage() const { return errorMessage_; }

  // The screen starts a load on appearance when all rows but the dubbed and top-views ones are
  // empty, and on its refresh action unconditionally.
  bool needsInitialLoad() const;

  // Loads the nine rows (all but the favourites) at once. Refused while a load runs. Returns at
  // once; the rows arrive on the main queue.
  void loadAll();
  // The favourites row has no source yet: it is set to the empty list.
  void loadTraktFavorites();
  // Stops a running load (the screen went away). Rows loaded so far stay, rows still loading keep
  // their old items, no error is reported, and isLoading() is false again.
  void cancel();

  // A row's failure, reported as RowFailures says: a console line, and errorMessage() names it
  // when it is the most useful failure of this load so far.
  void handleError(const std::exception_ptr& error, MovieCategory category);

 private:
  void assign(MovieCategory category, std::vector<MovieItem> items);

  std::shared_ptr<CatalogueApp> app_;
  std::array<std::vector<MovieItem>, 10> rows_;
  bool isLoading_ = false;
  std::optional<std::string> errorMessage_;
  RowFailures failures_;
  ConcurrentRows loads_;
};

}  // namespace tavek::catalogue
