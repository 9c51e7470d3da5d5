/*
 * Fetches one page of a series category and turns the differing replies of TMDb, Trakt and the
 * backend into the same SeriesPage. loadSeriesPage() chooses the request by category; tmdbPage()
 * and traktPage() convert their replies, and the backend's is converted in place. The entry count
 * is taken from the raw reply, so a caller can tell a full page from a short one even when some
 * items were dropped.
 */
#include "catalogue/series_sources.hpp"

#include "catalogue/movie_sources.hpp"

namespace tavek::catalogue {

namespace {

SeriesPage tmdbPage(const tmdb::TVSeriesPage& reply) {
  SeriesPage page;
  page.totalPages = reply.totalPages;
  page.entries = reply.results.size();
  page.items.reserve(reply.results.size());
  for (const auto& series : reply.results) page.items.push_back(seriesItem(series));
  return page;
}

// Serves both Trakt lists: showOf reaches the show, which a trending entry wraps and a popular
// entry is itself.
template <class Entry, class ShowOf>
SeriesPage traktPage(const CatalogueServices& services, const std::vector<Entry>& entries, ShowOf showOf,
                     TraktShows shows) {
  SeriesPage page;
  page.entries = entries.size();
  if (shows == TraktShows::recordsOnly) {
    for (const auto& entry : entries) {
      // A show that yields no item is skipped. With 20 entries and one skipped, items holds 19
      // while entries stays 20, so the grid still treats the page as full.
      if (auto item = seriesItem(showOf(entry))) page.items.push_back(std::move(*item));
    }
    return page;
  }
  const auto& tvSeries = services.tmdb->tvSeries();
  const std::string& language = services.language;
  // Each show is looked up by its TMDb id, and the card is built from the details alone; the Trakt
  // entry passed along is ignored.
  page.items = completeWithDetails(
      entries, [&](const Entry& entry) { return showOf(entry).ids.tmdb; },
      [&](std::int64_t id) { return tvSeries->details(id, language); },
      [](const tmdb::TVSeries& series, const Entry&) { return seriesItem(series); },
      "Error fetching TMDb details for series ");
  return page;
}

}  // namespace

SeriesPage loadSeriesPage(const CatalogueServices& services, SeriesCategory category, std::int64_t page,
                          TraktShows shows) {
  const std::optional<std::string> language = services.language;
  const auto& tvSeries = services.tmdb->tvSeries();
  switch (category) {
    case SeriesCategory::popular:
      return tmdbPage(tvSeries->popular(page, language));
    case SeriesCategory::topRated:
      return tmdbPage(tvSeries->topRated(page, language));
    case SeriesCategory::onTheAir:
      return tmdbPage(tvSeries->onTheAir(page, language));
    case SeriesCategory::airingToday:
      return tmdbPage(tvSeries->airingToday(page, language));
    case SeriesCategory::ombexNewAdded: {
      auto reply = services.ombex->titlesWithStreams(backend::ApiDataType::tv, page, kCataloguePageSize);
      SeriesPage result;
      result.entries = reply.results.size();
      // A count of zero is passed on as no count, so the grid judges by the number of entries
      // whether another page may follow.
      if (reply.totalPages > 0) result.totalPages = reply.totalPages;
      for (const auto& title : reply.results) {
        // The TMDb id becomes the item's id, so a title without one cannot be listed, though it is
        // still counted in entries.
        if (!title.tmdbId) continue;
        // The backend's poster is a whole address; it serves as both images.
        std::optional<platform::Url> poster;
        // A title without a poster address is kept and simply has no images.
        if (auto address = title.posterUrl()) poster = platform::Url::parse(*address);
        result.items.emplace_back(*title.tmdbId, title.title, poster, poster);
      }
      return result;
    }
    case SeriesCategory::traktTrending:
      return traktPage(
          services, services.trakt->getTrendingShows(page, kCataloguePageSize),
          [](const trakt::TrendingTraktShow& entry) -> const trakt::TraktShowSummary& { return entry.show; }, shows);
    case SeriesCategory::traktPopular:
      return traktPage(
          services, services.trakt->getPopularShows(page, kCataloguePageSize),
          [](const trakt::TraktShowSummary& show) -> const trakt::TraktShowSummary& { return show; }, shows);
  }
  // A category value that no case handles gives an empty page without a page count.
  return {};
}

}  // namespace tavek::catalogue
