#pragma once
// Client of the product backend's REST API under "/v1". Every request carries
// "Content-Type: application/json" and, when the client has one, the "API-Key" header; replies are
// decoded by the records' field tables. Calls block the calling (background) thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backend/coding_rules.hpp"
#include "backend/ombex_api_error.hpp"
#include "backend/records.hpp"
#include "backend/ssl_pinning.hpp"
#include "backend/video_analysis.hpp"
#include "platform/http.hpp"

namespace tavek::backend {

class OmbexApi {
 public:
  using User = backend::User;
  using UserLogin = backend::UserLogin;
  using SearchResult = backend::SearchResult;
  using SearchResponse = backend::SearchResponse;
  using StreamProvider = backend::StreamProvider;
  using Season = backend::Season;
  using Episode = backend::Episode;
  using QueryItems = std::vector<std::pair<std::string, std::string>>;

  // Server root and pinning host from the configuration: "backend", or "backendTest" when
  // `useTestApi`. Without a configured address, or without pins, every call fails with
  // notConfigured (never an unpinned client).
  OmbexApi(std::optional<std::string> apiKey, std::optional<std::vector<std::string>> pinnedPublicKeyHashes,
           bool useTestApi);
  // An explicit server root ("https://host[:port]"); the pins are checked against its host.
  OmbexApi(std::optional<std::string> apiKey, std::optional<std::vector<std::string>> pinnedPublicKeyHashes,
           std::string serverRoot, platform::HttpClientOptions transportOptions);
  // Any transport (such as the canned-response double); nothing is pinned.
  OmbexApi(std::optional<std::string> apiKey, std::string serverRoot, std::shared_ptr<platform::HttpClient> transport);

  const std::optional<std::string>& apiKey() const { return apiKey_; }
  bool useTestApi() const { return useTestApi_; }
  const std::shared_ptr<SSLPinningSessionManager>& sessionManager() const { return sessionManager_; }

  // Server root + "/v1". Throws notConfigured.
  std::string baseURL() const;
  // The request for `path` (which starts with "/"), or nothing when no address can be formed.
  // Query names and values are percent-encoded (commas stay as they are).
  std::optional<platform::HttpRequest> makeRequest(const std::string& path, const std::string& method,
                                                   const std::optional<QueryItems>& queryItems,
                                                   const std::optional<std::string>& body) const;
  // Sends and decodes a reply of type T; every failure is an OmbexApiError.
  template <class T>
  T send(const platform::HttpRequest& request) const {
    return decodeOrFail<T>(transfer(request));
  }

  // ---- endpoints ----
  HealthCheckResponse healthCheck() const;
  User registerUser(const UserRegister& user) const;
  User login(const UserLogin& login) const;
  User currentUser() const;
  User updateUser(std::int64_t id, const UserUpdate& update) const;
  Rating rating(std::int64_t titleId) const;
  Rating createRating(const RatingCreate& rating) const;
  Rating updateRating(std::int64_t id, double value) const;
  bool deleteRating(std::int64_t id) const;
  StreamSaveResponse set(const MediaAssetInfo& stream) const;
  Streams stream(const std::string& tmdbId, const std::string& type, std::int64_t limit) const;
  std::vector<StreamProvider> streamProviders(const std::optional<std::string>& countryCode) const;
  std::vector<StreamAvailability> streamAvailability(std::int64_t titleId,
                                                     const std::optional<std::string>& countryCode) const;
  SearchResponse search(const std::string& query, const std::string& language, const std::optional<std::string>& type,
                        std::int64_t limit, std::int64_t offset) const;
  std::vector<ExternalIdSearchResult> searchByExternalId(const std::string& idType, const std::string& externalId,
                                                         const std::optional<std::string>& contentType,
                                                         const std::string& language) const;
  std::vector<ExternalIdSearchResult> searchByAnyExternalId(const std::string& externalId,
                                                            const std::string& contentType,
                                                            const std::string& externalIDType,
                                                            const std::string& language) const;
  TitlesWithStreamsResponse titlesWithStreams(const std::optional<std::string>& query, const std::string& language,
                                              const std::string& type, std::int64_t page, std::int64_t limit,
                                              const std::optional<std::string>& countryCode = {},
                                              std::optional<std::int64_t> providerId = {},
                                              std::optional<std::int64_t> qualityMin = {},
                                              const std::optional<std::string>& sortBy = {},
                                              const std::optional<std::string>& sortOrder = {}) const;
  TitleSeasonsResponse titleSeasons(std::int64_t titleId, const std::string& language) const;
  // The transfer may take the analysis time plus a margin, never less than the usual 60 seconds.
  VideoAnalysisResponse analyzeVideo(const std::string& url, std::int64_t timeout) const;
  ViewStatsResponse viewStats(std::int64_t titleId, std::optional<std::int64_t> periodDays) const;
  ViewStatsResponse viewStatsByTitleId(std::int64_t titleId, std::optional<std::int64_t> periodDays) const;
  ViewStatsResponse viewStatsByExternalId(const std::string& externalId, const std::string& idType,
                                          std::optional<std::int64_t> periodDays) const;
  bool recordTitleView(std::int64_t titleId, const std::string& type, const std::optional<std::string>& deviceId) const;
  // The reply's `success`; an empty 2xx reply counts as success.
  bool recordTitleByExternalId(const std::string& externalId, const std::string& type,
                               const std::optional<std::string>& source, const std::optional<std::string>& deviceId,
                               const std::string& statsType) const;
  std::vector<SimpleTopTitle> topTitles(std::optional<std::int64_t> days, const std::optional<std::string>& type,
                                        const std::string& language, const std::string& statType, std::int64_t limit,
                                        std::int64_t page) const;

  // Key hashes of the chain a host presents (its verified chain), for finding the values to pin.
  static void getAllCertificateHashes(const std::string& host, CertificateHashExtractor::Completion completion,
                                      platform::HttpClientOptions options = {});
  // The same for the configured production host.
  static void getVardenoHashes(CertificateHashExtractor::Completion completion);

  static constexpr std::chrono::seconds kAnalysisMargin{30};

 private:
  // A 2xx reply, or an OmbexApiError for every other outcome.
  platform::HttpResponse transfer(const platform::HttpRequest& request) const;
  template <class T>
  T decodeOrFail(const platform::HttpResponse& reply) const {
    try {
      return decodeReply<T>(reply.body);
    } catch (const platform::DecodingError& e) {
      reportUndecodable(reply, e);
      throw OmbexApiError::decodingError(e.what())
          .withConsoleUnderlying(e.consoleText())
          .from(service(), platform::console::Reply(reply));
    }
  }
  void reportUndecodable(const platform::HttpResponse& reply, const platform::DecodingError& error) const;
  // The service as config.json names it ("backend", "backendTest").
  platform::console::Service service() const { return platform::console::Service::named(configName_); }
  // A flag reply; an empty 2xx body counts as success.
  bool sendFlag(const platform::HttpRequest& request) const;

  template <class T, class Body>
  // `endpoint`: the words the path below the configured address is written with, for the trace.
  T call(const std::string& method, const std::string& path, platform::console::Endpoint endpoint,
         std::optional<QueryItems> query, const Body* body) const;
  platform::HttpRequest build(const std::string& method, const std::string& path, platform::console::Endpoint endpoint,
                              std::optional<QueryItems> query, std::optional<std::string> body) const;

  std::optional<std::string> apiKey_;
  bool useTestApi_ = false;
  std::optional<std::string> serverRoot_;  // absent: not configured
  bool missingPins_ = false;               // configured address, but no pins to reach it with
  std::vector<std::string> missing_;       // of the configured client: what it lacks (missingSettings())
  std::string configName_;
  std::shared_ptr<SSLPinningSessionManager> sessionManager_;
};

// The host of "scheme://host[:port]/...", without the port (empty when none can be read).
std::string hostOf(const std::string& url);
// The time-out of a video-analysis request: the backend may use the whole analysis time (in
// seconds) before it answers, so the request waits that long plus a margin, and never less
// than an ordinary request.
std::chrono::milliseconds analysisRequestTimeout(std::int64_t analysisSeconds);
// Percent-encodes a path segment (an outside identifier placed in a path).
std::string pathSegment(const std::string& text);
std::string pathSegment(std::int64_t value);

}  // namespace tavek::backend
