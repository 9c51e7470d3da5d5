#pragma once
// The two TMDb error types. TMDbAPIError is the client core's own, fine-grained report (bad
// address, transport failure, one case per known HTTP error status, body coding failures).
// TMDbError is the only error a TMDb service hands to its callers: four cases, made from whatever
// the request threw by TMDbError::fromError, whose texts say what happened in the viewer's words.
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "platform/error_text.hpp"

namespace tavek::tmdb {

class TMDbAPIError : public std::exception, public platform::ViewerText, public platform::ConsoleText {
 public:
  enum class Kind {
    invalidURL,            // carries the request path that did not form an address
    network,               // carries the transport's error, unchanged
    badRequest,            // 400; this and every status case carry the reply's status message, if any
    unauthorised,          // 401
    forbidden,             // 403
    notFound,              // 404
    methodNotAllowed,      // 405
    notAcceptable,         // 406
    unprocessableContent,  // 422
    tooManyRequests,       // 429
    internalServerError,   // 500
    notImplemented,        // 501
    badGateway,            // 502
    serviceUnavailable,    // 503
    gatewayTimeout,        // 504
    encode,                // carries the body encoder's error
    decode,                // carries the reply decoder's error
    unknown,
  };

  static TMDbAPIError invalidURL(std::string path);
  static TMDbAPIError network(std::exception_ptr cause);
  // `kind` must be one of the status cases (badRequest ... gatewayTimeout).
  static TMDbAPIError status(Kind kind, std::optional<std::string> message);
  static TMDbAPIError encode(std::exception_ptr cause);
  static TMDbAPIError decode(std::exception_ptr cause);
  static TMDbAPIError unknown();

  // The status table: a listed 4xx/5xx status gives its case with the message; any other status
  // (2xx, 3xx, -1 for a non-HTTP reply, an unlisted error status) gives `unknown`, message dropped.
  static TMDbAPIError forStatusCode(std::int64_t statusCode, std::optional<std::string> message);

  Kind kind() const noexcept { return kind_; }
  bool isStatus() const noexcept;
  // The status message of a status case; nothing for the other cases.
  const std::optional<std::string>& message() const noexcept { return message_; }
  // The path of `invalidURL`; empty for the other cases.
  const std::string& path() const noexcept { return path_; }
  // The error carried by `network`, `encode` and `decode`; null otherwise.
  const std::exception_ptr& cause() const noexcept { return cause_; }

  // A fixed text per case. Neither the server's message nor the cause is in it: both may echo
  // request details.
  const char* what() const noexcept override;
  // What a screen shows, in the interface language: the text of TMDbError::fromError(*this).
  std::string viewerText() const override;
  // The console's text: the service, what() and the facts of the reply when one was read
  // ("tmdb: TMDb has no such resource (404) (status 404, 12 bytes, application/json)"); the
  // transport's or the coder's error after a network, encode or decode failure.
  platform::console::Text consoleText() const override;

  // The facts of the reply the error was made from (status, size, content type).
  const std::optional<platform::console::Reply>& reply() const noexcept { return reply_; }
  TMDbAPIError& withReply(platform::console::Reply reply) {
    reply_ = std::move(reply);
    return *this;
  }

  // Same case; invalidURL also compares the path and the status cases the message (absent
  // differs from any text); the errors carried by network, encode and decode are not compared.
  friend bool operator==(const TMDbAPIError& a, const TMDbAPIError& b) noexcept {
    return a.kind_ == b.kind_ && a.message_ == b.message_ && a.path_ == b.path_;
  }

 private:
  explicit TMDbAPIError(Kind kind) : kind_(kind) {}
  Kind kind_;
  std::optional<std::string> message_;
  std::string path_;
  std::exception_ptr cause_;
  std::optional<platform::console::Reply> reply_;
};

class TMDbError : public std::exception, public platform::ConsoleText {
 public:
  enum class Kind { unauthorised, network, notFound, unknown };

  static TMDbError unauthorised(std::optional<std::string> message = std::nullopt);
  static TMDbError network(std::exception_ptr cause);
  static TMDbError notFound();
  static TMDbError unknown();

  // The one mapping from what a request threw: a TMDbAPIError's unauthorised (message kept),
  // network (cause kept) and notFound (message dropped) carry over; every other case, and any
  // error that is not a TMDbAPIError (a TMDbError included), gives `unknown`, which keeps the
  // HTTP status of a status case for its text. Never fails.
  static TMDbError fromError(const std::exception_ptr& error) noexcept;
  static TMDbError fromError(const std::exception& error) noexcept;

  Kind kind() const noexcept { return kind_; }
  // The refusal's message; only `unauthorised` may carry one. It never reaches what().
  const std::optional<std::string>& message() const noexcept { return message_; }
  // The transport's error carried by `network` (shared by every copy); null otherwise.
  const std::exception_ptr& cause() const noexcept { return cause_; }
  // The HTTP status an `unknown` error was made from, when it was made from a status case.
  std::optional<int> status() const noexcept { return status_; }

  // "Unauthorised", "Not found", and in the interface language as the error was made: for
  // `network` "No connection to TMDb.", for an `unknown` made from a 5xx status "The server had a
  // problem (500). Try again later.", for any other `unknown` "TMDb's answer could not be used.".
  // A "Network error" or "Unknown" tells a viewer nothing they can act on.
  const char* what() const noexcept override;
  // The same text in English, for the console, which is English whatever the interface language,
  // after the service and followed by the facts of the reply it was made from, when one was read.
  platform::console::Text consoleText() const override;
  const std::optional<platform::console::Reply>& reply() const noexcept { return reply_; }

  // Same case; unauthorised also compares the message (absent differs from any text); two
  // network errors are equal whatever they carry.
  friend bool operator==(const TMDbError& a, const TMDbError& b) noexcept;

 private:
  explicit TMDbError(Kind kind, std::optional<int> status = std::nullopt);
  Kind kind_;
  std::optional<std::string> message_;
  std::exception_ptr cause_;
  std::optional<int> status_;
  std::optional<platform::console::Reply> reply_;
  std::string text_;
};

}  // namespace tavek::tmdb
