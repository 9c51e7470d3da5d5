#pragma once
// The records between the TMDb client core and its transport, the transport role, and the one
// transport of the application: the platform HTTP client with a 60-second limit per request.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http.hpp"

namespace tavek::tmdb {

struct HTTPRequest {
  enum class Method { get, post, delete_ };

  std::string url;                           // absolute, every query item included
  Method method = Method::get;
  std::map<std::string, std::string> headers;
  std::optional<std::string> body;
  // The words of the path below the base, for the request's trace (not compared).
  platform::console::Endpoint endpoint{};

  bool operator==(const HTTPRequest& other) const {
    return url == other.url && method == other.method && headers == other.headers && body == other.body;
  }
};

// "GET", "POST", "DELETE".
std::string_view rawValue(HTTPRequest::Method method);
// Exactly one of the three texts (case-sensitive), else nullopt.
std::optional<HTTPRequest::Method> methodFromRawValue(std::string_view text);

struct HTTPResponse {
  std::int64_t statusCode = -1;     // -1 when the answer was not an HTTP reply
  std::optional<std::string> data;  // the body; absent when there is none
  std::optional<std::string> contentType;  // the Content-Type header's value, for the console's facts

  bool operator==(const HTTPResponse&) const = default;
};

// Sends one request and gives every HTTP status back as a result; throws only when no reply
// came at all (the transport's own error, unchanged).
class HTTPClient {
 public:
  virtual ~HTTPClient() = default;
  virtual HTTPResponse perform(const HTTPRequest& request) = 0;
};

class URLSessionHTTPClientAdapter : public HTTPClient {
 public:
  static constexpr std::chrono::seconds requestTimeout{60};

  explicit URLSessionHTTPClientAdapter(std::shared_ptr<platform::HttpClient> urlSession);
  HTTPResponse perform(const HTTPRequest& request) override;
  const std::shared_ptr<platform::HttpClient>& urlSession() const { return urlSession_; }

 private:
  std::shared_ptr<platform::HttpClient> urlSession_;
};

}  // namespace tavek::tmdb
