/*
 * Builds requests to the legacy scripts and turns their replies into records or exceptions. An
 * operation joins baseURL_, whose final slash the constructor has seen to, with a script name, has
 * makeRequest fill in the common parts, sends through http_ and looks at the reply's status before
 * its body. The lookups decode through decodeReply, which also logs a failed decoding, while the
 * form submission picks its reply apart by hand and has its own error type. The members are set at
 * construction, and no method here changes them.
 */
#include "streams/media_search_api.hpp"

#include "platform/config.hpp"
#include "platform/log.hpp"
#include "platform/coding.hpp"
#include "platform/reply_facts.hpp"

namespace tavek::streams {

namespace {

constexpr const char kServiceName[] = "legacyStreams";
constexpr platform::console::Service kService(kServiceName);

std::optional<std::string> withFinalSlash(std::optional<std::string> url) {
  if (url && !url->empty() && url->back() != '/') url->push_back('/');
  if (url && url->empty()) return std::nullopt;
  return url;
}

bool looksLikeWebAddress(const std::string& url) {
  return (url.rfind("https://", 0) == 0 && url.size() > 8) || (url.rfind("http://", 0) == 0 && url.size() > 7);
}

bool isSuccess(int status) { return status >= 200 && status <= 299; }
// Callers test this first, so a status outside three digits, such as 0, is reported as an invalid
// response and not as a refused one.
bool isHttpReply(const platform::HttpResponse& response) { return response.status >= 100 && response.status <= 999; }

// The reply's "error" text, when the body is a JSON object that has one.
std::optional<std::string> errorTextOf(const std::string& body) {
  // A body that is not JSON, such as an HTML error page, counts as having no text, so the caller
  // can still report the status instead of a decoding failure.
  try {
    const auto json = platform::parseJson(body);
    if (json.is_object()) {
      auto it = json.find("error");
      if (it != json.end() && it->is_string()) return it->get<std::string>();
    }
  } catch (const platform::DecodingError&) {
  }
  return std::nullopt;
}

// Lookup replies: the body must be there and must decode; a failure prints what the reply was.
template <class T>
T decodeReply(const platform::HttpResponse& response) {
  if (response.body.empty()) throw APIError(APIError::Case::noData);
  try {
    return platform::decodeText<T>(response.body);
  } catch (platform::DecodingError& error) {
    // Logged before the rethrow, while the reply is still at hand. The catch is by non-const
    // reference and the rethrow is a bare "throw", so the caller receives this same error object.
    legacy_detail::logUndecodableReply(response, error);
    // The caller's line says whose reply it was and what it was.
    error.from(kService, platform::console::Reply(response));
    throw;
  }
}

}  // namespace

namespace legacy_detail {

void logUndecodableReply(const platform::HttpResponse& response, const platform::DecodingError& error) {
  platform::logLine("API Error Response: ", platform::console::Service(kServiceName), " reply with ",
                    platform::console::Reply(response), " does not decode: ", error.consoleText());
}

platform::HttpRequest makeRequest(std::string method, std::string url, platform::console::Endpoint endpoint) {
  platform::HttpRequest request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.endpoint = endpoint;
  request.timeout = std::chrono::seconds(60);
  return request;
}

}  // namespace legacy_detail

// Delegates with values read from the configuration once; a later change there does not reach an
// existing object. The test folder is optional, so a missing entry gives an absent address, not an
// error.
MediaSearchAPI::MediaSearchAPI()
    : MediaSearchAPI(platform::Config::shared().service(kServiceName).baseUrl, nullptr, [] {
        const auto service = platform::Config::shared().service(kServiceName);
        auto it = service.extra.find("testBaseUrl");
        return it == service.extra.end() ? std::nullopt : std::optional<std::string>(it->second);
      }()) {}

MediaSearchAPI::MediaSearchAPI(std::optional<std::string> baseURL, std::shared_ptr<platform::HttpClient> http,
                               std::optional<std::string> baseURL2)
    : baseURL_(withFinalSlash(std::move(baseURL))),
      baseURL2_(withFinalSlash(std::move(baseURL2))),
      http_(platform::forService(kServiceName, std::move(http))) {}

// Absence is tested before form, as the two raise different errors. Script names are passed
// without a leading slash because the base already ends in one.
std::string MediaSearchAPI::scriptURL(const char* script) const {
  if (!baseURL_) throw platform::NotConfigured(kServiceName);
  if (!looksLikeWebAddress(*baseURL_)) throw APIError(APIError::Case::invalidURL);
  return *baseURL_ + script;
}

platform::HttpResponse MediaSearchAPI::send(platform::HttpRequest request) const {
  return http_->send(request);
}

MediaSearchResponse MediaSearchAPI::searchMedia(const std::optional<TraktIds>& ids,
                                                const std::optional<backend::ExternalIdSearchResult>& external,
                                                const std::string& type) {
  // Tested first, so the backend's record alone, however complete, does not lead to a lookup.
  if (!ids) throw APIError(APIError::Case::invalidIDs);
  auto decimal = [](const std::optional<std::int64_t>& number) -> std::optional<std::string> {
    if (!number) return std::nullopt;
    return std::to_string(*number);
  };
  MediaSearchRequest request;
  // A value of the caller's identifiers wins whenever present (an empty text included).
  request.imdb = ids->imdb ? ids->imdb : (external ? external->imdbId : std::nullopt);
  // ČSFD, TVDB and the slug come from the caller alone. For TMDb and Trakt, presence decides and
  // not the value: a caller's 0 is sent as "0" and the record's number is ignored.
  request.csfd = decimal(ids->csfd);
  request.tmdb = ids->tmdb ? decimal(ids->tmdb) : decimal(external ? external->tmdbId : std::nullopt);
  request.tvdb = decimal(ids->tvdb);
  request.trakt = ids->trakt ? decimal(ids->trakt) : decimal(external ? external->traktId : std::nullopt);
  request.slug = ids->slug;
  request.type = type;
  return searchMedias(request);
}

MediaSearchResponse MediaSearchAPI::searchMedias(const MediaSearchRequest& request) {
  auto http = legacy_detail::makeRequest("POST", scriptURL("ombex_api_search_medias.php"), "/ombex_api_search_medias.php");
  http.headers.emplace_back("Content-Type", "application/json");
  http.body = platform::encodeText(request);
  const auto response = send(std::move(http));
  if (!isHttpReply(response)) throw APIError(APIError::Case::invalidResponse);
  // A refused lookup must not hand back an identifier that a stream would then be saved under.
  if (!isSuccess(response.status)) {
    // The reply's own words win over the bare status: a 404 with {"error":"no title"} gives
    // apiError("no title"), while a 404 with an HTML page gives httpError(404).
    if (auto text = errorTextOf(response.body)) throw MyStreamAPIError::apiError(*text).from(kService, platform::console::Reply(response));
    throw MyStreamAPIError::httpError(response.status).from(kService, platform::console::Reply(response));
  }
  auto reply = decodeReply<MediaSearchResponse>(response);
  // A success status is not enough, since the script can answer 200 and still report a failure in
  // the body.
  if (!reply.success)
    throw MyStreamAPIError::apiError(reply.error.value_or("Unknown error")).from(kService, platform::console::Reply(response));
  return reply;
}

bool MediaSearchAPI::existsIdent(const std::optional<std::string>& ident) {
  if (!ident) return false;
  // The identifier is percent-encoded so that an "&" or "#" in it cannot end the parameter early.
  // The endpoint text carries the path without the query.
  auto http = legacy_detail::makeRequest(
      "GET", scriptURL("ombex_api_check_stream_exists.php") + "?source_stream_id=" + platform::percentEncode(*ident),
      "/ombex_api_check_stream_exists.php");
  http.headers.emplace_back("Content-Type", "application/json");
  const auto response = send(std::move(http));
  if (!isHttpReply(response)) throw APIError(APIError::Case::invalidResponse);
  return decodeReply<StreamCheckResponse>(response).exists;
}

MediaStreamsResponse MediaSearchAPI::getMediaStreams(std::int64_t page, std::int64_t perPage, std::int64_t providerId,
                                                     const std::string& type) {
  // Page 2 of 50 titles for provider 1 becomes "?page=2&per_page=50&provider_id=1&type=movie". The
  // numbers go out as given, with no range check; only the type needs escaping.
  const std::string url = scriptURL("ombex_api_get_media_streams.php") + "?page=" + std::to_string(page) +
                          "&per_page=" + std::to_string(perPage) + "&provider_id=" + std::to_string(providerId) +
                          "&type=" + platform::percentEncode(type);
  const auto response = send(legacy_detail::makeRequest("GET", url, "/ombex_api_get_media_streams.php"));
  if (!isHttpReply(response)) throw APIError(APIError::Case::invalidResponse);
  // Unlike searchMedias, this reports a refusal by status alone and does not look for an error
  // text in the body.
  if (!isSuccess(response.status))
    throw MyStreamAPIError::httpError(response.status).from(kService, platform::console::Reply(response));
  return decodeReply<MediaStreamsResponse>(response);
}

std::string MediaSearchAPI::submitMediaEntry(const MediaEntry& entry) {
  if (!baseURL_) throw platform::NotConfigured(kServiceName);
  // The address is checked here and not through scriptURL, because a malformed one must surface as
  // FormSubmissionError, where scriptURL throws APIError.
  if (!looksLikeWebAddress(*baseURL_)) throw FormSubmissionError("Invalid URL", 0);
  auto http = legacy_detail::makeRequest("POST", *baseURL_ + "ombex_api_req.php", "/ombex_api_req.php");
  http.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  std::vector<std::pair<std::string, std::string>> fields;
  for (const auto& [name, value] : entry.formParameters()) fields.emplace_back(name, formValueText(value));
  // Each name and value is escaped on its own, so an "&" or "=" inside a value stays inside it.
  http.body = platform::formEncode(fields);

  const auto response = send(std::move(http));
  if (!isHttpReply(response)) throw FormSubmissionError("Invalid response", 0);
  // The status goes in twice, as code and as statusCode. The other failures here leave statusCode
  // absent, which lets a caller tell a refused status from them.
  if (!isSuccess(response.status)) throw FormSubmissionError("HTTP Error", response.status, response.status);
  if (response.body.empty()) throw FormSubmissionError("No data received", 0);
  // Text that is not JSON leaves as platform::DecodingError, not as FormSubmissionError.
  const auto json = platform::parseJson(response.body);
  if (json.is_object()) {
    // Only a text counts as "success": {"success":"saved"} returns "saved", while {"success":true}
    // falls through to "error" and then to the last throw. When both are texts, "success" wins.
    if (auto it = json.find("success"); it != json.end() && it->is_string()) return it->get<std::string>();
    if (auto it = json.find("error"); it != json.end() && it->is_string()) {
      // The status has already passed as a success, so the code here is a value such as 200 beside
      // the server's error text.
      throw FormSubmissionError(it->get<std::string>(), response.status);
    }
  }
  throw FormSubmissionError("JSONSerialization failed", response.status);
}

}  // namespace tavek::streams
