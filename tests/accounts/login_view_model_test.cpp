/*
 * Drives LoginViewModel against a fake service and checks its state, its alert and its console
 * output. A test fills in the two fields and starts an attempt, which sets isLoading at once and
 * finishes later; drainUntil then waits for isLoading to fall, and only after that are the results
 * read. Success calls dismiss, failure fills the alert and keeps the form, and a cancelled attempt
 * does neither. Console output is captured around each attempt, because the tests also check that
 * passwords stay out of it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <future>

#include "accounts/login_view_model.hpp"
#include "fake_login_service.hpp"
#include "platform/config.hpp"
#include "platform/http.hpp"
#include "platform/localization.hpp"

using namespace tavek::accounts;
using tavek::accounts::test::drainUntil;
using tavek::accounts::test::FakeLoginService;

namespace {

class LoginViewModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tavek::platform::setUiLanguage("en");
    tavek::platform::MainQueue::markMainThread();
    // Counting the calls, rather than setting a flag, lets a test tell one dismissal from two.
    model_->dismiss = [this] { ++dismissed_; };
  }

  std::shared_ptr<FakeLoginService> service_ = std::make_shared<FakeLoginService>();
  std::vector<LoginServiceType> asked_;
  // The model obtains its service by calling this function with its own type; asked_ records each
  // request, so a test can check both the type and the number of requests.
  std::shared_ptr<LoginViewModel> model_ = std::make_shared<LoginViewModel>(
      LoginServiceType::webShare, [this](LoginServiceType type) -> std::shared_ptr<LoginService> {
        asked_.push_back(type);
        return service_;
      });
  int dismissed_ = 0;
};

TEST(LoginServiceTypeTest, Titles) {
  EXPECT_EQ(title(LoginServiceType::tmdb), "TMDB");
  EXPECT_EQ(title(LoginServiceType::kra), "KRA");
  EXPECT_EQ(title(LoginServiceType::webShare), "WebShare");
  EXPECT_EQ(title(LoginServiceType::sosac), "Sosac");
  EXPECT_EQ(title(LoginServiceType::fastShare), "FastShare");
}

TEST_F(LoginViewModelTest, CanLoginNeedsBothFieldsAsTypedAndNoRunningAttempt) {
  struct Case {
    std::string user, pass;
    bool loading, expected;
  };
  // Input is taken as typed, without trimming, so a single space counts as a filled field. The
  // last row has both fields filled and is refused only because an attempt is running.
  for (const auto& c : {Case{"", "", false, false}, Case{"eva", "", false, false}, Case{"", "pw", false, false},
                        Case{" ", " ", false, true}, Case{"eva", "pw", false, true}, Case{"eva", "pw", true, false}}) {
    model_->username = c.user;
    model_->password = c.pass;
    model_->isLoading = c.loading;
    EXPECT_EQ(model_->canLogin(), c.expected) << "'" << c.user << "' '" << c.pass << "' " << c.loading;
  }
}

TEST_F(LoginViewModelTest, SubmittingMovesFocusOrLogsInOnlyWhenAllowed) {
  model_->username = "eva";
  model_->submitUsername();
  EXPECT_EQ(model_->focusedField, LoginViewModel::Field::password);
  model_->submitPassword();  // empty password: nothing happens
  // A started attempt sets isLoading before submitPassword returns, so a false value here already
  // shows that none began.
  EXPECT_FALSE(model_->isLoading);
  EXPECT_EQ(service_->attempts(), 0);
}

TEST_F(LoginViewModelTest, SuccessDismissesAndNeverPrintsTheSessionOrPassword) {
  model_->username = "eva";
  model_->password = "hunter2";
  model_->focusedField = LoginViewModel::Field::password;
  // The capture must start before the submit and end after isLoading falls, or one of the two
  // expected lines could be missed.
  testing::internal::CaptureStdout();
  model_->submitPassword();
  // Read before anything is drained: the loading state and the cleared focus are set within the
  // call itself, not when the result arrives.
  EXPECT_TRUE(model_->isLoading);
  EXPECT_EQ(model_->focusedField, std::nullopt);
  ASSERT_TRUE(drainUntil([&] { return !model_->isLoading; }));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(dismissed_, 1);
  EXPECT_FALSE(model_->showingAlert);
  EXPECT_EQ(asked_, std::vector<LoginServiceType>{LoginServiceType::webShare});
  EXPECT_EQ(service_->lastUsername(), "eva");
  EXPECT_EQ(service_->lastPassword(), "hunter2");
  // The user name is printed only as its length, so "eva" becomes "a name of 3 bytes". Matching
  // the whole output also rules out the password and the session.
  EXPECT_EQ(out,
            "Attempting to log into WebShare with username: a name of 3 bytes\n"
            "Successfully logged into WebShare\n");
}

TEST_F(LoginViewModelTest, NoSecondAttemptWhileOneRuns) {
  model_->username = "eva";
  model_->password = "pw";
  // Holds the first attempt open inside the service until release, so the calls that follow really
  // overlap with it.
  service_->hold();
  testing::internal::CaptureStdout();
  model_->performLogin();
  // Waits until the attempt has reached the service; without this the later calls might run before
  // it did.
  ASSERT_TRUE(service_->waitForAttempts(1));
  model_->performLogin();
  model_->submitPassword();
  // Lets queued work run, so a result published too early would show up as isLoading being false.
  tavek::platform::MainQueue::drain();
  EXPECT_TRUE(model_->isLoading);
  service_->release();
  ASSERT_TRUE(drainUntil([&] { return !model_->isLoading; }));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(service_->attempts(), 1);
  EXPECT_EQ(dismissed_, 1);
}

TEST_F(LoginViewModelTest, FailureShowsTheServiceTextAndKeepsTheInput) {
  model_->username = "eva";
  model_->password = "wrong";
  service_->failWith(std::make_exception_ptr(LoginError::serverError(401)));
  testing::internal::CaptureStdout();
  model_->performLogin();
  ASSERT_TRUE(drainUntil([&] { return !model_->isLoading; }));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(model_->showingAlert);
  // The alert puts "Sign-in failed: " before the error's text, while the console line starts with
  // the service's title instead.
  EXPECT_EQ(model_->alertMessage, "Sign-in failed: Server error (status 401)");
  EXPECT_NE(out.find("WebShare Login failed: Server error (status 401)\n"), std::string::npos) << out;
  // The password typed above is "wrong", a word that none of the expected messages contains, so
  // finding it would mean the password was printed.
  EXPECT_EQ(out.find("wrong"), std::string::npos);
  EXPECT_EQ(dismissed_, 0);
  EXPECT_EQ(model_->username, "eva");
  EXPECT_EQ(model_->password, "wrong");
  EXPECT_EQ(model_->focusedField, std::nullopt);
  model_->closeAlert();
  EXPECT_FALSE(model_->showingAlert);
  // True only if isLoading has fallen and both fields still hold their text.
  EXPECT_TRUE(model_->canLogin()) << "the viewer can correct and retry";
}

// In Czech and Slovak the alert gives the failure in the viewer's language (a service left out of
// the configuration, named as the viewer knows it, and a server that cannot be reached included),
// and the console in English, with the configuration's name of the service.
TEST_F(LoginViewModelTest, AFailureReadsInTheViewersLanguageAndInEnglishOnTheConsole) {
  using tavek::platform::HttpError;
  struct Case {
    std::string language;
    // A function rather than a finished exception, so that the loop builds the error after it has
    // set the language of the case.
    std::function<std::exception_ptr()> failure;
    // Left empty where the expected text is to be looked up in the catalogue instead of being
    // written out in the case.
    std::string shown;
    std::string console;
  };
  // The model under test is for WebShare, yet the alert names FastShare: the name comes from the
  // exception, not from the model's type.
  const auto notConfigured = [] { return std::make_exception_ptr(tavek::platform::NotConfigured("fastshare")); };
  const auto unreachable = [] { return std::make_exception_ptr(HttpError(HttpError::Reason::other, "reset")); };
  const auto refused = [] { return std::make_exception_ptr(LoginError::serverError(401)); };
  const Case cases[] = {
      {"cs", notConfigured, "FastShare není nastaven", "fastshare is not configured"},
      {"sk", notConfigured, "FastShare nie je nastavený", "fastshare is not configured"},
      {"cs", unreachable, "Server je nedostupný.", "The server could not be reached."},
      {"sk", unreachable, "Server je nedostupný.", "The server could not be reached."},
      // A service's own failure: its text in the catalogue of the language.
      {"cs", refused, "", "Server error (status 401)"},
      {"sk", refused, "", "Server error (status 401)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language + ": " + c.console);
    tavek::platform::setUiLanguage(c.language);
    service_->failWith(c.failure());
    testing::internal::CaptureStdout();
    model_->username = "eva";
    model_->password = "secret";
    model_->performLogin();
    ASSERT_TRUE(drainUntil([&] { return !model_->isLoading; }));
    const std::string out = testing::internal::GetCapturedStdout();
    // For the refused cases the lookup uses 401, the same status that the error was built with.
    const std::string shown =
        c.shown.empty() ? tavek::platform::localized("login_error_server", {401LL}) : c.shown;
    EXPECT_EQ(model_->alertMessage, tavek::platform::localized("login_failed") + ": " + shown);
    EXPECT_NE(out.find("WebShare Login failed: " + c.console + "\n"), std::string::npos) << out;
    // The model is reused for the next case, so the alert must not stay open from this one.
    model_->closeAlert();
  }
  tavek::platform::setUiLanguage("en");
}

TEST_F(LoginViewModelTest, AMissingServiceIsReportedInTheAlert) {
  // The function yields a null service, which the model has to notice before it uses it.
  auto model = std::make_shared<LoginViewModel>(LoginServiceType::sosac, [](LoginServiceType) { return nullptr; });
  model->username = "a";
  model->password = "b";
  testing::internal::CaptureStdout();
  model->performLogin();
  testing::internal::GetCapturedStdout();
  // Nothing is drained first: the missing service is reported, and loading is over, by the time
  // performLogin returns.
  EXPECT_FALSE(model->isLoading);
  EXPECT_EQ(model->alertMessage, "Sign-in failed: Login service not available");
}

// A sign-in that waits on the network until cancelled.
class EndlessLoginService : public LoginService {
 public:
  std::string login(const std::string&, const std::string&) override {
    // Signals that the attempt is inside login. A promise can be set only once, so each instance
    // serves a single attempt.
    started.set_value();
    // Cancelling has to cut this wait short; otherwise joining the background work would take the
    // full hour.
    tavek::platform::sleepFor(std::chrono::hours(1));
    return "session";
  }
  void logout() override {}
  std::optional<std::string> username() override { return std::nullopt; }
  std::promise<void> started;
};

TEST_F(LoginViewModelTest, AnAttemptInFlightIsCancelledWhenTheApplicationStops) {
  auto service = std::make_shared<EndlessLoginService>();
  auto model = std::make_shared<LoginViewModel>(LoginServiceType::kra, [&](LoginServiceType) { return service; });
  model->username = "a";
  model->password = "b";
  testing::internal::CaptureStdout();
  model->performLogin();
  // Blocks until login is running, so that the stop below meets an attempt in flight and not one
  // that has yet to start.
  service->started.get_future().get();
  tavek::platform::joinBackgroundWork();  // returns only once the attempt has ended
  // Runs whatever the attempt may have queued before it ended, so a late alert would be seen and
  // references held by queued work are dropped before the count.
  tavek::platform::MainQueue::drain();
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(model->showingAlert) << "a cancelled attempt publishes nothing";
  EXPECT_EQ(model.use_count(), 1) << "the attempt no longer holds the model";
}

}  // namespace
