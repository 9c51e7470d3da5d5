#pragma once
// A small request layer for clients whose requests are a list of targets: a target names its
// base URL, path, method, parameters and headers; a Provider sends it over the platform HTTP
// transport, checks the status and decodes the JSON reply with snake-case keys converted.
#include <concepts>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "accounts/trakt_service_error.hpp"
#include "platform/coding.hpp"
#include "platform/http.hpp"

namespace tavek::accounts {

// A reply type that can make an empty placeholder of itself: a record through its own `empty()`,
// a map from text to records by being an empty map.
template <class T>
struct ModelPlaceholder {
  static T empty()
    requires requires {
      { T::empty() } -> std::same_as<T>;
    }
  {
    return T::empty();
  }
};

template <class Value, class Compare, class Allocator>
struct ModelPlaceholder<std::map<std::string, Value, Compare, Allocator>> {
  static std::map<std::string, Value, Compare, Allocator> empty() { return {}; }
};

template <class T>
concept Model = requires {
  { ModelPlaceholder<T>::empty() } -> std::same_as<T>;
};

template <Model T>
T emptyModel() {
  return ModelPlaceholder<T>::empty();
}

enum class Method { get, post, put, delete_ };

// "GET", "POST", "PUT", "DELETE".
std::string rawValue(Method method);
// Only the four upper-case texts give a method.
std::optional<Method> methodFromRawValue(const std::string& text);

// A parameter's plain textual form is sent: text unchanged, numbers in decimal, "true"/"false".
using ParameterValue = std::variant<std::string, long long, bool, double>;
using Parameters = std::map<std::string, ParameterValue>;

std::string parameterText(const ParameterValue& value);

class ParameterEncoding {
 public:
  virtual ~ParameterEncoding() = default;
  // Applies the parameters to the request; on failure throws and leaves the request unchanged.
  virtual void encode(platform::HttpRequest& request, const Parameters& parameters) const = 0;
};

// Appends the parameters to the URL's query. Names and values are percent-encoded except for the
// unreserved characters, so "&", "=", "+" or a blank inside a value can never split or change a
// parameter.
class URLEncoding : public ParameterEncoding {
 public:
  // The shared instance (`URLEncoding.default`).
  static const std::shared_ptr<const URLEncoding>& defaultEncoding();
  // Throws platform::HttpError(invalidUrl) when the request has no URL.
  void encode(platform::HttpRequest& request, const Parameters& parameters) const override;
};

struct NetworkingTask {
  struct RequestParameters {
    Parameters parameters;
    std::shared_ptr<const ParameterEncoding> encoding;
  };
  struct RequestPlain {};

  static NetworkingTask requestParameters(Parameters parameters,
                                          std::shared_ptr<const ParameterEncoding> encoding) {
    return NetworkingTask{RequestParameters{std::move(parameters), std::move(encoding)}};
  }
  static NetworkingTask requestPlain() { return NetworkingTask{RequestPlain{}}; }

  std::variant<RequestParameters, RequestPlain> value;
};

// The description of one request.
class TargetType {
 public:
  virtual ~TargetType() = default;
  // Scheme, host and any path of the service; `path` goes below that path.
  virtual std::string baseURL() const = 0;
  // Begins with "/" unless empty. Characters not allowed in a URL path are percent-encoded.
  virtual std::string path() const = 0;
  // True when `path` is already percent-encoded (its segments were encoded one by one, so that
  // an identifier holding "/" or "?" stays one segment): only characters a path can never hold
  // are encoded then, and "%" is kept.
  virtual bool pathIsPercentEncoded() const { return false; }
  // The words `path` is written with ("/shows/{}/seasons"), for the request's trace (every request
  // of a service carries them).
  virtual platform::console::Endpoint endpoint() const = 0;
  virtual Method method() const = 0;
  virtual NetworkingTask task() const = 0;
  // The complete set of header fields (absent: none).
  virtual std::optional<std::map<std::string, std::string>> headers() const = 0;
  // The service the target belongs to, as config.json names it, by which the console names its
  // failures; none names them by their words alone.
  virtual std::optional<platform::console::Service> service() const { return std::nullopt; }
};

// Sends targets of any type; the typed Provider below adds the JSON decoding.
class ProviderBase {
 public:
  // An empty client means platform::defaultHttpClient() at each request.
  explicit ProviderBase(std::shared_ptr<platform::HttpClient> client = nullptr) : client_(std::move(client)) {}
  virtual ~ProviderBase() = default;

  // Steps up to the request: URL from base URL and path below it, method, headers, parameters, 60 s
  // timeout. Throws platform::HttpError(invalidUrl) for a URL that cannot be formed and passes
  // on an encoding's error; prints nothing.
  platform::HttpRequest makeRequest(const TargetType& target) const;

  // Sends the target and returns the body of a 2xx reply. A status outside 200...299 is
  // TraktServiceError::serverError. Every failure of the transfer and after it is printed as
  // "Network error: " and the error (no query, no body) and passed on; a cancellation, or a
  // failure the transport has told already, passes on without a line.
  std::string send(const TargetType& target) const;

 protected:
  // The same as send(), with the whole reply: its facts go with a decoding failure.
  platform::HttpResponse exchange(const TargetType& target) const;
  // Where a reply of the target came from, for the console.
  static TraktServiceError::Origin origin(const TargetType& target, const platform::HttpResponse& reply) {
    return {target.service(), platform::console::Reply(reply)};
  }

  // Decodes a reply body with the coding layer's snake-case key conversion. Prints "Decoding
  // error: " and throws TraktServiceError::decodingData on failure.
  template <class T>
  static T decode(const std::string& body, TraktServiceError::Origin origin = {}) {
    try {
      return platform::decodeText<T>(body, platform::snakeCaseCoding);
    } catch (const platform::DecodingError& error) {
      throw decodingFailed(error, std::move(origin));
    }
  }

  // Prints the "Network error: " line for an error raised after the transfer started (none for
  // one that needs none: platform::needsNoLine).
  static void reportNetworkError(const std::exception& error);

 private:
  static TraktServiceError decodingFailed(const platform::DecodingError& error, TraktServiceError::Origin origin);
  std::shared_ptr<platform::HttpClient> client_;
};

template <class Target>
class Provider : public ProviderBase {
 public:
  using ProviderBase::ProviderBase;

  // Blocks the calling (background) thread; throws platform::HttpError, platform::Cancelled or
  // TraktServiceError.
  template <class T>
  T request(const Target& target) const {
    platform::HttpResponse reply = exchange(target);
    try {
      return decode<T>(reply.body, origin(target, reply));
    } catch (const TraktServiceError& error) {
      reportNetworkError(error);
      throw;
    }
  }
};

class NetworkingClient {
 public:
  template <class Target>
  static std::shared_ptr<Provider<Target>> makeProvider(std::shared_ptr<platform::HttpClient> client = nullptr) {
    return std::make_shared<Provider<Target>>(std::move(client));
  }
};

}  // namespace tavek::accounts
