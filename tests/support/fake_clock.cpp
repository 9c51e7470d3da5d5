/*
 * Holds a settable time behind one mutex, so one thread can move or read it while another sleeps
 * on it.
 */
#include "support/fake_clock.hpp"

namespace tavek::test {

FakeClock::FakeClock(std::chrono::system_clock::time_point start) : now_(start) {}

std::chrono::system_clock::time_point FakeClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

void FakeClock::sleepFor(std::chrono::milliseconds duration) const {
  platform::checkCancelled();
  std::function<void(std::chrono::milliseconds)> hook;
  {
    std::lock_guard lock(mutex_);
    sleeps_.push_back(duration);
    // Zero or negative sleeps are recorded but never turn time back; advance(-5ms) does.
    if (duration > std::chrono::milliseconds::zero()) now_ += duration;
    // Copied so it runs unlocked: a hook calling now() or advance() would otherwise relock this
    // non-recursive mutex.
    hook = onSleep_;
  }
  if (hook) hook(duration);
  // Catches a cancellation made by the hook, after the sleep is already recorded.
  platform::checkCancelled();
}

void FakeClock::setNow(std::chrono::system_clock::time_point time) {
  std::lock_guard lock(mutex_);
  now_ = time;
}

void FakeClock::advance(std::chrono::milliseconds duration) {
  std::lock_guard lock(mutex_);
  now_ += duration;
}

std::vector<std::chrono::milliseconds> FakeClock::sleeps() const {
  std::lock_guard lock(mutex_);
  return sleeps_;
}

void FakeClock::setOnSleep(std::function<void(std::chrono::milliseconds)> hook) {
  std::lock_guard lock(mutex_);
  onSleep_ = std::move(hook);
}

}  // namespace tavek::test
