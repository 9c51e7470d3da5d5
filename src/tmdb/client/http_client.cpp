/*
 * Carries TMDb requests over the platform HTTP client, copying each field across and returning
 * status, body and content type without judging the status.
 */
#include "tmdb/client/http_client.hpp"

#include <utility>

namespace tavek::tmdb {

std::string_view rawValue(HTTPRequest::Method method) {
  switch (method) {
    case HTTPRequest::Method::get: return "GET";
    case HTTPRequest::Method::post: return "POST";
    case HTTPRequest::Method::delete_: return "DELETE";
  }
  // Reached only by a value outside the enumeration, as each enumerator returns above.
  return "GET";
}

std::optional<HTTPRequest::Method> methodFromRawValue(std::string_view text) {
  if (text == "GET") return HTTPRequest::Method::get;
  if (text == "POST") return HTTPRequest::Method::post;
  if (text == "DELETE") return HTTPRequest::Method::delete_;
  return std::nullopt;
}

// The adapter keeps what forService returns, and urlSession() hands out that client.
URLSessionHTTPClientAdapter::URLSessionHTTPClientAdapter(std::shared_ptr<platform::HttpClient> urlSession)
    : urlSession_(platform::forService("tmdb", std::move(urlSession))) {}

HTTPResponse URLSessionHTTPClientAdapter::perform(const HTTPRequest& request) {
  platform::HttpRequest out;
  out.method = std::string(rawValue(request.method));
  out.url = request.url;
  out.endpoint = request.endpoint;
  out.timeout = requestTimeout;
  if (request.body) out.body = *request.body;
  for (const auto& [name, value] : request.headers) out.headers.emplace_back(name, value);
  platform::HttpResponse reply = urlSession_->send(out);
  // Read while the reply is still whole, before its body is moved out.
  auto contentType = reply.header("Content-Type");
  return HTTPResponse{reply.status, std::move(reply.body), std::move(contentType)};
}

}  // namespace tavek::tmdb
