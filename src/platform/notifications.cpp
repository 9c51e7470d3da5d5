#include "platform/notifications.hpp"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/concurrency.hpp"

namespace tavek::platform {
namespace {

struct Observer {
  NotificationCenter::ObserverId id;
  std::string name;
  std::function<void(const Notification&)> handler;
  Delivery delivery;
  // Cleared on removal; a delivery already under way checks it just before calling.
  std::atomic<bool> active{true};
};

struct Registry {
  std::mutex mutex;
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
  std::lock_guard lock(r.mutex);
  if (auto it = r.observers.find(id); it != r.observers.end()) {
    it->second->active = false;
    r.observers.erase(it);
  }
}

void NotificationCenter::post(const std::string& name, std::any object) {
  // Handlers run without the lock held, so they may post, add and remove observers.
  std::vector<std::shared_ptr<Observer>> targets;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (const auto& [id, observer] : r.observers)
      if (observer->name == name) targets.push_back(observer);
  }
  if (targets.empty()) return;
  auto notification = std::make_shared<const Notification>(Notification{name, std::move(object)});
  for (const auto& observer : targets) {
    if (observer->delivery == Delivery::mainQueue) {
      MainQueue::post([observer, notification] {
        if (observer->active) observer->handler(*notification);
      });
    } else if (observer->active) {
      observer->handler(*notification);
    }
  }
}

ObserverToken& ObserverToken::operator=(ObserverToken&& other) noexcept {
  if (this != &other) {
    if (id_ != 0) NotificationCenter::shared().removeObserver(id_);
    id_ = other.id_;
    other.id_ = 0;
  }
  return *this;
}

ObserverToken::~ObserverToken() {
  if (id_ != 0) NotificationCenter::shared().removeObserver(id_);
}

}  // namespace tavek::platform
