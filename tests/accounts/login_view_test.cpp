// The log-in screen driven through the headless UI harness, pushed from a settings-like list.
#include <gtest/gtest.h>

#include "accounts/login_view.hpp"
#include "fake_login_service.hpp"
#include "platform/localization.hpp"
#include "ui/harness.hpp"
#include "ui/presentation.hpp"
#include "ui/widgets.hpp"

using namespace tavek::accounts;
using namespace tavek::ui;
using tavek::accounts::test::FakeLoginService;

namespace {

// Each test starts with the log-in screen pushed on top of a one-button list. The stack is then
// two deep, so a depth of 1 later on means the log-in screen has closed.
class LoginViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tavek::platform::setUiLanguage("en");
    stack_ = std::make_shared<NavigationStack>(std::make_shared<FunctionScreen>("Settings", [this] {
      if (button("webshare", "Webshare account")) {
        // Kept here as well as on the stack, so that a test can read the model behind the screen,
        // such as the password's text.
        view_ = std::make_shared<LoginView>(LoginServiceType::webShare,
                                            [this](LoginServiceType) { return service_; });
        push(view_);
      }
    }));
    h_.setRoot(stack_);
    h_.select();
    ASSERT_EQ(stack_->depth(), 2u);
  }

  // Also false when no such button is drawn, so an expected false does not prove that the button
  // is there.
  bool loginEnabled() const {
    auto b = h_.find(Role::button, "Sign in");
    return b && b->enabled;
  }
  std::string fieldText(const std::string& label) const {
    auto f = h_.find(Role::field, label);
    return f ? f->value : "<none>";
  }

  Harness h_;
  std::shared_ptr<NavigationStack> stack_;
  std::shared_ptr<LoginView> view_;
  // The view's factory returns this one object, so the outcome a test sets here and the attempts
  // it counts belong to the service the screen uses.
  std::shared_ptr<FakeLoginService> service_ = std::make_shared<FakeLoginService>();
};

TEST_F(LoginViewTest, ShowsTheServiceAndStartsOnTheUserNameWithLoginDisabled) {
  EXPECT_TRUE(h_.find(Role::title, "Sign in to WebShare"));
  EXPECT_TRUE(h_.shows("Your WebShare account"));
  EXPECT_EQ(h_.focusedLabel(), "User name");
  EXPECT_FALSE(loginEnabled());
  EXPECT_TRUE(h_.find(Role::secureField, "Password"));
}

TEST_F(LoginViewTest, SubmittingTheUserNameOnlyMovesOnAndBlanksCountAsInput) {
  h_.typeIntoFocused("eva");
  EXPECT_EQ(h_.focusedLabel(), "Password");
  EXPECT_EQ(service_->attempts(), 0);
  EXPECT_FALSE(loginEnabled());
  // One blank is enough: it is neither refused as empty nor trimmed on its way to the service.
  h_.typeIntoFocused(" ");
  EXPECT_TRUE(h_.waitUntil([&] { return service_->attempts() == 1; })) << "submitting the password logs in";
  EXPECT_EQ(service_->lastPassword(), " ");
}

TEST_F(LoginViewTest, OneAttemptAtATimeThenSuccessClosesTheScreenWithoutShowingTheSession) {
  // Keeps the attempt pending until release(), which leaves time to look at the busy screen.
  service_->hold();
  h_.typeIntoFocused("eva");
  testing::internal::CaptureStdout();
  h_.typeIntoFocused("hunter2");
  ASSERT_TRUE(service_->waitForAttempts(1));
  h_.settle();
  // The button stays for the focus, drawn busy, and the fields open no edit while it runs.
  const auto button = h_.find(Role::button, "Sign in");
  ASSERT_TRUE(button);
  EXPECT_TRUE(button->busy);
  // Pressing the busy button or submitting the password again starts nothing.
  h_.focusOn("Password");
  EXPECT_THROW(h_.typeIntoFocused("hunter2"), std::logic_error);
  // Down leads from the password field to the button, and select then presses it while it is busy.
  h_.down();
  h_.select();
  EXPECT_EQ(service_->attempts(), 1);

  service_->release();
  ASSERT_TRUE(h_.waitUntil([&] { return stack_->depth() == 1u; }));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(service_->attempts(), 1);
  EXPECT_EQ(out.find("session-s3cr3t"), std::string::npos) << out;
  EXPECT_EQ(out.find("hunter2"), std::string::npos) << out;
  EXPECT_NE(out.find("Successfully logged into WebShare\n"), std::string::npos) << out;
  EXPECT_FALSE(h_.shows("session-s3cr3t"));
  EXPECT_TRUE(h_.shows("Webshare account"));
}

TEST_F(LoginViewTest, FailureShowsTheErrorAlertAndKeepsTheInputForARetry) {
  service_->failWith(std::make_exception_ptr(LoginError::invalidCredentials()));
  h_.typeIntoFocused("eva");
  testing::internal::CaptureStdout();
  h_.typeIntoFocused("wrong");
  ASSERT_TRUE(h_.waitUntil([&] { return h_.topLayer().kind == LayerKind::alert; }));
  // Ends the capture begun before the submit; the text itself is not looked at here.
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(h_.topLayer().title, "Error");
  EXPECT_TRUE(h_.showsOnTop("Sign-in failed: Wrong user name or password."));
  h_.select();  // the alert's only button
  EXPECT_NE(h_.topLayer().kind, LayerKind::alert);
  EXPECT_EQ(stack_->depth(), 2u);
  EXPECT_EQ(fieldText("User name"), "eva");
  // Read from the model because the password is a secure field, and fieldText() looks for plain
  // ones.
  EXPECT_EQ(view_->model()->password, "wrong");
  EXPECT_TRUE(loginEnabled());

  // Takes the failure away, so the second attempt, made with the input kept from the first,
  // succeeds.
  service_->failWith(nullptr);
  ASSERT_TRUE(h_.focusOn("Sign in"));
  h_.select();
  EXPECT_TRUE(h_.waitUntil([&] { return stack_->depth() == 1u; }));
  EXPECT_EQ(service_->attempts(), 2);
}

TEST_F(LoginViewTest, AnAttemptOvertakenByALogOutEndsWithoutAnAlert) {
  service_->failWith(std::make_exception_ptr(tavek::platform::Cancelled()));
  h_.typeIntoFocused("eva");
  testing::internal::CaptureStdout();
  h_.typeIntoFocused("secret");
  ASSERT_TRUE(h_.waitUntil([&] { return !view_->model()->isLoading; }));
  testing::internal::GetCapturedStdout();
  // Draws once more after the attempt has ended, so that an alert raised by its end would be on
  // the top layer by now.
  h_.frame();
  EXPECT_NE(h_.topLayer().kind, LayerKind::alert);
  EXPECT_FALSE(view_->model()->showingAlert);
  EXPECT_EQ(view_->model()->alertMessage, "");
  EXPECT_EQ(stack_->depth(), 2u) << "the screen stays, ready for another try";
  EXPECT_TRUE(loginEnabled());
  EXPECT_EQ(service_->attempts(), 1);
}

}  // namespace
