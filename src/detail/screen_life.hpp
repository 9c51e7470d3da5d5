#pragma once
// Work that a screen started and that ends with the screen. The screen's model owns a ScreenLife;
// work bound to it, wherever it runs, sees the end of that life as a cancellation of its own task:
// HTTP transfers and waits for the main thread end at once, and nothing more is asked.
#include <functional>
#include <stop_token>
#include <utility>

#include "platform/concurrency.hpp"

namespace tavek::detail {

class ScreenLife {
 public:
  ScreenLife() = default;
  ~ScreenLife() { source_.request_stop(); }
  ScreenLife(const ScreenLife&) = delete;
  ScreenLife& operator=(const ScreenLife&) = delete;

  // `work`, cancelled by the end of this life as well as by its task's own cancellation.
  template <class R, class... Args>
  std::function<R(Args...)> bind(std::function<R(Args...)> work) const {
    if (!work) return work;
    return [ended = source_.get_token(), work = std::move(work)](Args... args) -> R {
      std::stop_source either;
      auto stop = [&either] { either.request_stop(); };
      std::stop_callback byTask(platform::currentStopToken(), stop);
      std::stop_callback byScreen(ended, stop);
      platform::StopTokenScope scope(either.get_token());
      return work(std::forward<Args>(args)...);
    };
  }

 private:
  std::stop_source source_;
};

}  // namespace tavek::detail
