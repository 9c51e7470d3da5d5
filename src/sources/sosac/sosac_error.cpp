#include "sources/sosac/sosac_error.hpp"

#include "platform/localization.hpp"

namespace tavek::sosac {

SosacError::SosacError(Case errorCase, int status, std::string text)
    : case_(errorCase), status_(status), text_(std::move(text)) {
  switch (case_) {
    case Case::unexpectedStatusCode:
      description_ = platform::localized("Sosac answered with the unexpected status %lld", {static_cast<long long>(status_)});
      break;
    case Case::streamingError:
      description_ = platform::localized("Sosac streaming error: %@", {text_});
      break;
    case Case::configurationFailed:
      description_ = platform::localized("The Sosac configuration could not be loaded");
      break;
    case Case::invalidCredentials:
      description_ = platform::localized("Invalid Sosac user name or password");
      break;
    case Case::invalidResponse:
      description_ = platform::localized("Invalid Sosac response");
      break;
    case Case::unauthorized:
      description_ = platform::localized("Not authorised by Sosac");
      break;
    case Case::noAccess:
      description_ = platform::localized("The Sosac account has no access");
      break;
    case Case::notConfigured:
      description_ = text_.empty() ? platform::localized("Sosac is not configured")
                                   : platform::localized("Sosac is not configured (%@)", {text_});
      break;
    case Case::needsHttps:
      description_ = platform::localized("Sosac needs https to sign in");
      break;
  }
}

}  // namespace tavek::sosac
