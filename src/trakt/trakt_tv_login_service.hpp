#pragma once
// The Trakt device-code service behind the pairing screen: it asks for a device code (tracing
// the exchange on the console, secrets left out), remembers when the code arrived so that its
// remaining lifetime can be read at any time, and makes single token polls on request; the
// pairing view model runs the loop.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/concurrency.hpp"
#include "trakt/trakt_oauth.hpp"
#include "trakt/trakt_service.hpp"

namespace tavek::trakt {

// Posted every second while the service's own timer runs.
inline constexpr const char* kTraktPairingTimeUpdated = "traktPairingTimeUpdated";

// What a pairing screen can read of a log-in in progress.
class TraktLoginServiceProtocol {
 public:
  virtual ~TraktLoginServiceProtocol() = default;
  virtual std::optional<std::string> pairingCode() const = 0;
  virtual std::optional<std::string> verificationUrl() const = 0;
  // Seconds the current code was valid for when it arrived.
  virtual std::optional<double> expiresIn() const = 0;
  // Seconds left, never below 0; absent before the first code.
  virtual std::optional<double> timeRemaining() const = 0;
};

class TraktTVLoginService : public TraktLoginServiceProtocol {
 public:
  // `clock` measures the code's lifetime and paces the timer (TraktClientInfo's clock when empty).
  explicit TraktTVLoginService(std::shared_ptr<TraktService> traktService,
                               std::shared_ptr<platform::Clock> clock = nullptr);
  ~TraktTVLoginService() override;
  TraktTVLoginService(const TraktTVLoginService&) = delete;
  TraktTVLoginService& operator=(const TraktTVLoginService&) = delete;

  std::optional<std::string> pairingCode() const override;
  std::optional<std::string> verificationUrl() const override;
  std::optional<double> expiresIn() const override;
  std::optional<double> timeRemaining() const override;

  // Asks for a new code and, on success, keeps it with the moment it arrived. A failure leaves
  // the previous code. Throws LoginError (status, no HTTP reply), platform::HttpError,
  // platform::DecodingError or platform::Cancelled.
  DeviceCode requestDeviceCode();
  // One token request. 200: stores the tokens and returns them; 400: LoginError::authenticationError
  // (not confirmed yet); any other status: LoginError::serverError. Transport and decoding
  // errors pass unchanged; a keychain that refuses the tokens is LoginError::unknownError.
  AccessToken pollForToken(const DeviceCode& deviceCode);

  // Requests a code, starts the timer and polls once; returns the access token.
  std::string login();
  // Revokes the held token, forgets the tokens, stops the timer. Local tokens are cleared even
  // when the revocation fails; that failure is thrown afterwards.
  void logout();
  void revokeToken(const std::string& token);

  // The one-second timer that posts kTraktPairingTimeUpdated; it stops itself once the code has
  // run out (posting that last tick too).
  void startTimer();
  void stopTimer();
  bool isTimerRunning() const;
  // One tick; false when the timer should stop.
  bool updateTimer();

 private:
  std::shared_ptr<TraktService> traktService_;
  std::shared_ptr<platform::Clock> clock_;
  mutable std::mutex mutex_;
  std::optional<DeviceCode> deviceCode_;
  std::optional<std::chrono::system_clock::time_point> startTime_;
  mutable std::mutex timerMutex_;
  std::shared_ptr<platform::Task<void>> timer_;
  std::shared_ptr<std::atomic<bool>> timerRunning_;
};

}  // namespace tavek::trakt
