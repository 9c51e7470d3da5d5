/*
 * Each endpoint here has a small request struct whose constructor fixes the path, the trace
 * template and the query items, and whose base names the type the reply is decoded into. A service
 * method builds one as a temporary and passes it to send() of TMDbServiceBase, which runs it on
 * the API client and lets failures out as TMDbError. Each area pairs an abstract class for callers
 * with a TMDb class that also derives from TMDbServiceBase. Where the reply is a record around a
 * list or map, the method returns just that member. The services add no state to the client
 * pointer, so their calls need no order.
 */
#pragma once
// Reference data: configuration, certifications, companies, genres, lookup by outside
// identifier, trending lists and watch providers.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tmdb/client/movie_service.hpp"

namespace tavek::tmdb {

// ---- configuration, certifications, companies, genres, find -----------------------------------

struct APIConfigurationRequest : DecodableAPIRequest<APIConfiguration> {
  // The first text is the path that is sent, the second the template for the trace. They are the
  // same here because nothing in the path varies.
  APIConfigurationRequest() : DecodableAPIRequest("/configuration", "/configuration") {}
};
// The response type is the vector itself, so the service returns the decoded reply as it comes.
// The genre lists differ: they arrive inside a GenreList and are unwrapped by the service.
struct CountriesConfigurationRequest : DecodableAPIRequest<std::vector<Country>> {
  explicit CountriesConfigurationRequest(const OptionalText& language)
      : DecodableAPIRequest("/configuration/countries", "/configuration/countries", languageOnly(language)) {}
};
struct JobsConfigurationRequest : DecodableAPIRequest<std::vector<Department>> {
  JobsConfigurationRequest() : DecodableAPIRequest("/configuration/jobs", "/configuration/jobs") {}
};
struct LanguaguesConfigurationRequest : DecodableAPIRequest<std::vector<Language>> {
  LanguaguesConfigurationRequest() : DecodableAPIRequest("/configuration/languages", "/configuration/languages") {}
};
struct MovieCertificationsRequest : DecodableAPIRequest<Certifications> {
  MovieCertificationsRequest() : DecodableAPIRequest("/certification/movie/list", "/certification/movie/list") {}
};
// Decodes into the same Certifications type as the film request, so only the path tells the two
// lists apart.
struct TVSeriesCertificationsRequest : DecodableAPIRequest<Certifications> {
  TVSeriesCertificationsRequest() : DecodableAPIRequest("/certification/tv/list", "/certification/tv/list") {}
};
struct CompanyDetailsRequest : DecodableAPIRequest<Company> {
  // Company 42 gives the path "/company/42", while the trace keeps "/company/{}" and so stays the
  // same for different companies.
  explicit CompanyDetailsRequest(std::int64_t id) : DecodableAPIRequest("/company/" + std::to_string(id), "/company/{}") {}
};
struct MovieGenresRequest : DecodableAPIRequest<GenreList> {
  explicit MovieGenresRequest(const OptionalText& language) : DecodableAPIRequest("/genre/movie/list", "/genre/movie/list", languageOnly(language)) {}
};
// Film and series genres are separate lists on separate paths, though both decode into GenreList;
// an id should be looked up in the list of its own kind.
struct TVSeriesGenresRequest : DecodableAPIRequest<GenreList> {
  explicit TVSeriesGenresRequest(const OptionalText& language) : DecodableAPIRequest("/genre/tv/list", "/genre/tv/list", languageOnly(language)) {}
};
// The identifier comes from outside (an imported file, a reply of another service): it is
// percent-encoded into its one path segment.
struct FindRequest : DecodableAPIRequest<FindResponse> {
  // An identifier "a/b" travels as "/find/a%2Fb"; without pathSegment() its slash would start a
  // further segment. The source goes into the query, since the same text could be an identifier in
  // more than one outside service. An absent language adds no item. The add() calls chain because
  // each one works on the temporary and hands it on.
  FindRequest(const std::string& externalID, FindServiceType source, const OptionalText& language)
      : DecodableAPIRequest("/find/" + pathSegment(externalID), "/find/{}",
                            QueryItems().add("external_source", rawValue(source)).add("language", language)) {}
};

// The default for language belongs to this class alone: the override in the TMDb class declares
// none. A call through this interface may leave the language out, while a call on a
// TMDbConfigurationService object must pass it. The same holds for the other interfaces below that
// have defaults.
class ConfigurationService {
 public:
  // Virtual so that a service owned through a pointer to the interface is destroyed as its real
  // type, which also releases its share of the client.
  virtual ~ConfigurationService() = default;
  virtual APIConfiguration apiConfiguration() = 0;
  virtual std::vector<Country> countries(const OptionalText& language = {}) = 0;
  virtual std::vector<Department> jobsByDepartment() = 0;
  virtual std::vector<Language> languages() = 0;
};
// The interface gives the methods to override; TMDbServiceBase gives send() and, through the
// inherited constructor, the shared client pointer. Several services can therefore be built on one
// client, which lives as long as the last of them.
class TMDbConfigurationService : public ConfigurationService, public TMDbServiceBase {
 public:
  using TMDbServiceBase::TMDbServiceBase;
  APIConfiguration apiConfiguration() override { return send(APIConfigurationRequest()); }
  std::vector<Country> countries(const OptionalText& language) override { return send(CountriesConfigurationRequest(language)); }
  std::vector<Department> jobsByDepartment() override { return send(JobsConfigurationRequest()); }
  std::vector<Language> languages() override { return send(LanguaguesConfigurationRequest()); }
};

class CertificationService {
 public:
  virtual ~CertificationService() = default;
  virtual std::map<std::string, std::vector<Certification>> movieCertifications() = 0;
  virtual std::map<std::string, std::vector<Certification>> tvSeriesCertifications() = 0;
};
class TMDbCertificationService : public CertificationService, public TMDbServiceBase {
 public:
  using TMDbServiceBase::TMDbServiceBase;
  std::map<std::string, std::vector<Certification>> movieCertifications() override {
    // Unwraps the reply record. The member belongs to a temporary, so the map is moved out instead
    // of copied.
    return send(MovieCertificationsRequest()).certifications;
  }
  std::map<std::string, std::vector<Certification>> tvSeriesCertifications() override {
    return send(TVSeriesCertificationsRequest()).certifications;
  }
};

class CompanyService {
 public:
  virtual ~CompanyService() = default;
  // The id goes into the path as a decimal number, so it needs no percent-encoding, unlike the
  // text identifier of find().
  virtual Company details(std::int64_t company) = 0;
};
class TMDbCompanyService : public CompanyService, public TMDbServiceBase {
 public:
  using TMDbServiceBase::TMDbServiceBase;
  Company details(std::int64_t company) override { return send(CompanyDetailsRequest(company)); }
};

class GenreService {
 public:
  virtual ~GenreService() = default;
  virtual std::vector<Genre> movieGenres(const OptionalText& language = {}) = 0;
  virtual std::vector<Genre> tvSeriesGenres(const OptionalText& language = {}) = 0;
};
class TMDbGenreService : public GenreService, public TMDbServiceBase {
 public:
  using TMDbServiceBase::TMDbServiceBase;
  // Returns the bare list; the GenreList around it ends with the statement.
  std::vector<Genre> movieGenres(const OptionalText& language) override { return send(MovieGenresRequest(language)).genres; }
  std::vector<Genre> tvSeriesGenres(const OptionalText& language) override {
    return send(TVSeriesGenresRequest(language)).genres;
  }
};

class FindService {
 public:
  virtual ~FindService() = default;
  // Takes no language, although FindRequest accepts one: the TMDb class passes nullopt, so the
  // query carries only "external_source".
  virtual FindResponse find(const std::string& externalID, FindServiceType source) = 0;
};
class TMDbFindService : public FindService, public TMDbServiceBase {
 public:
  using TMDbServiceBase::TMDbServiceBase;
  FindResponse find(const std::string& externalID, FindServiceType source) override {
    return send(FindRequest(externalID, source, std::nullopt));
  }
};

// ---- trending ----------------------------------------------------------------------------------

enum class TrendingTimeWindowFilterType { day, week };
// The text becomes the last path segment of the trending requests and must match what
// trendingTimeWindowFromRawValue() reads. Whatever is not day yields "week", so a new enumerator
// needs its own branch here.
inline std::string rawValue(TrendingTimeWindowFilterType window) {
  return window == TrendingTimeWindowFilterType::day ? "day" : "week";
}
// Exactly "day" or "week".
inline std::optional<TrendingTimeWindowFilterType> trendingTimeWindowFromRawValue(std::string_view text) {
  // The comparison is case-sensitive and trims nothing: "Day" or "day " gives nullopt, and the
  // caller decides what to fall back on.
  if (text == "day") return TrendingTimeWindowFilterType::day;
  if (text == "week") return TrendingTimeWindowFilterType::week;
  return std::nullopt;
}

struct TrendingMoviesRequest : DecodableAPIRequest<PageableListResult<MovieListItem>> {
  // The window is part of the path, not of the query: week gives "/trending/movie/week", traced as
  // "/trending/movie/{}". Page and language go into the query items.
  TrendingMoviesRequest(TrendingTimeWindowFilterType window, const OptionalPage& page, const OptionalText& language)
      : DecodableAPIRequest("/trending/movie/" + rawValue(window), "/trending/movie/{}", pageAndLanguage(page, language)) {}
};
struct TrendingTVSeriesRequest : DecodableAPIRequest<PageableListResult<TVSeriesListItem>> {
  TrendingTVSeriesRequest(TrendingTimeWindowFilterType window, const OptionalPage& page, const OptionalText& language)
      : DecodableAPIRequest("/trending/tv/" + rawValue(window), "/trending/tv/{}", pageAndLanguage(page, language)) {}
};
struct TrendingPeopleRequest : DecodableAPIRequest<PageableListResult<PersonListItem>> {
  TrendingPeopleRequest(TrendingTimeWindowFilterType window, const OptionalPage& page, const OptionalText& language)
      : DecodableAPIRequest("/trending/person/" + rawValue(window), "/trending/person/{}", pageAndLanguage(page, language)) {}
};

// The window has no default, so a caller must choose it; page and language may be left out. The
// three methods differ in path and in the item type of the page they return.
class TrendingService {
 public:
  virtual ~TrendingService() = default;
  virtual PageableListResult<MovieListItem> movies(TrendingTimeWindowFilterType window,
                                                                     const OptionalPage& page = {},
                                                                     const OptionalText& language = {}) = 0;
  virtual PageableListResult<TVSeriesListItem> tvSeries(TrendingTimeWindowFilterType window,
                                                                          const OptionalPage& page = {},
                                                                          const OptionalText& language = {}) = 0;
  virtual PageableListResult<PersonListItem> people(TrendingTimeWindowFilterType window,
                                                                      const OptionalPage& page = {},
                                                                      const OptionalText& language = {}) = 0;
};
class TMDbTrendingService : public TrendingService, public TMDbServiceBase {
 public:
  using TMDbServiceBase::TMDbServiceBase;
  PageableListResult<MovieListItem> movies(TrendingTimeWindowFilterType window, const OptionalPage& page,
                                                             const OptionalText& language) override {
    return send(TrendingMoviesRequest(window, page, language));
  }
  PageableListResult<TVSeriesListItem> tvSeries(TrendingTimeWindowFilterType window,
                                                                  const OptionalPage& page,
                                                                  const OptionalText& language) override {
    return send(TrendingTVSeriesRequest(window, page, language));
  }
  PageableListResult<PersonListItem> people(TrendingTimeWindowFilterType window, const OptionalPage& page,
                                                              const OptionalText& language) override {
    return send(TrendingPeopleRequest(window, page, language));
  }
};

// ---- watch providers ---------------------------------------------------------------------------

struct WatchProviderFilter {
  // Left empty, it has the same effect as passing no filter: the request carries no
  // "watch_region".
  std::optional<std::string> country;
};

struct WatchProviderRegionsRequest : DecodableAPIRequest<WatchProviderRegions> {
  explicit WatchProviderRegionsRequest(const OptionalText& language)
      : DecodableAPIRequest("/watch/providers/regions", "/watch/providers/regions", languageOnly(language)) {}
};
struct WatchProvidersForMoviesRequest : DecodableAPIRequest<WatchProviderResult> {
  // The country travels as "watch_region", not under its own name. With country "DE" and no
  // language, the query holds the single item watch_region=DE.
  WatchProvidersForMoviesRequest(const OptionalText& country, const OptionalText& language)
      : DecodableAPIRequest("/watch/providers/movie", "/watch/providers/movie", QueryItems().add("watch_region", country).add("language", language)) {}
};
struct WatchProvidersForTVSeriesRequest : DecodableAPIRequest<WatchProviderResult> {
  WatchProvidersForTVSeriesRequest(const OptionalText& country, const OptionalText& language)
      : DecodableAPIRequest("/watch/providers/tv", "/watch/providers/tv", QueryItems().add("watch_region", country).add("language", language)) {}
};

class WatchProviderService {
 public:
  virtual ~WatchProviderService() = default;
  // Asks the watch provider regions endpoint, so the list need not match
  // ConfigurationService::countries(), which reads "/configuration/countries" and also returns
  // Country values.
  virtual std::vector<Country> countries(const OptionalText& language = {}) = 0;
  virtual std::vector<WatchProvider> movieWatchProviders(const std::optional<WatchProviderFilter>& filter = {},
                                                                  const OptionalText& language = {}) = 0;
  virtual std::vector<WatchProvider> tvSeriesWatchProviders(const std::optional<WatchProviderFilter>& filter = {},
                                                                     const OptionalText& language = {}) = 0;
};
class TMDbWatchProviderService : public WatchProviderService, public TMDbServiceBase {
 public:
  using TMDbServiceBase::TMDbServiceBase;
  std::vector<Country> countries(const OptionalText& language) override {
    return send(WatchProviderRegionsRequest(language)).results;
  }
  std::vector<WatchProvider> movieWatchProviders(const std::optional<WatchProviderFilter>& filter,
                                                          const OptionalText& language) override {
    // A missing filter and a filter without a country both end up as nullopt here, so the request
    // sees a single "no region" case. Testing the filter first matters, because reading through an
    // empty optional is undefined.
    return send(WatchProvidersForMoviesRequest(filter ? filter->country : std::nullopt, language)).results;
  }
  std::vector<WatchProvider> tvSeriesWatchProviders(const std::optional<WatchProviderFilter>& filter,
                                                             const OptionalText& language) override {
    // Folds the two "no country" cases together as movieWatchProviders() does, then unwraps the
    // list.
    return send(WatchProvidersForTVSeriesRequest(filter ? filter->country : std::nullopt, language)).results;
  }
};

}  // namespace tavek::tmdb
