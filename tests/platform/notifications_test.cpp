#include "platform/notifications.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "platform/concurrency.hpp"

namespace tavek::platform {
namespace {

TEST(Notifications, DeliversOnThePostingThreadWithTheObject) {
  auto& center = NotificationCenter::shared();
  std::vector<std::string> seen;
  ObserverToken a(center.addObserver("needsRefresh", [&](const Notification& n) {
    seen.push_back("a:" + std::any_cast<std::string>(n.object));
  }));
  ObserverToken b(center.addObserver("needsRefresh", [&](const Notification& n) {
    EXPECT_EQ(n.name, "needsRefresh");
    seen.push_back("b:" + std::any_cast<std::string>(n.object));
  }));
  ObserverToken other(center.addObserver("FileDownloadProgress", [&](const Notification&) { seen.push_back("x"); }));
  center.post("needsRefresh", std::string("popular"));
  EXPECT_EQ(seen, (std::vector<std::string>{"a:popular", "b:popular"}));
  {
    ObserverToken moved = std::move(b);
  }  // b's observer goes with the token it moved to
  center.post("needsRefresh", std::string("upcoming"));
  EXPECT_EQ(seen.back(), "a:upcoming");
  EXPECT_EQ(seen.size(), 3u);
}

TEST(Notifications, MainQueueDeliveryWaitsForTheDrainAndHonoursRemoval) {
  MainQueue::markMainThread();
  MainQueue::drain();
  auto& center = NotificationCenter::shared();
  std::vector<std::thread::id> threads;
  int removedCalls = 0;
  auto kept = center.addObserver("FileDownloadCompleted", [&](const Notification&) {
    threads.push_back(std::this_thread::get_id());
  }, Delivery::mainQueue);
  auto removed = center.addObserver("FileDownloadCompleted", [&](const Notification&) { ++removedCalls; },
                                    Delivery::mainQueue);
  std::thread poster([&] { center.post("FileDownloadCompleted", 1); });
  poster.join();
  EXPECT_TRUE(threads.empty());  // nothing runs before the main queue is drained
  center.removeObserver(removed);  // removed after the post, before delivery
  MainQueue::drain();
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_EQ(threads[0], std::this_thread::get_id());
  EXPECT_EQ(removedCalls, 0);
  center.removeObserver(kept);
}

TEST(Notifications, ObserversMayRemoveThemselvesAndOthersDuringDelivery) {
  auto& center = NotificationCenter::shared();
  std::vector<int> calls;
  NotificationCenter::ObserverId first = 0, second = 0, third = 0, fourth = 0;
  first = center.addObserver("traktPairingTimeUpdated", [&](const Notification&) {
    calls.push_back(1);
    center.removeObserver(first);
    center.removeObserver(second);  // the next observer in this very post
  });
  second = center.addObserver("traktPairingTimeUpdated", [&](const Notification&) { calls.push_back(2); });
  third = center.addObserver("traktPairingTimeUpdated", [&](const Notification&) {
    calls.push_back(3);
    fourth = center.addObserver("traktPairingTimeUpdated", [&](const Notification&) { calls.push_back(4); });
  });
  center.post("traktPairingTimeUpdated");
  EXPECT_EQ(calls, (std::vector<int>{1, 3}));
  calls.clear();
  center.removeObserver(third);
  center.post("traktPairingTimeUpdated");
  EXPECT_EQ(calls, (std::vector<int>{4}));
  center.removeObserver(fourth);
  center.removeObserver(12345678);  // unknown ids are ignored
}

// The owner of a handler goes right after removing it, while another thread may be delivering.
TEST(Notifications, RemovalWaitsForADeliveryUnderWayOnAnotherThread) {
  auto& center = NotificationCenter::shared();
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> handlerDone{false};
  auto id = center.addObserver("cloudStoreDidChangeExternally", [&](const Notification&) {
    entered.set_value();
    released.wait();
    handlerDone = true;
  });
  std::thread poster([&] { center.post("cloudStoreDidChangeExternally"); });
  entered.get_future().wait();
  bool doneWhenRemoved = false;
  std::thread remover([&] {
    center.removeObserver(id);
    doneWhenRemoved = handlerDone;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  release.set_value();
  remover.join();
  poster.join();
  EXPECT_TRUE(doneWhenRemoved) << "removeObserver returned while its handler was still running";
}

TEST(Notifications, ConcurrentPostsAndRemovals) {
  auto& center = NotificationCenter::shared();
  std::atomic<int> count{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        ObserverToken token(center.addObserver("stress", [&](const Notification&) { ++count; }));
        center.post("stress");
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_GE(count.load(), 800);
  int before = count.load();
  center.post("stress");
  EXPECT_EQ(count.load(), before);
}

}  // namespace
}  // namespace tavek::platform
