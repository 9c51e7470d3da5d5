#include "sources/sosac/sosac_error.hpp"

namespace tavek::sosac {

SosacError::SosacError(Case errorCase, int status, std::string text)
    : case_(errorCase), status_(status), text_(std::move(text)) {
  switch (case_) {
    case Case::unexpectedStatusCode:
      description_ = "Sosac answered with the unexpected status " + std::to_string(status_);
      break;
    case Case::streamingError:
      description_ = "Sosac streaming error: " + text_;
      break;
    case Case::configurationFailed:
      description_ = "The Sosac configuration could not be loaded";
      break;
    case Case::invalidCredentials:
      description_ = "Invalid Sosac user name or password";
      break;
    case Case::invalidResponse:
      description_ = "Invalid Sosac response";
      break;
    case Case::unauthorized:
      description_ = "Not authorised by Sosac";
      break;
    case Case::noAccess:
      description_ = "The Sosac account has no access";
      break;
    case Case::notConfigured:
      description_ = "Sosac is not configured" + (text_.empty() ? std::string() : " (" + text_ + ")");
      break;
    case Case::needsHttps:
      description_ = "Sosac needs https to sign in";
      break;
  }
}

}  // namespace tavek::sosac
