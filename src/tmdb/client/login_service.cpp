/*
 * Signs the viewer in and out of TMDb, keeps the resulting records, and looks titles up by IMDb
 * identifier. Log-in gathers the session and the account from the network before it writes either;
 * log-out works from the stored session and clears the local items last. The session and the
 * credentials go through the keychain helpers and the account through the defaults store, while
 * both records share one JSON coding.
 */
#include "tmdb/client/login_service.hpp"

#include "platform/defaults.hpp"
#include "platform/log.hpp"

namespace tavek::tmdb {

std::string TMDBLoginService::login(const std::string& username, const std::string& password) {
  Session session = tmdbApi_->authentication()->createSession(Credential{username, password});
  AccountDetails account = tmdbApi_->account()->details(session);
  setStoredSession(session);
  setStoredAccount(account);
  saveCredentials(username, password);
  return session.sessionID;
}

void TMDBLoginService::logout() {
  // A stored session that cannot be decoded counts as none here, so log-out then skips the request
  // and still clears the local items.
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
  setUsername(username);
  setPassword(password);
}

namespace {

// Overloads chosen by pointer type alone: the caller passes a null pointer, which is never read.
platform::console::Words kindName(const Session*) { return "Session"; }
platform::console::Words kindName(const AccountDetails*) { return "AccountDetails"; }

// The plain JSON text of a record, or nothing after printing why it could not be made.
template <class Record>
std::optional<std::string> encodedForStore(const Record& value) {
  try {
    return platform::encodeText(value, plainCoding);
  } catch (const std::exception& e) {
    platform::logLine("\"Failed to save ", kindName(static_cast<const Record*>(nullptr)), ": ", platform::console::Error(e),
                      "\"");
    return std::nullopt;
  }
}

}  // namespace

// Decoding errors leave this function; storedAccount is where they become nullopt.
template <class Record>
std::optional<Record> TMDBLoginService::loadStoredRecord(const std::string& key) {
  auto text = platform::DefaultsStore::shared().string(key);
  if (!text) return std::nullopt;
  return platform::decodeText<Record>(*text, plainCoding);
}

template <class Record>
void TMDBLoginService::saveStoredRecord(const std::optional<Record>& value, const std::string& key) {
  auto& defaults = platform::DefaultsStore::shared();
  if (!value) {
    defaults.remove(key);
  } else if (auto text = encodedForStore(*value)) {
    defaults.set(key, std::move(*text));
  } else {
    // Nothing changed in the store, so no synchronisation is asked for.
    return;
  }
  defaults.synchronizeLater();
}

// The template bodies are visible only in this file, so another record type needs its own
// instantiations here, and a kindName overload for saving.
template std::optional<Session> TMDBLoginService::loadStoredRecord<Session>(const std::string&);
template std::optional<AccountDetails> TMDBLoginService::loadStoredRecord<AccountDetails>(const std::string&);
template void TMDBLoginService::saveStoredRecord<Session>(const std::optional<Session>&, const std::string&);
template void TMDBLoginService::saveStoredRecord<AccountDetails>(const std::optional<AccountDetails>&,
                                                                 const std::string&);

std::optional<Session> TMDBLoginService::storedSession() {
  auto text = loadKeychainString(sessionKey);
  if (!text) return std::nullopt;
  try {
    return platform::decodeText<Session>(*text, plainCoding);
  } catch (const std::exception&) {
    return std::nullopt;  // a damaged item counts as no session
  }
}

// When encoding fails, neither branch writes and the session stored before stays.
void TMDBLoginService::setStoredSession(const std::optional<Session>& session) {
  if (!session) {
    saveKeychainString(std::nullopt, sessionKey);
  } else if (auto text = encodedForStore(*session)) {
    saveKeychainString(*text, sessionKey);
  }
}

std::optional<AccountDetails> TMDBLoginService::storedAccount() {
  try {
    return loadStoredRecord<AccountDetails>(accountKey);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<FindResponse> TMDbService::find(const std::optional<std::string>& imdbId) {
  if (!imdbId) return std::nullopt;
  try {
    return tmdbApi_->find()->find(*imdbId, FindServiceType::imdbID);
  } catch (...) {
    // The caller cannot tell a missing identifier from a failed request.
    return std::nullopt;
  }
}

}  // namespace tavek::tmdb
