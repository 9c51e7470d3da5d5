#pragma once
// Pieces the pairing tests share: timers the test fires by hand, a gate that holds the polling
// loop in its pause, and the fixture with a pairing service over the loopback Trakt.
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/concurrency.hpp"
#include "platform/localization.hpp"
#include "trakt/trakt_pairing_view_model.hpp"
#include "trakt/trakt_tv_login_service.hpp"
#include "trakt_fixture.hpp"

namespace tavek::trakt::testing {

inline constexpr const char* kCodeReply = R"({"device_code": "dev-secret-123", "user_code": "ABCD1234",
    "verification_url": "https://trakt.tv/activate", "expires_in": 600, "interval": 5})";
inline constexpr const char* kTokenReply = R"({"access_token": "acc-1", "refresh_token": "ref-1",
    "expires_in": 7776000, "token_type": "bearer", "scope": "public", "created_at": 1700000000})";

class ManualTimers {
 public:
  struct Timer : RepeatingTimer {
    std::function<void()> tick;
    bool valid = true;
    void invalidate() override { valid = false; }
  };

  TimerFactory factory() {
    return [this](std::chrono::milliseconds, std::function<void()> tick) -> std::shared_ptr<RepeatingTimer> {
      auto timer = std::make_shared<Timer>();
      timer->tick = std::move(tick);
      made_.push_back(timer);
      return timer;
    };
  }
  // One tick of every timer still scheduled.
  void fire() {
    auto timers = made_;
    for (auto& timer : timers) {
      if (timer->valid) timer->tick();
    }
  }
  int running() const {
    int count = 0;
    for (const auto& timer : made_) count += timer->valid ? 1 : 0;
    return count;
  }

 private:
  std::vector<std::shared_ptr<Timer>> made_;
};

class PairingTest : public TraktTest {
 protected:
  void SetUp() override {
    TraktTest::SetUp();
    platform::MainQueue::markMainThread();
    platform::setUiLanguage("en");
    TraktClientInfo::setClientCredentials("the-client-id", "the-client-secret");
    service = std::make_shared<TraktTVLoginService>(std::make_shared<TraktService>());
  }
  void TearDown() override {
    openGate();
    clock->setOnSleep(nullptr);
    TraktTest::TearDown();
  }

  TraktPairingViewModel::Options options() { return {clock, timers.factory()}; }

  // Runs the main queue until `done` (or five seconds).
  static bool drainUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 5000; ++i) {
      platform::MainQueue::drain();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  // Lets queued results arrive for a moment.
  static void drainFor(std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
      platform::MainQueue::drain();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // Holds the polling loop inside its pause until openGate() or its cancellation.
  void closeGate() {
    gateOpen_ = false;
    clock->setOnSleep([this](std::chrono::milliseconds) {
      sleeping_ = true;
      while (!gateOpen_.load() && !platform::currentStopToken().stop_requested()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  void openGate() { gateOpen_ = true; }
  bool loopIsPausing() const { return sleeping_.load(); }

  std::size_t tokenPolls() const { return server.requests("POST", "/oauth/device/token").size(); }

  std::shared_ptr<TraktTVLoginService> service;
  ManualTimers timers;

 private:
  std::atomic<bool> gateOpen_ = true;
  std::atomic<bool> sleeping_ = false;
};

}  // namespace tavek::trakt::testing
