#pragma once
// The Kra file-storage API's own small request layer: one description per API call (KraRequest),
// how its JSON body is made, and a provider that sends it over the platform transport. Every call
// is a POST to the API base ("https://host/api", from the configuration "kra") with a JSON object
// body of "session_id" and "data".
#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "platform/coding.hpp"
#include "platform/error_text.hpp"
#include "platform/http.hpp"

namespace tavek::kra {

// The module's transport-level failures.
enum class NetworkError { invalidRequest, invalidResponse, requestFailed };

// The one error of the module: a NetworkError, a refusal with the server's text ("msg", or
// "Unknown error", "Unknown error code: 403", ...), or a reply that did not decode. what() is the
// English text (the console's), viewerText() what a screen shows: the server's own "msg" as it
// is, every other case in the interface language. Transport failures are not wrapped: they stay
// platform::HttpError.
class KraError : public std::exception, public platform::ViewerText, public platform::ConsoleText {
 public:
  struct Message {
    std::string text;
    bool fromService = false;  // the service's own text (its "msg"), not the client's
  };
  struct Decoding {
    std::string description;
  };
  using Case = std::variant<NetworkError, Message, Decoding>;

  explicit KraError(Case value);
  static KraError network(NetworkError error) { return KraError(error); }
  // A refusal in the client's own words.
  static KraError message(platform::console::Words text);
  // A refusal in the service's words: shown to the viewer, only its size on the console.
  static KraError serviceMessage(std::string text) { return KraError(Message{std::move(text), true}); }
  static KraError decoding(const platform::DecodingError& error);
  // The same with a description of the client's own.
  static KraError decoding(platform::console::Words description);
  // A refused status whose reply gave no reason ("Unknown error code: 403").
  static KraError refusedStatus(int status);
  // A sign-in reply with neither a session nor a reason ("Unknown error").
  static KraError noSession();

  const Case& value() const { return value_; }
  template <class T>
  bool is() const { return std::holds_alternative<T>(value_); }
  std::optional<NetworkError> networkError() const;
  // The text of a Message case ("" otherwise).
  std::string messageText() const;
  const char* what() const noexcept override { return text_.c_str(); }
  std::string viewerText() const override;
  platform::console::Text consoleText() const override { return consoleText_; }
  // The reply the failure was made of: the console's text gets the service before it and the
  // reply's facts after it, the status once ("kra: Unknown error code: 403 (12 bytes, text/html)").
  KraError& from(platform::console::Service service, const platform::console::Reply& reply);

 private:
  bool givesStatus_ = false;  // the words name the refused status
  Case value_;
  std::string text_;
  // The English of the console: a client's words as they are, the service's message by its size,
  // a decoding error by its place.
  platform::console::Text consoleText_;
  std::string viewerText_;  // set where a Message is this client's own words, not the server's
};

class ParameterEncoding {
 public:
  virtual ~ParameterEncoding() = default;
  // Applies a parameters table (a JSON object) to the request; throws on failure.
  virtual void encode(platform::HttpRequest& request, const nlohmann::json& parameters) const = 0;
};

// A non-empty table becomes the body as one JSON object with "Content-Type: application/json";
// an empty one leaves the request as it is.
class JSONEncoding : public ParameterEncoding {
 public:
  void encode(platform::HttpRequest& request, const nlohmann::json& parameters) const override;
};

struct Task {
  struct RequestParameters {
    nlohmann::json parameters;
    std::shared_ptr<const ParameterEncoding> encoding;
  };
  struct RequestJSONEncodable {
    nlohmann::json value;
  };
  struct RequestPlain {};
  std::variant<RequestParameters, RequestJSONEncodable, RequestPlain> value;
};

class TargetType {
 public:
  virtual ~TargetType() = default;
  virtual std::string baseURL() const = 0;  // "" when not configured
  virtual std::string path() const = 0;
  // The words path() is written with, for the request's trace (every request of a service carries
  // them).
  virtual platform::console::Endpoint endpoint() const = 0;
  virtual std::string method() const = 0;
  virtual Task task() const = 0;
  virtual std::map<std::string, std::string> headers() const = 0;
  // True when the request holds a password or a session: it then goes over https only.
  virtual bool carriesSecret() const { return true; }
};

// One API call.
class KraRequest : public TargetType {
 public:
  struct Login {
    std::string username;
    std::string password;
  };
  struct UserInfo {
    std::string sessionId;
  };
  struct Logout {
    std::string sessionId;
  };
  struct ListFiles {
    std::string sessionId;
    std::optional<std::string> folderIdent;
  };
  struct DownloadFile {
    std::string sessionId;
    std::string fileIdent;
  };
  struct UploadFile {
    std::string sessionId;
    std::string filename;
    std::optional<std::string> folderIdent;
    bool isShared = false;
    std::int64_t chunkMB = 0;
  };
  struct CreateFolder {
    std::string sessionId;
    std::string name;
    std::optional<std::string> parentFolderIdent;
    bool isShared = false;
  };
  struct DeleteObject {
    std::string sessionId;
    std::string objectIdent;
    bool recursive = false;
  };
  struct ObjectInfo {
    std::string sessionId;
    std::string objectIdent;
  };
  struct Version {};
  using Case = std::variant<Login, UserInfo, Logout, ListFiles, DownloadFile, UploadFile, CreateFolder, DeleteObject,
                            ObjectInfo, Version>;

  // A request is its case: KraRequest(KraRequest::Login{...}).
  template <class C>
    requires std::is_constructible_v<Case, C>
  KraRequest(C value) : value_(std::move(value)) {}  // NOLINT(google-explicit-constructor)
  const Case& value() const { return value_; }
  // A password or a session identifier goes with every case but the version query.
  bool carriesSecret() const override { return !std::holds_alternative<Version>(value_); }

  std::string baseURL() const override;
  std::string path() const override;
  platform::console::Endpoint endpoint() const override;
  std::string method() const override;
  Task task() const override;
  std::map<std::string, std::string> headers() const override;

 private:
  Case value_;
};

// "tvos/<system version>", or the configured "userAgent" text of "kra".
std::string kraUserAgent();

class Provider {
 public:
  // An empty client means platform::defaultHttpClient().
  explicit Provider(std::shared_ptr<platform::HttpClient> session = nullptr);

  // The ready request; throws KraError(invalidRequest) when it cannot be built (no base address,
  // a body that cannot be made, a target without a body of its own).
  platform::HttpRequest makeRequest(const TargetType& target) const;
  // Sends the target; returns (status, body). Transport failures pass as platform::HttpError; a
  // cancellation is platform::Cancelled.
  std::pair<int, std::string> request(const TargetType& target) const;
  // The same with the whole reply, whose facts a failure made of it gives.
  platform::HttpResponse exchange(const TargetType& target) const;
  // A deferred request: the target is built now and sent only when the returned function is
  // called, which gives the reply body whatever its status. A target that cannot be built makes
  // a function that throws KraError(invalidRequest) and sends nothing; transport failures pass
  // as in request().
  std::function<std::string()> requestPublisher(const TargetType& target) const;

  const std::shared_ptr<platform::HttpClient>& session() const { return session_; }

  static constexpr std::size_t maxReplyBytes = 8 * 1024 * 1024;

 private:
  std::shared_ptr<platform::HttpClient> session_;
};

class KraProviderFactory {
 public:
  static KraProviderFactory& shared();
  // Made on first read over the platform's shared client, then reused.
  std::shared_ptr<Provider> kraProvider();

 private:
  std::once_flag once_;
  std::shared_ptr<Provider> provider_;
};

}  // namespace tavek::kra
