/*
 * Builds one growing list of series out of numbered pages. loadSeries() notes the current
 * generation and page number and hands the fetch to load_; the answer comes back through apply()
 * or fail(), which drop it if the generation has moved on. refresh() and cancel() raise the
 * generation, so a late answer cannot touch the newer state. The list has reached its end once
 * currentPage_ is greater than totalPages_.
 */
#include "catalogue/series_grid_view_model.hpp"

#include "catalogue/movie_sources.hpp"
#include "platform/localization.hpp"

namespace tavek::catalogue {

SeriesGridViewModel::SeriesGridViewModel(std::shared_ptr<CatalogueApp> app, SeriesCategory category)
    : app_(std::move(app)), category_(category) {}

// The callbacks given to load_ hold a plain this, so the load is cancelled before the members are
// destroyed.
SeriesGridViewModel::~SeriesGridViewModel() { load_.cancel(); }

void SeriesGridViewModel::loadSeries() {
  if (isLoading_) return;
  isLoading_ = true;
  errorMessage_.reset();
  changed();
  const bool withTrakt = category_ == SeriesCategory::traktTrending || category_ == SeriesCategory::traktPopular;
  const auto services = CatalogueServices::of(*app_, withTrakt);
  // The fetch gets copies and not this, because it runs on a background thread while these members
  // may change.
  const auto category = category_;
  const auto page = currentPage_;
  const auto generation = generation_;
  load_.start<SeriesPage>(
      [services, category, page] { return loadSeriesPage(services, category, page, TraktShows::recordsOnly); },
      [this, generation, page](SeriesPage reply) { apply(generation, page, std::move(reply)); },
      [this, generation](std::exception_ptr error) { fail(generation, error); });
}

void SeriesGridViewModel::apply(std::uint64_t generation, std::int64_t page, SeriesPage reply) {
  if (generation != generation_) return;
  if (replaceOnArrival_) {
    replaceOnArrival_ = false;
    seriesList_.clear();
    // Must be emptied together with the list, or the old ids would keep the same series on page 1
    // from being added again.
    shownIds_.clear();
    trigger_.rearm();
  }
  for (auto& item : reply.items) {
    // A series that moved between pages while the viewer scrolled is shown once.
    if (shownIds_.insert(item.id).second) seriesList_.push_back(std::move(item));
  }
  // From here currentPage_ names the next page, and the total decides whether it may be asked for.
  // After page 3, a total of 3 ends the list (4 > 3); a full page without a count sets the total
  // to 4 and allows one more request.
  currentPage_ = page + 1;
  if (reply.totalPages) {
    totalPages_ = *reply.totalPages;
  } else if (category_ == SeriesCategory::traktTrending || category_ == SeriesCategory::traktPopular ||
             category_ == SeriesCategory::ombexNewAdded) {
    // No page count: a full page may have a successor, a shorter one is the last.
    totalPages_ = reply.entries >= static_cast<std::size_t>(kCataloguePageSize) ? currentPage_ : page;
  } else {
    // A TMDb reply without its page count: ask for nothing more.
    totalPages_ = page;
  }
  isLoading_ = false;
  changed();
}

// currentPage_ is left alone, so the next loadSeries() asks for the same page again. A pending
// replaceOnArrival_ also survives, so a retried page 1 still replaces the old cards.
void SeriesGridViewModel::fail(std::uint64_t generation, const std::exception_ptr& error) {
  if (generation != generation_) return;
  const auto failure = describeFailure(error);
  errorMessage_ = platform::localized(failure.isTMDb ? "tmdb_error_format" : "failed_to_load_series_format",
                                      {failure.description});
  isLoading_ = false;
  changed();
}

void SeriesGridViewModel::itemAppeared(const SeriesItem& item) {
  if (seriesList_.empty() || seriesList_.back().id != item.id) return;
  if (isLoading_ || currentPage_ > totalPages_) return;
  loadSeries();
}

void SeriesGridViewModel::loadMoreIfShown(std::optional<std::size_t> lastShown) {
  // With 40 cards, index 39 is the first that counts as reached (39 + 1 >= 40). An empty list
  // counts only after page 1 has arrived; the very first load is left to loadSeries().
  const bool reached = seriesList_.empty() ? currentPage_ > 1 : lastShown && *lastShown + 1 >= seriesList_.size();
  if (!reached) {
    trigger_.rearm();
    return;
  }
  if (isLoading_ || currentPage_ > totalPages_) return;
  // The trigger is asked last, so it is not consulted while a page loads or after the list has
  // ended.
  if (trigger_.take(seriesList_.size())) loadSeries();
}

void SeriesGridViewModel::refresh() {
  ++generation_;
  load_.cancel();
  // Without this, loadSeries() below would return at its first check whenever the refresh
  // interrupts a load.
  isLoading_ = false;
  // The cards stay until page 1 replaces them: the focus keeps its card meanwhile.
  replaceOnArrival_ = true;
  currentPage_ = 1;
  totalPages_ = 1;
  errorMessage_.reset();
  loadSeries();
}

void SeriesGridViewModel::cancel() {
  ++generation_;
  load_.cancel();
  if (isLoading_) {
    isLoading_ = false;
    changed();
  }
}

}  // namespace tavek::catalogue
