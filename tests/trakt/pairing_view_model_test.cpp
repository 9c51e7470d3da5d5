/*
 * Exercises the pairing view model from its plain formatting and retry rules up to whole attempts
 * against the loopback server: a code request, then token polls separated by pauses. Routes must
 * be registered before startPairing(). Results reach the model through the main queue, so a test
 * starts an attempt and drains until the awaited state shows, while anything checked straight
 * after startPairing() or stopPairing() must already be set by the call itself. Pauses are read
 * back from the fixture's clock, and the countdown ticks only when a test fires the timers.
 * Several tests also capture stdout to hold the console wording to exact lines.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "pairing_support.hpp"
#include "platform/config.hpp"
#include "platform/localization.hpp"
#include "platform/service_log.hpp"
#include "support/told_once.hpp"
#include "trakt/qr_code.hpp"

namespace tavek::trakt {
namespace {

using std::chrono::seconds;
using test::FakeReply;
using testing::kCodeReply;
using testing::kTokenReply;
using testing::PairingTest;

// The polling loop takes status 400 as "not approved yet" and goes on; other failures, such as
// 410, end the attempt.
FakeReply pending() { return FakeReply::json("{}", 400); }

// Switches the language between calls on one model, so text that followed the current language
// would differ on a later pass. 75 seconds is one whole minute and 15 over, hence 01:15.
TEST_F(PairingTest, TheTimeLineIsNotTranslated) {
  TraktPairingViewModel model(service, options());
  model.timeRemaining = 75;
  for (const char* language : {"sk", "cs", "en"}) {
    platform::setUiLanguage(language);
    EXPECT_EQ(model.formattedTimeRemaining(), "Time remaining: 01:15") << language;
  }
  platform::setUiLanguage("");
}

TEST_F(PairingTest, FormattedTimeRemainingAndCanRetry) {
  TraktPairingViewModel model(service, options());
  // An unknown time gives empty text, not zeros. Fractions are cut, not rounded, so 59.9 reads
  // 00:59, and minutes never roll over into hours: 6000 / 60 = 100 gives 100:00.
  const std::vector<std::pair<std::optional<double>, std::string>> times = {
      {std::nullopt, ""},
      {600, "Time remaining: 10:00"},
      {59.9, "Time remaining: 00:59"},
      {0, "Time remaining: 00:00"},
      {6000, "Time remaining: 100:00"},
  };
  for (const auto& [time, text] : times) {
    model.timeRemaining = time;
    EXPECT_EQ(model.formattedTimeRemaining(), text);
  }

  struct Case {
    bool hasError;
    bool isExpired;
    std::optional<double> timeRemaining;
    bool canRetry;
  };
  // An error allows a retry whatever the time says. Expiry alone allows it only when the time is
  // known and has reached 0: an absent time or 0.5 left still refuses, and so does 0 without the
  // expired flag.
  const std::vector<Case> cases = {
      {true, false, 300, true},  {true, true, std::nullopt, true}, {false, true, 0, true},
      {false, true, std::nullopt, false}, {false, true, 0.5, false}, {false, false, 0, false},
  };
  for (const auto& c : cases) {
    model.hasError = c.hasError;
    model.isExpired = c.isExpired;
    model.timeRemaining = c.timeRemaining;
    // An absent time prints as -1, which tells it apart from a real 0 in the failure text.
    EXPECT_EQ(model.canRetry(), c.canRetry) << c.hasError << c.isExpired << c.timeRemaining.value_or(-1);
  }
}

TEST_F(PairingTest, TheQrCodeHoldsTheAddressAndTheCodeAtLevelM) {
  TraktPairingViewModel model(service, options());
  model.pairingCode = "ABCD1234";
  model.generateQRCode("https://trakt.tv/activate");
  ASSERT_TRUE(model.qrCodeImage);
  EXPECT_EQ(model.qrCodeImage->width, 300);
  EXPECT_EQ(model.qrCodeImage->height, 300);
  // The encoded text is the address, a slash and the code, so comparing pixels with a picture made
  // from that joined string proves how they are combined.
  EXPECT_EQ(model.qrCodeImage->rgba, makeQrCodeImage("https://trakt.tv/activate/ABCD1234")->rgba);

  // Each module's centre pixel shows the module.
  auto modules = *qrModules("https://trakt.tv/activate/ABCD1234");
  for (int row = 0; row < modules.size; ++row) {
    for (int column = 0; column < modules.size; ++column) {
      // Scales a module index to the 300 pixel picture, the half aiming at the module's middle.
      // With 30 modules, column 2 would be read at 2.5 * 300 / 30 = pixel 25, away from edges that
      // rounding could shift.
      const int x = static_cast<int>((column + 0.5) * 300 / modules.size);
      const int y = static_cast<int>((row + 0.5) * 300 / modules.size);
      // Four bytes per pixel, row after row; the first byte of the pixel is enough, as a dark
      // module has 0 there.
      const auto value = model.qrCodeImage->rgba[static_cast<std::size_t>((y * 300 + x) * 4)];
      ASSERT_EQ(value == 0, modules.isDark(column, row)) << column << "," << row;
    }
  }
  // The format information beside the top-left finder names the error correction level.
  const int q = kQrQuietZone;
  int bits = 0;
  // Positions are given relative to the symbol itself, so the quiet zone, which the module grid
  // includes, is added to both coordinates.
  auto bit = [&](int i, int column, int row) { bits |= (modules.isDark(column + q, row + q) ? 1 : 0) << i; };
  // Bits 0 to 5 run down column 8. Row 6 and column 6 belong to the timing patterns, so bits 6 to
  // 8 step round the corner past them, and bits 9 to 14 go along row 8 from column 5 back to
  // column 0.
  for (int i = 0; i <= 5; ++i) bit(i, 8, i);
  bit(6, 8, 7);
  bit(7, 8, 8);
  bit(8, 7, 8);
  for (int i = 9; i < 15; ++i) bit(i, 14 - i, 8);
  // The QR standard stores the 15 format bits XORed with 0x5412, so the mask comes off first. The
  // top two bits then hold the level, and 00 is M; a stored pair of 10 becomes 00 this way.
  EXPECT_EQ((bits ^ 0x5412) >> 13, 0) << "level M";

  // A failed generation keeps the previous picture.
  auto before = model.qrCodeImage->rgba;
  // 5000 characters are more than the largest QR symbol can hold, which forces the generation to
  // fail.
  model.pairingCode = std::string(5000, 'x');
  model.generateQRCode("https://trakt.tv/activate");
  EXPECT_EQ(model.qrCodeImage->rgba, before);
}

TEST_F(PairingTest, PendingPendingTokenEndsInSuccess) {
  server.on("POST", "/oauth/device/code", FakeReply::json(kCodeReply));
  server.onSequence("POST", "/oauth/device/token", {pending(), pending(), FakeReply::json(kTokenReply)});
  TraktPairingViewModel model(service, options());
  model.startPairing();
  // Nothing has been drained yet, so this text is set by startPairing() itself.
  EXPECT_EQ(model.statusMessage, "Requesting pairing code...");
  ASSERT_TRUE(drainUntil([&] { return model.statusMessage == "Successfully authenticated!"; })) << model.statusMessage;
  EXPECT_EQ(model.pairingCode, "ABCD1234");
  EXPECT_TRUE(model.qrCodeImage);
  EXPECT_EQ(tokenPolls(), 3u);
  // The first poll waits one interval after the code arrived.
  EXPECT_EQ(clock->sleeps(), (std::vector<std::chrono::milliseconds>{seconds(5), seconds(5), seconds(5)}));
  // Three pauses of 5 seconds off 600. No timer was fired, so the polling loop updates the
  // remaining time too.
  EXPECT_EQ(model.timeRemaining, 585.0);
  EXPECT_FALSE(model.canRetry());
  EXPECT_FALSE(model.isCountingDown());
  EXPECT_FALSE(model.isPolling());
  // A newly made service sees the login, so the tokens must be kept outside the instance that
  // fetched them.
  EXPECT_TRUE(TraktService().isAuthenticated());
}

TEST_F(PairingTest, SlowDownKeepsPollingWithALongerPause) {
  server.on("POST", "/oauth/device/code", FakeReply::json(kCodeReply));
  server.onSequence("POST", "/oauth/device/token", {FakeReply::withStatus(429), FakeReply::json(kTokenReply)});
  TraktPairingViewModel model(service, options());
  model.startPairing();
  ASSERT_TRUE(drainUntil([&] { return model.statusMessage == "Successfully authenticated!"; })) << model.statusMessage;
  // A 429 is not a failure: it adds 5 seconds to the interval, so the second pause is 10.
  EXPECT_EQ(clock->sleeps(), (std::vector<std::chrono::milliseconds>{seconds(5), seconds(10)}));
}

TEST_F(PairingTest, AnotherPollFailureEndsTheAttemptWithRetry) {
  server.on("POST", "/oauth/device/code", FakeReply::json(kCodeReply));
  server.onSequence("POST", "/oauth/device/token", {pending(), FakeReply::withStatus(410)});
  TraktPairingViewModel model(service, options());
  model.startPairing();
  ASSERT_TRUE(drainUntil([&] { return model.hasError; }));
  EXPECT_EQ(model.statusMessage.rfind("Error during authentication: ", 0), 0u) << model.statusMessage;
  EXPECT_NE(model.statusMessage.find("410"), std::string::npos) << model.statusMessage;
  EXPECT_TRUE(model.canRetry());
  EXPECT_EQ(tokenPolls(), 2u);
  EXPECT_TRUE(model.isCountingDown()) << "the code's countdown goes on";

  server.on("POST", "/oauth/device/code", FakeReply::withStatus(500));
  model.startPairing();
  // The new attempt clears the old error at once. Without that, the wait below would be satisfied
  // by the previous failure.
  EXPECT_FALSE(model.hasError || model.canRetry());
  ASSERT_TRUE(drainUntil([&] { return model.hasError; }));
  // The shorter prefix marks a failed code request; a failed poll reads "Error during
  // authentication: ".
  EXPECT_EQ(model.statusMessage.rfind("Error: ", 0), 0u) << model.statusMessage;
  EXPECT_EQ(model.pairingCode, "ABCD1234") << "the earlier code stays shown";
}

// A poll that the transport failed is said by the transport alone, as the code request is.
TEST_F(PairingTest, APollTheTransportFailedAddsNoLineToTheTransports) {
  // The transport tells a lasting failure only once, so a report left from an earlier test could
  // swallow the line expected here.
  platform::resetServiceReportsForTesting();
  server.on("POST", "/oauth/device/code", FakeReply::json(kCodeReply));
  server.on("POST", "/oauth/device/token", [](const test::RecordedRequest&) { return FakeReply::dropConnection(); });
  TraktPairingViewModel model(service, options());
  ::testing::internal::CaptureStdout();
  model.startPairing();
  ASSERT_TRUE(drainUntil([&] { return model.hasError; }));
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(model.statusMessage.rfind("Error during authentication: ", 0), 0u) << model.statusMessage;
  EXPECT_NE(out.find("trakt ("), std::string::npos) << out;
  EXPECT_EQ(out.find("Unexpected error during polling"), std::string::npos) << out;
  platform::resetServiceReportsForTesting();
}

// A code request refused or answered with what does not decode: the code request's line and the
// pairing's line each name Trakt and the reply's status, size and content type once, keep their
// words, and hold nothing of the reply.
TEST_F(PairingTest, AFailedCodeReplyIsToldByTraktAndItsFactsOnce) {
  // Placed in each reply below, so finding it anywhere in the console means that reply content was
  // printed.
  constexpr const char* marker = "Mk4PairingReply";
  struct Case {
    const char* name;
    FakeReply reply;
    const char* words;
  };
  // The first two replies fail by their status; the last two get as far as decoding, one as text
  // that is not JSON, one as JSON without the required keys.
  const Case cases[] = {
      {"refused with a page", FakeReply::text(std::string("<p>") + marker + "</p>", 404), "Server error (status 404)"},
      {"refused with JSON", FakeReply::json(std::string(R"({"error":")") + marker + "\"}", 500),
       "Server error (status 500)"},
      {"not JSON", FakeReply::text(marker), "data corrupted"},
      {"a missing key", FakeReply::json(std::string(R"({"device_code":")") + marker + "\"}"), "key not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.on("POST", "/oauth/device/code", c.reply);
    TraktPairingViewModel model(service, options());
    ::testing::internal::CaptureStdout();
    model.startPairing();
    // The result is kept rather than asserted here, so the capture is closed before an assertion
    // can leave the test.
    const bool failed = drainUntil([&] { return model.hasError; });
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(failed) << out;
    for (const char* start : {"Error requesting device code: trakt: ", "Trakt pairing error: trakt: "}) {
      const std::size_t at = out.find(start);
      ASSERT_NE(at, std::string::npos) << start << " in " << out;
      const std::string line = out.substr(at, out.find('\n', at) - at);
      EXPECT_NE(line.find(c.words), std::string::npos) << line;
      EXPECT_TRUE(test::toldOnce(line, "trakt", c.reply, marker));
    }
    EXPECT_EQ(out.find(marker), std::string::npos) << out;
  }
}

TEST_F(PairingTest, WithoutAClientIdPairingSaysTraktIsNotConfiguredAndSendsNothing) {
  // Overrides the credentials that SetUp() puts in place for each test.
  TraktClientInfo::setClientCredentials("", "");
  // The route would answer if asked, so the zero request count below shows that the missing client
  // id is noticed before sending.
  server.on("POST", "/oauth/device/code", FakeReply::json(kCodeReply));
  TraktPairingViewModel model(service, options());
  ::testing::internal::CaptureStdout();
  model.startPairing();
  ASSERT_TRUE(drainUntil([&] { return model.hasError; }));
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(model.statusMessage, "Error: Trakt is not configured");
  EXPECT_THROW(TraktService().getTrendingMovies(1, 10), platform::NotConfigured);
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(PairingTest, TheCodeRunningOutEndsPollingAndTheCountdownMarksItExpired) {
  server.on("POST", "/oauth/device/code",
            FakeReply::json(R"({"device_code": "d", "user_code": "SHORT", "verification_url": "https://v",
                                "expires_in": 10, "interval": 5})"));
  server.on("POST", "/oauth/device/token", pending());
  TraktPairingViewModel model(service, options());
  model.startPairing();
  // Polling is also off before the code arrives, so the code must be awaited as well or the wait
  // would end at once.
  ASSERT_TRUE(drainUntil([&] { return model.pairingCode && !model.isPolling(); }));
  EXPECT_EQ(tokenPolls(), 1u) << "at 10 s the code has run out: no poll";
  // The only poll came at 5 of 10 seconds. The loop stops at 10 without updating the time, and the
  // tick below then brings it straight from 5 to 0.
  EXPECT_EQ(model.timeRemaining, 5.0);
  EXPECT_FALSE(model.isExpired) << "the loop marks it only when the countdown already shows 0";
  timers.fire();
  EXPECT_TRUE(model.isExpired);
  EXPECT_EQ(model.statusMessage, "Pairing code expired. Please try again.");
  EXPECT_EQ(model.formattedTimeRemaining(), "Time remaining: 00:00");
  EXPECT_TRUE(model.canRetry());
  EXPECT_EQ(timers.running(), 0);
}

TEST_F(PairingTest, StoppingWhileTheLoopPausesPublishesNothingAndPollsNoMore) {
  server.on("POST", "/oauth/device/code", FakeReply::json(kCodeReply));
  server.on("POST", "/oauth/device/token", FakeReply::json(kTokenReply));
  // Must precede startPairing(), so that the very first pause is held and no poll can slip
  // through.
  closeGate();
  TraktPairingViewModel model(service, options());
  model.startPairing();
  ASSERT_TRUE(drainUntil([&] { return loopIsPausing(); }));
  model.stopPairing();
  EXPECT_FALSE(model.isPolling());
  EXPECT_EQ(timers.running(), 0);
  // The token route would grant a login, so a loop that had survived the stop would now poll and
  // change the status. The drain gives it time to show itself.
  openGate();
  drainFor(std::chrono::milliseconds(100));
  EXPECT_EQ(tokenPolls(), 0u);
  EXPECT_EQ(model.statusMessage, "Scan the QR code with your phone or visit the URL to pair your device");
  EXPECT_FALSE(model.hasError);
}

TEST_F(PairingTest, StoppingDuringTheCodeRequestCancelsIt) {
  // The reply would come long after the bound below, which leaves a busy machine many seconds.
  server.on("POST", "/oauth/device/code", FakeReply::json(kCodeReply).after(std::chrono::seconds(60)));
  TraktPairingViewModel model(service, options());
  model.startPairing();
  // Stopping before the server has the request would only test an attempt that had not reached the
  // network.
  ASSERT_TRUE(server.waitForRequests(1));
  const auto started = std::chrono::steady_clock::now();
  model.stopPairing();
  EXPECT_FALSE(model.isRequestingCode());
  drainFor(std::chrono::milliseconds(200));
  EXPECT_FALSE(model.pairingCode);
  EXPECT_FALSE(model.isPolling());
  EXPECT_EQ(timers.running(), 0);
  EXPECT_EQ(model.statusMessage, "Requesting pairing code...");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

// Offline, opening the pairing prints its own two lines and the transport's one line about
// Trakt, which an opening again while the cause lasts does not repeat; nothing more says the
// transport failure again. The screen still says what went wrong.
TEST_F(PairingTest, OfflineEachOpeningAddsNoLineToTheTransports) {
  // Starting a server and stopping it yields a local port where nothing listens any more, so
  // connections fail without leaving the machine.
  test::FakeServer closed;
  const std::string address = closed.baseUrl();
  const std::string host = "127.0.0.1:" + std::to_string(closed.port());
  closed.stop();
  auto config = platform::Config::sharedSnapshot();
  auto trakt = config.service("trakt");
  trakt.baseUrl = address;
  config.setService("trakt", trakt);
  platform::Config::setShared(config);
  // Reset once, outside the loop: the second opening has to find the failure already told.
  platform::resetServiceReportsForTesting();
  const std::string start = "Requesting device code from Trakt API...\nUsing client ID: (configured)\n";
  for (int opening = 0; opening < 2; ++opening) {
    SCOPED_TRACE(opening);
    TraktPairingViewModel model(service, options());
    ::testing::internal::CaptureStdout();
    model.startPairing();
    ASSERT_TRUE(drainUntil([&] { return model.hasError; }));
    model.stopPairing();
    const std::string out = ::testing::internal::GetCapturedStdout();
    if (opening == 0) {
      EXPECT_EQ(out.rfind(start + "trakt (" + host + "): ", 0), 0u) << out;
      // Three line ends: the two in the opening text and the transport's one.
      EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3) << out;
    } else {
      EXPECT_EQ(out, start);
    }
    EXPECT_EQ(model.statusMessage.rfind("Error: ", 0), 0u) << model.statusMessage;
  }
  platform::resetServiceReportsForTesting();
}

}  // namespace
}  // namespace tavek::trakt
