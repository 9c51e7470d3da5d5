#pragma once
// A log-in service for screen tests: counts attempts, can hold an attempt until released, and
// succeeds with a session string or fails with a given error.
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "accounts/login_service.hpp"
#include "platform/concurrency.hpp"

namespace tavek::accounts::test {

class FakeLoginService : public LoginService {
 public:
  std::string login(const std::string& user, const std::string& pass) override {
    std::unique_lock lock(mutex_);
    ++attempts_;
    lastUsername_ = user;
    lastPassword_ = pass;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !holding_; });
    if (failure_) std::rethrow_exception(failure_);
    return session_;
  }
  void logout() override {}
  std::optional<std::string> username() override { return std::nullopt; }

  void hold() {
    std::lock_guard lock(mutex_);
    holding_ = true;
  }
  void release() {
    std::lock_guard lock(mutex_);
    holding_ = false;
    changed_.notify_all();
  }
  void failWith(std::exception_ptr error) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(error);
  }
  int attempts() const {
    std::lock_guard lock(mutex_);
    return attempts_;
  }
  bool waitForAttempts(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return attempts_ >= count; });
  }
  std::string lastUsername() const {
    std::lock_guard lock(mutex_);
    return lastUsername_;
  }
  std::string lastPassword() const {
    std::lock_guard lock(mutex_);
    return lastPassword_;
  }

  std::string session_ = "session-s3cr3t";

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool holding_ = false;
  int attempts_ = 0;
  std::exception_ptr failure_;
  std::string lastUsername_;
  std::string lastPassword_;
};

// Drains the main queue until `done` holds (the attempt's outcome is posted from its thread).
inline bool drainUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 5000; ++i) {
    platform::MainQueue::drain();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

}  // namespace tavek::accounts::test
