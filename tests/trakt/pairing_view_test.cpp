#include <gtest/gtest.h>

#include "pairing_support.hpp"
#include "platform/localization.hpp"
#include "platform/service_log.hpp"
#include "trakt/trakt_pairing_view.hpp"
#include "ui/harness.hpp"
#include "ui/widgets.hpp"

namespace tavek::trakt {
namespace {

using test::FakeReply;
using testing::kCodeReply;
using testing::PairingTest;

class PairingViewTest : public PairingTest {
 protected:
  std::shared_ptr<TraktPairingView> makeView() { return std::make_shared<TraktPairingView>(service, options()); }
  bool showsQr() const { return harness.find(ui::Role::image, "QR code").has_value(); }
  // The code request is answered only once the returned flag is set (or after half a minute),
  // so the screen's waiting state is seen however slow the machine is.
  std::shared_ptr<std::atomic<bool>> holdCodeReply() {
    auto release = std::make_shared<std::atomic<bool>>(false);
    server.on("POST", "/oauth/device/code", [release](const test::RecordedRequest&) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!*release && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return FakeReply::json(kCodeReply);
    });
    return release;
  }

  ui::Harness harness;
};

// In Czech and Slovak the pairing screen's status lines read in that language: while the code is
// asked for and once it is shown, no text on the screen is left in English.
TEST_F(PairingViewTest, TheStatusLinesReadInTheViewersLanguage) {
  const auto expectNoEnglish = [&] {
    for (const auto& text : harness.texts())
      for (const char* word : {"Requesting", "pairing", "Scan", "phone"})
        EXPECT_EQ(text.find(word), std::string::npos) << "\"" << word << "\" in: " << text;
  };
  for (const std::string language : {"cs", "sk"}) {
    SCOPED_TRACE(language);
    platform::setUiLanguage(language);
    auto answer = holdCodeReply();
    server.on("POST", "/oauth/device/token", FakeReply::json("{}", 400));
    closeGate();
    auto view = makeView();
    harness.setRoot(view);
    harness.frame();
    ASSERT_FALSE(harness.texts().empty());
    expectNoEnglish();
    *answer = true;
    ASSERT_TRUE(harness.waitUntil([&] { return harness.shows("ABCD1234"); }));
    expectNoEnglish();
    harness.setRoot(nullptr);
  }
  platform::setUiLanguage("en");
}

// A pairing that fails says why in the viewer's language too: Trakt left out of the configuration
// (no client id), and a Trakt that cannot be reached. The console keeps its English, and a
// transport failure is said there by the transport alone.
TEST_F(PairingViewTest, TheFailuresReadInTheViewersLanguage) {
  struct Case {
    std::string language;
    bool configured;
    std::string shown;
    std::string console;
  };
  const Case cases[] = {
      {"cs", false, "Chyba: Trakt není nastaven", "Trakt pairing error: trakt is not configured"},
      {"sk", false, "Chyba: Trakt nie je nastavený", "Trakt pairing error: trakt is not configured"},
      {"cs", true, "Chyba: Server je nedostupný.", "): the server could not be reached"},
      {"sk", true, "Chyba: Server je nedostupný.", "): the server could not be reached"},
  };
  server.on("POST", "/oauth/device/code", [](const test::RecordedRequest&) { return FakeReply::dropConnection(); });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language + ": " + c.shown);
    platform::setUiLanguage(c.language);
    if (c.configured) TraktClientInfo::setClientCredentials("the-client-id", "the-client-secret");
    else TraktClientInfo::setClientCredentials("", "");
    platform::resetServiceReportsForTesting();
    ::testing::internal::CaptureStdout();
    harness.setRoot(makeView());
    const bool shown = harness.waitUntil([&] { return harness.shows(c.shown); });
    const std::string console = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(shown) << ::testing::PrintToString(harness.texts());
    EXPECT_NE(console.find(c.console), std::string::npos) << console;
    EXPECT_EQ(console.find("Chyba"), std::string::npos) << console;
    EXPECT_EQ(console.find("Trakt pairing error: The server"), std::string::npos) << console;
    harness.setRoot(nullptr);
  }
  platform::setUiLanguage("en");
}

TEST_F(PairingViewTest, AppearingStartsPairingAndTheQrCodeShowsOnlyWithItsImage) {
  auto answer = holdCodeReply();
  server.on("POST", "/oauth/device/token", FakeReply::json("{}", 400));
  closeGate();
  auto view = makeView();
  harness.setRoot(view);
  harness.frame();
  EXPECT_TRUE(harness.shows("Requesting pairing code..."));
  EXPECT_FALSE(showsQr()) << "no picture, no image element";
  EXPECT_FALSE(harness.find(ui::Role::button, "Retry"));
  // The wait shows that it works: a spinner turns above the status line, and the loop wakes for
  // its steps while nothing else changes.
  const auto spinner = harness.all(ui::Role::spinner);
  ASSERT_EQ(spinner.size(), 1u);
  EXPECT_LT(spinner[0].rect.bottom(), harness.find("Requesting pairing code...")->rect.y);
  EXPECT_GE(harness.runFor(1.0), 4) << "a still spinner";
  *answer = true;

  ASSERT_TRUE(harness.waitUntil([&] { return harness.shows("ABCD1234"); }));
  EXPECT_TRUE(harness.all(ui::Role::spinner).empty()) << "the code came: nothing waits";
  EXPECT_TRUE(showsQr());
  EXPECT_EQ(harness.find(ui::Role::image, "QR code")->rect.w, 300);
  EXPECT_TRUE(harness.shows("Scan the QR code with your phone or visit the URL to pair your device"));
  EXPECT_FALSE(harness.find(ui::Role::button, "Retry"));

  // The status line sits below the picture, the picture below the time line.
  timers.fire();
  harness.frame();
  std::optional<ui::Element> time;
  for (const auto& e : harness.all(ui::Role::text)) {
    if (e.label.rfind("Time remaining: ", 0) == 0) time = e;
  }
  ASSERT_TRUE(time);
  // One line each: the code in 48 points, the time in 32.
  EXPECT_FLOAT_EQ(harness.find("ABCD1234")->rect.h, 48 * 1.2f);
  EXPECT_FLOAT_EQ(time->rect.h, 32 * 1.2f);
  EXPECT_LT(harness.find("ABCD1234")->rect.y, time->rect.y);
  EXPECT_LT(time->rect.y, harness.find(ui::Role::image, "QR code")->rect.y);
}

TEST_F(PairingViewTest, RetryShowsOnlyWhenAllowedAndStartsAFreshAttempt) {
  server.on("POST", "/oauth/device/code", FakeReply::withStatus(500));
  closeGate();
  auto view = makeView();
  harness.setRoot(view);
  ASSERT_TRUE(harness.waitUntil([&] { return harness.find(ui::Role::button, "Retry").has_value(); }));
  EXPECT_FALSE(showsQr());
  EXPECT_TRUE(view->viewModel().canRetry());

  auto answer = holdCodeReply();
  ASSERT_TRUE(harness.focusOn("Retry"));
  const auto idle = harness.find(ui::Role::button, "Retry");
  harness.select();
  // While its attempt asks for a code, Retry stays where the viewer pressed it, busy.
  const auto busy = harness.find(ui::Role::button, "Retry");
  ASSERT_TRUE(busy);
  EXPECT_TRUE(busy->busy && busy->focused);
  EXPECT_TRUE(harness.shows("Requesting pairing code..."));
  // The status says so in the room the failure's words had: Retry keeps its place.
  EXPECT_EQ(busy->rect, idle->rect);
  EXPECT_EQ(harness.all(ui::Role::spinner).size(), 1u) << "the busy Retry's own, and no second one";
  *answer = true;
  ASSERT_TRUE(harness.waitUntil([&] { return harness.shows("ABCD1234"); }));
  EXPECT_FALSE(harness.find(ui::Role::button, "Retry"));
  EXPECT_EQ(server.requests("POST", "/oauth/device/code").size(), 2u);
}

TEST_F(PairingViewTest, DisappearingStopsTheCountdownAndPolling) {
  server.on("POST", "/oauth/device/code", FakeReply::json(kCodeReply));
  closeGate();
  auto view = makeView();
  harness.setRoot(view);
  ASSERT_TRUE(harness.waitUntil([&] { return view->viewModel().isPolling(); }));
  EXPECT_TRUE(view->viewModel().isCountingDown());

  harness.show([] { ui::text("Settings"); });
  harness.frame();
  EXPECT_FALSE(view->viewModel().isPolling());
  EXPECT_FALSE(view->viewModel().isCountingDown());
  EXPECT_EQ(timers.running(), 0);
  openGate();
  EXPECT_EQ(tokenPolls(), 0u);
}

}  // namespace
}  // namespace tavek::trakt
