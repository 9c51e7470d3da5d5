/*
 * Requests a device code, keeps it with its arrival time and trades it for tokens through the
 * shared oauth helpers, while a background loop announces the countdown. The readers and the loop
 * work from the kept code and time, which mutex_ guards; timerMutex_ guards only the timer's
 * handle and flag. A code has to be requested before the timer starts, since each tick measures
 * the kept code.
 */
#include "trakt/trakt_tv_login_service.hpp"

#include <algorithm>

#include "platform/error_text.hpp"
#include "platform/http.hpp"
#include "platform/log.hpp"
#include "platform/notifications.hpp"
#include "platform/reply_facts.hpp"

namespace tavek::trakt {

using accounts::LoginError;

TraktTVLoginService::TraktTVLoginService(std::shared_ptr<TraktService> traktService,
                                         std::shared_ptr<platform::Clock> clock)
    : traktService_(std::move(traktService)), clock_(clock ? std::move(clock) : TraktClientInfo::clock()) {}

// The tick loop uses this object through a bare pointer, so it has to end before the members go.
TraktTVLoginService::~TraktTVLoginService() { stopTimer(); }

std::optional<std::string> TraktTVLoginService::pairingCode() const {
  std::lock_guard lock(mutex_);
  return deviceCode_ ? std::optional(deviceCode_->userCode) : std::nullopt;
}

std::optional<std::string> TraktTVLoginService::verificationUrl() const {
  std::lock_guard lock(mutex_);
  return deviceCode_ ? std::optional(deviceCode_->verificationUrl) : std::nullopt;
}

std::optional<double> TraktTVLoginService::expiresIn() const {
  std::lock_guard lock(mutex_);
  return deviceCode_ ? std::optional(static_cast<double>(deviceCode_->expiresIn)) : std::nullopt;
}

std::optional<double> TraktTVLoginService::timeRemaining() const {
  std::lock_guard lock(mutex_);
  if (!deviceCode_ || !startTime_) return std::nullopt;
  // With a code valid for 600 seconds, 12.5 seconds after arrival gives 587.5; after 601 seconds
  // the difference of -1 becomes exactly 0, the value updateTimer tests for.
  const double elapsed = std::chrono::duration<double>(clock_->now() - *startTime_).count();
  return std::max(0.0, static_cast<double>(deviceCode_->expiresIn) - elapsed);
}

DeviceCode TraktTVLoginService::requestDeviceCode() {
  platform::logLine("Requesting device code from Trakt API...");
  // The client id is a credential of the application: only whether there is one is traced.
  platform::logLine(TraktClientInfo::clientId().empty() ? platform::console::Words("Using client ID: (none configured)")
                                                        : platform::console::Words("Using client ID: (configured)"));
  try {
    auto client = traktService_->httpClient();
    auto response =
        oauth::post(*client, oauth::kDeviceCodePath, {{"client_id", TraktClientInfo::clientId()}}, true);
    platform::logLine("Received response with status code: ", response.status);
    const bool success = response.status >= 200 && response.status <= 299;
    // A successful reply carries the device code, which is never printed; of an error reply the
    // trace says what it was, never what it holds (a proxy's page may quote its own settings).
    if (!success) platform::logLine("Response body: ", platform::console::Reply(response));
    if (!success) {
      platform::logLine("Server error with status code: ", response.status);
      throw LoginError::serverError(response.status, platform::console::Service("trakt"), platform::console::Reply(response));
    }
    auto code = oauth::decodeReply<DeviceCode>(response);
    // The user code is for the screen, where the viewer reads it.
    platform::logLine("Successfully decoded device code: a user code of ", code.userCode.size(), " bytes");
    {
      // Both fields change under one lock, so timeRemaining can't pair a new code with an old
      // start time. The clock is read after decoding, so the time the request took isn't counted.
      std::lock_guard lock(mutex_);
      startTime_ = clock_->now();
      deviceCode_ = code;
    }
    return code;
  } catch (const platform::Cancelled&) {
    throw;
  } catch (const std::exception& error) {
    // A transport failure is said by the transport, once for Trakt and its cause.
    if (!platform::needsNoLine(error)) platform::logLine("Error requesting device code: ", platform::console::Error(error));
    throw;
  }
}

AccessToken TraktTVLoginService::pollForToken(const DeviceCode& deviceCode) {
  auto response = oauth::pollToken(*traktService_, oauth::tokenPollBody(deviceCode));
  // Only 200 counts here, unlike the 2xx range accepted for a device code: a 201 ends up as a
  // server error.
  if (response.status == 200) {
    auto token = oauth::decodeReply<AccessToken>(response);
    oauth::storeTokens(*traktService_, token);
    return token;
  }
  if (response.status == 400) throw LoginError::authenticationError();
  throw LoginError::serverError(response.status, platform::console::Service("trakt"), platform::console::Reply(response));
}

std::string TraktTVLoginService::login() {
  auto code = requestDeviceCode();
  // Comes after the request: with an expired earlier code still kept, the first tick would stop
  // the timer. If the poll throws, stopTimer is skipped and the ticks go on.
  startTimer();
  auto token = pollForToken(code);
  stopTimer();
  return token.accessToken;
}

void TraktTVLoginService::revokeToken(const std::string& token) { oauth::revoke(*traktService_, token); }

void TraktTVLoginService::logout() {
  // The failure comes back as a value, so the timer is stopped before it is thrown.
  auto revokeFailure = oauth::revokeAndClearTokens(*traktService_);
  stopTimer();
  if (revokeFailure) std::rethrow_exception(revokeFailure);
}

void TraktTVLoginService::startTimer() {
  stopTimer();
  // Each run has its own flag, shared with its loop, so an ending loop can't switch off a timer
  // started later.
  auto running = std::make_shared<std::atomic<bool>>(true);
  auto task = std::make_shared<platform::Task<void>>([this, running] {
    while (running->load()) {
      try {
        clock_->sleepFor(std::chrono::seconds(1));
      } catch (const platform::Cancelled&) {
        break;
      }
      // stopTimer may have cleared the flag during the pause; without this second look one more
      // tick would be posted.
      if (!running->load()) break;
      if (!updateTimer()) break;
    }
    // A loop that ends by itself leaves its finished task in timer_, so this flag is what makes
    // isTimerRunning false.
    running->store(false);
  });
  // Locked only now, because stopTimer above takes the same non-recursive mutex.
  std::lock_guard lock(timerMutex_);
  timerRunning_ = std::move(running);
  timer_ = std::move(task);
}

void TraktTVLoginService::stopTimer() {
  std::shared_ptr<platform::Task<void>> task;
  {
    std::lock_guard lock(timerMutex_);
    if (timerRunning_) timerRunning_->store(false);
    task = std::move(timer_);
    timerRunning_.reset();
  }
  // Cancels the pause and waits for the tick loop to end (outside the lock).
  task.reset();
}

bool TraktTVLoginService::isTimerRunning() const {
  std::lock_guard lock(timerMutex_);
  return timerRunning_ && timerRunning_->load();
}

bool TraktTVLoginService::updateTimer() {
  const auto remaining = timeRemaining();
  // Without a code there is no remaining time, and the timer keeps ticking.
  const bool keepGoing = !(remaining && *remaining == 0);
  // mutex_ is free again here, so an observer may call timeRemaining from its handler.
  platform::NotificationCenter::shared().post(kTraktPairingTimeUpdated);
  return keepGoing;
}

}  // namespace tavek::trakt
