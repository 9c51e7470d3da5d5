#pragma once
// The paged list behind the series category grid: TMDb's series lists page by page, Trakt's
// trending and popular shows 20 at a time (taken as they are: a name and an id, no pictures),
// and the backend's newest series with streams, 20 at a time.
//
// Observing (main thread only): seriesList(), isLoading(), errorMessage(); every change raises
// version() and calls the setOnChange() callback. The screen calls loadSeries() when shown with
// an empty list, loadMoreIfShown() every frame with the last card on screen, and refresh() on its
// refresh action.
//
// The shown cards stay in place while any page loads, a refreshed page 1 included: the viewer's
// focus keeps its card, and page 1 replaces the list only once it has arrived.
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "catalogue/catalogue_app.hpp"
#include "catalogue/catalogue_items.hpp"
#include "catalogue/catalogue_loading.hpp"
#include "catalogue/movie_category.hpp"
#include "catalogue/series_sources.hpp"
#include "ui/task_hook.hpp"

namespace tavek::catalogue {

class SeriesGridViewModel : public ObservableViewModel {
 public:
  SeriesGridViewModel(std::shared_ptr<CatalogueApp> app, SeriesCategory category);
  ~SeriesGridViewModel();
  SeriesGridViewModel(const SeriesGridViewModel&) = delete;
  SeriesGridViewModel& operator=(const SeriesGridViewModel&) = delete;

  // ---- published (main thread) ---------------------------------------------------------------
  // Every series loaded since the last refresh that arrived, in load order; each id once.
  const std::vector<SeriesItem>& seriesList() const { return seriesList_; }
  bool isLoading() const { return isLoading_; }
  // The localised "tmdb_error_format" or "failed_to_load_series_format" text of the last failed
  // page; cleared when the next load starts.
  const std::optional<std::string>& errorMessage() const { return errorMessage_; }

  SeriesCategory category() const { return category_; }
  // The number of the next page to ask for (from 1), and the category's last known page count.
  std::int64_t currentPage() const { return currentPage_; }
  std::int64_t totalPages() const { return totalPages_; }

  // Loads page currentPage(); refused while a page loads. Returns at once. A page that arrives
  // appends its new series (after a refresh, page 1 first replaces the list) and advances
  // currentPage(); a failed one changes neither.
  void loadSeries();
  // A card came into view: the last card asks for the next page while one is known to exist.
  void itemAppeared(const SeriesItem& item);
  // Asked every frame with the position of the last card on screen (none when no card is): the
  // next page when the last card comes on screen and a page can load, once for each appearance
  // (NextPageTrigger). A page that adds no new card, or a failed one, leaves the same last card on
  // screen: the next page is asked for only once that card has left the screen and come back (or
  // on a refresh), never frame after frame. With no card at all, a loaded page that may have a
  // successor asks for it once.
  void loadMoreIfShown(std::optional<std::size_t> lastShown);
  // Sets both counters back to 1 and loads page 1, which replaces the list when it arrives (the
  // cards stay shown meanwhile); a page still loading is dropped (it belongs to the old list).
  void refresh();
  // Stops a page still loading (the screen went away); nothing is reported.
  void cancel();

 private:
  void apply(std::uint64_t generation, std::int64_t page, SeriesPage reply);
  void fail(std::uint64_t generation, const std::exception_ptr& error);

  std::shared_ptr<CatalogueApp> app_;
  SeriesCategory category_;
  std::vector<SeriesItem> seriesList_;
  std::set<std::int64_t> shownIds_;
  std::int64_t currentPage_ = 1;
  std::int64_t totalPages_ = 1;
  bool isLoading_ = false;
  std::optional<std::string> errorMessage_;
  // Raised by every refresh: a page answers only the generation that asked for it.
  std::uint64_t generation_ = 0;
  // Set by a refresh until its page 1 arrives: that page replaces the list.
  bool replaceOnArrival_ = false;
  NextPageTrigger trigger_;
  ui::TaskHook load_;
};

}  // namespace tavek::catalogue
