#pragma once
// The state behind the Trakt pairing screen: one pairing attempt at a time. It asks the pairing
// service for a device code, shows the user code and a QR code of the verification address,
// counts the code's lifetime down once a second, polls at Trakt's interval until the viewer
// approves the device elsewhere, and keeps a status line with an expired and an error flag.
// Lives on the main thread: background work posts its results through platform::MainQueue.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/concurrency.hpp"
#include "trakt/trakt_tv_login_service.hpp"
#include "ui/image.hpp"
#include "ui/task_hook.hpp"

namespace tavek::trakt {

// A repeating tick on the main thread, stopped by invalidate() (or by being destroyed).
class RepeatingTimer {
 public:
  virtual ~RepeatingTimer() = default;
  virtual void invalidate() = 0;
};
// Schedules `tick` every `interval`; the first tick comes one interval after scheduling.
using TimerFactory =
    std::function<std::shared_ptr<RepeatingTimer>(std::chrono::milliseconds interval, std::function<void()> tick)>;
// Ticks from a background task through the main queue.
TimerFactory mainQueueTimers();

class TraktPairingViewModel {
 public:
  struct Options {
    // Paces the polling loop (TraktClientInfo's clock when empty).
    std::shared_ptr<platform::Clock> clock;
    // The countdown's timer (mainQueueTimers() when empty).
    TimerFactory timers;
  };

  explicit TraktPairingViewModel(std::shared_ptr<TraktTVLoginService> loginService, Options options = {});
  ~TraktPairingViewModel();
  TraktPairingViewModel(const TraktPairingViewModel&) = delete;
  TraktPairingViewModel& operator=(const TraktPairingViewModel&) = delete;

  // Starts a new attempt (on appear and on Retry). A request or polling loop of an earlier
  // attempt is cancelled; its code, QR code and remaining time stay shown until the new code.
  void startPairing();
  // Retry: a new attempt, during whose request Retry stays, busy (isRetrying()).
  void retry();
  // Stops the countdown, the polling loop and a device-code request still under way (the screen
  // went away). The published values keep their last values.
  void stopPairing();

  // ---- published (main thread) ---------------------------------------------------------------
  std::optional<std::string> pairingCode;
  std::optional<ui::DecodedImage> qrCodeImage;
  std::string statusMessage = "Initializing...";
  std::optional<double> timeRemaining;
  bool isExpired = false;
  bool hasError = false;

  // "Time remaining: MM:SS" (minutes not capped), or "" without a remaining time.
  std::string formattedTimeRemaining() const;
  // After an error, or once the code has run out.
  bool canRetry() const;

  // What is running (tests and the screen's redraw).
  bool isCountingDown() const { return timer_ != nullptr; }
  bool isPolling() const { return pollingLive_ && pollingLive_->load(); }
  bool isRequestingCode() const { return requesting_; }
  bool isRetrying() const { return requesting_ && retrying_; }

  const std::optional<DeviceCode>& currentDeviceCode() const { return currentDeviceCode_; }

  // Steps of an attempt.
  void generateQRCode(const std::string& verificationUrl);
  void updateTimeRemaining();

 private:
  void received(const DeviceCode& code);
  void startTimer();
  void stopTimer();
  void startPolling(const DeviceCode& code);
  void stopPolling();

  std::shared_ptr<TraktTVLoginService> loginService_;
  std::shared_ptr<platform::Clock> clock_;
  TimerFactory timers_;
  std::shared_ptr<RepeatingTimer> timer_;
  std::shared_ptr<std::atomic<bool>> timerLive_;
  std::shared_ptr<platform::Task<void>> pollingTask_;
  std::shared_ptr<std::atomic<bool>> pollingLive_;
  ui::TaskHook request_;
  bool requesting_ = false;
  bool retrying_ = false;  // the request under way was asked for by Retry
  std::optional<DeviceCode> currentDeviceCode_;
};

}  // namespace tavek::trakt
