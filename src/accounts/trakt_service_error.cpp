/*
 * Builds the failures of the Trakt client and renders each for the screen, for the console and as
 * a bare case name with its value. The factories go through one private constructor, which fixes
 * the screen text; the two console texts are put together on each call. The case decides which
 * stored value counts: the status for serverError, the detail for decodingData and apiError,
 * neither for the other two.
 */
#include "accounts/trakt_service_error.hpp"

#include "platform/localization.hpp"

namespace tavek::accounts {

namespace console = platform::console;

// The text is made once and kept, so what() only hands out a pointer into it and cannot throw. It
// stays in the language in force at construction.
TraktServiceError::TraktServiceError(Case errorCase, long long statusCode, std::string detail, Origin origin)
    : case_(errorCase), statusCode_(statusCode), detail_(std::move(detail)), origin_(std::move(origin)) {
  // The description is what a screen shows of the failure: in the viewer's language; the
  // console's text is its English (consoleText).
  switch (case_) {
    // Reads the member detail_, because the parameter was moved from in the initialiser list.
    case Case::decodingData: description_ = platform::localized("Decoding data error: %@", {detail_}); break;
    case Case::serverError:
      description_ = platform::localized("Server error with status code: %lld", {statusCode_});
      break;
    case Case::apiError: description_ = platform::localized("API error: %@", {detail_}); break;
    case Case::authenticationError: description_ = platform::localized("Authentication error"); break;
    case Case::tokenExpired: description_ = platform::localized("Token has expired"); break;
  }
}

// Keeps two texts of one decoder error: what() goes to the screen through the constructor, and
// consoleText() is set afterwards, as the constructor has no parameter for it.
TraktServiceError TraktServiceError::decodingData(const platform::DecodingError& error, Origin origin) {
  TraktServiceError made(Case::decodingData, 0, error.what(), std::move(origin));
  made.decodingText_ = error.consoleText();
  return made;
}
TraktServiceError TraktServiceError::serverError(long long statusCode, Origin origin) {
  return TraktServiceError(Case::serverError, statusCode, "", std::move(origin));
}
TraktServiceError TraktServiceError::apiError(std::string message) {
  return TraktServiceError(Case::apiError, 0, std::move(message));
}
TraktServiceError TraktServiceError::authenticationError() { return TraktServiceError(Case::authenticationError, 0, ""); }
TraktServiceError TraktServiceError::tokenExpired() { return TraktServiceError(Case::tokenExpired, 0, ""); }

// Each part is added only when known: with service "trakt" and no reply the text gets just the
// prefix "trakt: ", and with neither it comes back unchanged.
console::Text TraktServiceError::withOrigin(const console::Text& text) const {
  console::Text out;
  if (origin_.service) out += console::Text(*origin_.service, ": ");
  out += text;
  // The words of a refused status give the status: the facts add what else the reply was.
  if (origin_.reply)
    out += console::Text(" (", case_ == Case::serverError ? origin_.reply->withoutStatus() : *origin_.reply, ")");
  return out;
}

console::Text TraktServiceError::consoleText() const {
  switch (case_) {
    case Case::decodingData: return withOrigin(console::english("Decoding data error: %@", decodingText_));
    case Case::serverError: return withOrigin(console::english("Server error with status code: %lld", statusCode_));
    // The message is the service's text, which may echo the request: the screen shows it, the
    // console only its size.
    case Case::apiError: return withOrigin(console::english("API error: %@", console::ReplyText(detail_)));
    case Case::authenticationError: return withOrigin(console::english("Authentication error"));
    case Case::tokenExpired: return withOrigin(console::english("Token has expired"));
  }
  return withOrigin(console::Text("unknown"));
}

// Leaves out the origin, unlike consoleText(); a caller that wants it can pass the result to
// withOrigin().
console::Text TraktServiceError::debugDescription() const {
  switch (case_) {
    case Case::decodingData: return console::Text("decodingData(error: ", decodingText_, ")");
    case Case::serverError: return console::Text("serverError(statusCode: ", statusCode_, ")");
    case Case::apiError: return console::Text("apiError(message: ", console::ReplyText(detail_), ")");
    case Case::authenticationError: return console::Text("authenticationError");
    case Case::tokenExpired: return console::Text("tokenExpired");
  }
  return console::Text("unknown");
}

}  // namespace tavek::accounts
