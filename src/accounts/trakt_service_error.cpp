#include "accounts/trakt_service_error.hpp"

#include "platform/localization.hpp"
#include "platform/reply_facts.hpp"

namespace tavek::accounts {

TraktServiceError::TraktServiceError(Case errorCase, long long statusCode, std::string detail)
    : case_(errorCase), statusCode_(statusCode), detail_(std::move(detail)) {
  // The description is what a screen shows of the failure: in the viewer's language; the
  // console's text is its English.
  const auto describe = [this](std::string_view key, const std::vector<platform::FormatArg>& args = {}) {
    description_ = platform::localized(key, args);
    english_ = platform::english(key, args);
  };
  switch (case_) {
    case Case::decodingData: describe("Decoding data error: %@", {detail_}); break;
    case Case::serverError: describe("Server error with status code: %lld", {statusCode_}); break;
    case Case::apiError:
      // The message is the service's text, which may echo the request: the screen shows it, the
      // console only its size.
      describe("API error: %@", {detail_});
      english_ = "API error: " + platform::textFacts(detail_);
      break;
    case Case::authenticationError: describe("Authentication error"); break;
    case Case::tokenExpired: describe("Token has expired"); break;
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
    case Case::apiError: return "apiError(message: " + platform::textFacts(detail_) + ")";
    case Case::authenticationError: return "authenticationError";
    case Case::tokenExpired: return "tokenExpired";
  }
  return "unknown";
}

}  // namespace tavek::accounts
