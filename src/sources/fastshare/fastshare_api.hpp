#pragma once
// The client of the FastShare JSON interface: log-in (user name and password for the account's
// user hash), file search, top lists, history, suggestions, the streaming link of a file, and the
// web-form log-in that reads the hash from a cookie. The host's base address comes from the
// configuration ("fastshare"); without it every request throws platform::NotConfigured.
//
// The password travels as the interface requires (a query item of a GET), so the log-ins refuse
// any base address that is not https; a request that carries the user hash is not sent to one
// either (platform::NeedsHttps). No address that carries the password or the hash is printed.
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/error_text.hpp"
#include "platform/coding.hpp"
#include "platform/http.hpp"
#include "platform/url.hpp"

namespace tavek::fastshare {

// The client's error. what() is the case with its detail, e.g. "decodingError(...)" (the
// console's); viewerText() is what a screen shows, in the interface language.
class APIError : public std::exception, public platform::ViewerText, public platform::ConsoleText {
 public:
  struct DecodingError {
    std::exception_ptr underlying;
    std::string description;
  };
  struct NetworkError {
    std::exception_ptr underlying;
    std::string description;
  };
  struct ApiError {
    std::string message;
  };
  struct InvalidURL {};
  struct NoData {};
  struct InvalidCredentials {};
  struct NotLoggedIn {};
  // A reply with a status outside 2xx whose body did not decode: the host answered, with a
  // refusal or its own failure.
  struct HttpStatus {
    int status = 0;
  };
  using Case = std::variant<DecodingError, NetworkError, ApiError, InvalidURL, NoData, InvalidCredentials, NotLoggedIn,
                            HttpStatus>;

  explicit APIError(Case value);
  static APIError decodingError(std::exception_ptr underlying, std::string description);
  static APIError networkError(std::exception_ptr underlying, std::string description);
  static APIError invalidURL() { return APIError(InvalidURL{}); }
  static APIError invalidCredentials() { return APIError(InvalidCredentials{}); }
  static APIError notLoggedIn() { return APIError(NotLoggedIn{}); }
  static APIError httpStatus(int status) { return APIError(HttpStatus{status}); }

  const Case& value() const { return value_; }
  template <class T>
  bool is() const { return std::holds_alternative<T>(value_); }
  template <class T>
  const T* as() const { return std::get_if<T>(&value_); }
  const char* what() const noexcept override { return text_.c_str(); }
  // FastShare's own refusal keeps the server's words; every other case is in the interface
  // language.
  std::string viewerText() const override;
  // The same for the console, with only the size of the service's message; after from(), the
  // service before it and the reply's facts after it, the status once.
  platform::console::Text consoleText() const override;

  // The reply the failure was made of (a refused status, a body that did not decode).
  APIError& from(platform::console::Service service, const platform::console::Reply& reply) {
    service_ = service;
    reply_ = reply;
    return *this;
  }

 private:
  Case value_;
  std::string text_;
  std::optional<platform::console::Service> service_;
  std::optional<platform::console::Reply> reply_;
};

// A quantity as the host reports it; both parts are texts. Identified by unit followed by value.
struct FileDataInfo {
  std::string unit;
  std::string value;
  std::string id() const { return unit + value; }
  bool operator==(const FileDataInfo&) const = default;
  TAVEK_CODABLE(FileDataInfo, unit, value)
};
using UserData = FileDataInfo;

struct User {
  std::string id;
  std::string email;
  bool unlimited = false;
  UserData data;
  std::optional<std::string> hash;
  bool operator==(const User&) const = default;
  TAVEK_CODABLE(User, id, email, unlimited, data, hash)
};

struct LoginResponse {
  User user;
  bool operator==(const LoginResponse&) const = default;
  TAVEK_CODABLE(LoginResponse, user)
};
using UserLogin = LoginResponse;

// One file on the host; every key is required, all texts but the two quantities.
struct File {
  std::string id;
  std::string position;
  std::string filename;
  FileDataInfo data;  // size: value in bytes
  std::string downloadURL;
  std::string resolution;  // "1920x1080"
  std::string uploadedDate;
  std::string durationF;
  FileDataInfo duration;
  std::string thumbnail;

  // The download address when it is an absolute http or https address.
  std::optional<platform::Url> downloadLink() const;
  // The last non-empty dot-separated piece of the name; "mkv" when there is none.
  std::string fileExtension() const;

  bool operator==(const File&) const = default;
  TAVEK_CODABLE(File, id, position, filename, data, (downloadURL, "download_url"), resolution,
                (uploadedDate, "uploaded_date"), (durationF, "duration_f"), duration, thumbnail)
};

struct Search {
  std::vector<File> file;
  bool operator==(const Search&) const = default;
  TAVEK_CODABLE(Search, file)
};

struct SearchResult {
  Search search;
  bool operator==(const SearchResult&) const = default;
  TAVEK_CODABLE(SearchResult, search)
};

struct TopSearches {
  std::vector<std::string> words;
  bool operator==(const TopSearches&) const = default;
  TAVEK_CODABLE(TopSearches, words)
};

struct FastShareOptions {
  std::shared_ptr<platform::HttpClient> http;  // the default client when empty
  // "https://host"; from the configuration ("fastshare") when empty.
  std::optional<std::string> baseUrl;
  std::chrono::milliseconds timeout{std::chrono::seconds(60)};
  // Whether a player may get a plain http link that carries the session; from the configuration
  // ("fastshare".allowPlainHttp) when empty.
  std::optional<bool> allowPlainHttp;
};

class FastShareAPI {
 public:
  using Options = FastShareOptions;

  explicit FastShareAPI(std::optional<std::string> userHash = std::nullopt, Options options = {});

  bool connectsAheadOfGates() const { return http_ && http_->connectsAheadOfGates(); }
  // Makes the connection of the next API request now (platform::HttpClient::preconnect).
  void readySearch() {
    if (http_ && !apiBaseURL_.empty()) http_->preconnect(apiBaseURL_, "GET");
  }

  // Empty when the host is not configured.
  const std::string& apiBaseURL() const { return apiBaseURL_; }
  const std::string& searchBaseURL() const { return searchBaseURL_; }

  // Read and replaced under a lock: a reader sees the old or the new hash whole.
  std::optional<std::string> userHash() const;
  void setUserHash(std::optional<std::string> hash);

  // Every call blocks; failures are APIError, platform::NotConfigured, platform::NeedsHttps (a
  // call that carries the user hash, to a plain http base) or platform::Cancelled.
  // Needs an https base. On success the reply's non-empty hash becomes the user hash; `mayKeep`,
  // when given, is asked first under the hash's lock, and false keeps nothing and ends the log-in
  // with platform::Cancelled (a newer log-in or a log-out came first).
  LoginResponse login(const std::string& username, const std::string& password,
                      const std::function<bool()>& mayKeep = {});
  // Empty without a user hash (no request).
  std::vector<File> search(const std::string& term, bool adult = false, std::int64_t pagination = 400) const;
  std::vector<File> topFiles() const;
  std::vector<std::string> topSearches(bool adult) const;
  std::vector<File> history() const;
  std::vector<std::string> suggestions(const std::string& term) const;
  // The file's address with "stream=1&session=<hash>&<name>" added to its query (before any
  // fragment), hash and name percent-encoded. A plain http address becomes its https form first,
  // unless plain http is allowed; an address of any other scheme, or without a host, carries no
  // hash: invalidURL, with a console line. notLoggedIn without an address or a hash. No network.
  std::string streamLink(const std::optional<platform::Url>& url, const std::string& name) const;
  // The web form log-in; the hash comes from the "FASTSHARE" cookie. Every failure is a
  // networkError around the cause.
  std::string webLogin(const std::string& username, const std::string& password);

  // A search page is tens of KB; the JSON parse of a reply is bounded besides.
  static constexpr std::size_t maxReplyBytes = 8 * 1024 * 1024;

 private:
  // GET `url` with the parameters as its query; the reply decoded whatever its status.
  template <class T>
  // `endpoint`: the words of `url`'s path below the base, for the request's trace.
  T request(const std::string& url, platform::console::Endpoint endpoint,
            const std::map<std::string, std::string>& parameters) const;
  std::string requireHash() const;
  void requireSecureBase() const;

  std::shared_ptr<platform::HttpClient> http_;
  std::string baseURL_;
  std::string apiBaseURL_;
  std::string searchBaseURL_;
  std::chrono::milliseconds timeout_;
  bool allowPlainHttp_;
  mutable std::mutex hashMutex_;
  std::optional<std::string> userHash_;
};

// The value of the first "name=value" cookie of that exact name among the reply's Set-Cookie
// fields; absent when there is none.
std::optional<std::string> cookieValue(const platform::HttpHeaders& headers, const std::string& name);

}  // namespace tavek::fastshare
