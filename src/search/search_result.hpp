#pragma once
// One hit of TMDb's mixed search (a movie, a series or a person) as the search tab lists it, and
// SearchService, an observable runner of that search with its own (original-title) mapping.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/coding.hpp"
#include "tmdb/models/list_items.hpp"

namespace tavek::tmdb {
class TMDbClient;
}

namespace tavek::search {

struct SearchResult {
  enum class SearchResultType { person, tvSeries, movie };
  TAVEK_NESTED_ENUM_CODING(SearchResultType, {SearchResultType::person, "person"},
                           {SearchResultType::tvSeries, "tv"}, {SearchResultType::movie, "movie"})

  std::int64_t id = 0;
  std::string title;
  std::string overview;
  std::optional<platform::Url> posterPath;  // TMDb's image path, as delivered
  SearchResultType mediaType = SearchResultType::movie;

  // The raw media-type word ("person", "tv", "movie").
  static std::string rawValue(SearchResultType type) { return platform::enumRawText(type); }
  // Exact, case-sensitive match; any other word gives none.
  static std::optional<SearchResultType> typeFromRaw(std::string_view raw) {
    return platform::enumFromRaw<SearchResultType>(raw);
  }
  // A movie and a series may share a TMDb id, so lists key rows by both.
  std::string listKey() const { return rawValue(mediaType) + "-" + std::to_string(id); }
};
using SearchResultType = SearchResult::SearchResultType;

// The search tab's mapping: movies by their original title, series by their (translated) name,
// people by name with the department they are known for as the overview.
SearchResult searchTabResult(const tmdb::Media& media);
// SearchService's mapping: as the tab's, except that series carry their original name.
SearchResult serviceResult(const tmdb::Media& media);

// Runs one mixed search at a time through a TMDb client and publishes the hits, a loading flag
// and the last error. State is read and written on the main thread; search() itself blocks its
// (background) thread and hands every change to the main queue.
class SearchService : public std::enable_shared_from_this<SearchService> {
 public:
  explicit SearchService(std::shared_ptr<tmdb::TMDbClient> tmdbClient);

  // Not adult-only, first page, in `language`. An empty query only empties the hits, without a
  // request; a failure keeps the previous hits and publishes the error. Never throws.
  void search(const std::string& query, const std::string& language);

  std::vector<SearchResult> searchResults;
  bool isLoading = false;
  std::exception_ptr error;
  // Told (on the main thread) before each change of the three fields above.
  std::function<void()> objectWillChange;

  const std::shared_ptr<tmdb::TMDbClient>& tmdbClient() const { return tmdbClient_; }

 private:
  void onMain(std::function<void(SearchService&)> change);
  std::shared_ptr<tmdb::TMDbClient> tmdbClient_;
};

}  // namespace tavek::search
