#pragma once
// The role of every account-based service (TMDb, Webshare, Sosac, FastShare, Kra), so that the
// common log-in screen can sign in to any of them, and the errors of the log-in flows.
#include <exception>
#include <optional>
#include <string>

#include "platform/error_text.hpp"

namespace tavek::accounts {

class LoginService {
 public:
  virtual ~LoginService() = default;

  // Signs in and stores what the service needs to stay signed in; returns the new session's
  // identifier (a session id, token or similar). Blocks its background thread; throws the
  // service's own error type.
  virtual std::string login(const std::string& username, const std::string& password) = 0;
  virtual void logout() = 0;
  // The stored user name of the signed-in account; absent when nobody is signed in.
  virtual std::optional<std::string> username() = 0;

  // Credential text in the synchronised keychain storage. Saving an absent value deletes the
  // item. Failures never reach the caller: a failed save or delete prints one line, a failed
  // load reads as absent, and so do stored bytes that are not UTF-8.
  static void saveKeychainString(const std::optional<std::string>& value, const std::string& key);
  static std::optional<std::string> loadKeychainString(const std::string& key);
};

class LoginError : public std::exception, public platform::ConsoleText {
 public:
  enum class Case {
    networkError,
    serverError,
    unknownError,
    invalidCredentials,
    missingToken,
    authenticationError,
    invalidResponse,  // the server answered with what could not be read
  };

  // `underlyingDescription`: the localised description of the error behind it.
  static LoginError networkError(std::string underlyingDescription);
  // The viewer reads the underlying error's viewerText(), the console its consoleText().
  static LoginError networkError(const std::exception& underlying);
  // `service` and `reply`: where the refusal came from, for the console (config.json's name of
  // the service, and the reply's status, size and content type).
  static LoginError serverError(long long statusCode,
                                std::optional<platform::console::Service> service = std::nullopt,
                                std::optional<platform::console::Reply> reply = std::nullopt);
  // `consoleUnderlying`: the same cause in English, built of parts; without it the console gives
  // the description's size.
  static LoginError unknownError(std::optional<std::string> underlyingDescription = std::nullopt,
                                 std::optional<platform::console::Text> consoleUnderlying = std::nullopt);
  static LoginError invalidCredentials();
  static LoginError missingToken();
  static LoginError authenticationError();
  static LoginError invalidResponse();

  Case errorCase() const { return case_; }
  long long statusCode() const { return statusCode_; }
  const std::optional<std::string>& underlyingDescription() const { return underlying_; }

  // The localised text in the current language.
  std::string errorDescription() const;
  // The localised text as it was when the error was made.
  const char* what() const noexcept override { return description_.c_str(); }
  // The same in English, after the service and followed by the reply's facts when known.
  platform::console::Text consoleText() const override;

 private:
  LoginError(Case errorCase, long long statusCode, std::optional<std::string> underlying);
  Case case_;
  long long statusCode_ = 0;
  std::optional<std::string> underlying_;
  std::optional<platform::console::Text> consoleUnderlying_;  // the underlying error in English
  std::optional<platform::console::Service> service_;
  std::optional<platform::console::Reply> reply_;
  std::string description_;
};

}  // namespace tavek::accounts
