#include "platform/scheduling.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace tavek::platform {
namespace {

int niceOf(pid_t thread) { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(thread)); }

// A thread started by the caller that waits until the test is done with it.
class Parked {
 public:
  Parked()
      : thread_([this] {
          std::unique_lock lock(mutex_);
          id_ = ::gettid();
          changed_.notify_all();
          changed_.wait(lock, [this] { return done_; });
        }) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return id_ != 0; });
  }
  ~Parked() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  pid_t id() const { return id_; }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  pid_t id_ = 0;
  bool done_ = false;
  std::thread thread_;
};

// Threads started after the call take short turns; one that gives way takes the usual turns at a
// niceness no higher than it had, and one already nicer keeps its own niceness.
TEST(Scheduling, ThreadsInheritShortTurnsAndAGivingWayThreadTakesLongOnes) {
  const int ownNice = niceOf(::gettid());
  preferShortTurns();
  if (turnOf(::gettid()) != std::chrono::nanoseconds(kShortTurn)) {
    GTEST_SKIP() << "this kernel keeps no turn length for normal threads";
  }
  Parked worker, background, nicer;
  EXPECT_EQ(turnOf(worker.id()), std::chrono::nanoseconds(kShortTurn));

  ASSERT_TRUE(giveWay(background.id(), 10));
  EXPECT_EQ(niceOf(background.id()), std::max(ownNice, 10));
  EXPECT_NE(turnOf(background.id()), std::chrono::nanoseconds(kShortTurn));

  // Nicer than asked, and never less nice than the test started (only root may lower it).
  const int nicerStill = std::max(ownNice, 15);
  ASSERT_EQ(::setpriority(PRIO_PROCESS, static_cast<id_t>(nicer.id()), nicerStill), 0);
  ASSERT_TRUE(giveWay(nicer.id(), 10));
  EXPECT_EQ(niceOf(nicer.id()), nicerStill);

  EXPECT_EQ(niceOf(::gettid()), ownNice);
  EXPECT_EQ(turnOf(worker.id()), std::chrono::nanoseconds(kShortTurn));
}

}  // namespace
}  // namespace tavek::platform
