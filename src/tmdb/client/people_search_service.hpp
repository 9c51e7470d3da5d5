/*
 * Builds and sends requests for people, text search and discovery, using the query helpers and
 * optional aliases from the movie header. In each of the three areas an abstract service declares
 * the calls with their default arguments, and a TMDb class overrides them by building a request
 * and passing it to send. Search and discover filters are unpacked in the service methods, so the
 * request types see plain optional values and not the filter structs. Sort orders travel as
 * objects into the query items. The service classes add no fields of their own, so calls have no
 * required order.
 */
#pragma once
// The person, search and discover areas.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tmdb/client/movie_service.hpp"

namespace tavek::tmdb {

// ---- people ------------------------------------------------------------------------------------

inline std::string personBase(std::int64_t id) { return "/person/" + std::to_string(id); }

// Id 31 gives the path "/person/31" beside the fixed pattern "/person/{}". The requests below that
// take an id append the same suffix to both strings, and the two must stay in step.
struct PersonRequest : DecodableAPIRequest<Person> {
  PersonRequest(std::int64_t id, const OptionalText& language) : DecodableAPIRequest(personBase(id), "/person/{}", languageOnly(language)) {}
};
// Movie and TV credits come back in one record here; the next two requests fetch them separately,
// each with its own reply type.
struct PersonCombinedCreditsRequest : DecodableAPIRequest<PersonCombinedCredits> {
  PersonCombinedCreditsRequest(std::int64_t id, const OptionalText& language)
      : DecodableAPIRequest(personBase(id) + "/combined_credits", "/person/{}/combined_credits", languageOnly(language)) {}
};
struct PersonMovieCreditsRequest : DecodableAPIRequest<PersonMovieCredits> {
  PersonMovieCreditsRequest(std::int64_t id, const OptionalText& language)
      : DecodableAPIRequest(personBase(id) + "/movie_credits", "/person/{}/movie_credits", languageOnly(language)) {}
};
// The path says tv_credits where the type says TVSeriesCredits; the path text is what gets sent.
struct PersonTVSeriesCreditsRequest : DecodableAPIRequest<PersonTVSeriesCredits> {
  PersonTVSeriesCreditsRequest(std::int64_t id, const OptionalText& language)
      : DecodableAPIRequest(personBase(id) + "/tv_credits", "/person/{}/tv_credits", languageOnly(language)) {}
};
// Has no language parameter and sends no query items, unlike the credits requests. Explicit, so an
// integer is not taken for a request by accident.
struct PersonImagesRequest : DecodableAPIRequest<PersonImageCollection> {
  explicit PersonImagesRequest(std::int64_t id) : DecodableAPIRequest(personBase(id) + "/images", "/person/{}/images") {}
};
// No person id is involved, so path and pattern are the same text and the page and language helper
// supplies the whole query.
struct PopularPeopleRequest : DecodableAPIRequest<PageableListResult<PersonListItem>> {
  PopularPeopleRequest(const OptionalPage& page, const OptionalText& language)
      : DecodableAPIRequest("/person/popular", "/person/popular", pageAndLanguage(page, language)) {}
};
// Like the movie counterpart, it asks for external_ids and takes nothing but the id.
struct PersonExternalLinksRequest : DecodableAPIRequest<PersonExternalLinksCollection> {
  explicit PersonExternalLinksRequest(std::int64_t id) : DecodableAPIRequest(personBase(id) + "/external_ids", "/person/{}/external_ids") {}
};

// The default arguments live on this interface. The overrides below declare none, so code that
// holds a TMDbPersonService directly has to pass language and page itself.
class PersonService {
 public:
  // Needed so that an implementation can be deleted through a PersonService pointer.
  virtual ~PersonService() = default;
  virtual Person details(std::int64_t person, const OptionalText& language = {}) = 0;
  virtual PersonCombinedCredits combinedCredits(std::int64_t person, const OptionalText& language = {}) = 0;
  virtual PersonMovieCredits movieCredits(std::int64_t person, const OptionalText& language = {}) = 0;
  virtual PersonTVSeriesCredits tvSeriesCredits(std::int64_t person, const OptionalText& language = {}) = 0;
  virtual PersonImageCollection images(std::int64_t person) = 0;
  virtual PageableListResult<PersonListItem> popular(const OptionalPage& page = {},
                                                                       const OptionalText& language = {}) = 0;
  virtual PersonExternalLinksCollection externalLinks(std::int64_t person) = 0;
};

// Each override passes its arguments unchanged to the matching request. The constructors come from
// TMDbServiceBase, so a field added here would need a default value or a constructor of its own.
class TMDbPersonService : public PersonService, public TMDbServiceBase {
 public:
  using TMDbServiceBase::TMDbServiceBase;
  Person details(std::int64_t id, const OptionalText& language) override { return send(PersonRequest(id, language)); }
  PersonCombinedCredits combinedCredits(std::int64_t id, const OptionalText& language) override {
    return send(PersonCombinedCreditsRequest(id, language));
  }
  PersonMovieCredits movieCredits(std::int64_t id, const OptionalText& language) override {
    return send(PersonMovieCreditsRequest(id, language));
  }
  PersonTVSeriesCredits tvSeriesCredits(std::int64_t id, const OptionalText& language) override {
    return send(PersonTVSeriesCreditsRequest(id, language));
  }
  PersonImageCollection images(std::int64_t id) override { return send(PersonImagesRequest(id)); }
  PageableListResult<PersonListItem> popular(const OptionalPage& page,
                                                               const OptionalText& language) override {
    return send(PopularPeopleRequest(page, language));
  }
  PersonExternalLinksCollection externalLinks(std::int64_t id) override {
    return send(PersonExternalLinksRequest(id));
  }
};

// ---- search ------------------------------------------------------------------------------------

struct AllMediaSearchFilter {
  // Three states: unset, false and true. Unset is passed on as an empty optional and is not turned
  // into false here.
  std::optional<bool> includeAdult;
};
// Fields left unset reach the query builder as empty optionals. A default-made filter therefore
// asks for the same thing as no filter at all.
struct MovieSearchFilter {
  std::optional<std::int64_t> primaryReleaseYear;
  // Sent under the key "region", as in the movie catalogue lists.
  std::optional<std::string> country;
  std::optional<bool> includeAdult;
};
struct TVSeriesSearchFilter {
  // Sent as first_air_date_year, apart from the year field below, which goes out as "year". Both
  // may be set at once; nothing here checks that they agree.
  std::optional<std::int64_t> firstAirDateYear;
  std::optional<std::int64_t> year;
  std::optional<bool> includeAdult;
};
// Has the same single field as AllMediaSearchFilter but is a separate type, so either can gain
// fields without touching the other search.
struct PersonSearchFilter {
  std::optional<bool> includeAdult;
};

// query, include_adult, page, language: the mixed and the person search.
inline QueryItems searchItems(const std::string& query, const std::optional<bool>& includeAdult,
                              const OptionalPage& page, const OptionalText& language) {
  return QueryItems().add("query", query).add("include_adult", includeAdult).add("page", page).add("language", language);
}

// The reply items are Media, not one fixed list item type, because this search mixes kinds of
// result.
struct MultiSearchRequest : DecodableAPIRequest<PageableListResult<Media>> {
  MultiSearchRequest(const std::string& query, const std::optional<bool>& includeAdult, const OptionalPage& page,
                     const OptionalText& language)
      : DecodableAPIRequest("/search/multi", "/search/multi", searchItems(query, includeAdult, page, language)) {}
};
// Lists its items itself because the year and region sit between the query and include_adult,
// where the shared searchItems helper has no place for them.
struct MovieSearchRequest : DecodableAPIRequest<PageableListResult<MovieListItem>> {
  MovieSearchRequest(const std::string& query, const std::optional<std::int64_t>& primaryReleaseYear,
                     const OptionalText& country, const std::optional<bool>& includeAdult, const OptionalPage& page,
                     const OptionalText& language)
      : DecodableAPIRequest("/search/movie", "/search/movie", QueryItems()
                                                 .add("query", query)
                                                 .add("primary_release_year", primaryReleaseYear)
                                                 .add("region", country)
                                                 .add("include_adult", includeAdult)
                                                 .add("page", page)
                                                 .add("language", language)) {}
};
// The two year parameters share a type and stand side by side, so swapping them at a call would
// compile and send each under the wrong key.
struct TVSeriesSearchRequest : DecodableAPIRequest<PageableListResult<TVSeriesListItem>> {
  TVSeriesSearchRequest(const std::string& query, const std::optional<std::int64_t>& firstAirDateYear,
                        const std::optional<std::int64_t>& year, const std::optional<bool>& includeAdult,
                        const OptionalPage& page, const OptionalText& language)
      : DecodableAPIRequest("/search/tv", "/search/tv", QueryItems()
                                              .add("query", query)
                                              .add("first_air_date_year", firstAirDateYear)
                                              .add("year", year)
                                              .add("include_adult", includeAdult)
                                              .add("page", page)
                                              .add("language", language)) {}
};
// Uses the same four items as the mixed search; a change to searchItems affects both.
struct PersonSearchRequest : DecodableAPIRequest<PageableListResult<PersonListItem>> {
  PersonSearchRequest(const std::string& query, const std::optional<bool>& includeAdult, const OptionalPage& page,
                      const OptionalText& language)
      : DecodableAPIRequest("/search/person", "/search/person", searchItems(query, includeAdult, page, language)) {}
};

// The query text is the one required argument of each search. It is passed on as given: no
// trimming and no check for an empty string happens in these classes. Filter, page and language
// default to empty, but just for calls made through this interface.
class SearchService {
 public:
  virtual ~SearchService() = default;
  virtual PageableListResult<Media> searchAll(const std::string& query,
                                                                const std::optional<AllMediaSearchFilter>& filter = {},
                                                                const OptionalPage& page = {},
                                                                const OptionalText& language = {}) = 0;
  virtual PageableListResult<MovieListItem> searchMovies(
      const std::string& query, const std::optional<MovieSearchFilter>& filter = {}, const OptionalPage& page = {},
      const OptionalText& language = {}) = 0;
  virtual PageableListResult<TVSeriesListItem> searchTVSeries(
      const std::string& query, const std::optional<TVSeriesSearchFilter>& filter = {}, const OptionalPage& page = {},
      const OptionalText& language = {}) = 0;
  virtual PageableListResult<PersonListItem> searchPeople(
      const std::string& query, const std::optional<PersonSearchFilter>& filter = {}, const OptionalPage& page = {},
      const OptionalText& language = {}) = 0;
};

// Unpacks the optional filter and passes its fields to the request one by one. A new filter field
// therefore has no effect until it is added here, in the request's constructor and in its query
// items.
class TMDbSearchService : public SearchService, public TMDbServiceBase {
 public:
  using TMDbServiceBase::TMDbServiceBase;
  PageableListResult<Media> searchAll(const std::string& query,
                                                        const std::optional<AllMediaSearchFilter>& filter,
                                                        const OptionalPage& page, const OptionalText& language) override {
    // A missing filter becomes one with its field unset, so the next line can read it without a
    // check. Reading through an empty optional would be undefined behaviour.
    auto f = filter.value_or(AllMediaSearchFilter{});
    return send(MultiSearchRequest(query, f.includeAdult, page, language));
  }
  PageableListResult<MovieListItem> searchMovies(const std::string& query,
                                                                   const std::optional<MovieSearchFilter>& filter,
                                                                   const OptionalPage& page,
                                                                   const OptionalText& language) override {
    auto f = filter.value_or(MovieSearchFilter{});
    // The argument order must match the constructor: year, country, adult flag, then page and
    // language.
    return send(MovieSearchRequest(query, f.primaryReleaseYear, f.country, f.includeAdult, page, language));
  }
  PageableListResult<TVSeriesListItem> searchTVSeries(const std::string& query,
                                                                        const std::optional<TVSeriesSearchFilter>& filter,
                                                                        const OptionalPage& page,
                                                                        const OptionalText& language) override {
    auto f = filter.value_or(TVSeriesSearchFilter{});
    // First-air year goes before plain year here, matching the constructor.
    return send(TVSeriesSearchRequest(query, f.firstAirDateYear, f.year, f.includeAdult, page, language));
  }
  PageableListResult<PersonListItem> searchPeople(const std::string& query,
                                                                    const std::optional<PersonSearchFilter>& filter,
                                                                    const OptionalPage& page,
                                                                    const OptionalText& language) override {
    // The result is a local copy, so the caller's filter is left untouched.
    auto f = filter.value_or(PersonSearchFilter{});
    return send(PersonSearchRequest(query, f.includeAdult, page, language));
  }
};

// ---- discover ----------------------------------------------------------------------------------

struct DiscoverMovieFilter {
  // Unset and empty are different: unset gives no value for with_people, while an empty vector
  // gives an empty string as its value.
  std::optional<std::vector<std::int64_t>> people;
};

// A sort order: its TMDb key, "." and "asc" or "desc".
struct MovieSort {
  // A new enumerator also needs a case in description(), where its query spelling is written out;
  // without one it would be sent as popularity.
  enum class Key { popularity, releaseDate, primaryReleaseDate, revenue, originalTitle, voteAverage, voteCount };
  Key key = Key::popularity;
  // Ascending is the default, so MovieSort{} describes itself as "popularity.asc". Lists that
  // should start with the highest value need true here.
  bool descending = false;

  // The factories name the key and leave the direction to the caller: popularity(true) gives
  // "popularity.desc".
  static MovieSort popularity(bool descending) { return {Key::popularity, descending}; }
  static MovieSort releaseDate(bool descending) { return {Key::releaseDate, descending}; }
  static MovieSort primaryReleaseDate(bool descending) { return {Key::primaryReleaseDate, descending}; }
  static MovieSort revenue(bool descending) { return {Key::revenue, descending}; }
  static MovieSort originalTitle(bool descending) { return {Key::originalTitle, descending}; }
  static MovieSort voteAverage(bool descending) { return {Key::voteAverage, descending}; }
  static MovieSort voteCount(bool descending) { return {Key::voteCount, descending}; }
  // Gives the text form of the order, for example "release_date.asc" for releaseDate(false).
  std::string description() const;
  // Compares key and direction, so the same key sorted the other way is not equal.
  bool operator==(const MovieSort&) const = default;
};

// Kept apart from MovieSort so that a key offered just for movies, such as revenue, can't be
// passed to a TV request: the types don't convert.
struct TVSeriesSort {
  enum class Key { popularity, firstAirDate, voteAverage };
  Key key = Key::popularity;
  bool descending = false;

  static TVSeriesSort popularity(bool descending) { return {Key::popularity, descending}; }
  static TVSeriesSort firstAirDate(bool descending) { return {Key::firstAirDate, descending}; }
  static TVSeriesSort voteAverage(bool descending) { return {Key::voteAverage, descending}; }
  std::string description() const;
  // Defaulted member by member, so a field added later takes part in the comparison without
  // further work.
  bool operator==(const TVSeriesSort&) const = default;
};

// Keeps the order and any duplicates: {3, 3, 1} gives "3,3,1".
std::string joinedIDs(const std::vector<std::int64_t>& ids);

// The ids become one comma-separated with_people item. The cast to an optional string is needed
// because the two arms of the conditional, a string and nullopt, have no common type without it.
// The list is dereferenced just in the arm where it is present.
struct DiscoverMoviesRequest : DecodableAPIRequest<PageableListResult<MovieListItem>> {
  DiscoverMoviesRequest(const std::optional<std::vector<std::int64_t>>& people, const std::optional<MovieSort>& sortedBy,
                        const OptionalPage& page, const OptionalText& language)
      : DecodableAPIRequest("/discover/movie", "/discover/movie",
                            QueryItems()
                                .add("with_people", people ? std::optional<std::string>(joinedIDs(*people)) : std::nullopt)
                                .add("sort_by", sortedBy)
                                .add("page", page)
                                .add("language", language)) {}
};
// Takes a TVSeriesSort and no people, so its query is sort order, page and language.
struct DiscoverTVSeriesRequest : DecodableAPIRequest<PageableListResult<TVSeriesListItem>> {
  DiscoverTVSeriesRequest(const std::optional<TVSeriesSort>& sortedBy, const OptionalPage& page, const OptionalText& language)
      : DecodableAPIRequest("/discover/tv", "/discover/tv",
                            QueryItems().add("sort_by", sortedBy).add("page", page).add("language", language)) {}
};

// Every argument is optional through this interface, so movies() with none is a valid call. Series
// discovery has no filter parameter, so its sort order comes first.
class DiscoverService {
 public:
  virtual ~DiscoverService() = default;
  virtual PageableListResult<MovieListItem> movies(const std::optional<DiscoverMovieFilter>& filter = {},
                                                                     const std::optional<MovieSort>& sortedBy = {},
                                                                     const OptionalPage& page = {},
                                                                     const OptionalText& language = {}) = 0;
  virtual PageableListResult<TVSeriesListItem> tvSeries(const std::optional<TVSeriesSort>& sortedBy = {},
                                                                          const OptionalPage& page = {},
                                                                          const OptionalText& language = {}) = 0;
};

// As in the search class, the filter is taken apart here and not in the request.
class TMDbDiscoverService : public DiscoverService, public TMDbServiceBase {
 public:
  using TMDbServiceBase::TMDbServiceBase;
  PageableListResult<MovieListItem> movies(const std::optional<DiscoverMovieFilter>& filter,
                                                             const std::optional<MovieSort>& sortedBy,
                                                             const OptionalPage& page,
                                                             const OptionalText& language) override {
    // A missing filter and a filter without people both give nullopt. The list is copied into a
    // temporary that lives until the whole statement ends, long enough for the constructor to read
    // it.
    return send(DiscoverMoviesRequest(filter ? filter->people : std::nullopt, sortedBy, page, language));
  }
  PageableListResult<TVSeriesListItem> tvSeries(const std::optional<TVSeriesSort>& sortedBy,
                                                                  const OptionalPage& page,
                                                                  const OptionalText& language) override {
    // Nothing to unpack here: sort order, page and language go straight to the request, empty or
    // not.
    return send(DiscoverTVSeriesRequest(sortedBy, page, language));
  }
};

}  // namespace tavek::tmdb
