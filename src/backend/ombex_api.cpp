/*
 * Sends typed calls to an HTTP backend and turns each reply into a record, a flag or an
 * OmbexApiError. A constructor settles the server root and the session manager, and the endpoint
 * methods, all const, share that state. An endpoint method assembles path, query and body, build()
 * turns them into a request, transfer() sends it and sorts out the failures, and the body that is
 * left is decoded. The two static functions at the end stand apart from this path: they fetch
 * certificate hashes for a host and report through a callback.
 */
#include "backend/ombex_api.hpp"

#include <algorithm>

#include "accounts/keychain.hpp"
#include "platform/config.hpp"
#include "platform/log.hpp"

namespace tavek::backend {

using platform::HttpError;
using platform::HttpRequest;

namespace {

// The name returned here picks the configuration entry and also labels requests, log lines and
// errors, so it has to match a key that the configuration knows.
const char* configNameFor(bool useTestApi) { return useTestApi ? "backendTest" : "backend"; }

std::string trimmedRoot(std::string root) {
  while (!root.empty() && root.back() == '/') root.pop_back();
  return root;
}

// Encodes first and then restores the commas, so "sk,cs" goes through "sk%2Ccs" and back. The
// match needs upper-case hex digits. A literal "%2C" in the text is not turned into a comma,
// because its percent sign has itself been encoded as "%25" by then.
std::string queryComponent(const std::string& text) {
  std::string encoded = platform::percentEncode(text);
  std::string out;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (encoded.compare(i, 3, "%2C") == 0) {
      out += ',';  // language lists travel as "sk,cs"
      // The loop's own ++i covers the third character of "%2C".
      i += 2;
    } else {
      out += encoded[i];
    }
  }
  return out;
}

// Stands for "no body" in call(). The typed null pointer below lets the compiler deduce Body as
// NoBody, which a plain nullptr could not do.
struct NoBody {};
constexpr const NoBody* kNoBody = nullptr;

}  // namespace

std::string hostOf(const std::string& url) {
  auto scheme = url.find("://");
  if (scheme == std::string::npos) return "";
  std::size_t start = scheme + 3;
  std::size_t end = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  // Searches for the last '@', so that an '@' inside the user info does not end up in the host.
  if (auto at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
  // An IPv6 literal has colons of its own, so it must be handled before the cut at ':' below.
  // "[::1]:8443" gives "::1", without the brackets, and a missing ']' gives an empty host.
  if (!authority.empty() && authority[0] == '[') {
    auto close = authority.find(']');
    return close == std::string::npos ? "" : authority.substr(1, close - 1);
  }
  return authority.substr(0, authority.find(':'));
}

// With the 30-second margin, 20 seconds of analysis need 50 and are raised to 60, while 100
// seconds give 130. Negative values count as 0 and anything above a day as 86400, so the longest
// wait is 86430 seconds and the addition cannot overflow.
std::chrono::milliseconds analysisRequestTimeout(std::int64_t analysisSeconds) {
  auto needed = std::chrono::seconds(std::clamp<std::int64_t>(analysisSeconds, 0, 24 * 3600)) + OmbexApi::kAnalysisMargin;
  return std::max<std::chrono::milliseconds>(std::chrono::seconds(60), needed);
}

std::string pathSegment(const std::string& text) { return platform::percentEncodeSegment(text); }
std::string pathSegment(std::int64_t value) { return std::to_string(value); }

// Leaves serverRoot_ unset unless both an address and at least one pin are present. That unset
// root is what makes baseURL() throw, and so stops build() before anything is sent. The object
// itself is still constructed, so a configuration problem shows up at the first call and not here.
OmbexApi::OmbexApi(std::optional<std::string> apiKey, std::optional<std::vector<std::string>> pins, bool useTestApi)
    : apiKey_(std::move(apiKey)), useTestApi_(useTestApi), configName_(configNameFor(useTestApi)) {
  const platform::Config config = platform::Config::sharedSnapshot();  // a copy: tests may replace the shared one
  auto service = config.service(configName_);
  platform::HttpClientOptions options;
  options.caFile = config.caFile;
  std::string host;
  // The configured backend is only ever reached pinned: without pins it counts as not configured.
  missing_ = missingSettings(service.baseUrl.has_value(), apiKey_.has_value(), pins && !pins->empty());
  if (!pins || pins->empty()) {
    // Set only when an address exists, so that baseURL() can tell "address without pins" from "no
    // address at all". serverRoot_ is unset in both cases.
    missingPins_ = service.baseUrl.has_value();
  } else if (service.baseUrl) {
    serverRoot_ = trimmedRoot(*service.baseUrl);
    host = hostOf(*serverRoot_);
  }
  std::shared_ptr<const SSLPinningManager> manager;
  if (pins && !pins->empty()) manager = std::make_shared<SSLPinningManager>(host, *pins);
  sessionManager_ = std::make_shared<SSLPinningSessionManager>(manager, host, std::move(options));
}

// Here pins are optional: a missing or empty list leaves the manager null and does not block
// calls. The configuration is not read, and the name stays "backend" for labelling.
OmbexApi::OmbexApi(std::optional<std::string> apiKey, std::optional<std::vector<std::string>> pins,
                   std::string serverRoot, platform::HttpClientOptions transportOptions)
    : apiKey_(std::move(apiKey)), serverRoot_(trimmedRoot(std::move(serverRoot))), configName_("backend") {
  // Reads the member and not the parameter, which was moved from in the initializer list.
  std::string host = hostOf(*serverRoot_);
  std::shared_ptr<const SSLPinningManager> manager;
  if (pins && !pins->empty()) manager = std::make_shared<SSLPinningManager>(host, *pins);
  sessionManager_ = std::make_shared<SSLPinningSessionManager>(manager, host, std::move(transportOptions));
}

// Hands the transport directly to the session manager without building an SSLPinningManager. The
// API key is still attached to requests as usual.
OmbexApi::OmbexApi(std::optional<std::string> apiKey, std::string serverRoot,
                   std::shared_ptr<platform::HttpClient> transport)
    : apiKey_(std::move(apiKey)),
      serverRoot_(trimmedRoot(std::move(serverRoot))),
      configName_("backend"),
      sessionManager_(std::make_shared<SSLPinningSessionManager>(std::move(transport))) {}

std::string OmbexApi::baseURL() const {
  // Must come before the serverRoot_ check: the root is unset in this case too, so the general
  // error would otherwise hide the more specific one.
  if (missingPins_) throw OmbexApiError::notConfiguredWithoutPins(configName_, missing_);
  if (!serverRoot_) throw OmbexApiError::notConfigured(configName_, missing_);
  return *serverRoot_ + "/v1";
}

// Reports a missing root or an unusable path by returning nothing. The root is tested before
// baseURL() is called, so an unconfigured client does not make this method throw.
std::optional<HttpRequest> OmbexApi::makeRequest(const std::string& path, const std::string& method,
                                                 const std::optional<QueryItems>& queryItems,
                                                 const std::optional<std::string>& body) const {
  if (!serverRoot_ || path.empty() || path[0] != '/') return std::nullopt;
  std::string address = baseURL() + path;
  // Nothing outside printable ASCII, and no query or fragment smuggled in through the path.
  bool clean = std::none_of(address.begin(), address.end(), [](char ch) {
    // char may be signed. Without the cast, bytes from 0x80 up could be negative, and the
    // comparisons would treat them as control characters by accident and not by rule.
    auto c = static_cast<unsigned char>(ch);
    return c <= 0x20 || c >= 0x7f || c == '?' || c == '#' || c == '\\';
  });
  // Checks the whole address, root included, and has to run before the query is appended, since
  // the query brings its own '?'.
  if (!clean || hostOf(address).empty()) return std::nullopt;
  // Items keep their order and duplicates are kept. {"lang","sk,cs"} and {"limit","20"} become
  // "?lang=sk,cs&limit=20", and an empty list adds nothing, not even a '?'.
  if (queryItems) {
    std::string query;
    for (const auto& [name, value] : *queryItems) {
      query += query.empty() ? "?" : "&";
      query += queryComponent(name) + "=" + queryComponent(value);
    }
    address += query;
  }
  HttpRequest request;
  request.url = address;
  request.method = method;
  // The default for every request built here. analyzeVideo() overwrites it afterwards.
  request.timeout = std::chrono::seconds(60);
  request.followRedirects = false;  // the API key stays with the pinned host
  request.service = configName_;
  request.headers.emplace_back("Content-Type", "application/json");
  if (apiKey_) request.headers.emplace_back("API-Key", *apiKey_);
  if (body) request.body = *body;
  return request;
}

// Tries the outcomes in a fixed order: transport error, status outside 100 to 599, 2xx, 401, then
// everything else. Redirects are not followed, so a 3xx reply ends up as an httpError with its
// status.
platform::HttpResponse OmbexApi::transfer(const HttpRequest& request) const {
  namespace console = platform::console;
  auto outcome = sessionManager_->send(request);
  if (outcome.error) {
    const HttpError& e = *outcome.error;
    // The same flag suppresses the log line and travels inside the networkError, so later handlers
    // can see that the failure was meant to stay quiet.
    const bool quiet = platform::needsNoLine(e);
    if (!quiet) platform::logLine(service(), ": Network error: \"", console::Error(e), "\"");
    // Tested before the general cases, because a pinning rejection also arrives as a transport
    // error and would otherwise be reported as a network problem.
    if (outcome.rejectedByPinning) throw OmbexApiError::sslPinningFailed().from(service());
    if (e.reason() == HttpError::Reason::invalidUrl) throw OmbexApiError::invalidURL().from(service());
    throw OmbexApiError::networkError(e.what(), quiet).withConsoleUnderlying(console::Error(e).text()).from(service());
  }
  // Relies on send() filling in a response whenever it reports no error. The name is a reference,
  // so the return below needs an explicit std::move to avoid copying the body.
  auto& response = *outcome.response;
  if (response.status < 100 || response.status > 599) {
    throw OmbexApiError::invalidResponse().from(service(), console::Reply(response));
  }
  // Comes before the status is judged, so error replies leave a line too. Only replies with a
  // status out of range have been turned away earlier.
  platform::logLine("Backend reply: ", console::Reply(response));
  if (response.status >= 200 && response.status <= 299) return std::move(response);
  if (response.status == 401) throw OmbexApiError::unauthorized().from(service(), console::Reply(response));
  // The body goes into the error only if it is valid UTF-8. Otherwise the error carries the status
  // without any text.
  throw OmbexApiError::httpError(response.status,
                                 accounts::isValidUtf8(response.body) ? std::optional(response.body) : std::nullopt)
      .from(service(), console::Reply(response));
}

// Called by decodeOrFail() just before it throws, so the log keeps the decoder's own description
// of what went wrong next to the reply it came from.
void OmbexApi::reportUndecodable(const platform::HttpResponse& reply, const platform::DecodingError& error) const {
  platform::logLine("Backend reply could not be decoded (", service(), ", ", platform::console::Reply(reply),
                    "): \"", error.consoleText(), "\"");
}

// A body of nothing but spaces, tabs and line breaks counts as empty and gives true. Anything else
// must decode as a bool, so the backend can still answer false. Error statuses do not get this
// far, because transfer() has already thrown.
bool OmbexApi::sendFlag(const HttpRequest& request) const {
  auto reply = transfer(request);
  if (reply.body.find_first_not_of(" \t\r\n") == std::string::npos) return true;  // 204-style success
  return decodeOrFail<bool>(reply);
}

// Takes the path twice: `path` holds the real values and is sent, while `endpoint` holds "{}" in
// their place and is only attached to the request. Keep the two in step when a route changes.
HttpRequest OmbexApi::build(const std::string& method, const std::string& path, platform::console::Endpoint endpoint,
                            std::optional<QueryItems> query, std::optional<std::string> body) const {
  (void)baseURL();  // throws notConfigured
  // makeRequest() returns nothing both for a missing root and for a bad path. The baseURL() call
  // above has ruled out the first, so an empty result here can be reported as invalidURL.
  auto request = makeRequest(path, method, query, body);
  if (!request) throw OmbexApiError::invalidURL();
  request->endpoint = endpoint;
  return *request;
}

// The definition can stay in this source file because the template is private and its uses are all
// here. A call from another source file would not link unless that instantiation exists.
template <class T, class Body>
T OmbexApi::call(const std::string& method, const std::string& path, platform::console::Endpoint endpoint,
                 std::optional<QueryItems> query, const Body* body) const {
  std::optional<std::string> encoded;
  // Compiles encodeBody() out for NoBody, which has no fields to encode. Encoding runs before
  // build(), so a body that cannot be encoded is reported even when the client is not configured.
  if constexpr (!std::is_same_v<Body, NoBody>) {
    if (body) encoded = encodeBody(*body);  // an encoding failure passes through unchanged
  }
  return send<T>(build(method, path, endpoint, std::move(query), std::move(encoded)));
}

HealthCheckResponse OmbexApi::healthCheck() const {
  return call<HealthCheckResponse>("GET", "/health", "/v1/health", std::nullopt, kNoBody);
}
User OmbexApi::registerUser(const UserRegister& user) const {
  return call<User>("POST", "/users/register", "/v1/users/register", std::nullopt, &user);
}
User OmbexApi::login(const UserLogin& credentials) const {
  return call<User>("POST", "/users/login", "/v1/users/login", std::nullopt, &credentials);
}
User OmbexApi::currentUser() const { return call<User>("GET", "/users/@me", "/v1/users/@me", std::nullopt, kNoBody); }
User OmbexApi::updateUser(std::int64_t id, const UserUpdate& update) const {
  return call<User>("PATCH", "/users/" + pathSegment(id), "/v1/users/{}", std::nullopt, &update);
}
Rating OmbexApi::rating(std::int64_t titleId) const {
  return call<Rating>("GET", "/ratings/" + pathSegment(titleId), "/v1/ratings/{}", std::nullopt, kNoBody);
}
Rating OmbexApi::createRating(const RatingCreate& rating) const {
  return call<Rating>("POST", "/ratings", "/v1/ratings", std::nullopt, &rating);
}
// Builds the one-field object by hand, and since the body is then already text, it goes through
// build() and send() and not through call().
Rating OmbexApi::updateRating(std::int64_t id, double value) const {
  platform::OrderedJson body = platform::OrderedJson::object();
  body["value"] = platform::encodeValue(value, platform::exactCoding);  // a non-finite value fails here
  return send<Rating>(build("PATCH", "/ratings/" + pathSegment(id), "/v1/ratings/{}", std::nullopt, body.dump()));
}
// Uses sendFlag() because a successful delete may come back without a body, which a normal decode
// would reject.
bool OmbexApi::deleteRating(std::int64_t id) const {
  return sendFlag(build("DELETE", "/ratings/" + pathSegment(id), "/v1/ratings/{}", std::nullopt, std::nullopt));
}
StreamSaveResponse OmbexApi::set(const MediaAssetInfo& stream) const {
  return call<StreamSaveResponse>("POST", "/streaming/streams", "/v1/streaming/streams", std::nullopt, &stream);
}
// The id is part of the path and the rest is query: "603", "movie" and 20 give
// "/streaming/tmdb/603/streams?type=movie&limit=20".
Streams OmbexApi::stream(const std::string& tmdbId, const std::string& type, std::int64_t limit) const {
  return call<Streams>("GET", "/streaming/tmdb/" + pathSegment(tmdbId) + "/streams", "/v1/streaming/tmdb/{}/streams",
                       QueryItems{{"type", type}, {"limit", std::to_string(limit)}}, kNoBody);
}
// Without a country there is no query at all, so the backend sees the bare path and not an empty
// country_code.
std::vector<StreamProvider> OmbexApi::streamProviders(const std::optional<std::string>& countryCode) const {
  std::optional<QueryItems> query;
  if (countryCode) query = QueryItems{{"country_code", *countryCode}};
  return call<std::vector<StreamProvider>>("GET", "/streaming/providers", "/v1/streaming/providers", query, kNoBody);
}
std::vector<StreamAvailability> OmbexApi::streamAvailability(std::int64_t titleId,
                                                             const std::optional<std::string>& countryCode) const {
  QueryItems query{{"title_id", std::to_string(titleId)}};
  if (countryCode) query.emplace_back("country_code", *countryCode);
  return call<std::vector<StreamAvailability>>("GET", "/streaming/availability", "/v1/streaming/availability", query, kNoBody);
}
SearchResponse OmbexApi::search(const std::string& query, const std::string& language,
                                const std::optional<std::string>& type, std::int64_t limit,
                                std::int64_t offset) const {
  // This endpoint takes the language as "lang", whereas the other methods here that send one call
  // it "language".
  QueryItems items{{"q", query}, {"lang", language}, {"limit", std::to_string(limit)}, {"offset", std::to_string(offset)}};
  if (type) items.emplace_back("type", *type);
  return call<SearchResponse>("GET", "/search", "/v1/search", items, kNoBody);
}
std::vector<ExternalIdSearchResult> OmbexApi::searchByExternalId(const std::string& idType,
                                                                 const std::string& externalId,
                                                                 const std::optional<std::string>& contentType,
                                                                 const std::string& language) const {
  QueryItems items{{"language", language}};
  if (contentType) items.emplace_back("content_type", *contentType);
  return call<std::vector<ExternalIdSearchResult>>(
      "GET", "/external-id/" + pathSegment(idType) + "/" + pathSegment(externalId), "/v1/external-id/{}/{}", items, kNoBody);
}
// Differs from searchByExternalId() in its route, "/external-ids/" in the plural, and in sending
// the id type as a query item and not as a path segment.
std::vector<ExternalIdSearchResult> OmbexApi::searchByAnyExternalId(const std::string& externalId,
                                                                    const std::string& contentType,
                                                                    const std::string& externalIDType,
                                                                    const std::string& language) const {
  QueryItems items{{"language", language}, {"content_type", contentType}, {"id_type", externalIDType}};
  return call<std::vector<ExternalIdSearchResult>>("GET", "/external-ids/" + pathSegment(externalId), "/v1/external-ids/{}", items, kNoBody);
}
TitlesWithStreamsResponse OmbexApi::titlesWithStreams(const std::optional<std::string>& query,
                                                      const std::string& language, const std::string& type,
                                                      std::int64_t page, std::int64_t limit,
                                                      const std::optional<std::string>& countryCode,
                                                      std::optional<std::int64_t> providerId,
                                                      std::optional<std::int64_t> qualityMin,
                                                      const std::optional<std::string>& sortBy,
                                                      const std::optional<std::string>& sortOrder) const {
  QueryItems items{{"language", language}, {"page", std::to_string(page)}, {"limit", std::to_string(limit)},
                   {"type", type}};
  // Each optional filter is sent when it is present, whatever its value: a providerId of 0 is sent
  // as "provider_id=0", and an empty but present query as "q=". Only an absent value leaves the
  // item out.
  if (query) items.emplace_back("q", *query);
  if (countryCode) items.emplace_back("country_code", *countryCode);
  if (providerId) items.emplace_back("provider_id", std::to_string(*providerId));
  if (qualityMin) items.emplace_back("quality_min", std::to_string(*qualityMin));
  if (sortBy) items.emplace_back("sort_by", *sortBy);
  if (sortOrder) items.emplace_back("sort_order", *sortOrder);
  return call<TitlesWithStreamsResponse>("GET", "/titlesWithStreams", "/v1/titlesWithStreams", items, kNoBody);
}
TitleSeasonsResponse OmbexApi::titleSeasons(std::int64_t titleId, const std::string& language) const {
  return call<TitleSeasonsResponse>("GET", "/titles/" + pathSegment(titleId) + "/seasons", "/v1/titles/{}/seasons",
                                    QueryItems{{"language", language}}, kNoBody);
}
// The same number serves twice: it goes to the backend unchanged in the body, and its clamped form
// sets how long this client waits. The calling thread can therefore be blocked far longer than by
// the other endpoints.
VideoAnalysisResponse OmbexApi::analyzeVideo(const std::string& url, std::int64_t timeout) const {
  auto request = build("POST", "/video/analyze", "/v1/video/analyze", std::nullopt, encodeBody(VideoAnalysisRequest{url, timeout}));
  // Has to follow build(), which returns the request with the default time-out.
  request.timeout = analysisRequestTimeout(timeout);
  return send<VideoAnalysisResponse>(request);
}
ViewStatsResponse OmbexApi::viewStats(std::int64_t titleId, std::optional<std::int64_t> periodDays) const {
  QueryItems items{{"title_id", std::to_string(titleId)}};
  if (periodDays) items.emplace_back("period_days", std::to_string(*periodDays));
  return call<ViewStatsResponse>("GET", "/stats/views", "/v1/stats/views", items, kNoBody);
}
// Asks by title id in the path, where viewStats() sends it as the title_id query item. The reply
// type is the same.
ViewStatsResponse OmbexApi::viewStatsByTitleId(std::int64_t titleId, std::optional<std::int64_t> periodDays) const {
  std::optional<QueryItems> items;
  if (periodDays) items = QueryItems{{"period_days", std::to_string(*periodDays)}};
  return call<ViewStatsResponse>("GET", "/stats/titles/" + pathSegment(titleId) + "/views", "/v1/stats/titles/{}/views", items, kNoBody);
}
ViewStatsResponse OmbexApi::viewStatsByExternalId(const std::string& externalId, const std::string& idType,
                                                  std::optional<std::int64_t> periodDays) const {
  QueryItems items{{"id_type", idType}};
  if (periodDays) items.emplace_back("period_days", std::to_string(*periodDays));
  return call<ViewStatsResponse>("GET", "/stats/titles/external/" + pathSegment(externalId) + "/views", "/v1/stats/titles/external/{}/views", items,
                                 kNoBody);
}
// A POST without a body: the type travels in the query and the device id in a header. That header
// is added after build(), which has no parameter for extra headers, and is left out when no id is
// given.
bool OmbexApi::recordTitleView(std::int64_t titleId, const std::string& type,
                               const std::optional<std::string>& deviceId) const {
  auto request = build("POST", "/stats/titles/" + pathSegment(titleId) + "/view", "/v1/stats/titles/{}/view", QueryItems{{"type", type}},
                       std::nullopt);
  if (deviceId) request.headers.emplace_back("device-id", *deviceId);
  return sendFlag(request);
}
bool OmbexApi::recordTitleByExternalId(const std::string& externalId, const std::string& type,
                                       const std::optional<std::string>& source,
                                       const std::optional<std::string>& deviceId,
                                       const std::string& statsType) const {
  QueryItems items{{"type", type}};
  if (source) items.emplace_back("source", *source);
  // statsType is the last path segment and so selects the route: "tt1" with "view" posts to
  // "/stats/titles/external/tt1/view".
  auto request = build("POST", "/stats/titles/external/" + pathSegment(externalId) + "/" + pathSegment(statsType), "/v1/stats/titles/external/{}/{}",
                       items, std::nullopt);
  if (deviceId) request.headers.emplace_back("device-id", *deviceId);
  // sendFlag() does not fit here because a non-empty reply is an object and not a bare bool, so
  // the test for a blank body is repeated before decoding. A decoded `success` of false is
  // returned to the caller, not thrown.
  auto reply = transfer(request);
  if (reply.body.find_first_not_of(" \t\r\n") == std::string::npos) return true;  // 204-style success
  return decodeOrFail<ApiResponseStats>(reply).success;
}
std::vector<SimpleTopTitle> OmbexApi::topTitles(std::optional<std::int64_t> days,
                                                const std::optional<std::string>& type, const std::string& language,
                                                const std::string& statType, std::int64_t limit,
                                                std::int64_t page) const {
  QueryItems items{{"limit", std::to_string(limit)}, {"page", std::to_string(page)}, {"language", language},
                   {"stat_type", statType}};
  if (days) items.emplace_back("days", std::to_string(*days));
  if (type) items.emplace_back("type", *type);
  return call<std::vector<SimpleTopTitle>>("GET", "/stats/top-titles", "/v1/stats/top-titles", items, kNoBody);
}

// The only shared_ptr made here is a temporary that goes away when the statement ends. If the
// extraction outlasts this call, the extractor has to keep itself alive, and the caller hears of
// the result only through `completion`.
void OmbexApi::getAllCertificateHashes(const std::string& host, CertificateHashExtractor::Completion completion,
                                       platform::HttpClientOptions options) {
  std::make_shared<CertificateHashExtractor>(host, std::move(options))->extractHashes(host, std::move(completion));
}

// Needs a configured address but no pins, since its purpose is to find them. With no address,
// `completion` runs with the error on the calling thread, before this function returns.
void OmbexApi::getVardenoHashes(CertificateHashExtractor::Completion completion) {
  const platform::Config config = platform::Config::sharedSnapshot();  // a copy: tests may replace the shared one
  auto service = config.service("backend");
  if (!service.baseUrl) {
    completion(OmbexApiError::notConfigured("backend"));
    return;
  }
  std::string root = trimmedRoot(*service.baseUrl);
  auto scheme = root.find("://");
  std::string authority = root.substr(scheme == std::string::npos ? 0 : scheme + 3);
  authority = authority.substr(0, authority.find('/'));
  platform::HttpClientOptions options;
  options.caFile = config.caFile;
  getAllCertificateHashes(authority, std::move(completion), std::move(options));
}

}  // namespace tavek::backend
