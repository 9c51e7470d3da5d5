#include "platform/termination.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>

#include "platform/atomic_file.hpp"
#include "platform/console_output.hpp"
#include "platform/log.hpp"

namespace tavek::platform {
namespace {

// The write end of the running guard's pipe: all a signal handler may touch.
std::atomic<int> signalPipe{-1};

void onSignal(int signal) {
  const int saved = errno;
  const int fd = signalPipe.load();
  if (fd >= 0) {
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t ignored = ::write(fd, &number, 1);
  }
  errno = saved;
}

console::Words signalName(int signal) { return signal == SIGINT ? console::Words("SIGINT") : console::Words("SIGTERM"); }

// The last line gets what the output takes at once: a stalled output never holds up the end.
[[noreturn]] void endNow(const console::Text& why, int status) {
  logLine("Tavek: ", why, "; ending now");
  flushConsole(kConsoleDrainAtOnce);
  ::_exit(status);
}

long long millisecondsUntil(std::chrono::steady_clock::time_point deadline) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
}

// An end that came too late (`late` says why): everything else is given up, but what the stores
// still have to write may reach the disk within `writeBound`; then the process ends with `status`.
// `finishWrites` runs on a thread of its own and calls `finished` when it is done (to wake the
// wait); `wait(ms)` waits at most that long between looks at the writes under way.
[[noreturn]] void finishWritesThenEnd(const console::Text& late, int status, const std::function<void()>& finishWrites,
                                      std::chrono::milliseconds writeBound, const std::function<void()>& finished,
                                      const std::function<void(int waitMs, bool writesDone)>& wait) {
  const auto deadline = std::chrono::steady_clock::now() + writeBound;
  std::atomic<bool> done{!finishWrites};
  std::jthread finisher;
  if (finishWrites) {
    finisher = std::jthread([&] {
      try {
        finishWrites();
      } catch (const std::exception& error) {
        logLine("Tavek: the last store writes failed: ", console::Error(error));
      }
      done = true;
      if (finished) finished();
    });
  }
  while (!done || fileWritesUnderWay() > 0) {
    const auto left = millisecondsUntil(deadline);
    // The finisher is still writing: nothing waits for it.
    if (left <= 0) endNow(console::Text(late, ", nor the store writes within ", writeBound.count(), " ms"), status);
    wait(static_cast<int>(std::min<long long>(left, 1000)), done);
  }
  if (finisher.joinable()) finisher.join();  // done: no thread is left behind unjoined
  endNow(late, status);
}

}  // namespace

struct TerminationGuard::Impl {
  std::function<void()> requestQuit;
  std::chrono::milliseconds grace;
  std::function<void()> finishWrites;
  std::chrono::milliseconds writeBound;
  int pipe[2] = {-1, -1};
  struct sigaction previousTerm {};
  struct sigaction previousInt {};
  std::jthread thread;

  // The number of a signal that arrived within `waitMs` (-1: no limit), or 0 (none, or a stop request).
  int nextSignal(int waitMs) const {
    pollfd entry{pipe[0], POLLIN, 0};
    unsigned char number = 0;
    if (::poll(&entry, 1, waitMs) > 0 && ::read(pipe[0], &number, 1) == 1) return number;
    return 0;
  }

  // A zero byte is no signal: it only wakes the poll so that the thread sees its stop request.
  void wake() const {
    const unsigned char zero = 0;
    [[maybe_unused]] const ssize_t ignored = ::write(pipe[1], &zero, 1);
  }

  void run(std::stop_token stop) {
    // Idle, the thread sleeps until a signal or its stop request writes to the pipe: no polling.
    std::stop_callback wakeOnStop(stop, [this] { wake(); });
    int received = 0;
    while (!stop.stop_requested() && received == 0) received = nextSignal(-1);
    if (received == 0) return;
    logLine("Tavek: ", signalName(received), " received; stopping");
    if (requestQuit) requestQuit();
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (!stop.stop_requested()) {
      const auto left = millisecondsUntil(deadline);
      if (left <= 0) finishWritesThenEnd(received);
      if (int again = nextSignal(static_cast<int>(std::min<long long>(left, 1000))))
        endNow(console::Text(signalName(again), " again"), 128 + again);
    }
  }

  // A file write of another thread is looked at every few milliseconds; the finisher wakes the
  // wait when it is done, and a second signal ends the process at once.
  [[noreturn]] void finishWritesThenEnd(int received) {
    const console::Text late("not stopped within ", grace.count(), " ms");
    platform::finishWritesThenEnd(late, 128 + received, finishWrites, writeBound, [this] { wake(); },
                                  [this](int waitMs, bool writesDone) {
                                    if (int again = nextSignal(writesDone ? std::min(waitMs, 10) : waitMs))
                                      endNow(console::Text(signalName(again), " again"), 128 + again);
                                  });
  }
};

TerminationGuard::TerminationGuard(std::function<void()> requestQuit, std::chrono::milliseconds grace,
                                   std::function<void()> finishWrites, std::chrono::milliseconds writeBound)
    : impl_(std::make_unique<Impl>()) {
  Impl& g = *impl_;
  g.requestQuit = std::move(requestQuit);
  g.grace = grace;
  g.finishWrites = std::move(finishWrites);
  g.writeBound = writeBound;
  if (::pipe2(g.pipe, O_CLOEXEC | O_NONBLOCK) != 0)
    throw std::runtime_error(std::string("no pipe for the signal handler: ") + std::strerror(errno));
  int expected = -1;
  if (!signalPipe.compare_exchange_strong(expected, g.pipe[1])) {
    ::close(g.pipe[0]);
    ::close(g.pipe[1]);
    throw std::logic_error("only one TerminationGuard at a time");
  }
  g.thread = std::jthread([&g](std::stop_token stop) { g.run(stop); });
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, &g.previousTerm);
  ::sigaction(SIGINT, &action, &g.previousInt);
}

[[noreturn]] void endProcessWithin(int status, const std::function<void()>& orderlyEnd, std::chrono::milliseconds grace,
                                   std::function<void()> finishWrites, std::chrono::milliseconds writeBound) {
  struct Watch {
    std::mutex mutex;
    std::condition_variable changed;
    bool orderlyEnded = false;
  };
  auto watch = std::make_shared<Watch>();
  std::thread watchdog([watch, grace, status, finishWrites = std::move(finishWrites), writeBound] {
    {
      std::unique_lock lock(watch->mutex);
      if (watch->changed.wait_for(lock, grace, [&] { return watch->orderlyEnded; })) return;
    }
    const console::Text late("not stopped within ", grace.count(), " ms");
    finishWritesThenEnd(late, status, finishWrites, writeBound, {}, [](int waitMs, bool) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(waitMs, 5)));
    });
  });
  try {
    orderlyEnd();
  } catch (const std::exception& error) {
    logLine("Tavek: stopping failed: ", console::Error(error));
  } catch (...) {
    logLine("Tavek: stopping failed");
  }
  {
    std::lock_guard lock(watch->mutex);
    watch->orderlyEnded = true;
  }
  watch->changed.notify_all();
  // At once, unless the watchdog has already given up on the orderly end: it then ends the process
  // itself, within the bound of the writes.
  watchdog.join();
  flushConsole(kConsoleDrainAtOnce);
  ::_exit(status);
}

TerminationGuard::~TerminationGuard() {
  Impl& g = *impl_;
  ::sigaction(SIGTERM, &g.previousTerm, nullptr);
  ::sigaction(SIGINT, &g.previousInt, nullptr);
  g.thread.request_stop();
  g.thread.join();
  signalPipe.store(-1);
  ::close(g.pipe[0]);
  ::close(g.pipe[1]);
}

}  // namespace tavek::platform
