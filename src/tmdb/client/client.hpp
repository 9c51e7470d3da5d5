#pragma once
// The one object through which the application reaches TMDb: sixteen area services over two
// API clients (the general coding, and the authentication coding) that share one transport.
//
//   auto tmdb = tmdb::TMDbClient::makeDefault();
//   auto page = tmdb->movies()->popular(1, std::nullopt, "cs");
#include <memory>
#include <optional>
#include <string>

#include "platform/http_cache.hpp"
#include "tmdb/client/account_service.hpp"
#include "tmdb/client/api_client.hpp"
#include "tmdb/client/authentication_service.hpp"
#include "tmdb/client/http_client.hpp"
#include "tmdb/client/movie_service.hpp"
#include "tmdb/client/people_search_service.hpp"
#include "tmdb/client/reference_services.hpp"
#include "tmdb/client/tv_series_service.hpp"

namespace tavek::tmdb {

class TMDbFactory {
 public:
  TMDbFactory() = delete;
  // The process-wide transport of clients made with a key alone: the default HTTP client behind
  // a 50 MB memory cache of replies that follows their caching headers (nothing signed in or
  // keyed to an account is kept, and nothing is cached on disk).
  static std::shared_ptr<platform::HttpClient> sharedURLSession();
  static const std::shared_ptr<platform::CachingHttpClient>& sharedReplyCache();
  // Requests that the reply cache leaves alone: those with a session, the sign-in's and the
  // account's.
  static bool isSignedInRequest(const platform::HttpRequest& request);
  // The API root ("tmdb" in the configuration; the public /3 root by default) and the web root
  // ("tmdbWeb") on which request tokens are approved.
  static std::string apiBaseURL();
  static std::string webBaseURL();
  static std::shared_ptr<TMDbAPIClient> makeAPIClient(std::optional<std::string> apiKey,
                                                      std::shared_ptr<HTTPClient> httpClient);
  static std::shared_ptr<TMDbAPIClient> makeAuthenticationAPIClient(std::optional<std::string> apiKey,
                                                                    std::shared_ptr<HTTPClient> httpClient);
};

class TMDbClient {
 public:
  // The secret-store item (this device's) of the viewer's own API key, kept like the passwords.
  // Earlier builds kept it in the defaults store under the same key; it moves to the secret store
  // when first read, where that store keeps secrets across runs.
  static constexpr const char* userAPIKeyKey = "Tavek.TMDbClient.apiKey";
  // The viewer's key when one is stored and not empty, else the configured key ("tmdb" apiKey);
  // nullopt when neither exists (every request then reports that TMDb is not configured).
  static std::optional<std::string> applicationAPIKey();
  // Stores the viewer's key exactly as typed ("" included: an empty key means the configured one).
  static void saveUserAPIKey(const std::string& key);
  static std::optional<std::string> userAPIKey();
  // The application's client: applicationAPIKey() over the shared transport. A key saved later
  // takes effect with the next client, that is, at the next launch.
  static std::shared_ptr<TMDbClient> makeDefault() { return std::make_shared<TMDbClient>(applicationAPIKey()); }

  explicit TMDbClient(std::optional<std::string> apiKey);
  TMDbClient(std::optional<std::string> apiKey, std::shared_ptr<HTTPClient> httpClient);

  const std::shared_ptr<AccountService>& account() const { return account_; }
  const std::shared_ptr<AuthenticationService>& authentication() const { return authentication_; }
  const std::shared_ptr<CertificationService>& certifications() const { return certifications_; }
  const std::shared_ptr<CompanyService>& companies() const { return companies_; }
  const std::shared_ptr<ConfigurationService>& configurations() const { return configurations_; }
  const std::shared_ptr<DiscoverService>& discover() const { return discover_; }
  const std::shared_ptr<GenreService>& genres() const { return genres_; }
  const std::shared_ptr<MovieService>& movies() const { return movies_; }
  const std::shared_ptr<PersonService>& people() const { return people_; }
  const std::shared_ptr<SearchService>& search() const { return search_; }
  const std::shared_ptr<FindService>& find() const { return find_; }
  const std::shared_ptr<TrendingService>& trending() const { return trending_; }
  const std::shared_ptr<TVEpisodeService>& tvEpisodes() const { return tvEpisodes_; }
  const std::shared_ptr<TVSeasonService>& tvSeasons() const { return tvSeasons_; }
  const std::shared_ptr<TVSeriesService>& tvSeries() const { return tvSeries_; }
  const std::shared_ptr<WatchProviderService>& watchProviders() const { return watchProviders_; }

 private:
  std::shared_ptr<AccountService> account_;
  std::shared_ptr<AuthenticationService> authentication_;
  std::shared_ptr<CertificationService> certifications_;
  std::shared_ptr<CompanyService> companies_;
  std::shared_ptr<ConfigurationService> configurations_;
  std::shared_ptr<DiscoverService> discover_;
  std::shared_ptr<GenreService> genres_;
  std::shared_ptr<MovieService> movies_;
  std::shared_ptr<PersonService> people_;
  std::shared_ptr<SearchService> search_;
  std::shared_ptr<FindService> find_;
  std::shared_ptr<TrendingService> trending_;
  std::shared_ptr<TVEpisodeService> tvEpisodes_;
  std::shared_ptr<TVSeasonService> tvSeasons_;
  std::shared_ptr<TVSeriesService> tvSeries_;
  std::shared_ptr<WatchProviderService> watchProviders_;
};

}  // namespace tavek::tmdb
