/*
 * Carries a pairing attempt from the device-code request to approval, expiry or an error. A
 * received code starts two workers side by side, a one-second countdown and a polling task, and
 * both take the remaining time from the login service instead of counting it themselves. Each
 * worker has a shared `live` flag that its stop method clears, so a closure still waiting in the
 * main queue does nothing once its attempt was stopped or replaced. Start, stop and destroy the
 * view model on the main thread, because the flag checks and the changes they guard rely on
 * running there in turn.
 */
#include "trakt/trakt_pairing_view_model.hpp"

#include <cmath>
#include <thread>

#include "platform/error_text.hpp"
#include "platform/localization.hpp"
#include "platform/http.hpp"
#include "platform/log.hpp"
#include "trakt/qr_code.hpp"
#include "trakt/trakt_login_service.hpp"

namespace tavek::trakt {

using accounts::LoginError;

namespace {

constexpr const char* kExpiredMessage = "Pairing code expired. Please try again.";

// The text a viewer is shown for an error.
std::string describe(std::exception_ptr error) {
  try {
    // Rethrowing gets the error's type back out of the pointer, so `error` must not be null.
    std::rethrow_exception(error);
  } catch (const LoginError& e) {
    return e.errorDescription();
  } catch (...) {
    return platform::viewerText(std::current_exception());
  }
}

// Destroying a task joins its thread; that happens away from the UI thread.
void release(std::shared_ptr<platform::Task<void>> task) { platform::retireTask(std::move(task)); }

// Ticks by sleeping in a background task and posting to the main queue. The task and the posted
// closures hold copies of the flag and the tick but no pointer to the timer, so they may outlive
// it.
class TaskTimer : public RepeatingTimer {
 public:
  TaskTimer(std::chrono::milliseconds interval, std::function<void()> tick)
      : live_(std::make_shared<std::atomic<bool>>(true)) {
    auto live = live_;
    task_ = std::make_shared<platform::Task<void>>([interval, live, tick = std::move(tick)] {
      try {
        while (live->load()) {
          platform::sleepFor(interval);
          platform::MainQueue::post([live, tick] {
            // Checked again on the main thread, since invalidate() may have run while this tick
            // was queued.
            if (live->load()) tick();
          });
        }
      } catch (const platform::Cancelled&) {
      }
    });
  }
  ~TaskTimer() override { invalidate(); }
  void invalidate() override {
    // The destructor repeats this after an explicit invalidate(); task_ is null by then, so
    // release() has to take an empty pointer.
    live_->store(false);
    release(std::move(task_));
  }

 private:
  std::shared_ptr<std::atomic<bool>> live_;
  std::shared_ptr<platform::Task<void>> task_;
};

}  // namespace

TimerFactory mainQueueTimers() {
  return [](std::chrono::milliseconds interval, std::function<void()> tick) -> std::shared_ptr<RepeatingTimer> {
    return std::make_shared<TaskTimer>(interval, std::move(tick));
  };
}

TraktPairingViewModel::TraktPairingViewModel(std::shared_ptr<TraktTVLoginService> loginService, Options options)
    : loginService_(std::move(loginService)),
      clock_(options.clock ? std::move(options.clock) : TraktClientInfo::clock()),
      timers_(options.timers ? std::move(options.timers) : mainQueueTimers()) {}

// Clears both `live` flags, which keeps queued closures from using the destroyed object through
// their captured `this`.
TraktPairingViewModel::~TraktPairingViewModel() { stopPairing(); }

// Minutes run past 59: 125.9 is cut to 125 and gives 02:05, while 3725 gives 62:05. The clamp
// comes before the cast because converting a double outside the integer's range is undefined.
std::string TraktPairingViewModel::formattedTimeRemaining() const {
  if (!timeRemaining) return "";
  // Truncated toward zero; a value no clock can give is shown as 0.
  const double value = std::isfinite(*timeRemaining) ? std::clamp(*timeRemaining, -1e12, 1e12) : 0.0;
  const long long seconds = static_cast<long long>(std::trunc(value));
  // The same words in every language: the pairing screen shows this line as it is.
  return platform::formatString("Time remaining: %02d:%02d", {seconds / 60, seconds % 60});
}

bool TraktPairingViewModel::canRetry() const { return hasError || (isExpired && timeRemaining && *timeRemaining == 0); }

void TraktPairingViewModel::startPairing() {
  isExpired = false;
  hasError = false;
  statusMessage = platform::localized("Requesting pairing code...");
  stopPolling();
  requesting_ = true;
  retrying_ = false;
  auto service = loginService_;
  // Starting the request cancels one of an earlier attempt still under way.
  request_.start<DeviceCode>(
      [service] { return service->requestDeviceCode(); },
      [this](DeviceCode code) {
        requesting_ = false;
        received(code);
      },
      [this](std::exception_ptr error) {
        requesting_ = false;
        const std::string text = describe(error);
        // Errors that need no console line still reach the status line and still offer Retry.
        if (!platform::needsNoLine(error)) platform::logLine("Trakt pairing error: ", platform::console::Error(error));
        statusMessage = platform::localized("Error: %@", {text});
        hasError = true;
      });
}

void TraktPairingViewModel::retry() {
  startPairing();
  // Set after startPairing(), which clears the flag for attempts that are not a Retry.
  retrying_ = true;
}

void TraktPairingViewModel::stopPairing() {
  stopTimer();
  stopPolling();
  request_.cancel();
  requesting_ = false;
}

void TraktPairingViewModel::received(const DeviceCode& code) {
  currentDeviceCode_ = code;
  // Must be set before generateQRCode(), which reads the user code from here.
  pairingCode = code.userCode;
  generateQRCode(code.verificationUrl);
  startTimer();
  statusMessage = platform::localized("Scan the QR code with your phone or visit the URL to pair your device");
  startPolling(code);
}

void TraktPairingViewModel::generateQRCode(const std::string& verificationUrl) {
  if (auto image = makeQrCodeImage(verificationUrl + "/" + pairingCode.value_or(""), 300)) {
    qrCodeImage = std::move(*image);
  }
}

void TraktPairingViewModel::startTimer() {
  stopTimer();
  // This flag works beside the timer's own, so a timer from a supplied factory cannot deliver a
  // late tick either.
  auto live = std::make_shared<std::atomic<bool>>(true);
  timerLive_ = live;
  timer_ = timers_(std::chrono::seconds(1), [this, live] {
    if (live->load()) updateTimeRemaining();
  });
}

void TraktPairingViewModel::stopTimer() {
  if (timerLive_) timerLive_->store(false);
  timerLive_.reset();
  if (timer_) timer_->invalidate();
  timer_.reset();
}

void TraktPairingViewModel::updateTimeRemaining() {
  auto remaining = loginService_->timeRemaining();
  if (!remaining) return;
  timeRemaining = remaining;
  if (*remaining <= 0) {
    // The countdown ends itself here, inside its own tick. The polling task is left alone and ends
    // when it next wakes and finds no time left.
    stopTimer();
    isExpired = true;
    statusMessage = platform::localized(kExpiredMessage);
  }
}

void TraktPairingViewModel::startPolling(const DeviceCode& code) {
  stopPolling();
  auto live = std::make_shared<std::atomic<bool>>(true);
  pollingLive_ = live;
  auto service = loginService_;
  auto clock = clock_;
  // Only the posted closures touch the view model, and only while `live` holds.
  auto post = [live](std::function<void()> change) {
    platform::MainQueue::post([live, change = std::move(change)] {
      if (live->load()) change();
    });
  };
  // Ends the loop's reporting: unlike `post`, it clears the flag before the change, so isPolling()
  // is already false when the final state appears and later closures of this loop are dropped.
  auto finish = [live](std::function<void()> change) {
    platform::MainQueue::post([live, change = std::move(change)] {
      if (!live->load()) return;
      live->store(false);
      change();
    });
  };
  pollingTask_ = std::make_shared<platform::Task<void>>([this, code, service, clock, post, finish] {
    auto pause = pollInterval(code.interval);
    try {
      for (;;) {
        platform::checkCancelled();
        // The pause comes before each poll, the first included, and the lifetime is read after it,
        // so a code that ran out during the sleep is not polled again.
        clock->sleepFor(pause);
        auto remaining = service->timeRemaining();
        if (!remaining || *remaining <= 0) {
          finish([this] {
            // Marks the expiry only if 0 is already published. If the countdown is a tick behind,
            // nothing changes here and its next tick sets the same flag and message.
            if (timeRemaining && *timeRemaining == 0) {
              isExpired = true;
              statusMessage = platform::localized(kExpiredMessage);
            }
          });
          return;
        }
        post([this, remaining] { timeRemaining = remaining; });
        try {
          service->pollForToken(code);
          platform::logLine("Successfully authenticated with Trakt");
          finish([this] {
            statusMessage = platform::localized("Successfully authenticated!");
            // Without this the countdown would run on and later replace the success message with
            // the expired one.
            stopTimer();
          });
          return;
        } catch (const LoginError& error) {
          // Taken as approval still pending, so the loop polls again after the same pause.
          if (error.errorCase() == LoginError::Case::authenticationError) continue;
          // Each 429 adds kSlowDownStep to the pause, up to five minutes.
          if (error.errorCase() == LoginError::Case::serverError && error.statusCode() == 429) {
            // "Slow down": keep polling, with a longer pause from now on.
            pause = std::min<std::chrono::milliseconds>(pause + kSlowDownStep, std::chrono::minutes(5));
            continue;
          }
          // Any other login error leaves the loop for the outer handler, which ends polling and
          // makes Retry available.
          throw;
        }
      }
    } catch (const platform::Cancelled&) {
    } catch (...) {
      // A stopped task can also fail with something other than Cancelled; that is neither logged
      // nor shown.
      if (platform::currentStopToken().stop_requested()) return;
      const std::string text = describe(std::current_exception());
      if (!platform::needsNoLine(std::current_exception()))
        platform::logLine("Unexpected error during polling: ", platform::console::Error(std::current_exception()));
      finish([this, text] {
        statusMessage = platform::localized("Error during authentication: %@", {text});
        hasError = true;
      });
    }
  });
}

void TraktPairingViewModel::stopPolling() {
  // Cleared before the task is released, because the task may still post while it winds down.
  if (pollingLive_) pollingLive_->store(false);
  pollingLive_.reset();
  release(std::move(pollingTask_));
  pollingTask_.reset();
}

}  // namespace tavek::trakt
