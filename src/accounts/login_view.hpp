#pragma once
// The one screen on which the viewer signs in to any account service: user name, password, a
// log-in button, an alert with the reason when the service refuses. Closes itself on success.
#include <memory>
#include <optional>
#include <string>

#include "accounts/login_view_model.hpp"
#include "ui/core.hpp"

namespace tavek::accounts {

class LoginView : public ui::Screen {
 public:
  LoginView(LoginServiceType service, LoginServiceResolver resolver);

  // "login_service_title" with the service's title.
  std::string title() const override;
  void onAppear() override;
  void body() override;

  const std::shared_ptr<LoginViewModel>& model() const { return model_; }

 private:
  void syncFocus();

  std::shared_ptr<LoginViewModel> model_;
  // Set by the model when a sign-in succeeded; the screen closes itself in its next frame.
  std::shared_ptr<bool> dismissRequested_ = std::make_shared<bool>(false);
  std::optional<LoginViewModel::Field> appliedFocus_;
};

}  // namespace tavek::accounts
