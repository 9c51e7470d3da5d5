#pragma once
// Reading main-thread state from a background task: the work is posted to the main queue and
// the task waits for it.
#include <functional>
#include <optional>
#include <utility>

namespace tavek::platform {

// Whether some thread has been marked as the main one (not in tools or loop-less tests).
bool hasMarkedMainThread();

// Runs `work` on the main thread and waits for it, rethrowing its exception. On the main thread
// itself, or when no main thread was marked, it runs in place. A cancellation of the waiting
// task ends the wait with Cancelled (the work may still run later). Never call it from the main
// thread's own blocking wait.
void runOnMainThread(const std::function<void()>& work);

template <class T>
T readOnMainThread(const std::function<T()>& read) {
  std::optional<T> value;
  runOnMainThread([&] { value.emplace(read()); });
  return std::move(*value);
}

}  // namespace tavek::platform
