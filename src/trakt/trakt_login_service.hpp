#pragma once
// Signs the device in to a Trakt account by the OAuth device flow (ask for a device code and a
// user code, let the viewer confirm the user code on the web, poll until Trakt issues a token),
// and out again by revoking the token. The coordinator keeps one for the application's life.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/concurrency.hpp"
#include "platform/http.hpp"
#include "trakt/trakt_oauth.hpp"
#include "trakt/trakt_service.hpp"

namespace tavek::trakt {

inline constexpr const char* kTraktUsernameKey = "Tavek.TraktUsername";

class TraktLoginService {
 public:
  using DeviceCode = trakt::DeviceCode;
  using AccessToken = trakt::AccessToken;

  // Polling sleeps and measures the deadline on `clock` (TraktClientInfo's clock when empty).
  explicit TraktLoginService(std::shared_ptr<TraktService> traktService,
                             std::shared_ptr<platform::Clock> clock = nullptr);

  const std::shared_ptr<TraktService>& traktService() const { return traktService_; }

  // The name of the signed-in Trakt user from the defaults store.
  std::optional<std::string> savedUsername() const { return loadUsername(); }
  std::optional<std::string> pairingCode() const;
  void setPairingCode(std::optional<std::string> code);
  std::optional<std::string> verificationUrl() const;

  // The whole flow; returns the access token after storing it. Blocks its background thread.
  // Throws LoginError, platform::HttpError, platform::DecodingError or platform::Cancelled.
  std::string login();
  // Throws LoginError (status, no HTTP reply), platform::HttpError, platform::DecodingError.
  DeviceCode requestDeviceCode();
  // Polls until a token, an error, or the end of the code's lifetime (LoginError::unknownError).
  // Trakt's "slow down" (429) lengthens the pause and polling goes on. A token reply that does
  // not decode becomes LoginError::invalidResponse, any other error than LoginError
  // LoginError::networkError; a cancellation passes as platform::Cancelled.
  AccessToken pollForToken(const DeviceCode& deviceCode);
  // Revokes the held token, then forgets the tokens, the user name and the codes. The local
  // state is cleared even when the revocation fails; that failure is thrown afterwards.
  void logout();
  void revokeToken(const std::string& token);

  void saveUsername(const std::optional<std::string>& name);
  std::optional<std::string> loadUsername() const;

 private:
  std::shared_ptr<TraktService> traktService_;
  std::shared_ptr<platform::Clock> clock_;
  mutable std::mutex mutex_;
  std::optional<std::string> pairingCode_;
  std::optional<std::string> verificationUrl_;
};

// The pause between two token polls: Trakt's interval, at least one second and at most five
// minutes (a hostile or broken reply cannot make the device hammer Trakt or stall for ever).
std::chrono::milliseconds pollInterval(std::int64_t intervalSeconds);
// How much longer the pause grows each time Trakt answers "slow down".
inline constexpr std::chrono::seconds kSlowDownStep{5};

}  // namespace tavek::trakt
