#include "accounts/login_view.hpp"

#include <algorithm>

#include "platform/localization.hpp"
#include "ui/presentation.hpp"
#include "ui/widgets.hpp"

namespace tavek::accounts {

namespace {

constexpr float kFormWidth = 500;
constexpr const char* kUsernameId = "username";
constexpr const char* kPasswordId = "password";

}  // namespace

LoginView::LoginView(LoginServiceType service, LoginServiceResolver resolver)
    : model_(std::make_shared<LoginViewModel>(service, std::move(resolver))) {
  model_->dismiss = [flag = dismissRequested_] { *flag = true; };
}

std::string LoginView::title() const {
  return platform::localized("login_service_title", {model_->title()});
}

void LoginView::onAppear() { model_->focusedField = LoginViewModel::Field::username; }

// The model says where the focus should go (on appear, after the user name is submitted); the
// remote moves it too, and the model follows.
void LoginView::syncFocus() {
  if (model_->focusedField != appliedFocus_) {
    if (model_->focusedField) {
      ui::requestFocus(*model_->focusedField == LoginViewModel::Field::username ? kUsernameId : kPasswordId);
    }
    appliedFocus_ = model_->focusedField;
    return;
  }
  std::optional<LoginViewModel::Field> current;
  if (ui::isFocused(kUsernameId)) current = LoginViewModel::Field::username;
  if (ui::isFocused(kPasswordId)) current = LoginViewModel::Field::password;
  if (current && current != model_->focusedField) {
    model_->focusedField = current;
    appliedFocus_ = current;
  }
}

void LoginView::body() {
  if (*dismissRequested_) {
    *dismissRequested_ = false;
    ui::dismiss();
    return;
  }
  syncFocus();

  auto& model = *model_;
  const float width = std::min(kFormWidth, ui::availableWidth());
  const ui::Vec2 start = ui::cursor();
  ui::setCursor({start.x + std::max(0.0f, (ui::availableWidth() - width) / 2), start.y + 40});
  const float left = ui::cursor().x;

  ui::TextOptions header;
  header.style = ui::TextStyle::headline;
  header.color = ui::Color::secondary();
  header.width = width;
  ui::text(platform::localized("login_to_service", {model.title()}), header);
  ui::vspace(12);
  ui::setCursor({left, ui::cursor().y});
  // While a sign-in runs, the fields keep what it was started with.
  ui::FieldOptions plain;
  plain.width = width;
  plain.busy = model.isLoading;
  if (ui::textField(kUsernameId, platform::localized("username"), model.username, plain)) {
    model.submitUsername();
  }
  ui::vspace(16);
  ui::setCursor({left, ui::cursor().y});
  ui::FieldOptions secure = plain;
  secure.secure = true;
  if (ui::textField(kPasswordId, platform::localized("password"), model.password, secure)) {
    model.submitPassword();
  }
  ui::vspace(40);
  ui::setCursor({left, ui::cursor().y});
  // While an attempt runs the button is busy, not disabled: a disabled one would hand its focus
  // to the password field, where the next impatient Enter opens an edit and typing changes the
  // password under the attempt.
  ui::ButtonOptions loginButton;
  loginButton.enabled = model.hasInput();
  loginButton.busy = model.isLoading;
  loginButton.minWidth = width;
  if (ui::button("login", platform::localized("login_button"), loginButton)) model.performLogin();

  ui::AlertSpec spec;
  spec.title = platform::localized("Error");
  spec.message = model.alertMessage;
  spec.buttons = {{platform::localized("OK"), ui::AlertButton::Kind::normal, {}}};
  ui::alert("loginError", model.showingAlert, std::move(spec));
}

}  // namespace tavek::accounts
