/*
 * Runs TMDb's mixed search on the calling thread and maps its hits to SearchResult. The request
 * blocks there, while each change to the published state is posted to the main queue: first the
 * loading flag, then either the hits or the error, both of which lower the flag again.
 */
#include "search/search_result.hpp"

#include "platform/concurrency.hpp"
#include "tmdb/client/client.hpp"

namespace tavek::search {
namespace {

SearchResult mapped(const tmdb::Media& media, bool originalSeriesName) {
  if (const auto* movie = media.movie())
    return {movie->id, movie->originalTitle, movie->overview, movie->posterPath, SearchResultType::movie};
  if (const auto* series = media.tvSeries())
    return {series->id, originalSeriesName ? series->originalName : series->name, series->overview,
            series->posterPath, SearchResultType::tvSeries};
  // Whatever is neither movie nor series is taken to be a person, without a check.
  const auto& person = *media.person();
  return {person.id, person.name, person.knownForDepartment.value_or(""), person.profilePath,
          SearchResultType::person};
}

}  // namespace

SearchResult searchTabResult(const tmdb::Media& media) { return mapped(media, false); }
SearchResult serviceResult(const tmdb::Media& media) { return mapped(media, true); }

SearchService::SearchService(std::shared_ptr<tmdb::TMDbClient> tmdbClient) : tmdbClient_(std::move(tmdbClient)) {}

void SearchService::onMain(std::function<void(SearchService&)> change) {
  // Needs the service to be owned by a shared_ptr. A weak reference lets it go away during a
  // request; the change is then dropped.
  std::weak_ptr<SearchService> weak = weak_from_this();
  platform::MainQueue::post([weak, change = std::move(change)] {
    if (auto self = weak.lock()) {
      // Observers are told first, so they still see the old values.
      if (self->objectWillChange) self->objectWillChange();
      change(*self);
    }
  });
}

void SearchService::search(const std::string& query, const std::string& language) {
  if (query.empty()) {
    onMain([](SearchService& s) { s.searchResults.clear(); });
    return;
  }
  onMain([](SearchService& s) {
    s.isLoading = true;
    s.error = nullptr;
  });
  try {
    auto page = tmdbClient_->search()->searchAll(query, tmdb::AllMediaSearchFilter{false}, 1, language);
    onMain([page = std::move(page)](SearchService& s) {
      std::vector<SearchResult> results;
      results.reserve(page.results.size());
      for (const auto& media : page.results) results.push_back(serviceResult(media));
      s.searchResults = std::move(results);
      s.isLoading = false;
    });
  } catch (...) {
    // The exception is captured here because the closure runs later, outside this handler.
    onMain([error = std::current_exception()](SearchService& s) {
      s.error = error;
      s.isLoading = false;
    });
  }
}

}  // namespace tavek::search
