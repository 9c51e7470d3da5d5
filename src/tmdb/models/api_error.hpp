#pragma once
// The TMDb client core's error. It lives beside the records because the services' own error
// (TMDbError) is built from it; only the client core throws it, and callers outside the TMDb
// client never see it.
#include <exception>
#include <optional>
#include <string>

namespace tavek::tmdb {

class TMDbAPIError : public std::exception {
 public:
  enum class Case {
    invalidURL,            // carries the request path
    network,               // carries the transport's error
    badRequest,            // 400 .. gatewayTimeout 504: carry the reply's status message, if any
    unauthorised,
    forbidden,
    notFound,
    methodNotAllowed,
    notAcceptable,
    unprocessableContent,
    tooManyRequests,
    internalServerError,
    notImplemented,
    badGateway,
    serviceUnavailable,
    gatewayTimeout,
    encode,                // carries the body encoder's error
    decode,                // carries the reply decoder's error
    unknown,
  };

  static TMDbAPIError invalidURL(std::string path);
  static TMDbAPIError network(std::exception_ptr error);
  // One of the status cases (badRequest .. gatewayTimeout) with the reply's message.
  static TMDbAPIError status(Case statusCase, std::optional<std::string> message);
  static TMDbAPIError encode(std::exception_ptr error);
  static TMDbAPIError decode(std::exception_ptr error);
  static TMDbAPIError unknown();

  Case kind() const noexcept { return case_; }
  // The status message of a status case; nullopt for every other case.
  const std::optional<std::string>& message() const noexcept { return message_; }
  // The path of invalidURL; "" otherwise.
  const std::string& path() const noexcept { return path_; }
  // The wrapped error of network, encode and decode; null otherwise.
  std::exception_ptr underlying() const noexcept { return underlying_; }

  const char* what() const noexcept override { return text_.c_str(); }

  // Same case; invalidURL compares the path, the status cases the message; the errors wrapped
  // by network, encode and decode are not compared.
  friend bool operator==(const TMDbAPIError& a, const TMDbAPIError& b);

 private:
  TMDbAPIError(Case c, std::optional<std::string> message, std::string path, std::exception_ptr underlying);
  Case case_;
  std::optional<std::string> message_;
  std::string path_;
  std::exception_ptr underlying_;
  std::string text_;
};

// The status table: 400, 401, 403, 404, 405, 406, 422, 429, 500, 501, 502, 503, 504 give their
// case with the message; every other status gives unknown and drops the message.
TMDbAPIError apiError(long statusCode, std::optional<std::string> message);

}  // namespace tavek::tmdb
