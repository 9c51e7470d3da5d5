/*
 * Fills the rows of the series home screen with page 1 of each category, as one batch. loadAll()
 * makes one job for each entry of rowOrder(); a job's result goes to assign() and its failure to
 * handleError(), so one failed row does not hold back the others. The closing callback given to
 * loads_ ends the loading state for the whole batch.
 */
#include "catalogue/series_view_model.hpp"

#include "catalogue/series_sources.hpp"

#include <algorithm>
#include <iterator>

namespace tavek::catalogue {

namespace {

// The enumerator's value is the index into rows_, so it must stay within the seven slots. It is
// independent of the order on screen, which rowOrder() sets.
std::size_t slot(SeriesCategory category) { return static_cast<std::size_t>(category); }

}  // namespace

const std::vector<SeriesCategory>& SeriesViewModel::rowOrder() {
  static const std::vector<SeriesCategory> order = {
      SeriesCategory::ombexNewAdded, SeriesCategory::traktTrending, SeriesCategory::traktPopular,
      SeriesCategory::popular,       SeriesCategory::topRated,      SeriesCategory::onTheAir,
      SeriesCategory::airingToday,
  };
  return order;
}

SeriesViewModel::SeriesViewModel(std::shared_ptr<CatalogueApp> app) : app_(std::move(app)) {}

SeriesViewModel::~SeriesViewModel() { loads_.cancel(); }

const std::vector<SeriesItem>& SeriesViewModel::row(SeriesCategory category) const { return rows_[slot(category)]; }

bool SeriesViewModel::needsInitialLoad() const {
  return popularSeries().empty() && topRatedSeries().empty() && onTheAirSeries().empty() &&
         airingTodaySeries().empty() && trendingSeries().empty();
}

void SeriesViewModel::loadAll() {
  if (isLoading_) return;
  isLoading_ = true;
  errorMessage_.reset();
  // Reset along with the message, so that failures of an earlier load do not count in this one.
  failures_.reset();
  changed();
  const auto services = CatalogueServices::of(*app_, true);
  std::vector<RowJob<SeriesItem>> jobs;
  for (SeriesCategory category : rowOrder()) {
    // The fetch captures only copies; the two callbacks are what touch this object.
    jobs.push_back({[services, category] { return loadSeriesPage(services, category, 1, TraktShows::withDetails).items; },
                    [this, category](std::vector<SeriesItem> items) { assign(category, std::move(items)); },
                    [this, category](std::exception_ptr error) { handleError(error, category); }});
  }
  loads_.start(std::move(jobs), [this] {
    isLoading_ = false;
    changed();
  });
}

void SeriesViewModel::cancel() {
  loads_.cancel();
  // The loading state is lowered here and not left to the closing callback of the cancelled batch.
  if (isLoading_) {
    isLoading_ = false;
    changed();
  }
}

void SeriesViewModel::assign(SeriesCategory category, std::vector<SeriesItem> items) {
  // The row is replaced whole, so a successful but empty reply empties it.
  rows_[slot(category)] = std::move(items);
  changed();
}

void SeriesViewModel::handleError(const std::exception_ptr& error, SeriesCategory category) {
  const auto& order = rowOrder();
  // The place on screen, counted from 0, goes into the report: traktTrending gives 1, popular
  // gives 3.
  const auto position = std::find(order.begin(), order.end(), category) - order.begin();
  if (failures_.report(errorMessage_, caseWords(category), "series", static_cast<std::size_t>(position), error)) changed();
}

}  // namespace tavek::catalogue
