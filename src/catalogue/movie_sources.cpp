/*
 * Turns a category and page number into a MoviePage, blocking the calling thread while the
 * requests run. TMDb's own lists already hold what a card needs and go through tmdbPage() with one
 * request. Trakt and backend lists mainly supply ids, so detailedPage() looks up each title at
 * TMDb and builds the card from the answer. The two paths fill different fields, and fromTMDb
 * tells the reader which ones count when deciding whether another page may follow.
 */
#include "catalogue/movie_sources.hpp"

#include "platform/text.hpp"
#include "streams/backend_streams.hpp"

namespace tavek::catalogue {

namespace {

// Leaves entries at 0: for a TMDb page the grid compares page with totalPages and does not look at
// the entry count.
MoviePage tmdbPage(const tmdb::PageableListResult<tmdb::MovieListItem>& reply) {
  MoviePage page;
  page.fromTMDb = true;
  page.page = reply.page;
  page.totalPages = reply.totalPages;
  page.items.reserve(reply.results.size());
  for (const auto& movie : reply.results) page.items.push_back(movieItem(movie));
  return page;
}

// Shared by the sources whose entries need a TMDb lookup. Each caller supplies idOf, which finds
// the TMDb id in its entry type, and build, which makes the card from the details and the entry.
template <class Entry, class IdOf, class Build>
MoviePage detailedPage(const CatalogueServices& services, const std::vector<Entry>& entries, IdOf idOf, Build build,
                       platform::console::Words consolePrefix) {
  MoviePage page;
  // Counted from the reply, not from the finished items, because titles that cannot be resolved
  // drop out later and would make a full page look like the last one.
  page.entries = entries.size();
  const auto& movies = services.tmdb->movies();
  const std::string& language = services.language;
  page.items = completeWithDetails(
      entries, idOf, [&](std::int64_t id) { return movies->details(id, language); }, build, consolePrefix);
  return page;
}

MovieItem plainCard(const tmdb::Movie& movie) { return movieItem(movie); }

}  // namespace

MoviePage loadMoviePage(const CatalogueServices& services, MovieCategory category, std::int64_t page,
                        DubbedCards dubbed) {
  const std::optional<std::string> language = services.language;
  // Read before the switch, so services.tmdb has to be set for every category, the favourites
  // included.
  const auto& movies = services.tmdb->movies();
  switch (category) {
    case MovieCategory::upcoming:
      return tmdbPage(movies->upcoming(page, std::nullopt, language));
    case MovieCategory::topRated:
      return tmdbPage(movies->topRated(page, std::nullopt, language));
    case MovieCategory::popular:
      return tmdbPage(movies->popular(page, std::nullopt, language));
    case MovieCategory::nowPlaying:
      return tmdbPage(movies->nowPlaying(page, std::nullopt, language));
    case MovieCategory::traktFavorites:
      // Carries no entries and is not marked as TMDb's, so a reader that tests for a full page
      // sees 0 of 20 and stops.
      return MoviePage{};
    case MovieCategory::ombexMediaStreams: {
      // Provider 1: the files matched on Webshare.
      auto reply = streams::mediaStreams(page, kCataloguePageSize, 1);
      return detailedPage(
          services, reply.media, [](const streams::MediaWithStreams& m) { return platform::wholeNumber(m.tmdbId); },
          [](const tmdb::Movie& movie, const streams::MediaWithStreams& m) { return movieItem(movie, m); },
          "Error fetching TMDb details for media streams movie ");
    }
    // A trending entry wraps its movie, so the id sits one level deeper (t.movie.ids.tmdb) than in
    // the popular list (m.ids.tmdb). These two cases are the only ones that use services.trakt;
    // the grid asks for Trakt by testing for the same two categories, so another case using it
    // must be added to that test.
    case MovieCategory::traktTrending: {
      auto reply = services.trakt->getTrendingMovies(page, kCataloguePageSize);
      return detailedPage(
          services, reply, [](const trakt::TrendiingMovie& t) { return t.movie.ids.tmdb; },
          [](const tmdb::Movie& movie, const trakt::TrendiingMovie&) { return plainCard(movie); },
          "Error fetching TMDb details for movie ");
    }
    case MovieCategory::traktPopular: {
      auto reply = services.trakt->getPopularMovies(page, kCataloguePageSize);
      return detailedPage(
          services, reply, [](const trakt::TraktMovieSummary& m) { return m.ids.tmdb; },
          [](const tmdb::Movie& movie, const trakt::TraktMovieSummary&) { return plainCard(movie); },
          "Error fetching TMDb details for movie ");
    }
    case MovieCategory::ombexDubbed: {
      auto reply = services.ombex->titlesWithStreams(backend::ApiDataType::movie, page, kCataloguePageSize);
      return detailedPage(
          services, reply.results, [](const backend::TitleWithStreams& t) { return t.tmdbId; },
          [dubbed](const tmdb::Movie& movie, const backend::TitleWithStreams& t) {
            return dubbed == DubbedCards::withStreamSummary ? movieItem(movie, t) : movieItem(movie);
          },
          "Error fetching TMDb details for dubbed movie ");
    }
    case MovieCategory::ombexTopViews: {
      // The ranking is asked for Slovak and Czech together, in one request. The reply is itself
      // the list of entries, unlike the dubbed titles, which sit in reply.results.
      auto reply = services.ombex->topTitles(backend::ApiDataType::movie,
                                             {backend::ApiLanguage::sk, backend::ApiLanguage::cs}, page,
                                             kCataloguePageSize);
      return detailedPage(
          services, reply, [](const backend::SimpleTopTitle& t) { return t.tmdbId; },
          [](const tmdb::Movie& movie, const backend::SimpleTopTitle&) { return plainCard(movie); },
          "Error fetching TMDb details for top viewed movie ");
    }
  }
  // Reached only by a value outside the enum, since every category returns from its own case.
  return MoviePage{};
}

}  // namespace tavek::catalogue
