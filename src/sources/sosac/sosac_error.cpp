#include "sources/sosac/sosac_error.hpp"

#include "platform/reply_facts.hpp"

namespace tavek::sosac {

SosacError::SosacError(Case errorCase, int status, std::string text)
    : case_(errorCase), status_(status), text_(std::move(text)) {
  // What a screen shows, in the viewer's language, and the console's English.
  const auto describe = [this](std::string_view key, const std::vector<platform::FormatArg>& args = {}) {
    description_ = platform::localized(key, args);
    english_ = platform::english(key, args);
  };
  switch (case_) {
    case Case::unexpectedStatusCode:
      describe("Sosac answered with the unexpected status %lld", {static_cast<long long>(status_)});
      break;
    case Case::streamingError:
      describe("Sosac streaming error: %@", {text_});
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
      if (!text_.empty()) english_ = platform::english("Sosac is not configured (%@)", {text_});
      break;
    case Case::needsHttps:
      describe("Sosac needs https to sign in");
      break;
  }
}

SosacError SosacError::serviceStreamingError(std::string text) {
  // The service's text may echo the request (its credentials among the query): the screen shows
  // it, the console only its size.
  SosacError error(Case::streamingError, 0, std::move(text));
  error.english_ = "Sosac streaming error: " + platform::textFacts(error.text_);
  return error;
}

}  // namespace tavek::sosac
