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
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace tavek::platform {
namespace {

// What a queued line costs against the bound beyond its bytes (the string and the queue's slot),
// so that a flood of short lines is bounded in memory too.
constexpr std::size_t kLineOverhead = 64;

std::size_t cost(const std::string& line) { return line.size() + kLineOverhead; }

// After a write failed (a full disk), the next try comes with the next line, or after this long:
// a line the output took only the start of is finished once it takes bytes again.
constexpr std::chrono::milliseconds kRetryAfterFailure{1000};

// The lines that were not written, by why.
struct LeftOut {
  std::uint64_t refused = 0;  // while the output took nothing (see ConsoleOutput::Impl::leaveOut)
  std::uint64_t behind = 0;   // while the output took lines, slower than they came
  std::uint64_t failed = 0;   // the output was given them and failed the write
  int error = 0;              // of the last failed write

  bool any() const { return refused > 0 || behind > 0 || failed > 0; }
  void add(const LeftOut& other) {
    refused += other.refused;
    behind += other.behind;
    failed += other.failed;
    if (other.failed > 0) error = other.error;
  }
};

std::string failure(int error) {
  switch (error) {
    case ENOSPC: return "no space left on the device";
    case EDQUOT: return "the disk quota is used up";
    case EFBIG: return "the file is as large as it may be";
    case EIO: return "an input or output error";
    case 0: return "it took no bytes";
    default: return "error " + std::to_string(error);
  }
}

// One line for each reason, failures first: those lines came before any that were queued when
// this count was taken.
std::string countOf(const LeftOut& left) {
  std::string text;
  if (left.failed > 0)
    text += "Tavek: console lines not written, as the output failed (" + failure(left.error) +
            "): " + std::to_string(left.failed) + "\n";
  if (left.refused > 0)
    text += "Tavek: console lines left out while the output took nothing: " + std::to_string(left.refused) + "\n";
  if (left.behind > 0)
    text += "Tavek: console lines left out while the output took them slower than they came: " +
            std::to_string(left.behind) + "\n";
  return text;
}

// A queued line, or the count of lines left out, which says what it counts so that a count the
// output fails is said again with the next one.
struct Line {
  std::string text;
  std::unique_ptr<LeftOut> counted;
};

std::size_t cost(const Line& line) { return line.counted ? 0 : cost(line.text); }

int pollMilliseconds(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 1000));
}

}  // namespace

struct ConsoleOutput::Impl {
  enum class Way { ownNonBlocking, socket, plainFile, whenPolled };
  enum class Progress { done, blocked, failed };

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
  // The output's reader has left (EPIPE): nothing written there is read again, so the lines go
  // nowhere, uncounted, until `target` is pointed elsewhere.
  std::atomic<bool> readerGone{false};
  int wakeFd = -1;   // wakes the writer from its wait for the output when it is to stop
  std::size_t bound = 0;
  std::size_t ceiling = 0;
  std::chrono::nanoseconds stallLimit{};
  // Since when the output has taken nothing of what waits for it (steady clock ticks; 0 while it
  // takes lines or nothing waits).
  std::atomic<std::chrono::steady_clock::rep> blockedSince{0};
  // How many writes the output took bytes of, and when it last did or had nothing waiting for it
  // (steady clock ticks): what a count of lines left out says follows what the output did
  // meanwhile.
  std::atomic<std::uint64_t> takes{0};
  std::atomic<std::chrono::steady_clock::rep> lastTake{0};

  std::mutex queueMutex;
  std::condition_variable queued;
  std::deque<Line> lines;
  std::size_t queuedCost = 0;  // of the lines queued and of the batch under way
  LeftOut leftOut;             // not yet in a count line that was taken
  bool gap = false;            // lines are left out until the output has taken everything before them
  // The gap opened while the output had taken nothing for the stall limit: every line left out
  // until it closes counts as taken nothing, those that come while the lines before it drain too.
  bool gapStalled = false;
  std::uint64_t takesAtBound = 0;  // `takes` when the queue last grew past the bound
  // Left out since the output last took bytes where what it did since the queue passed the bound
  // does not say why: that is known once its stall ends (see leaveOut).
  std::uint64_t untold = 0;
  std::atomic<bool> anyUntold{false};
  bool closed = false;
  std::atomic<bool> stopping{false};
  // A line posted after the end waited for a full output once and the output still held lines
  // back: later ones no longer wait.
  std::atomic<bool> endWaited{false};

  // Whoever writes holds it, the writer thread or a flush: the batch under way is theirs in turn.
  // A plain mutex taken by tries: a timed lock is pthread_mutex_clocklock, which the thread
  // sanitizer does not know, so that every flush beside the writer read as a race.
  std::mutex writeMutex;
  std::deque<Line> batch;  // everything that was queued when it was taken, in order
  std::size_t batchCost = 0;
  std::size_t index = 0;   // the line under way in `batch`
  std::size_t offset = 0;  // and how much of it is out
  bool failing = false;    // the last write failed: what is queued goes behind the line under way

  std::thread writer;

  // A pipe or terminal gets a description of its own, so that O_NONBLOCK does not change the
  // standard output of the processes that share it (the shell, a service manager's other
  // children), which fcntl on the shared one would. Anything else is written through a copy of
  // the caller's descriptor.
  // False when the output behind `target` could not be taken (no descriptor left while one of our
  // own is written to): the lines still go to the one before.
  bool choose() {
    struct stat info {};
    if (::fstat(target, &info) != 0) {
      targetGone = true;
      return true;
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
      if (ownFd) return false;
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
    readerGone = false;
    tookBytes(false);  // a new output: the old one's stall ends here
    return true;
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
  // Whether `target` names another output than the one written to (a descriptor of our own).
  bool pointedElsewhere() const {
    struct stat info {};
    return ownFd && !targetGone && ::fstat(target, &info) == 0 && (info.st_dev != device || info.st_ino != inode);
  }

  // Whether the output refuses lines: it has taken nothing of what waits for it for stallLimit and
  // takes nothing now. Only then is a line past the bound left out. A pipe that is read, however
  // slowly, takes something every so often and is full at most instants: it is waited for up to
  // the ceiling. A plain file always takes.
  bool refusing() const {
    if (way == Way::plainFile) return false;
    const auto since = blockedSince.load();
    if (since == 0) return false;
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    if (std::chrono::steady_clock::duration(now - since) < stallLimit) return false;
    pollfd entry{fd, POLLOUT, 0};
    return ::poll(&entry, 1, 0) == 0;
  }

  // Counts a line that is not taken in, by what the output did. An output that has taken nothing
  // since the queue passed the bound took nothing, whichever limit the queue then reached: a pipe
  // nobody reads reaches the ceiling within a burst's first second, long before the stall limit.
  // Otherwise it took nothing for a while only if the time between the bytes it took before the
  // line and those it takes after is at least the stall limit; a reader that takes a little every
  // so often was taking the lines, slower than they came. A plain file takes whatever it is
  // given: only the writer was behind. Under queueMutex.
  void leaveOut() {
    if (way == Way::plainFile) {
      ++leftOut.behind;
    } else if (gapStalled || (queuedCost > bound && takes.load() == takesAtBound)) {
      ++leftOut.refused;
    } else {
      ++untold;
      anyUntold = true;
    }
  }

  // The lines left out since the output last took bytes, now that it takes them again (or fails,
  // or is another output, or the count is written): how long it took nothing says why. Under
  // queueMutex.
  void tellUntold(std::chrono::steady_clock::rep now) {
    if (untold == 0) return;
    const bool stalled = std::chrono::steady_clock::duration(now - lastTake.load()) >= stallLimit;
    (stalled ? leftOut.refused : leftOut.behind) += std::exchange(untold, 0);
    anyUntold = false;
  }

  // The output took bytes (`taken`), or its stall ends otherwise (nothing waits any more, a failed
  // write, another output). Under writeMutex, or before the writer starts.
  void tookBytes(bool taken) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    if (anyUntold.load()) {
      std::lock_guard lock(queueMutex);
      tellUntold(now);
    }
    if (taken) takes.fetch_add(1);
    lastTake = now;
    blockedSince = 0;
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
        // A peer that left is told by EPIPE, not by a signal.
        return ::sendmsg(fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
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

  // Puts behind what is left of the batch (a line the output failed part way through, whose rest
  // goes first) what was queued since, or the count of a gap once everything before it is out;
  // false when there is nothing to write. Under writeMutex.
  bool refill() {
    std::optional<Line> rest;
    if (index < batch.size()) rest = std::move(batch[index]);
    std::deque<Line> written;  // freed outside the queue's lock
    written.swap(batch);
    index = 0;
    if (!rest) offset = 0;
    const std::size_t restCost = rest ? cost(*rest) : 0;
    std::lock_guard lock(queueMutex);
    queuedCost -= batchCost - restCost;
    batchCost = restCost;
    if (rest) batch.push_back(std::move(*rest));
    if (!lines.empty()) {
      // The lines the output failed came before those queued: their count goes ahead of them.
      if (leftOut.failed > 0) {
        LeftOut failed;
        failed.failed = std::exchange(leftOut.failed, 0);
        failed.error = leftOut.error;
        batch.push_back({countOf(failed), std::make_unique<LeftOut>(failed)});
      }
      if (batch.empty()) {
        batch.swap(lines);
      } else {
        std::move(lines.begin(), lines.end(), std::back_inserter(batch));
        lines.clear();
      }
      batchCost = queuedCost;
    } else if (leftOut.any() || untold > 0) {
      // Everything before the gap is out: its count goes where the gap is, and lines are taken in
      // again after it.
      tellUntold(std::chrono::steady_clock::now().time_since_epoch().count());
      batch.push_back({countOf(leftOut), std::make_unique<LeftOut>(leftOut)});
      leftOut = {};
      gap = false;
      gapStalled = false;
    }
    return !batch.empty();
  }

  // The output failed a write (a full disk): the lines after the one under way are counted and
  // dropped. That one stays if the output took its start, so that its rest comes before any
  // later byte and no line is cut short and glued to another; a count line dropped is said
  // again. Under writeMutex.
  void fail(int error) {
    const std::size_t keep = offset > 0 ? index + 1 : index;
    LeftOut dropped;
    std::size_t droppedCost = 0;
    for (std::size_t at = keep; at < batch.size(); ++at) {
      if (batch[at].counted) {
        dropped.add(*batch[at].counted);
      } else {
        ++dropped.failed;
        droppedCost += cost(batch[at].text);
      }
    }
    batch.erase(batch.begin() + static_cast<std::ptrdiff_t>(keep), batch.end());
    batchCost -= droppedCost;
    failing = true;
    tookBytes(false);
    std::lock_guard lock(queueMutex);
    queuedCost -= droppedCost;
    if (dropped.failed > 0) dropped.error = error;
    leftOut.add(dropped);
  }

  // Drops what is queued, uncounted: the output is gone. Under writeMutex.
  void discard() {
    index = batch.size();
    failing = false;
    std::lock_guard lock(queueMutex);
    leftOut = {};
    untold = 0;
    anyUntold = false;
    gap = false;
    gapStalled = false;
  }

  // Writes until nothing is left, the output takes no more or fails: everything queued at once,
  // as many lines a write as the output takes. Under writeMutex.
  Progress writeSome() {
    follow();
    for (;;) {
      const bool afterFailure = std::exchange(failing, false);
      if (index >= batch.size() || afterFailure) {
        if (!refill()) {
          tookBytes(false);  // nothing waits: a later stall counts from here, not from the last bytes
          return Progress::done;
        }
      }
      while (index < batch.size() && batch[index].text.size() == offset) {  // an empty line has nothing to write
        ++index;
        offset = 0;
      }
      if (index >= batch.size()) continue;
      if (targetGone || readerGone) {
        discard();  // as a write to a closed standard output always was: not written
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
        const std::size_t size = batch[at].text.size() - skip;
        if (wholeLines && count > 0 && bytes + size > PIPE_BUF) break;
        parts[count] = {batch[at].text.data() + skip, size};
        bytes += size;
      }
      ssize_t wrote = writeOnce(parts, count);
      if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && count > 1) {
        wrote = writeOnce(parts, 1);  // the room left may be enough for the first line alone
      }
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        auto taking = std::chrono::steady_clock::rep{0};
        blockedSince.compare_exchange_strong(taking, std::chrono::steady_clock::now().time_since_epoch().count());
        return Progress::blocked;
      }
      if (wrote < 0 && (errno == EPIPE || errno == ECONNRESET)) {
        readerGone = true;
        continue;
      }
      if (wrote <= 0) {
        const int error = wrote < 0 ? errno : 0;
        // Standard output pointed elsewhere after this batch looked (a dup2 onto it while the
        // lines were on their way): they go there, not into the count of an output left behind.
        // One that cannot be taken (no descriptor left) leaves the lines failed here, as before.
        if (pointedElsewhere() && choose()) continue;
        fail(error);
        return Progress::failed;
      }
      tookBytes(true);
      for (auto left = static_cast<std::size_t>(wrote); left > 0;) {
        const std::size_t rest = batch[index].text.size() - offset;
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
    bool retry = false;  // the last write failed: tried again with the next line or after a while
    for (;;) {
      {
        std::unique_lock lock(queueMutex);
        const auto due = [&] { return stopping.load() || !lines.empty() || (!retry && leftOut.any()); };
        if (retry) {
          queued.wait_for(lock, kRetryAfterFailure, due);
        } else {
          queued.wait(lock, due);
        }
      }
      retry = false;
      for (;;) {
        if (stopping.load()) return;
        Progress progress;
        {
          std::lock_guard lock(writeMutex);
          progress = writeSome();
        }
        if (progress == Progress::done) break;
        if (progress == Progress::failed) {
          retry = true;
          break;
        }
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
      const Progress progress = writeSome();
      if (progress == Progress::done) return true;
      if (progress == Progress::failed) return false;  // a failing output is not waited for
      const int wait = pollMilliseconds(deadline);
      if (wait <= 0) return false;
      pollfd entry{fd, POLLOUT, 0};
      if (::poll(&entry, 1, wait) < 0 && errno != EINTR) return false;
    }
  }
};

ConsoleOutput::ConsoleOutput(int fd, std::size_t boundBytes, std::chrono::milliseconds stallLimit)
    : impl_(std::make_unique<Impl>()) {
  Impl& o = *impl_;
  o.bound = boundBytes;
  o.ceiling = boundBytes * kCeilingFactor;
  o.stallLimit = stallLimit;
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
    if (!o.gap && after > o.bound) {
      o.gapStalled = o.refusing();
      o.gap = o.gapStalled || after > o.ceiling;
    }
    if (o.gap) {
      o.leaveOut();
    } else {
      if (o.queuedCost <= o.bound && after > o.bound) o.takesAtBound = o.takes.load();
      o.queuedCost = after;
      o.lines.push_back({std::move(line), nullptr});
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
