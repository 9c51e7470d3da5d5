/*
 * Forwards credential strings to the shared keychain and builds the errors of the log-in flows,
 * each of which can be told in two ways. A factory picks the case and fills in what that case
 * needs, and the constructor stores the description in the language of that moment. Later,
 * errorDescription() renders the case, status and underlying text again in the current language,
 * while consoleText() builds an English line from the same case. The console-only parts are
 * assigned after construction, so they never affect the viewer's text.
 */
#include "accounts/login_service.hpp"

#include "accounts/keychain.hpp"
#include "platform/localization.hpp"

namespace tavek::accounts {

void LoginService::saveKeychainString(const std::optional<std::string>& value, const std::string& key) {
  // The storage type must stay the same as in loadKeychainString(), so that loading looks where
  // saving wrote.
  saveKeychainText(*KeychainWrapper::shared(), value, key, KeychainStorageType::iCloud);
}

std::optional<std::string> LoginService::loadKeychainString(const std::string& key) {
  return loadKeychainText(*KeychainWrapper::shared(), key, KeychainStorageType::iCloud);
}

// Members are initialised in the order the class declares them, and description_ is declared last.
// errorDescription() can therefore read the other three here; declaring description_ before
// underlying_ would make it read an optional not yet constructed.
LoginError::LoginError(Case errorCase, long long statusCode, std::optional<std::string> underlying)
    : case_(errorCase), statusCode_(statusCode), underlying_(std::move(underlying)), description_(errorDescription()) {}

LoginError LoginError::networkError(std::string underlyingDescription) {
  return LoginError(Case::networkError, 0, std::move(underlyingDescription));
}
LoginError LoginError::networkError(const std::exception& underlying) {
  LoginError error(Case::networkError, 0, platform::viewerText(underlying));
  error.consoleUnderlying_ = platform::consoleText(underlying);
  return error;
}
LoginError LoginError::serverError(long long statusCode, std::optional<platform::console::Service> service,
                                   std::optional<platform::console::Reply> reply) {
  LoginError error(Case::serverError, statusCode, std::nullopt);
  error.service_ = service;
  error.reply_ = std::move(reply);
  return error;
}
LoginError LoginError::unknownError(std::optional<std::string> underlyingDescription,
                                    std::optional<platform::console::Text> consoleUnderlying) {
  LoginError error(Case::unknownError, 0, std::move(underlyingDescription));
  error.consoleUnderlying_ = std::move(consoleUnderlying);
  return error;
}
LoginError LoginError::invalidCredentials() { return LoginError(Case::invalidCredentials, 0, std::nullopt); }
LoginError LoginError::missingToken() { return LoginError(Case::missingToken, 0, std::nullopt); }
LoginError LoginError::authenticationError() { return LoginError(Case::authenticationError, 0, std::nullopt); }
LoginError LoginError::invalidResponse() { return LoginError(Case::invalidResponse, 0, std::nullopt); }

namespace {

// The description in the interface language.
std::string describe(LoginError::Case errorCase, long long statusCode, const std::optional<std::string>& underlying) {
  const auto text = [](std::string_view key, const std::vector<platform::FormatArg>& args = {}) {
    return platform::localized(key, args);
  };
  using Case = LoginError::Case;
  switch (errorCase) {
    case Case::networkError: return text("login_error_network", {underlying.value_or("")});
    case Case::serverError: return text("login_error_server", {statusCode});
    case Case::unknownError:
      // Only an absent cause brings in the detail text: an empty but present string is inserted as
      // it is.
      return text("login_error_unknown", {underlying ? *underlying : text("login_error_unknown_detail")});
    case Case::invalidCredentials: return text("login_error_invalid_credentials");
    case Case::missingToken: return text("login_error_missing_token");
    case Case::authenticationError: return text("login_authenticationError");
    case Case::invalidResponse: return text("login_error_invalid_response");
  }
  // Reached only with a value outside the cases above. An enumerator added without its own case
  // would end here with an empty description.
  return {};
}

}  // namespace

// Also runs inside the constructor, so it may use only members declared before description_.
std::string LoginError::errorDescription() const { return describe(case_, statusCode_, underlying_); }

// The underlying error's English text wins over the size of the viewer's text. A network error
// made from the string "timeout" gives "a description of 7 bytes".
platform::console::Text LoginError::consoleText() const {
  namespace console = platform::console;
  // A cause given only as a viewer's text may be in any language and quote anything: the
  // console gives its size.
  const console::Text underlying =
      consoleUnderlying_ ? *consoleUnderlying_
      : underlying_      ? console::Text("a description of ", underlying_->size(), " bytes")
                         : console::Text();
  console::Text words;
  switch (case_) {
    case Case::networkError: words = console::english("login_error_network", underlying); break;
    case Case::serverError: words = console::english("login_error_server", statusCode_); break;
    case Case::unknownError:
      // Either form of the cause is enough here, whereas describe() looks at underlying_ alone.
      // With only consoleUnderlying given, the console names the cause and the viewer reads the
      // general detail.
      words = underlying_ || consoleUnderlying_ ? console::english("login_error_unknown", underlying)
                                                : console::english("login_error_unknown",
                                                                   console::english("login_error_unknown_detail"));
      break;
    case Case::invalidCredentials: words = console::english("login_error_invalid_credentials"); break;
    case Case::missingToken: words = console::english("login_error_missing_token"); break;
    case Case::authenticationError: words = console::english("login_authenticationError"); break;
    case Case::invalidResponse: words = console::english("login_error_invalid_response"); break;
  }
  // Joined as service, words, reply: a 503 with both facts reads as the service's name, a colon,
  // the words with 503, then the rest of the reply in brackets. An absent fact takes its
  // punctuation with it.
  console::Text out;
  if (service_) out += console::Text(*service_, ": ");
  out += words;
  // The words of a refused status give the status: the facts add what else the reply was.
  if (reply_) out += console::Text(" (", case_ == Case::serverError ? reply_->withoutStatus() : *reply_, ")");
  return out;
}

}  // namespace tavek::accounts
