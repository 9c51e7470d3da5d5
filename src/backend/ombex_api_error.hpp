#pragma once
// The one error of the backend client. Equality follows the cases: network and decoding errors
// compare their underlying descriptions, HTTP errors their status and body text.
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "platform/error_text.hpp"

namespace tavek::backend {

class OmbexApiError : public std::exception, public platform::ConsoleText {
 public:
  enum class Kind {
    networkError,      // the transfer failed (refused, timed out, cancelled, ...)
    decodingError,     // a 2xx reply that does not fit the expected record
    httpError,         // any status outside 2xx other than 401
    invalidURL,        // the request address could not be formed
    invalidResponse,   // the answer is no HTTP response
    unauthorized,      // status 401
    sslPinningFailed,  // the server's certificate failed verification or the key pins
    notConfigured,     // no backend address (or key) in the configuration
  };

  // `needsNoLine`: the transfer was cancelled by the program, or the transport has already told
  // the console why it failed (platform::needsNoLine); whoever catches it prints nothing.
  static OmbexApiError networkError(std::string underlying, bool needsNoLine = false);
  static OmbexApiError decodingError(std::string underlying);
  static OmbexApiError httpError(int status, std::optional<std::string> body);
  static OmbexApiError invalidURL();
  static OmbexApiError invalidResponse();
  static OmbexApiError unauthorized();
  static OmbexApiError sslPinningFailed();
  // `missing`: which of the settings a backend needs are absent (missingSettings()).
  static OmbexApiError notConfigured(std::string service, std::vector<std::string> missing = {});
  // A configuration with address and key but no certificate pins: never an unpinned client.
  static OmbexApiError notConfiguredWithoutPins(std::string service, std::vector<std::string> missing = {"pins"});

  Kind kind() const { return kind_; }
  // networkError / decodingError: the underlying error's description; notConfigured: the service.
  const std::string& underlying() const { return underlying_; }
  int status() const { return status_; }                          // httpError only
  const std::optional<std::string>& body() const { return body_; }  // httpError only; never printed
  bool needsNoLine() const { return needsNoLine_; }                // networkError only
  const std::vector<std::string>& missing() const { return missing_; }  // notConfigured only

  // The user text. It names the status of an HTTP error but never carries the reply body.
  const char* what() const noexcept override { return message_.c_str(); }
  // The console's: the service as config.json names it, the same words, the underlying error by
  // its own console text, and the facts of the reply when one was read: "backend: The backend
  // answered with status 500 (12 bytes, application/json)", the status once.
  platform::console::Text consoleText() const override;

  // Where the failure came from: the service and the reply it was made from.
  OmbexApiError& from(platform::console::Service service,
                      std::optional<platform::console::Reply> reply = std::nullopt);
  // The underlying error (networkError, decodingError) in the console's words; without it the
  // console gives the underlying description's size.
  OmbexApiError& withConsoleUnderlying(platform::console::Text underlying);

  friend bool operator==(const OmbexApiError& a, const OmbexApiError& b);

 private:
  OmbexApiError(Kind kind, std::string underlying, int status, std::optional<std::string> body);
  Kind kind_;
  std::string underlying_;
  int status_ = 0;
  std::optional<std::string> body_;
  std::string message_;
  bool needsNoLine_ = false;
  std::vector<std::string> missing_;
  bool withoutPins_ = false;
  std::optional<platform::console::Service> service_;
  std::optional<platform::console::Reply> reply_;
  std::optional<platform::console::Text> consoleUnderlying_;
};

// The names, as config.json spells them, of the settings a backend needs that are absent, in
// the order "baseUrl", "apiKey", "pins" (an empty list of pins counts as absent).
std::vector<std::string> missingSettings(bool hasBaseUrl, bool hasApiKey, bool hasPins);

}  // namespace tavek::backend
