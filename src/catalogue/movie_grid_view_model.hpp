#pragma once
// The paged grid of one movie category: pages of 20 (Trakt and backend) or TMDb's own pages,
// appended while the viewer scrolls, and reloaded from page 1 when the category's refresh is due.
// This is the only writer of the categories' last-refresh dates.
//
// Observing (main thread only): movies(), isLoading(), errorMessage() and canLoadMore(); every
// change raises version() and calls the setOnChange() callback. A page's items appear in one step.
// The screen calls loadMovies(1) when shown with an empty list, loadMoreIfShown() every frame with
// the last card on screen, and loadMovies(1) on a "needsRefresh" notification for its category
// (observeNeedsRefresh() does that last part for it).
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "catalogue/cache_manager.hpp"
#include "catalogue/catalogue_app.hpp"
#include "catalogue/catalogue_items.hpp"
#include "catalogue/catalogue_loading.hpp"
#include "catalogue/movie_category.hpp"
#include "catalogue/movie_sources.hpp"
#include "platform/notifications.hpp"
#include "ui/task_hook.hpp"

namespace tavek::catalogue {

class MovieGridViewModel : public ObservableViewModel {
 public:
  // `cache` keeps the refresh dates (the coordinator's CacheManager).
  MovieGridViewModel(std::shared_ptr<CatalogueApp> app, MovieCategory category,
                     CacheManager& cache = CacheManager::shared());
  ~MovieGridViewModel();
  MovieGridViewModel(const MovieGridViewModel&) = delete;
  MovieGridViewModel& operator=(const MovieGridViewModel&) = delete;

  // ---- published (main thread) ---------------------------------------------------------------
  // Every page loaded since the last page 1, in load order; each id once (a movie that moved
  // between pages while the viewer scrolled is shown once).
  const std::vector<MovieItem>& movies() const { return movies_; }
  bool isLoading() const { return isLoading_; }
  // "TMDb Error: <description>" or "Failed to load movies: <description>" after a failed page;
  // cleared when the next load starts.
  const std::optional<std::string>& errorMessage() const { return errorMessage_; }
  bool canLoadMore() const { return canLoadMore_; }

  MovieCategory category() const { return category_; }
  std::int64_t currentPage() const { return currentPage_; }
  std::int64_t totalPages() const { return totalPages_; }

  // Loads a page. Refused while a page loads, for a page after the first while canLoadMore() is
  // false, and for page 1 while the grid shows items whose refresh is not yet due. Returns at
  // once; the page arrives on the main queue. A successful page 1 replaces the list and stamps the
  // category's refresh date; a failed one keeps the list shown and sets the message.
  void loadMovies(std::int64_t page = 1);
  // Page 1 for no item; the next page when `currentItem` is the card five from the end (its first
  // occurrence in the list).
  void loadMoreIfNeeded(const std::optional<MovieItem>& currentItem);
  // Asked every frame with the position of the last card on screen (none when no card is): the
  // next page when the card five from the end (the first card of a shorter list), or any card
  // after it, comes on screen and a page can load, once for each appearance (NextPageTrigger). A
  // page 1 that replaced the list under the viewer's eyes, or a page that brought new cards,
  // counts as a new appearance; a page that brought nothing new does not. With no card at all, a
  // loaded page that may have a successor (every title of a full Trakt page without a TMDb id)
  // asks for it once.
  void loadMoreIfShown(std::optional<std::size_t> lastShown);
  void loadNextPage();
  // Stops a page still loading (the screen went away); no error is reported.
  void cancel();

  // Calls loadMovies(1) whenever "needsRefresh" names this grid's category, until destroyed.
  void observeNeedsRefresh();

 private:
  void apply(std::int64_t page, MoviePage result);
  void fail(const std::exception_ptr& error);
  void stamp();

  std::shared_ptr<CatalogueApp> app_;
  MovieCategory category_;
  CacheManager& cache_;
  std::vector<MovieItem> movies_;
  std::set<std::int64_t> shownIds_;
  bool isLoading_ = false;
  std::optional<std::string> errorMessage_;
  bool canLoadMore_ = true;
  std::int64_t currentPage_ = 0;
  std::int64_t totalPages_ = 1;
  NextPageTrigger trigger_;
  ui::TaskHook load_;
  platform::ObserverToken refreshObserver_;
};

}  // namespace tavek::catalogue
