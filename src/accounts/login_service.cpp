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
LoginError LoginError::serverError(long long statusCode) { return LoginError(Case::serverError, statusCode, std::nullopt); }
LoginError LoginError::unknownError(std::optional<std::string> underlyingDescription) {
  return LoginError(Case::unknownError, 0, std::move(underlyingDescription));
}
LoginError LoginError::invalidCredentials() { return LoginError(Case::invalidCredentials, 0, std::nullopt); }
LoginError LoginError::missingToken() { return LoginError(Case::missingToken, 0, std::nullopt); }
LoginError LoginError::authenticationError() { return LoginError(Case::authenticationError, 0, std::nullopt); }

std::string LoginError::errorDescription() const {
  using platform::localized;
  switch (case_) {
    case Case::networkError: return localized("login_error_network", {underlying_.value_or("")});
    case Case::serverError: return localized("login_error_server", {statusCode_});
    case Case::unknownError:
      return localized("login_error_unknown", {underlying_ ? *underlying_ : localized("login_error_unknown_detail")});
    case Case::invalidCredentials: return localized("login_error_invalid_credentials");
    case Case::missingToken: return localized("login_error_missing_token");
    case Case::authenticationError: return localized("login_authenticationError");
  }
  return {};
}

}  // namespace tavek::accounts
