/*
 * Sends a video address to the analysis endpoint and returns the reply as a JSON object. Both
 * constructors prepare the endpoint, key and transport, and probe() uses them unchanged. Bad
 * statuses and unusable bodies become ProbeError, while errors thrown by the transport pass
 * through.
 */
#include "backend/probe_api.hpp"

#include "backend/ombex_api.hpp"
#include "platform/coding.hpp"
#include "platform/config.hpp"

namespace tavek::backend {

// The base class is initialised first, so `domain` is still intact for the text before being
// moved: "HTTP Error" and 503 give "HTTP Error (503)".
ProbeError::ProbeError(std::string domain, int code, std::map<std::string, int> details)
    : std::runtime_error(domain + " (" + std::to_string(code) + ")"),
      domain_(std::move(domain)),
      code_(code),
      details_(std::move(details)) {}

namespace {

// Prevents a double slash when the path is appended: "root//" becomes "root". The empty check
// guards back(), which is undefined on an empty string.
std::string withoutTrailingSlash(std::string root) {
  while (!root.empty() && root.back() == '/') root.pop_back();
  return root;
}

}  // namespace

ProbeApi::ProbeApi() {
  const platform::Config config = platform::Config::sharedSnapshot();  // a copy: tests may replace the shared one
  auto probe = config.service("probe");
  // The address may fall back to the backend's, but the key has to be the probe's own.
  auto root = probe.baseUrl ? probe.baseUrl : config.service("backend").baseUrl;
  if (!root || !probe.apiKey) throw platform::NotConfigured("probe");
  endpoint_ = withoutTrailingSlash(*root) + "/v1/video/analyze";
  apiKey_ = *probe.apiKey;
  transport_ = platform::forService("probe", platform::defaultHttpClient());
}

ProbeApi::ProbeApi(std::string serverRoot, std::string apiKey, std::shared_ptr<platform::HttpClient> transport)
    : endpoint_(withoutTrailingSlash(std::move(serverRoot)) + "/v1/video/analyze"),
      apiKey_(std::move(apiKey)),
      transport_(platform::forService("probe", std::move(transport))) {}

nlohmann::json ProbeApi::probe(const std::string& url, std::int64_t timeout) const {
  platform::HttpRequest request;
  request.method = "POST";
  request.url = endpoint_;
  request.endpoint = "/v1/video/analyze";
  request.timeout = analysisRequestTimeout(timeout);
  // A redirect is not followed, so a 302 reaches the status checks and fails with code 302.
  request.followRedirects = false;
  request.headers = {{"Accept", "application/json"}, {"Content-Type", "application/json"}, {"API-Key", apiKey_}};
  request.body = nlohmann::json{{"url", url}, {"timeout", timeout}}.dump();
  auto response = transport_->send(request);
  // This test comes first: 99 gives "Invalid response" with code 0, while 404 gives "HTTP Error"
  // with code 404.
  if (response.status < 100 || response.status > 599) throw ProbeError("Invalid response", 0);
  if (response.status < 200 || response.status > 299) {
    throw ProbeError("HTTP Error", response.status, {{"statusCode", response.status}});
  }
  nlohmann::json object;
  try {
    object = platform::parseJson(response.body);  // nesting is capped
  } catch (const platform::DecodingError&) {
    throw ProbeError("Invalid JSON response", 0);
  }
  // Valid JSON such as [1] is refused too, so callers can rely on getting an object.
  if (!object.is_object()) throw ProbeError("Invalid JSON response", 0);
  return object;
}

}  // namespace tavek::backend
