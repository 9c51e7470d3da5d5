#include "platform/scheduling.hpp"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace tavek::platform {

namespace {

// The kernel's struct sched_attr (its first version, without utilisation clamps); the C library
// has no wrapper for these calls on every system we run on.
struct SchedAttr {
  std::uint32_t size;
  std::uint32_t policy;
  std::uint64_t flags;
  std::int32_t nice;
  std::uint32_t priority;
  std::uint64_t runtime;  // for the normal policies: the turn the thread asks for, 0 for the usual
  std::uint64_t deadline;
  std::uint64_t period;
};
static_assert(sizeof(SchedAttr) == 48);

constexpr std::uint64_t kKeepPolicy = 0x08;  // SCHED_FLAG_KEEP_POLICY

bool setTurn(pid_t thread, int nice, std::chrono::nanoseconds turn) {
  SchedAttr attr{};
  attr.size = sizeof attr;
  attr.flags = kKeepPolicy;
  attr.nice = nice;
  attr.runtime = static_cast<std::uint64_t>(turn.count());
  return ::syscall(SYS_sched_setattr, thread, &attr, 0u) == 0;
}

std::optional<int> niceOf(pid_t thread) {
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
  if (errno != 0) return std::nullopt;
  return nice;
}

}  // namespace

void preferShortTurns() {
  // Kept as it is where the niceness cannot be read: setting the turn sets the niceness too.
  if (const auto nice = niceOf(0)) setTurn(0, *nice, kShortTurn);
}

void takeUsualTurns() noexcept {
  const int savedErrno = errno;
  SchedAttr attr{};
  // Only the normal policies have a turn to reset; a real-time or deadline policy set from outside
  // stays as it is.
  if (::syscall(SYS_sched_getattr, 0, &attr, static_cast<unsigned>(sizeof attr), 0u) == 0 &&
      (attr.policy == SCHED_OTHER || attr.policy == SCHED_BATCH || attr.policy == SCHED_IDLE)) {
    attr.size = sizeof attr;
    attr.flags = kKeepPolicy;
    attr.runtime = 0;
    ::syscall(SYS_sched_setattr, 0, &attr, 0u);
  }
  errno = savedErrno;
}

bool giveWay(pid_t thread, int nice) {
  const auto current = niceOf(thread);
  if (!current) return false;
  const int wanted = std::max(*current, nice);
  if (setTurn(thread, wanted, std::chrono::nanoseconds::zero())) return true;
  // A kernel without the call or its flag: the niceness alone.
  return *current >= wanted || ::setpriority(PRIO_PROCESS, static_cast<id_t>(thread), wanted) == 0;
}

std::optional<std::chrono::nanoseconds> turnOf(pid_t thread) {
  SchedAttr attr{};
  if (::syscall(SYS_sched_getattr, thread, &attr, static_cast<unsigned>(sizeof attr), 0u) != 0) return std::nullopt;
  if (attr.runtime == 0) return std::nullopt;
  return std::chrono::nanoseconds(attr.runtime);
}

}  // namespace tavek::platform
