/*
 * Grows one category's list page by page. A request passes the guards in loadMovies(), raises
 * isLoading_ and runs the source call in the background; the outcome returns through apply() or
 * fail(), and both lower the flag, so one page at most is in flight. Scrolling leads to
 * loadNextPage(), which asks for currentPage_ + 1. Only apply() moves that number, so a failed
 * page leaves it where it was.
 */
#include "catalogue/movie_grid_view_model.hpp"

#include <algorithm>

#include "platform/localization.hpp"

namespace tavek::catalogue {

MovieGridViewModel::MovieGridViewModel(std::shared_ptr<CatalogueApp> app, MovieCategory category, CacheManager& cache)
    : app_(std::move(app)), category_(category), cache_(cache) {}

MovieGridViewModel::~MovieGridViewModel() { load_.cancel(); }

void MovieGridViewModel::loadMovies(std::int64_t page) {
  if (isLoading_) return;
  if (page != 1 && !canLoadMore_) return;
  if (page == 1 && !movies_.empty() && !cache_.isRefreshDue(category_)) return;
  isLoading_ = true;
  errorMessage_.reset();
  if (category_ == MovieCategory::traktFavorites) {
    // No source: nothing to ask, but the first page counts as loaded.
    if (page == 1) stamp();
    isLoading_ = false;
    changed();
    return;
  }
  changed();
  const bool withTrakt = category_ == MovieCategory::traktTrending || category_ == MovieCategory::traktPopular;
  const auto services = CatalogueServices::of(*app_, withTrakt);
  // The background call gets its own copies of the services and the category, so it never reads
  // this object, whose fields belong to the main thread.
  const auto category = category_;
  load_.start<MoviePage>([services, category, page] { return loadMoviePage(services, category, page, DubbedCards::plain); },
                         [this, page](MoviePage result) { apply(page, std::move(result)); },
                         [this](std::exception_ptr error) { fail(error); });
}

void MovieGridViewModel::apply(std::int64_t page, MoviePage reply) {
  if (page == 1) {
    // The refreshed first page replaces what was shown only now that it has arrived.
    movies_.clear();
    shownIds_.clear();
    currentPage_ = 0;
    totalPages_ = 1;
    trigger_.rearm();
  }
  for (auto& item : reply.items) {
    // insert() reports whether the id was new, so a movie that slipped from page 1 to page 2
    // between two requests keeps its first place and is not added again.
    if (shownIds_.insert(item.id).second) movies_.push_back(std::move(item));
  }
  if (reply.fromTMDb) {
    // Missing figures count as 0, and 0 < 0 is false, so a reply without them ends the paging.
    currentPage_ = reply.page.value_or(0);
    totalPages_ = reply.totalPages.value_or(0);
    canLoadMore_ = currentPage_ < totalPages_;
  } else {
    ++currentPage_;
    // A full reply means there may be more, even when some of its titles could not be shown.
    canLoadMore_ = reply.entries >= static_cast<std::size_t>(kCataloguePageSize);
  }
  if (page == 1) stamp();
  isLoading_ = false;
  changed();
}

void MovieGridViewModel::fail(const std::exception_ptr& error) {
  const auto failure = describeFailure(error);
  errorMessage_ = platform::localized(failure.isTMDb ? "TMDb Error: %@" : "Failed to load movies: %@", {failure.description});
  // Keeps the per-frame loadMoreIfShown() from asking for the failed page again and again. Page 1
  // is not held back by this flag, and its success sets the flag anew.
  canLoadMore_ = false;
  isLoading_ = false;
  changed();
}

void MovieGridViewModel::stamp() { cache_.setLastRefreshDate(category_, cache_.now()); }

void MovieGridViewModel::loadMoreIfNeeded(const std::optional<MovieItem>& currentItem) {
  if (!currentItem) {
    loadMovies(1);
    return;
  }
  // Signed, so a list of three gives -2, which matches no position, instead of wrapping round.
  // With 25 movies it is 20, the fifth card from the end.
  const auto threshold = static_cast<std::ptrdiff_t>(movies_.size()) - 5;
  const auto first = std::find_if(movies_.begin(), movies_.end(),
                                  [&](const MovieItem& item) { return item.id == currentItem->id; });
  if (first != movies_.end() && first - movies_.begin() == threshold) loadNextPage();
}

void MovieGridViewModel::loadMoreIfShown(std::optional<std::size_t> lastShown) {
  const std::size_t trigger = movies_.size() >= 5 ? movies_.size() - 5 : 0;
  const bool reached = movies_.empty() ? currentPage_ > 0 : lastShown && *lastShown >= trigger;
  if (!reached) {
    trigger_.rearm();
    return;
  }
  if (isLoading_ || !canLoadMore_) return;
  // Asked last, so an appearance is not used up while a page is loading or none can follow.
  if (trigger_.take(movies_.size())) loadNextPage();
}

void MovieGridViewModel::loadNextPage() {
  if (isLoading_ || !canLoadMore_) return;
  loadMovies(currentPage_ + 1);
}

void MovieGridViewModel::cancel() {
  load_.cancel();
  if (isLoading_) {
    // A cancelled load reports no outcome, so the flag is lowered here; left up, it would make
    // loadMovies() refuse every later request.
    isLoading_ = false;
    changed();
  }
}

void MovieGridViewModel::observeNeedsRefresh() {
  refreshObserver_ = platform::ObserverToken(platform::NotificationCenter::shared().addObserver(
      kNeedsRefresh,
      [this](const platform::Notification& notification) {
        // The pointer form of any_cast gives null for an object of another type instead of
        // throwing, so such a notification is ignored.
        const auto* category = std::any_cast<MovieCategory>(&notification.object);
        if (category && *category == category_) loadMovies(1);
      },
      platform::Delivery::mainQueue));
}

}  // namespace tavek::catalogue
