#pragma once
// Named notifications with an optional object. Observers are delivered on the posting thread
// or on the main queue, as they ask; removing an observer stops further deliveries.
#include <any>
#include <cstdint>
#include <functional>
#include <string>

namespace tavek::platform {

struct Notification {
  std::string name;
  std::any object;
};

enum class Delivery { postingThread, mainQueue };

class NotificationCenter {
 public:
  using ObserverId = std::uint64_t;
  static NotificationCenter& shared();
  ObserverId addObserver(const std::string& name, std::function<void(const Notification&)> handler,
                         Delivery delivery = Delivery::postingThread);
  // Stops further deliveries and waits for any under way on another thread, so that what the
  // handler refers to may go right after; do not call it holding a lock that the handler takes.
  void removeObserver(ObserverId id);
  void post(const std::string& name, std::any object = {});
};

// Removes its observer when destroyed.
class ObserverToken {
 public:
  ObserverToken() = default;
  explicit ObserverToken(NotificationCenter::ObserverId id) : id_(id) {}
  ObserverToken(ObserverToken&& other) noexcept : id_(other.id_) { other.id_ = 0; }
  ObserverToken& operator=(ObserverToken&& other) noexcept;
  ~ObserverToken();
 private:
  NotificationCenter::ObserverId id_ = 0;
};

}  // namespace tavek::platform
