#pragma once
// The one error of every Webshare operation; what() and message() give its English text (the
// console's), viewerText() the text a screen shows, in the interface language.
#include <exception>
#include <optional>
#include <string>
#include <variant>

#include "platform/error_text.hpp"

namespace tavek::webshare {

class WebShareError : public std::exception, public platform::ViewerText, public platform::ConsoleText {
 public:
  // The transport failed.
  struct NetworkError {
    std::exception_ptr underlying;
    std::string description;
  };
  // A non-200 HTTP status (code "HTTP_ERROR"), or a refused reply that names code and message.
  struct ApiError {
    std::string code;
    std::string message;
    int status = 0;  // the HTTP status of "HTTP_ERROR"
  };
  // The reply body was not readable XML.
  struct DecodingError {
    std::exception_ptr underlying;
    std::string description;
  };
  struct InvalidResponse {};
  // An accepted file link that is no http or https address.
  struct InvalitImput {};
  // The password holds a character that the log-in digest cannot take.
  struct UnsupportedPassword {};
  // A request with the password digest or the session would go over plain http: nothing is sent.
  struct NeedsHttps {};

  using Case = std::variant<NetworkError, ApiError, DecodingError, InvalidResponse, InvalitImput, UnsupportedPassword,
                            NeedsHttps>;

  explicit WebShareError(Case value);

  // `underlying` is the caught failure (std::current_exception()), `description` its text.
  static WebShareError networkError(std::exception_ptr underlying, std::string description);
  static WebShareError apiError(std::string code, std::string message);
  // A reply with a status other than 200 ("HTTP_ERROR").
  static WebShareError httpStatus(int status);
  static WebShareError decodingError(std::exception_ptr underlying, std::string description);
  static WebShareError invalidResponse() { return WebShareError(InvalidResponse{}); }
  static WebShareError invalitImput() { return WebShareError(InvalitImput{}); }
  static WebShareError unsupportedPassword() { return WebShareError(UnsupportedPassword{}); }
  static WebShareError needsHttps() { return WebShareError(NeedsHttps{}); }

  const Case& value() const { return value_; }
  template <class T>
  const T* as() const { return std::get_if<T>(&value_); }
  template <class T>
  bool is() const { return std::holds_alternative<T>(value_); }

  // "Network error: …", "API error (code: C): M", "Decoding error: …", "Invalid API response",
  // "invalit Imput", "Webshare needs https to sign in".
  const std::string& message() const { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }
  // Webshare's own refusals keep the server's words; every other case is in the interface
  // language.
  std::string viewerText() const override;
  // The same for the console, without the service's code and message of an API error (the
  // service's text, which may echo the request): only their sizes.
  // After from(), the service before it and the reply's facts after it, the status once.
  platform::console::Text consoleText() const override;

  // The reply the failure was made of (a refused status, a body that could not be read).
  WebShareError& from(platform::console::Service service, const platform::console::Reply& reply) {
    service_ = service;
    reply_ = reply;
    return *this;
  }

 private:
  Case value_;
  std::string message_;
  std::optional<platform::console::Service> service_;
  std::optional<platform::console::Reply> reply_;
};

}  // namespace tavek::webshare
