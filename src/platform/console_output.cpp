#include "platform/console_output.hpp"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace tavek::platform {
namespace {

// What a queued line costs against the bound beyond its bytes (the string and the queue's slot),
// so that a flood of short lines is bounded in memory too.
constexpr std::size_t kLineOverhead = 64;

std::size_t cost(const std::string& line) { return line.size() + kLineOverhead; }

std::string leftOutLine(std::uint64_t count) {
  return "Tavek: console lines left out while the output was full: " + std::to_string(count) + "\n";
}

int pollMilliseconds(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 1000));
}

}  // namespace

struct ConsoleOutput::Impl {
  enum class Way { ownNonBlocking, socket, whenPolled };
  enum class Progress { done, blocked };

  int fd = -1;       // where the lines go
  bool ownFd = false;
  Way way = Way::whenPolled;
  int wakeFd = -1;   // wakes the writer from its wait for the output when it is to stop
  std::size_t bound = 0;

  std::mutex queueMutex;
  std::condition_variable queued;
  std::deque<std::string> lines;
  std::size_t queuedCost = 0;
  std::uint64_t leftOut = 0;  // while not 0, no line is taken in
  bool closed = false;
  std::atomic<bool> stopping{false};

  // Whoever writes holds it, the writer thread or a flush: the line under way is theirs in turn.
  // A plain mutex taken by tries: a timed lock is pthread_mutex_clocklock, which the thread
  // sanitizer does not know, so that every flush beside the writer read as a race.
  std::mutex writeMutex;
  std::string current;
  std::size_t offset = 0;

  std::thread writer;

  // A pipe or terminal gets a description of its own, so that O_NONBLOCK does not change the
  // standard output of the processes that share it (the shell, a service manager's other
  // children), which fcntl on the shared one would.
  void choose(int target) {
    fd = target;
    struct stat info {};
    if (::fstat(target, &info) != 0) return;
    if (S_ISSOCK(info.st_mode)) {
      way = Way::socket;
      return;
    }
    if (!S_ISFIFO(info.st_mode) && !::isatty(target)) return;
    const std::string path = "/proc/self/fd/" + std::to_string(target);
    const int own = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (own < 0) return;
    fd = own;
    ownFd = true;
    way = Way::ownNonBlocking;
  }

  // Bytes the output took, or -1 with errno; never waits.
  ssize_t writeOnce(const char* data, std::size_t size) const {
    switch (way) {
      case Way::ownNonBlocking: return ::write(fd, data, size);
      case Way::socket: return ::send(fd, data, size, MSG_DONTWAIT);
      case Way::whenPolled: {
        pollfd entry{fd, POLLOUT, 0};
        if (::poll(&entry, 1, 0) == 0) {
          errno = EAGAIN;
          return -1;
        }
        // Up to PIPE_BUF bytes, which a pipe that polls writable takes without waiting.
        return ::write(fd, data, std::min<std::size_t>(size, PIPE_BUF));
      }
    }
    return -1;
  }

  // Writes until nothing is left or the output takes no more. Under writeMutex.
  Progress writeSome() {
    for (;;) {
      if (offset >= current.size()) {
        current.clear();
        offset = 0;
        std::lock_guard lock(queueMutex);
        if (!lines.empty()) {
          current = std::move(lines.front());
          lines.pop_front();
          queuedCost -= cost(current);
        } else if (leftOut > 0) {
          // Everything before the gap is out: its size goes where the gap is, and lines are
          // taken in again after it.
          current = leftOutLine(leftOut);
          leftOut = 0;
        } else {
          return Progress::done;
        }
      }
      const ssize_t wrote = writeOnce(current.data() + offset, current.size() - offset);
      if (wrote > 0) {
        offset += static_cast<std::size_t>(wrote);
      } else if (wrote < 0 && errno == EINTR) {
        continue;
      } else if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return Progress::blocked;
      } else {
        // An output that refuses the line (closed, failing) never takes it: as a write to a
        // closed standard output always did, it is not written.
        offset = current.size();
      }
    }
  }

  // Until the output takes bytes again; false when the writer is to stop. The wake-up comes
  // through wakeFd; the timeout only covers a process that had no descriptor left to make one.
  bool waitForOutput() const {
    pollfd entries[2] = {{fd, POLLOUT, 0}, {wakeFd, POLLIN, 0}};
    while (!stopping.load()) {
      const int ready = ::poll(entries, 2, wakeFd >= 0 ? -1 : 200);
      if (ready < 0 && errno != EINTR) return false;
      if (ready > 0 && entries[0].revents != 0) return !stopping.load();
    }
    return false;
  }

  void run() {
    for (;;) {
      {
        std::unique_lock lock(queueMutex);
        queued.wait(lock, [&] { return stopping.load() || !lines.empty() || leftOut > 0; });
      }
      for (;;) {
        if (stopping.load()) return;
        Progress progress;
        {
          std::lock_guard lock(writeMutex);
          progress = writeSome();
        }
        if (progress == Progress::done) break;
        if (!waitForOutput()) return;
      }
    }
  }

  bool flush(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock lock(writeMutex, std::defer_lock);
    // The writer holds it only for a write that does not wait, unless the output is one
    // written to when polled and a write waited all the same: then the flush gives up.
    while (!lock.try_lock()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds{1});
    }
    for (;;) {
      if (writeSome() == Progress::done) return true;
      const int wait = pollMilliseconds(deadline);
      if (wait <= 0) return false;
      pollfd entry{fd, POLLOUT, 0};
      if (::poll(&entry, 1, wait) < 0 && errno != EINTR) return false;
    }
  }
};

ConsoleOutput::ConsoleOutput(int fd, std::size_t boundBytes) : impl_(std::make_unique<Impl>()) {
  Impl& o = *impl_;
  o.bound = boundBytes;
  o.choose(fd);
  o.wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  o.writer = std::thread([&o] { o.run(); });
}

ConsoleOutput::~ConsoleOutput() {
  Impl& o = *impl_;
  close(kConsoleDrainAtEnd);
  if (o.wakeFd >= 0) ::close(o.wakeFd);
  if (o.ownFd) ::close(o.fd);
}

void ConsoleOutput::post(std::string line) {
  Impl& o = *impl_;
  bool closed = false;
  {
    std::lock_guard lock(o.queueMutex);
    if (o.leftOut > 0 || o.queuedCost + cost(line) > o.bound) {
      ++o.leftOut;
    } else {
      o.queuedCost += cost(line);
      o.lines.push_back(std::move(line));
    }
    closed = o.closed;
  }
  if (closed) {
    o.flush(kConsoleDrainAtOnce);
  } else {
    o.queued.notify_one();
  }
}

bool ConsoleOutput::flush(std::chrono::milliseconds bound) { return impl_->flush(bound); }

void ConsoleOutput::close(std::chrono::milliseconds bound) {
  Impl& o = *impl_;
  {
    std::lock_guard lock(o.queueMutex);
    if (o.closed) return;
  }
  const auto deadline = std::chrono::steady_clock::now() + bound;
  o.flush(bound);
  {
    std::lock_guard lock(o.queueMutex);
    o.stopping = true;
  }
  o.queued.notify_all();
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t ignored = ::write(o.wakeFd, &one, sizeof one);
  if (o.writer.joinable()) o.writer.join();
  {
    std::lock_guard lock(o.queueMutex);
    o.closed = true;
  }
  // A line posted while the writer stopped found neither it nor a closed output to write it
  // itself: what is left of the bound goes to those.
  o.flush(std::max(std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()),
                   std::chrono::milliseconds{0}));
}

namespace {

std::atomic<bool> synchronous{false};
std::atomic<ConsoleOutput*> processOutput{nullptr};

// Made with the first line and never destroyed, so that a line from a destructor that runs after
// the exit handler (a singleton made before the first line) is still written, by its own thread.
ConsoleOutput& processConsole() {
  static ConsoleOutput* const output = [] {
    auto* made = new ConsoleOutput(STDOUT_FILENO);
    processOutput.store(made);
    // Runs after main's own objects are gone and before the singletons made after the first
    // line are destroyed: their lines are written as they go.
    std::atexit([] { processOutput.load()->close(kConsoleDrainAtEnd); });
    return made;
  }();
  return *output;
}

}  // namespace

void postConsoleLine(std::string line) {
  if (synchronous.load(std::memory_order_relaxed)) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    return;
  }
  processConsole().post(std::move(line));
}

bool flushConsole(std::chrono::milliseconds bound) {
  if (synchronous.load(std::memory_order_relaxed)) {
    std::fflush(stdout);
    return true;
  }
  ConsoleOutput* output = processOutput.load();
  return output ? output->flush(bound) : true;
}

void setConsoleSynchronousForTesting() { synchronous.store(true); }

}  // namespace tavek::platform
