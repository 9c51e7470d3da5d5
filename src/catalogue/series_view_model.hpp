#pragma once
// The rows of the series home screen: the backend's newly added series with streams, Trakt's
// trending and popular shows (completed with their TMDb details one show at a time), and TMDb's
// popular, top-rated, on-the-air and airing-today series. The seven rows load at once.
//
// Observing (main thread only): as for MoviesViewModel. Every change raises version() and calls
// the setOnChange() callback; each row is assigned once per load with its whole list, a failed
// row keeps its items, isLoading() spans the whole load, and errorMessage() names the load's most
// useful failure (see RowFailures: "TMDb Error: Not found", "Failed to load series: ...", in the
// viewer's language; never a service the configuration leaves out).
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

class SeriesViewModel : public ObservableViewModel {
 public:
  // The rows in the order the screen shows them.
  static const std::vector<SeriesCategory>& rowOrder();

  explicit SeriesViewModel(std::shared_ptr<CatalogueApp> app);
  ~SeriesViewModel();
  SeriesViewModel(const SeriesViewModel&) = delete;
  SeriesViewModel& operator=(const SeriesViewModel&) = delete;

  // ---- published (main thread) ---------------------------------------------------------------
  const std::vector<SeriesItem>& popularSeries() const { return row(SeriesCategory::popular); }
  const std::vector<SeriesItem>& topRatedSeries() const { return row(SeriesCategory::topRated); }
  const std::vector<SeriesItem>& onTheAirSeries() const { return row(SeriesCategory::onTheAir); }
  const std::vector<SeriesItem>& airingTodaySeries() const { return row(SeriesCategory::airingToday); }
  const std::vector<SeriesItem>& trendingSeries() const { return row(SeriesCategory::traktTrending); }
  const std::vector<SeriesItem>& traktPopularSeries() const { return row(SeriesCategory::traktPopular); }
  const std::vector<SeriesItem>& newsStreamSeries() const { return row(SeriesCategory::ombexNewAdded); }
  const std::vector<SeriesItem>& row(SeriesCategory category) const;
  bool isLoading() const { return isLoading_; }
  const std::optional<std::string>& errorMessage() const { return errorMessage_; }

  // The screen loads on appearance while the four TMDb rows and the trending row are all empty,
  // and again on its refresh gesture.
  bool needsInitialLoad() const;

  // Loads the seven rows at once; refused while a load runs. Returns at once.
  void loadAll();
  // Stops a running load (the screen went away); no error is reported and isLoading() is false.
  void cancel();

  // A row's failure, reported as RowFailures says: a console line, and errorMessage() names it
  // when it is the most useful failure of this load so far.
  void handleError(const std::exception_ptr& error, SeriesCategory category);

 private:
  void assign(SeriesCategory category, std::vector<SeriesItem> items);

  std::shared_ptr<CatalogueApp> app_;
  std::array<std::vector<SeriesItem>, 7> rows_;
  bool isLoading_ = false;
  std::optional<std::string> errorMessage_;
  RowFailures failures_;
  ConcurrentRows loads_;
};

}  // namespace tavek::catalogue
