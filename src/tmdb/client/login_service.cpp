#include "tmdb/client/login_service.hpp"

#include "platform/defaults.hpp"
#include "platform/log.hpp"

namespace tavek::tmdb {

namespace {

void printQuoted(const std::string& line) { platform::logLine(platform::debugQuoted(line)); }

}  // namespace

std::string TMDBLoginService::login(const std::string& username, const std::string& password) {
  Session session = tmdbApi_->authentication()->createSession(Credential{username, password});
  AccountDetails account = tmdbApi_->account()->details(session);
  setStoredSession(session);
  setStoredAccount(account);
  saveCredentials(username, password);
  return session.sessionID;
}

void TMDBLoginService::logout() {
  if (auto session = storedSession()) {
    tmdbApi_->authentication()->deleteSession(*session);
  }
  setStoredSession(std::nullopt);
  setStoredAccount(std::nullopt);
  clearCredentials();
}

std::optional<std::string> TMDBLoginService::username() { return loadKeychainString(usernameKey); }
std::optional<std::string> TMDBLoginService::password() { return loadKeychainString(passwordKey); }

void TMDBLoginService::saveCredentials(const std::optional<std::string>& username,
                                       const std::optional<std::string>& password) {
  saveKeychainString(username, usernameKey);
  saveKeychainString(password, passwordKey);
}

std::optional<Session> TMDBLoginService::storedSession() {
  auto text = loadKeychainString(sessionKey);
  if (!text) return std::nullopt;
  try {
    return platform::decodeText<Session>(*text, plainCoding);
  } catch (const std::exception&) {
    return std::nullopt;  // a damaged item counts as no session
  }
}

void TMDBLoginService::setStoredSession(const std::optional<Session>& session) {
  if (!session) {
    saveKeychainString(std::nullopt, sessionKey);
    return;
  }
  std::string text;
  try {
    text = platform::encodeText(*session, plainCoding);
  } catch (const std::exception& e) {
    printQuoted(std::string("Failed to save Session: ") + e.what());
    return;
  }
  saveKeychainString(text, sessionKey);
}

std::optional<AccountDetails> TMDBLoginService::storedAccount() {
  auto value = platform::DefaultsStore::shared().value(accountKey);
  if (!value || !value->is_object()) return std::nullopt;
  try {
    return platform::decode<AccountDetails>(*value, plainCoding);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void TMDBLoginService::setStoredAccount(const std::optional<AccountDetails>& account) {
  auto& defaults = platform::DefaultsStore::shared();
  if (!account) {
    defaults.remove(accountKey);
    defaults.synchronize();
    return;
  }
  try {
    defaults.set(accountKey, nlohmann::json::parse(platform::encodeText(*account, plainCoding)));
  } catch (const std::exception& e) {
    printQuoted(std::string("Failed to save AccountDetails: ") + e.what());
    return;
  }
  defaults.synchronize();
}

std::optional<FindResponse> TMDbService::find(const std::optional<std::string>& imdbId) {
  if (!imdbId) return std::nullopt;
  try {
    return tmdbApi_->find()->find(*imdbId, FindServiceType::imdbID);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace tavek::tmdb
