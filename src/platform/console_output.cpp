#include "platform/console_output.hpp"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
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
  enum class Way { ownNonBlocking, socket, plainFile, whenPolled };
  enum class Progress { done, blocked };

  int target = -1;   // the caller's descriptor: standard output for the process's console
  // Where the lines go: a description of the output's own (see choose) under a number that stays
  // the same while the output behind `target` changes, so that a poll beside a change never finds
  // it closed or taken by another file.
  std::atomic<int> fd{-1};
  bool ownFd = false;
  std::atomic<Way> way{Way::whenPolled};
  dev_t device = 0;  // which output `fd` is, to see `target` pointed elsewhere (dup2 onto it)
  ino_t inode = 0;
  std::atomic<bool> targetGone{false};
  int wakeFd = -1;   // wakes the writer from its wait for the output when it is to stop
  std::size_t bound = 0;
  std::size_t ceiling = 0;

  std::mutex queueMutex;
  std::condition_variable queued;
  std::deque<std::string> lines;
  std::size_t queuedCost = 0;  // of the lines queued and of the batch under way
  std::uint64_t leftOut = 0;   // while not 0, no line is taken in
  bool closed = false;
  std::atomic<bool> stopping{false};
  // A line posted after the end waited for a full output once and the output still held lines
  // back: later ones no longer wait.
  std::atomic<bool> endWaited{false};

  // Whoever writes holds it, the writer thread or a flush: the batch under way is theirs in turn.
  // A plain mutex taken by tries: a timed lock is pthread_mutex_clocklock, which the thread
  // sanitizer does not know, so that every flush beside the writer read as a race.
  std::mutex writeMutex;
  std::deque<std::string> batch;  // everything that was queued when it was taken, in order
  std::size_t batchCost = 0;
  std::size_t index = 0;   // the line under way in `batch`
  std::size_t offset = 0;  // and how much of it is out

  std::thread writer;

  // A pipe or terminal gets a description of its own, so that O_NONBLOCK does not change the
  // standard output of the processes that share it (the shell, a service manager's other
  // children), which fcntl on the shared one would. Anything else is written through a copy of
  // the caller's descriptor.
  void choose() {
    struct stat info {};
    if (::fstat(target, &info) != 0) {
      targetGone = true;
      return;
    }
    Way chosenWay = Way::whenPolled;
    int chosen = -1;
    if (S_ISSOCK(info.st_mode)) {
      chosenWay = Way::socket;
    } else if (S_ISREG(info.st_mode) || S_ISBLK(info.st_mode)) {
      chosenWay = Way::plainFile;
    } else if (S_ISFIFO(info.st_mode) || ::isatty(target)) {
      const std::string path = "/proc/self/fd/" + std::to_string(target);
      chosen = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
      if (chosen >= 0) chosenWay = Way::ownNonBlocking;
    }
    if (chosen < 0) chosen = ::fcntl(target, F_DUPFD_CLOEXEC, 0);
    if (chosen < 0) {
      // No descriptor left: the caller's own, which then cannot be followed (a pipe's is written
      // to only when polled, as it may be blocking); one already followed stays as it is until a
      // descriptor can be had.
      if (ownFd) return;
      fd = target;
    } else if (!ownFd) {
      fd = chosen;
      ownFd = true;
    } else if (::dup3(chosen, fd, O_CLOEXEC) >= 0) {
      ::close(chosen);
    } else {
      ::close(fd);
      fd = chosen;
    }
    way = chosenWay;
    device = info.st_dev;
    inode = info.st_ino;
    targetGone = false;
  }

  // Standard output pointed elsewhere since the last write (a test or benchmark reading back what
  // it printed, a program that hands its output on): the lines follow it. Under writeMutex.
  void follow() {
    if (!ownFd && !targetGone) return;
    struct stat info {};
    if (::fstat(target, &info) != 0) {
      targetGone = true;
      return;
    }
    if (targetGone || info.st_dev != device || info.st_ino != inode) choose();
  }

  // Whether the output takes nothing now: only then is a line past the bound left out. A plain
  // file always takes, however far behind the writer is.
  bool outputRefuses() const {
    if (targetGone) return true;
    if (way == Way::plainFile) return false;
    pollfd entry{fd, POLLOUT, 0};
    return ::poll(&entry, 1, 0) == 0;
  }

  // Bytes the output took of `parts`, or -1 with errno; never waits.
  ssize_t writeOnce(iovec* parts, int count) const {
    switch (way.load()) {
      case Way::ownNonBlocking:
      case Way::plainFile: return ::writev(fd, parts, count);
      case Way::socket: {
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = static_cast<std::size_t>(count);
        return ::sendmsg(fd, &message, MSG_DONTWAIT);
      }
      case Way::whenPolled: {
        pollfd entry{fd, POLLOUT, 0};
        if (::poll(&entry, 1, 0) == 0) {
          errno = EAGAIN;
          return -1;
        }
        // Up to PIPE_BUF bytes, which a pipe that polls writable takes without waiting.
        std::size_t room = PIPE_BUF;
        int taken = 0;
        while (taken < count && room > 0) {
          parts[taken].iov_len = std::min(parts[taken].iov_len, room);
          room -= parts[taken++].iov_len;
        }
        return ::writev(fd, parts, taken);
      }
    }
    return -1;
  }

  // Takes what was queued since the last batch, or the count of a gap once everything before it
  // is out; false when there is nothing. Under writeMutex, with the last batch written.
  bool takeBatch(std::deque<std::string>& written) {
    written.swap(batch);  // freed by the caller, outside the queue's lock
    index = 0;
    offset = 0;
    std::lock_guard lock(queueMutex);
    queuedCost -= batchCost;
    batchCost = 0;
    if (!lines.empty()) {
      batch.swap(lines);
      batchCost = queuedCost;
    } else if (leftOut > 0) {
      // Everything before the gap is out: its size goes where the gap is, and lines are taken in
      // again after it.
      batch.push_back(leftOutLine(leftOut));
      leftOut = 0;
    } else {
      return false;
    }
    return true;
  }

  // Writes until nothing is left or the output takes no more: everything queued at once, as many
  // lines a write as the output takes. Under writeMutex.
  Progress writeSome() {
    follow();
    for (;;) {
      if (index >= batch.size()) {
        std::deque<std::string> written;
        if (!takeBatch(written)) return Progress::done;
      }
      while (index < batch.size() && batch[index].size() == offset) {  // an empty line has nothing to write
        ++index;
        offset = 0;
      }
      if (index >= batch.size()) continue;
      if (targetGone) {
        index = batch.size();  // as a write to a closed standard output always was: not written
        continue;
      }
      // A plain file takes everything. Anything else gets whole lines up to PIPE_BUF a write,
      // which a pipe takes whole or not at all: one that fills never holds the start of a line
      // whose rest may not come (a line longer than that goes alone, in pieces, as it must).
      const bool wholeLines = way.load() != Way::plainFile;
      constexpr std::size_t kParts = 1024;  // IOV_MAX on Linux
      iovec parts[kParts];
      int count = 0;
      std::size_t bytes = 0;
      for (std::size_t at = index; at < batch.size() && count < static_cast<int>(kParts); ++at, ++count) {
        const std::size_t skip = at == index ? offset : 0;
        const std::size_t size = batch[at].size() - skip;
        if (wholeLines && count > 0 && bytes + size > PIPE_BUF) break;
        parts[count] = {batch[at].data() + skip, size};
        bytes += size;
      }
      ssize_t wrote = writeOnce(parts, count);
      if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && count > 1) {
        wrote = writeOnce(parts, 1);  // the room left may be enough for the first line alone
      }
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Progress::blocked;
      if (wrote <= 0) {
        // An output that refuses the lines (closed, failing) never takes them: as a write to a
        // closed standard output always did, they are not written.
        index = batch.size();
        continue;
      }
      for (auto left = static_cast<std::size_t>(wrote); left > 0;) {
        const std::size_t rest = batch[index].size() - offset;
        if (left < rest) {
          offset += left;
          break;
        }
        left -= rest;
        ++index;
        offset = 0;
      }
    }
  }

  // Until the output takes bytes again; false when the writer is to stop. The wake-up comes
  // through wakeFd; a second's timeout looks again at where standard output points, and covers a
  // process that had no descriptor left to make wakeFd.
  bool waitForOutput() const {
    pollfd entries[2] = {{fd, POLLOUT, 0}, {wakeFd, POLLIN, 0}};
    while (!stopping.load()) {
      const int ready = ::poll(entries, 2, wakeFd >= 0 ? 1000 : 200);
      if (ready < 0 && errno != EINTR) return false;
      if (ready == 0 || entries[0].revents != 0) return !stopping.load();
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
    // The writer holds it only for writes that do not wait, unless the output is one written
    // to when polled and a write waited all the same: then the flush gives up.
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
  o.ceiling = boundBytes * kCeilingFactor;
  o.target = fd;
  o.choose();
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
    const std::size_t after = o.queuedCost + cost(line);
    if (o.leftOut > 0 || (after > o.bound && (after > o.ceiling || o.outputRefuses()))) {
      ++o.leftOut;
    } else {
      o.queuedCost = after;
      o.lines.push_back(std::move(line));
    }
    closed = o.closed;
  }
  if (!closed) {
    o.queued.notify_one();
  } else if (o.endWaited.load()) {
    o.flush(std::chrono::milliseconds{0});  // what the output takes now, without waiting
  } else if (!o.flush(kConsoleDrainAtOnce)) {
    o.endWaited = true;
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
