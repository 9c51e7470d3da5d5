#include "accounts/trakt_service_error.hpp"

#include "platform/localization.hpp"
#include "platform/log.hpp"

namespace tavek::accounts {

TraktServiceError::TraktServiceError(Case errorCase, long long statusCode, std::string detail)
    : case_(errorCase), statusCode_(statusCode), detail_(std::move(detail)) {
  switch (case_) {
    // The description is what a screen shows of the failure: in the viewer's language.
    case Case::decodingData: description_ = platform::localized("Decoding data error: %@", {detail_}); break;
    case Case::serverError:
      description_ = platform::localized("Server error with status code: %lld", {statusCode_});
      break;
    case Case::apiError: description_ = platform::localized("API error: %@", {detail_}); break;
    case Case::authenticationError: description_ = platform::localized("Authentication error"); break;
    case Case::tokenExpired: description_ = platform::localized("Token has expired"); break;
  }
}

TraktServiceError TraktServiceError::decodingData(std::string underlyingDescription) {
  return TraktServiceError(Case::decodingData, 0, std::move(underlyingDescription));
}
TraktServiceError TraktServiceError::serverError(long long statusCode) {
  return TraktServiceError(Case::serverError, statusCode, "");
}
TraktServiceError TraktServiceError::apiError(std::string message) {
  return TraktServiceError(Case::apiError, 0, std::move(message));
}
TraktServiceError TraktServiceError::authenticationError() { return TraktServiceError(Case::authenticationError, 0, ""); }
TraktServiceError TraktServiceError::tokenExpired() { return TraktServiceError(Case::tokenExpired, 0, ""); }

std::string TraktServiceError::debugDescription() const {
  switch (case_) {
    case Case::decodingData: return "decodingData(error: " + detail_ + ")";
    case Case::serverError: return "serverError(statusCode: " + std::to_string(statusCode_) + ")";
    case Case::apiError: return "apiError(message: " + platform::debugQuoted(detail_) + ")";
    case Case::authenticationError: return "authenticationError";
    case Case::tokenExpired: return "tokenExpired";
  }
  return "unknown";
}

}  // namespace tavek::accounts
