#pragma once
// The one error of the Sosac client's own failures. Transfer failures (platform::HttpError) and
// reply decoding failures (platform::DecodingError) are passed on as they are.
#include <exception>
#include <string>

#include "platform/error_text.hpp"

namespace tavek::sosac {

class SosacError : public std::exception, public platform::ConsoleText {
 public:
  enum class Case {
    unexpectedStatusCode,  // a reply status other than 200 and 401
    streamingError,        // the service's own error text, or a failed movie search
    configurationFailed,   // no configuration address gave a usable configuration
    invalidCredentials,
    invalidResponse,
    unauthorized,          // status 401, or catalogue credentials missing
    noAccess,              // the streaming account has no access
    notConfigured,         // no Sosac address, mirror or setting in the configuration
    needsHttps,            // the credentials would go over plain http: nothing was sent
  };

  static SosacError unexpectedStatusCode(int status) { return SosacError(Case::unexpectedStatusCode, status, {}); }
  // The service's own error text: a screen shows it, the console only its size (it may echo the
  // request, the credentials among its query).
  static SosacError streamingError(std::string text);
  static SosacError serviceStreamingError(std::string text) { return streamingError(std::move(text)); }
  // A failure of the client's own request: a screen shows its text, the console its cause.
  static SosacError streamingError(const std::exception& cause);
  // `why`: each address tried, by its setting, and what failed there (only the console reads it).
  static SosacError configurationFailed(const platform::console::Text& why = {});
  static SosacError invalidCredentials() { return SosacError(Case::invalidCredentials, 0, {}); }
  static SosacError invalidResponse() { return SosacError(Case::invalidResponse, 0, {}); }
  static SosacError unauthorized() { return SosacError(Case::unauthorized, 0, {}); }
  static SosacError noAccess() { return SosacError(Case::noAccess, 0, {}); }
  // `missing` names the missing settings; only the console reads it.
  static SosacError notConfigured(platform::console::Text missing);
  static SosacError notConfigured(platform::console::Words missing) {
    return notConfigured(platform::console::Text(missing));
  }
  static SosacError needsHttps() { return SosacError(Case::needsHttps, 0, {}); }

  Case errorCase() const { return case_; }
  // The HTTP status of unexpectedStatusCode (0 otherwise).
  int statusCode() const { return status_; }
  // The text of streamingError, or the missing settings of notConfigured.
  const std::string& text() const { return text_; }

  // In the interface language as the error was made; consoleText() in English (with the setting
  // a notConfigured lacks).
  const char* what() const noexcept override { return description_.c_str(); }
  platform::console::Text consoleText() const override { return english_; }
  // The reply the failure was made of: the console's text gets its service before it and the
  // reply's facts after it, the status once ("sosac: Sosac answered with the unexpected status 500
  // (12 bytes, text/html)").
  SosacError& from(platform::console::Service service, const platform::console::Reply& reply);
  bool operator==(const SosacError& other) const {
    return case_ == other.case_ && status_ == other.status_ && text_ == other.text_;
  }

 private:
  SosacError(Case errorCase, int status, std::string text);
  Case case_;
  int status_;
  std::string text_;
  std::string description_;
  platform::console::Text english_;
};

}  // namespace tavek::sosac
