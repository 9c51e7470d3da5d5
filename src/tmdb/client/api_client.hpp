#pragma once
// The one request path of every TMDb call: request object -> HTTP request (base address, path,
// query items with the API key, headers, body) -> transport -> status check -> decoded reply.
// Every failure leaves perform() as a TMDbAPIError; services turn it into a TMDbError.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/config.hpp"
#include "tmdb/client/http_client.hpp"
#include "tmdb/client/request.hpp"
#include "tmdb/client/serialiser.hpp"
#include "tmdb/models/errors.hpp"

namespace tavek::tmdb {

// A request with its types erased: what the client core reads of it.
struct ErasedRequest {
  const std::string& path;
  const std::map<std::string, std::string>& queryItems;
  APIRequestMethod method;
  const std::map<std::string, std::string>& headers;
  // Encodes the body with the given serialiser; empty when the request has no body.
  std::function<std::string(const Serialiser&)> encodeBody;
  // The words `path` is written with, for the request's trace.
  platform::console::Endpoint endpoint{};
};

class APIClient {
 public:
  virtual ~APIClient() = default;

  // Carries out one request and gives its reply record.
  template <class Request>
  typename Request::Response perform(const Request& request) {
    using Response = typename Request::Response;
    std::function<std::string(const Serialiser&)> encodeBody;
    if (request.body()) {
      encodeBody = [&request](const Serialiser& serialiser) { return serialiser.encode(*request.body()); };
    }
    std::optional<Response> out;
    execute(ErasedRequest{request.path(), request.queryItems(), request.method(), request.headers(), encodeBody,
                          request.endpoint()},
            [&out](const Serialiser& serialiser, std::string_view data) {
              out.emplace(serialiser.decode<Response>(data));
            });
    return std::move(*out);
  }

 protected:
  using ReplyDecoder = std::function<void(const Serialiser&, std::string_view)>;
  virtual void execute(const ErasedRequest& request, const ReplyDecoder& decodeReply) = 0;
};

class TMDbAPIClient : public APIClient {
 public:
  // Without a key (nullopt) every request throws platform::NotConfigured("tmdb") before anything
  // is sent; an empty key is still a key and travels as such.
  TMDbAPIClient(std::optional<std::string> apiKey, std::string baseURL, std::shared_ptr<const Serialiser> serialiser,
                std::shared_ptr<HTTPClient> httpClient);

  const std::optional<std::string>& apiKey() const { return apiKey_; }
  const std::string& baseURL() const { return baseURL_; }
  const std::shared_ptr<const Serialiser>& serialiser() const { return serialiser_; }
  const std::shared_ptr<HTTPClient>& httpClient() const { return httpClient_; }

  // The HTTP request for a request object. Throws TMDbAPIError invalidURL (a path that is not
  // an absolute path reference) or encode.
  HTTPRequest urlRequest(const ErasedRequest& request) const;
  template <class Request>
  HTTPRequest urlRequest(const Request& request) const {
    std::function<std::string(const Serialiser&)> encodeBody;
    if (request.body()) {
      encodeBody = [&request](const Serialiser& serialiser) { return serialiser.encode(*request.body()); };
    }
    return urlRequest(ErasedRequest{request.path(), request.queryItems(), request.method(), request.headers(), encodeBody,
                                    request.endpoint()});
  }

  // The base address (scheme, host and port kept) + its path + the request path, then the query
  // items, each name and value percent-encoded.
  std::string absoluteURL(std::string_view path, const std::map<std::string, std::string>& queryItems) const;

  // 200..299 pass; anything else throws the status table's error with the reply's status message
  // when the body reads as a TMDb status record, and the reply's facts for the console.
  static void checkStatus(const HTTPResponse& response, const Serialiser& serialiser);

 protected:
  void execute(const ErasedRequest& request, const ReplyDecoder& decodeReply) override;

 private:
  std::optional<std::string> apiKey_;
  std::string baseURL_;
  std::shared_ptr<const Serialiser> serialiser_;
  std::shared_ptr<HTTPClient> httpClient_;
};

// The console line for a reply that did not decode ("Chyba: Kľúč 'id' nebol nájdený v results[0]").
platform::console::Text decodingDiagnostic(const std::exception& error);

// The service-method rule: whatever the call throws leaves as TMDbError; only a client without
// an API key says so as it is (platform::NotConfigured), so that the viewer learns why.
template <class F>
auto mapToTMDbError(F&& call) -> decltype(call()) {
  try {
    return call();
  } catch (const platform::NotConfigured&) {
    throw;
  } catch (const platform::NeedsHttps&) {
    throw;  // like a missing setting, it says what to change
  } catch (...) {
    throw TMDbError::fromError(std::current_exception());
  }
}

}  // namespace tavek::tmdb
