/*
 * Delivers named notifications to the observers registered under exactly that name, either in
 * place on the posting thread or through the main queue. Posting copies the matching observers out
 * of one process-wide, mutex-guarded registry and then calls them unlocked. Removal takes the
 * observer out of the registry first, then deactivates it and waits for its handlers running on
 * other threads. ObserverToken ties that removal to a scope.
 */
#include "platform/notifications.hpp"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/concurrency.hpp"

namespace tavek::platform {
namespace {

struct Observer {
  NotificationCenter::ObserverId id;
  std::string name;
  std::function<void(const Notification&)> handler;
  Delivery delivery;

  // Removal waits for deliveries under way on other threads: the handler usually refers to its
  // owner, which goes right after removing it. One on the removing thread (a handler removing
  // itself) is not waited for.
  std::mutex mutex;
  std::condition_variable idle;
  bool active = true;
  // One entry per running call, so a thread whose handler posts the same name again appears twice.
  std::vector<std::thread::id> delivering;

  void deliver(const Notification& notification) {
    {
      std::lock_guard lock(mutex);
      if (!active) return;
      delivering.push_back(std::this_thread::get_id());
    }
    // Runs on return and on an exception alike; without it a throwing handler would leave its
    // entry behind and deactivate() on another thread would wait forever.
    struct Done {
      Observer& self;
      ~Done() {
        {
          std::lock_guard lock(self.mutex);
          // Erases one entry only, so an outer delivery on this thread still counts.
          self.delivering.erase(std::find(self.delivering.begin(), self.delivering.end(), std::this_thread::get_id()));
        }
        self.idle.notify_all();
      }
    } done{*this};
    handler(notification);
  }

  void deactivate() {
    std::unique_lock lock(mutex);
    // Cleared before the wait, which releases the mutex: a delivery that starts meanwhile, or is
    // still queued for the main thread, returns without calling the handler.
    active = false;
    const auto self = std::this_thread::get_id();
    idle.wait(lock, [&] { return std::all_of(delivering.begin(), delivering.end(), [&](auto id) { return id == self; }); });
  }
};

struct Registry {
  std::mutex mutex;
  // Starts at 1 because ObserverToken uses 0 for holding nothing.
  NotificationCenter::ObserverId nextId = 1;
  std::map<NotificationCenter::ObserverId, std::shared_ptr<Observer>> observers;  // in order of adding
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

NotificationCenter& NotificationCenter::shared() {
  static NotificationCenter center;
  return center;
}

NotificationCenter::ObserverId NotificationCenter::addObserver(const std::string& name,
                                                               std::function<void(const Notification&)> handler,
                                                               Delivery delivery) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto observer = std::make_shared<Observer>();
  observer->id = r.nextId++;
  observer->name = name;
  observer->handler = std::move(handler);
  observer->delivery = delivery;
  r.observers.emplace(observer->id, observer);
  return observer->id;
}

void NotificationCenter::removeObserver(ObserverId id) {
  Registry& r = registry();
  std::shared_ptr<Observer> removed;
  {
    std::lock_guard lock(r.mutex);
    if (auto it = r.observers.find(id); it != r.observers.end()) {
      removed = std::move(it->second);
      r.observers.erase(it);
    }
  }
  // Without the registry's lock: a handler still running may post or add observers.
  if (removed) removed->deactivate();
}

void NotificationCenter::post(const std::string& name, std::any object) {
  // Handlers run without the lock held, so they may post, add and remove observers.
  std::vector<std::shared_ptr<Observer>> targets;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // Takes a snapshot: an observer added by a handler misses this notification, and one removed
    // before its turn is skipped by deliver().
    for (const auto& [id, observer] : r.observers)
      if (observer->name == name) targets.push_back(observer);
  }
  if (targets.empty()) return;
  auto notification = std::make_shared<const Notification>(Notification{name, std::move(object)});
  for (const auto& observer : targets) {
    if (observer->delivery == Delivery::mainQueue) {
      MainQueue::post([observer, notification] { observer->deliver(*notification); });
    } else {
      observer->deliver(*notification);
    }
  }
}

ObserverToken& ObserverToken::operator=(ObserverToken&& other) noexcept {
  if (this != &other) {
    if (id_ != 0) NotificationCenter::shared().removeObserver(id_);
    id_ = other.id_;
    // Leaves the source empty so its destructor does not remove the observer now held here.
    other.id_ = 0;
  }
  return *this;
}

ObserverToken::~ObserverToken() {
  if (id_ != 0) NotificationCenter::shared().removeObserver(id_);
}

}  // namespace tavek::platform
