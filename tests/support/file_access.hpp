#pragma once
// Tests of what a store does with a file it may not read or write run as root too: root reads and
// writes anywhere, and access() tells root what root could ever do.
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tavek::test {

// The thread that calls this reads, writes and answers access() as anyone else would, until it
// ends; true when it does (a process that is no root has nothing to drop).
inline bool dropFileAccessOverride() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
    data[0].effective &= ~(1u << capability);
    data[0].permitted &= ~(1u << capability);
  }
  return ::syscall(SYS_capset, &header, data) == 0;
}

}  // namespace tavek::test
