#include "accounts/login_service.hpp"

#include "accounts/keychain.hpp"
#include "platform/localization.hpp"

namespace tavek::accounts {

void LoginService::saveKeychainString(const std::optional<std::string>& value, const std::string& key) {
  saveKeychainText(*KeychainWrapper::shared(), value, key, KeychainStorageType::iCloud);
}

std::optional<std::string> LoginService::loadKeychainString(const std::string& key) {
  return loadKeychainText(*KeychainWrapper::shared(), key, KeychainStorageType::iCloud);
}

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
LoginError LoginError::serverError(long long statusCode) { return LoginError(Case::serverError, statusCode, std::nullopt); }
LoginError LoginError::unknownError(std::optional<std::string> underlyingDescription) {
  return LoginError(Case::unknownError, 0, std::move(underlyingDescription));
}
LoginError LoginError::invalidCredentials() { return LoginError(Case::invalidCredentials, 0, std::nullopt); }
LoginError LoginError::missingToken() { return LoginError(Case::missingToken, 0, std::nullopt); }
LoginError LoginError::authenticationError() { return LoginError(Case::authenticationError, 0, std::nullopt); }
LoginError LoginError::invalidResponse() { return LoginError(Case::invalidResponse, 0, std::nullopt); }

namespace {

// The description in the interface language, or in English for the console.
std::string describe(LoginError::Case errorCase, long long statusCode, const std::optional<std::string>& underlying,
                     bool english) {
  const auto text = [english](std::string_view key, const std::vector<platform::FormatArg>& args = {}) {
    return english ? platform::english(key, args) : platform::localized(key, args);
  };
  using Case = LoginError::Case;
  switch (errorCase) {
    case Case::networkError: return text("login_error_network", {underlying.value_or("")});
    case Case::serverError: return text("login_error_server", {statusCode});
    case Case::unknownError:
      return text("login_error_unknown", {underlying ? *underlying : text("login_error_unknown_detail")});
    case Case::invalidCredentials: return text("login_error_invalid_credentials");
    case Case::missingToken: return text("login_error_missing_token");
    case Case::authenticationError: return text("login_authenticationError");
    case Case::invalidResponse: return text("login_error_invalid_response");
  }
  return {};
}

}  // namespace

std::string LoginError::errorDescription() const { return describe(case_, statusCode_, underlying_, false); }

std::string LoginError::consoleText() const {
  return describe(case_, statusCode_, consoleUnderlying_ ? consoleUnderlying_ : underlying_, true);
}

}  // namespace tavek::accounts
