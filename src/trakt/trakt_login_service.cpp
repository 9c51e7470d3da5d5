/*
 * Runs the device log-in on the calling thread: login() fetches a code, publishes the user code
 * and web address, blocks in pollForToken() until Trakt decides or the code expires, then stores
 * the tokens. The mutex guards just those two published strings and is never held across a network
 * call or a pause, so another thread can read them while polling goes on. logout() clears them
 * along with the tokens and the user name.
 */
#include "trakt/trakt_login_service.hpp"

#include <algorithm>

#include "platform/defaults.hpp"

namespace tavek::trakt {

using accounts::LoginError;

namespace {

// Five minutes, the same ceiling as the 300 seconds in pollInterval(), so repeated slow-downs
// cannot push the pause beyond it.
constexpr std::chrono::milliseconds kLongestPause{300000};
// A device code outliving a day is no real reply; the deadline stays within reach of the clock.
constexpr std::int64_t kLongestCodeLifetime = 24 * 3600;

}  // namespace

// 5 gives 5000 ms, 0 or a negative value 1000 ms, and 900 is cut to 300000 ms. Clamping before the
// multiplication keeps a huge interval from overflowing.
std::chrono::milliseconds pollInterval(std::int64_t intervalSeconds) {
  const std::int64_t seconds = std::clamp<std::int64_t>(intervalSeconds, 1, 300);
  return std::chrono::milliseconds(seconds * 1000);
}

// The fallback clock is fetched once, here: a later TraktClientInfo::setClock() does not reach
// this object.
TraktLoginService::TraktLoginService(std::shared_ptr<TraktService> traktService, std::shared_ptr<platform::Clock> clock)
    : traktService_(std::move(traktService)), clock_(clock ? std::move(clock) : TraktClientInfo::clock()) {}

std::optional<std::string> TraktLoginService::pairingCode() const {
  std::lock_guard lock(mutex_);
  return pairingCode_;
}

void TraktLoginService::setPairingCode(std::optional<std::string> code) {
  std::lock_guard lock(mutex_);
  pairingCode_ = std::move(code);
}

std::optional<std::string> TraktLoginService::verificationUrl() const {
  std::lock_guard lock(mutex_);
  return verificationUrl_;
}

TraktLoginService::DeviceCode TraktLoginService::requestDeviceCode() {
  auto client = traktService_->httpClient();
  auto response = oauth::post(*client, oauth::kDeviceCodePath, {{"client_id", TraktClientInfo::clientId()}});
  if (response.status < 200 || response.status > 299)
    throw LoginError::serverError(response.status, platform::console::Service("trakt"), platform::console::Reply(response));
  return oauth::decodeReply<DeviceCode>(response);
}

// The body is built once, so every poll of this run sends the same code and credentials.
TraktLoginService::AccessToken TraktLoginService::pollForToken(const DeviceCode& deviceCode) {
  const auto body = oauth::tokenPollBody(deviceCode);
  // A lifetime of 600 ends polling ten minutes from now. Zero or less puts the deadline at the
  // present, so no poll is sent and the call ends in unknownError.
  const auto deadline =
      clock_->now() + std::chrono::seconds(std::clamp<std::int64_t>(deviceCode.expiresIn, 0, kLongestCodeLifetime));
  auto pause = pollInterval(deviceCode.interval);
  // Checked before each poll, not during a pause: a pause may run past the deadline, but no poll
  // follows it. The first poll goes out without waiting.
  while (clock_->now() < deadline) {
    try {
      auto response = oauth::pollToken(*traktService_, body);
      if (response.status == 200) return oauth::decodeReply<AccessToken>(response);
      if (response.status == 400) {
        // The viewer has not confirmed the code yet.
        clock_->sleepFor(pause);
        continue;
      }
      // From 5 seconds, two such replies in a row give pauses of 10 and then 15 seconds. The pause
      // never shrinks again in this run.
      if (response.status == 429) {
        // Polling too fast: wait longer from now on, as the device flow asks.
        pause = std::min<std::chrono::milliseconds>(pause + kSlowDownStep, kLongestPause);
        clock_->sleepFor(pause);
        continue;
      }
      throw LoginError::serverError(response.status, platform::console::Service("trakt"), platform::console::Reply(response));
    } catch (const LoginError&) {
      // Lets the status error thrown above out unchanged; this handler must stay ahead of the
      // general one.
      throw;
    } catch (const platform::DecodingError&) {
      // The server answered: its reply is what failed, not the network.
      throw LoginError::invalidResponse();
    } catch (const std::exception& error) {
      // A transport failure, or the cancelled pause (or transfer): polling ends as a network
      // error either way.
      throw LoginError::networkError(error);
    }
  }
  throw LoginError::unknownError();
}

std::string TraktLoginService::login() {
  auto code = requestDeviceCode();
  {
    // The lock ends with this block, before polling that can last for minutes. The strings stay
    // set after login() returns or throws.
    std::lock_guard lock(mutex_);
    pairingCode_ = code.userCode;
    verificationUrl_ = code.verificationUrl;
  }
  auto token = pollForToken(code);
  oauth::storeTokens(*traktService_, token);
  return token.accessToken;
}

void TraktLoginService::revokeToken(const std::string& token) { oauth::revoke(*traktService_, token); }

void TraktLoginService::logout() {
  // The failure is held back so that the user name and codes are cleared before it is rethrown.
  auto revokeFailure = oauth::revokeAndClearTokens(*traktService_);
  saveUsername(std::nullopt);
  {
    std::lock_guard lock(mutex_);
    pairingCode_.reset();
    verificationUrl_.reset();
  }
  if (revokeFailure) std::rethrow_exception(revokeFailure);
}

// No name removes the key, so loadUsername() does not find an empty string in its place.
void TraktLoginService::saveUsername(const std::optional<std::string>& name) {
  auto& defaults = platform::DefaultsStore::shared();
  if (name) {
    defaults.set(kTraktUsernameKey, *name);
  } else {
    defaults.remove(kTraktUsernameKey);
  }
  defaults.synchronizeLater();
}

std::optional<std::string> TraktLoginService::loadUsername() const {
  return platform::DefaultsStore::shared().string(kTraktUsernameKey);
}

}  // namespace tavek::trakt
