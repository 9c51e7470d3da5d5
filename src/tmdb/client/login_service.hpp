#pragma once
// Signing the viewer in to a TMDb account from the common log-in screen, and out again; and the
// small holder that finds a title by its IMDb identifier (the CSV import's look-up).
//
// Where things are kept: the session (a bearer credential) in the keychain under
// "Tavek.TMDbSession", the user name and password in the keychain under "Tavek.TMDbUsername" and
// "Tavek.TMDbPassword" (all synchronised items), the account record in the defaults store under
// "Tavek.TMDbAccount" as its plain JSON text.
#include <memory>
#include <optional>
#include <string>

#include "accounts/login_service.hpp"
#include "tmdb/client/client.hpp"

namespace tavek::tmdb {

class TMDBLoginService final : public accounts::LoginService {
 public:
  static constexpr const char* sessionKey = "Tavek.TMDbSession";
  static constexpr const char* accountKey = "Tavek.TMDbAccount";
  static constexpr const char* usernameKey = "Tavek.TMDbUsername";
  static constexpr const char* passwordKey = "Tavek.TMDbPassword";

  explicit TMDBLoginService(std::shared_ptr<TMDbClient> tmdbApi) : tmdbApi_(std::move(tmdbApi)) {}

  // Token, validation, session, account details; then stores all four values and returns the
  // session identifier. Throws the failing step's TMDbError; a failed log-in stores nothing.
  std::string login(const std::string& username, const std::string& password) override;
  // Deletes the stored session at TMDb (its failure is thrown and nothing is removed), then
  // removes the session, the account and the credentials. Without a stored session nothing is
  // sent, but the account and the credentials are still removed.
  void logout() override;
  std::optional<std::string> username() override;

  std::optional<std::string> password();
  // A session or account that cannot be read counts as none.
  std::optional<Session> storedSession();
  std::optional<AccountDetails> storedAccount();
  // Writing an absent value removes the item; failures print one line and never reach the caller.
  void setUsername(const std::optional<std::string>& value) { saveKeychainString(value, usernameKey); }
  void setPassword(const std::optional<std::string>& value) { saveKeychainString(value, passwordKey); }
  void setStoredSession(const std::optional<Session>& session);
  void setStoredAccount(const std::optional<AccountDetails>& account) { saveStoredRecord(account, accountKey); }
  void saveCredentials(const std::optional<std::string>& username, const std::optional<std::string>& password);
  void clearCredentials() { saveCredentials(std::nullopt, std::nullopt); }

  // A record kept in the defaults store as its plain JSON text. Loading gives absent when the key
  // holds nothing or no text, and throws the decoding error of text that is not the record.
  // Saving an absent value removes the key; an encoding failure prints "Failed to save <kind>: …"
  // and keeps the stored value. Made for Session and AccountDetails.
  template <class Record>
  static std::optional<Record> loadStoredRecord(const std::string& key);
  template <class Record>
  static void saveStoredRecord(const std::optional<Record>& value, const std::string& key);

  const std::shared_ptr<TMDbClient>& tmdbApi() const { return tmdbApi_; }

 private:
  std::shared_ptr<TMDbClient> tmdbApi_;
};

class TMDbService {
 public:
  explicit TMDbService(std::shared_ptr<TMDbClient> tmdbApi) : tmdbApi_(std::move(tmdbApi)) {}
  virtual ~TMDbService() = default;
  // What TMDb knows of an IMDb identifier; nullopt without an identifier (nothing is sent) and
  // on any failure.
  std::optional<FindResponse> find(const std::optional<std::string>& imdbId);
  const std::shared_ptr<TMDbClient>& tmdbApi() const { return tmdbApi_; }

 private:
  std::shared_ptr<TMDbClient> tmdbApi_;
};

}  // namespace tavek::tmdb
