#pragma once
// A clock for tests: now() is whatever the test says, and sleepFor() advances it at once instead
// of waiting (still throwing Cancelled when the current task is cancelled, like the real one).
#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/concurrency.hpp"

namespace tavek::test {

class FakeClock : public platform::Clock {
 public:
  explicit FakeClock(std::chrono::system_clock::time_point start = std::chrono::system_clock::time_point{} +
                                                                    std::chrono::hours(24 * 365 * 55));
  std::chrono::system_clock::time_point now() const override;
  void sleepFor(std::chrono::milliseconds duration) const override;

  void setNow(std::chrono::system_clock::time_point time);
  void advance(std::chrono::milliseconds duration);
  // Every duration passed to sleepFor, in order.
  std::vector<std::chrono::milliseconds> sleeps() const;
  // Called after each sleep (outside the clock's lock), e.g. to cancel a loop after N rounds.
  void setOnSleep(std::function<void(std::chrono::milliseconds)> hook);

 private:
  mutable std::mutex mutex_;
  mutable std::chrono::system_clock::time_point now_;
  mutable std::vector<std::chrono::milliseconds> sleeps_;
  std::function<void(std::chrono::milliseconds)> onSleep_;
};

}  // namespace tavek::test
