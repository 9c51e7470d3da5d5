#include "tmdb/client/client.hpp"

#include "accounts/keychain.hpp"
#include "platform/config.hpp"
#include "platform/defaults.hpp"
#include "platform/http.hpp"
#include "platform/http_fields.hpp"

namespace tavek::tmdb {

std::string AuthenticateURLBuilder::authenticateURL(const std::string& requestToken,
                                                    const std::optional<std::string>& redirectURL) const {
  std::string url = baseURL_.substr(0, baseURL_.find_first_of("?#"));
  while (!url.empty() && url.back() == '/') url.pop_back();
  url += "/authenticate/" + pathSegment(requestToken);
  if (redirectURL) url += "?redirect_to=" + platform::percentEncode(*redirectURL);
  return url;
}

bool TMDbFactory::isSignedInRequest(const platform::HttpRequest& request) {
  // Read as the server reads them: escapes decoded ("%61ccount" is the account). Case is
  // ignored; at worst a request goes past the cache that need not have.
  const auto query = request.url.find_first_of("?#");
  const std::string path = platform::lowerAscii(platform::percentDecode(request.url.substr(0, query)));
  if (path.find("/authentication/") != std::string::npos || path.find("/account") != std::string::npos) return true;
  return platform::carriesSession(request);
}

const std::shared_ptr<platform::CachingHttpClient>& TMDbFactory::sharedReplyCache() {
  // The client under it is asked for each request: tests replace the process-wide one.
  static const auto cache = [] {
    platform::HttpCacheOptions options;
    options.capacityBytes = 50'000'000;
    options.bypass = &TMDbFactory::isSignedInRequest;
    return std::make_shared<platform::CachingHttpClient>([] { return platform::defaultHttpClient(); }, std::move(options));
  }();
  return cache;
}

std::shared_ptr<platform::HttpClient> TMDbFactory::sharedURLSession() { return sharedReplyCache(); }

std::string TMDbFactory::apiBaseURL() { return platform::Config::shared().requireBaseUrl("tmdb"); }
std::string TMDbFactory::webBaseURL() { return platform::Config::shared().requireBaseUrl("tmdbWeb"); }

std::shared_ptr<TMDbAPIClient> TMDbFactory::makeAPIClient(std::optional<std::string> apiKey,
                                                          std::shared_ptr<HTTPClient> httpClient) {
  return std::make_shared<TMDbAPIClient>(std::move(apiKey), apiBaseURL(),
                                         std::make_shared<TMDbJSONSerialiser>("application/json"),
                                         std::move(httpClient));
}

std::shared_ptr<TMDbAPIClient> TMDbFactory::makeAuthenticationAPIClient(std::optional<std::string> apiKey,
                                                                        std::shared_ptr<HTTPClient> httpClient) {
  return std::make_shared<TMDbAPIClient>(std::move(apiKey), apiBaseURL(),
                                         std::make_shared<TMDbAuthJSONSerialiser>("application/json"),
                                         std::move(httpClient));
}

namespace {

constexpr auto kUserKeyStorage = accounts::KeychainStorageType::local;

// Whether the secret store holds `key` as the viewer's key, read back from it.
bool secretStoreHolds(accounts::KeychainWrapper& keychain, const std::string& key) {
  return accounts::loadKeychainText(keychain, TMDbClient::userAPIKeyKey, kUserKeyStorage) == key;
}

}  // namespace

void TMDbClient::saveUserAPIKey(const std::string& key) {
  auto& keychain = *accounts::KeychainWrapper::shared();
  accounts::saveKeychainText(keychain, key, userAPIKeyKey, kUserKeyStorage);
  // A key an earlier build left in the defaults file is replaced by this one, and goes once a
  // secret store that keeps it across runs holds the new one. A store for this run only keeps a
  // typed key as it keeps a password, until Tavek quits: the key in the defaults file stays for
  // the next start. A key the store refused leaves the old one where it is.
  if (!keychain.store()->isPersistent() || !secretStoreHolds(keychain, key)) return;
  auto& defaults = platform::DefaultsStore::shared();
  if (defaults.value(userAPIKeyKey)) {
    defaults.remove(userAPIKeyKey);
    defaults.synchronizeLater();
  }
}

std::optional<std::string> TMDbClient::userAPIKey() {
  auto& defaults = platform::DefaultsStore::shared();
  auto& keychain = *accounts::KeychainWrapper::shared();
  auto plain = defaults.string(userAPIKeyKey);
  if (!plain) return accounts::loadKeychainText(keychain, userAPIKeyKey, kUserKeyStorage);
  // Earlier builds kept the key in the defaults file, a plain file. It moves to the secret store
  // when that keeps secrets across runs (the Secret Service or the secrets file), over any copy an
  // older build left there, and leaves the defaults file only once the store holds it, read back.
  // A store for this run only would lose it at the end of the run: there it stays where it is.
  if (!keychain.store()->isPersistent()) return plain;
  accounts::saveKeychainText(keychain, *plain, userAPIKeyKey, kUserKeyStorage);
  if (secretStoreHolds(keychain, *plain)) {
    defaults.remove(userAPIKeyKey);
    defaults.synchronizeLater();
  }
  return plain;
}

std::optional<std::string> TMDbClient::applicationAPIKey() {
  if (auto user = userAPIKey(); user && !user->empty()) return user;
  if (auto configured = platform::Config::shared().service("tmdb").apiKey; configured && !configured->empty()) {
    return configured;
  }
  return std::nullopt;
}

TMDbClient::TMDbClient(std::optional<std::string> apiKey)
    : TMDbClient(std::move(apiKey), std::make_shared<URLSessionHTTPClientAdapter>(TMDbFactory::sharedURLSession())) {}

TMDbClient::TMDbClient(std::optional<std::string> apiKey, std::shared_ptr<HTTPClient> httpClient) {
  auto main = TMDbFactory::makeAPIClient(apiKey, httpClient);
  auto auth = TMDbFactory::makeAuthenticationAPIClient(apiKey, httpClient);
  auto builder = std::make_shared<AuthenticateURLBuilder>(TMDbFactory::webBaseURL());
  account_ = std::make_shared<TMDbAccountService>(main);
  authentication_ = std::make_shared<TMDbAuthenticationService>(auth, builder);
  certifications_ = std::make_shared<TMDbCertificationService>(main);
  companies_ = std::make_shared<TMDbCompanyService>(main);
  configurations_ = std::make_shared<TMDbConfigurationService>(main);
  discover_ = std::make_shared<TMDbDiscoverService>(main);
  genres_ = std::make_shared<TMDbGenreService>(main);
  movies_ = std::make_shared<TMDbMovieService>(main);
  people_ = std::make_shared<TMDbPersonService>(main);
  search_ = std::make_shared<TMDbSearchService>(main);
  trending_ = std::make_shared<TMDbTrendingService>(main);
  tvEpisodes_ = std::make_shared<TMDbTVEpisodeService>(main);
  tvSeasons_ = std::make_shared<TMDbTVSeasonService>(main);
  tvSeries_ = std::make_shared<TMDbTVSeriesService>(main);
  watchProviders_ = std::make_shared<TMDbWatchProviderService>(main);
  find_ = std::make_shared<TMDbFindService>(main);
}

}  // namespace tavek::tmdb
