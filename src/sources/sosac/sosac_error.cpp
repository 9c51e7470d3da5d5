#include "sources/sosac/sosac_error.hpp"

namespace tavek::sosac {

namespace console = platform::console;

SosacError::SosacError(Case errorCase, int status, std::string text)
    : case_(errorCase), status_(status), text_(std::move(text)) {
  // What a screen shows, in the viewer's language, and the console's English.
  const auto describe = [this](console::Words key, const std::vector<platform::FormatArg>& args = {},
                               const console::Part& part = {}) {
    description_ = platform::localized(key.text(), args);
    english_ = console::english(key, part);
  };
  switch (case_) {
    case Case::unexpectedStatusCode:
      describe("Sosac answered with the unexpected status %lld", {static_cast<long long>(status_)}, status_);
      break;
    case Case::streamingError:
      // The text is the service's, or a failure's description: the console says only its size
      // here, and the factories that know a cause say that.
      describe("Sosac streaming error: %@", {text_}, console::ReplyText(text_));
      break;
    case Case::configurationFailed:
      describe("The Sosac configuration could not be loaded");
      break;
    case Case::invalidCredentials:
      describe("Invalid Sosac user name or password");
      break;
    case Case::invalidResponse:
      describe("Invalid Sosac response");
      break;
    case Case::unauthorized:
      describe("Not authorised by Sosac");
      break;
    case Case::noAccess:
      describe("The Sosac account has no access");
      break;
    case Case::notConfigured:
      // Which settings config.json lacks is the console's to say; a screen names the service.
      describe("Sosac is not configured");
      break;
    case Case::needsHttps:
      describe("Sosac needs https to sign in");
      break;
  }
}

SosacError SosacError::streamingError(std::string text) { return SosacError(Case::streamingError, 0, std::move(text)); }

SosacError SosacError::streamingError(const std::exception& cause) {
  SosacError error(Case::streamingError, 0, cause.what());
  error.english_ = console::english("Sosac streaming error: %@", console::Error(cause));
  return error;
}

SosacError& SosacError::from(console::Service service, const console::Reply& reply) {
  english_ = console::Text(service, ": ", english_, " (",
                           case_ == Case::unexpectedStatusCode ? reply.withoutStatus() : reply, ")");
  return *this;
}

SosacError SosacError::configurationFailed(const console::Text& why) {
  SosacError error(Case::configurationFailed, 0, {});
  if (!why.empty()) error.english_ += console::Text(" (", why, ")");
  return error;
}

SosacError SosacError::notConfigured(console::Text missing) {
  SosacError error(Case::notConfigured, 0, missing.str());
  if (!missing.empty()) error.english_ = console::english("Sosac is not configured (%@)", missing);
  return error;
}

}  // namespace tavek::sosac
