#include "accounts/login_view_model.hpp"

#include "platform/cancellation.hpp"
#include "platform/concurrency.hpp"
#include "platform/error_text.hpp"
#include "platform/localization.hpp"
#include "platform/log.hpp"

namespace tavek::accounts {

namespace {
// The title as fixed words: the screen shows it and the console says it.
platform::console::Words consoleTitle(LoginServiceType service) {
  switch (service) {
    case LoginServiceType::tmdb: return "TMDB";
    case LoginServiceType::kra: return "KRA";
    case LoginServiceType::webShare: return "WebShare";
    case LoginServiceType::sosac: return "Sosac";
    case LoginServiceType::fastShare: return "FastShare";
  }
  return "";
}
}  // namespace

std::string title(LoginServiceType service) { return std::string(consoleTitle(service).text()); }

LoginViewError LoginViewError::genericError(std::optional<std::string> underlyingDescription) {
  return LoginViewError(Case::genericError, underlyingDescription.value_or("Unknown error"));
}

LoginViewError LoginViewError::serviceNotAvailable() {
  return LoginViewError(Case::serviceNotAvailable, "Login service not available");
}

LoginViewModel::LoginViewModel(LoginServiceType service, LoginServiceResolver resolver)
    : service_(service), resolver_(std::move(resolver)) {}

bool LoginViewModel::hasInput() const { return !username.empty() && !password.empty(); }

bool LoginViewModel::canLogin() const { return hasInput() && !isLoading; }

std::shared_ptr<LoginService> LoginViewModel::loginService(LoginServiceType service) const {
  return resolver_ ? resolver_(service) : nullptr;
}

void LoginViewModel::submitUsername() { focusedField = Field::password; }

void LoginViewModel::submitPassword() {
  if (canLogin()) performLogin();
}

void LoginViewModel::performLogin() {
  focusedField.reset();
  if (!canLogin()) return;
  // The user name is typed text: the console gives its size.
  platform::logLine("Attempting to log into ", consoleTitle(service_), " with username: a name of ", username.size(),
                    " bytes");
  isLoading = true;

  auto service = loginService(service_);
  if (!service) {
    const std::string text = LoginViewError::serviceNotAvailable().what();
    finish(platform::localized(text), platform::console::Text("Login service not available"));
    return;
  }
  // The work owns what it needs, the model included, so the attempt (and the service storing
  // its credentials) completes even when the screen has gone; the process cancels and joins it
  // before it ends.
  platform::runInBackground([self = shared_from_this(), service, user = username, pass = password] {
    std::optional<std::string> failure;
    platform::console::Text console;
    try {
      (void)service->login(user, pass);
    } catch (const std::exception& error) {
      if (platform::isCancellation(error)) {
        // Overtaken by a log-out or a newer log-in: that one has the last word, this one says
        // nothing.
        platform::MainQueue::post([self] { self->endOvertaken(); });
        return;
      }
      // The viewer reads the failure in the interface language, the console in English.
      failure = platform::viewerText(error);
      console = platform::consoleText(error);
    } catch (...) {
      failure = platform::viewerText(std::current_exception());
      console = platform::console::Text("Unknown error");
    }
    platform::MainQueue::post([self, failure, console] { self->finish(failure, console); });
  });
}

void LoginViewModel::finish(const std::optional<std::string>& failureMessage,
                            const platform::console::Text& consoleMessage) {
  if (!failureMessage) {
    // The session string is a credential: it is neither printed nor shown.
    platform::logLine("Successfully logged into ", consoleTitle(service_));
    if (dismiss) dismiss();
    isLoading = false;
    return;
  }
  // Every failure comes with its console text; a viewer's text is in the interface language and
  // may quote a reply, so it never stands in for it.
  platform::logLine(consoleTitle(service_), " Login failed: ",
                    consoleMessage.empty() ? platform::console::Text("Unknown error") : consoleMessage);
  alertMessage = platform::localized("login_failed") + ": " + *failureMessage;
  showingAlert = true;
  isLoading = false;
}

void LoginViewModel::endOvertaken() {
  platform::logLine(consoleTitle(service_), " Login cancelled");
  isLoading = false;
}

void LoginViewModel::closeAlert() { showingAlert = false; }

}  // namespace tavek::accounts
