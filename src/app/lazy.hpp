#pragma once
// A field made on first use: the first read makes the object and every later read returns that
// same object; assigning replaces it. Used on the main thread only, like the coordinator.
#include <functional>
#include <memory>

namespace tavek::app {

template <class T>
class Lazy {
 public:
  explicit Lazy(std::function<std::shared_ptr<T>()> make) : make_(std::move(make)) {}
  const std::shared_ptr<T>& get() {
    if (!value_) value_ = make_();
    return value_;
  }
  void set(std::shared_ptr<T> value) { value_ = std::move(value); }
  bool isMade() const { return value_ != nullptr; }

 private:
  std::function<std::shared_ptr<T>()> make_;
  std::shared_ptr<T> value_;
};

}  // namespace tavek::app
