#pragma once
// The state and the action of the common log-in screen, kept apart from its drawing. Touched on
// the main thread only; the log-in itself runs on a background thread and posts its outcome.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "accounts/login_service.hpp"

namespace tavek::accounts {

// The account services the log-in screen signs in to.
enum class LoginServiceType { tmdb, kra, webShare, sosac, fastShare };

// "TMDB", "KRA", "WebShare", "Sosac", "FastShare".
std::string title(LoginServiceType service);

// Gives the service object for a type (the coordinator's, made on first use).
using LoginServiceResolver = std::function<std::shared_ptr<LoginService>(LoginServiceType)>;

class LoginViewError : public std::exception {
 public:
  enum class Case { genericError, serviceNotAvailable };
  static LoginViewError genericError(std::optional<std::string> underlyingDescription = std::nullopt);
  static LoginViewError serviceNotAvailable();
  Case errorCase() const { return case_; }
  // The underlying description or "Unknown error"; "Login service not available".
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  LoginViewError(Case errorCase, std::string text) : case_(errorCase), text_(std::move(text)) {}
  Case case_;
  std::string text_;
};

class LoginViewModel : public std::enable_shared_from_this<LoginViewModel> {
 public:
  enum class Field { username, password };

  LoginViewModel(LoginServiceType service, LoginServiceResolver resolver);

  LoginServiceType service() const { return service_; }
  std::string title() const { return accounts::title(service_); }

  std::string username;
  std::string password;
  bool isLoading = false;
  bool showingAlert = false;
  std::string alertMessage;
  std::optional<Field> focusedField;
  // Closes the screen; set by whoever presents it.
  std::function<void()> dismiss;

  // Both fields hold something (blanks count).
  bool hasInput() const;
  // hasInput() and no attempt runs.
  bool canLogin() const;
  std::shared_ptr<LoginService> loginService(LoginServiceType service) const;

  // Confirming the user name moves on to the password; confirming the password logs in.
  void submitUsername();
  void submitPassword();
  // Starts one attempt when canLogin() holds. The attempt is not bound to the screen: leaving
  // the screen does not stop it. An attempt that the service cancels (platform::Cancelled: a
  // log-out or a newer log-in overtook it) ends quietly: no alert, the screen stays open.
  void performLogin();
  void closeAlert();

 private:
  // `consoleMessage`: the failure in English for the console (the failure message when empty).
  void finish(const std::optional<std::string>& failureMessage, const platform::console::Text& consoleMessage = {});
  void endOvertaken();

  LoginServiceType service_;
  LoginServiceResolver resolver_;
};

}  // namespace tavek::accounts
