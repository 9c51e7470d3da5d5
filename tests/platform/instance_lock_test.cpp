#include "platform/instance_lock.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "temp_home.hpp"

namespace tavek::platform {
namespace {

TEST(InstanceLock, OneHolderAtATimeAndALeftoverFileBlocksNothing) {
  testing::TempHome home;
  const std::string path = (home.root() / "tavek.lock").string();
  std::ofstream(path) << "4242\n";  // left behind by a process that is gone
  {
    InstanceLock first(path);
    ASSERT_TRUE(first.held()) << first.error();
    InstanceLock second(path);
    EXPECT_FALSE(second.held());
    EXPECT_TRUE(second.heldElsewhere());
    EXPECT_EQ(second.error(), "");
  }
  InstanceLock again(path);
  EXPECT_TRUE(again.held());
  InstanceLock unusable((home.root() / "missing" / "tavek.lock").string());
  EXPECT_FALSE(unusable.held());
  EXPECT_FALSE(unusable.heldElsewhere());
  EXPECT_NE(unusable.error(), "");
}

// Another process holds the lock while it runs; killed, it holds nothing.
TEST(InstanceLock, AnotherProcessBlocksUntilItDies) {
  testing::TempHome home;
  const std::string path = (home.root() / "tavek.lock").string();
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only system calls in the child of a threaded test program.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
    const char byte = 1;
    if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  EXPECT_TRUE(InstanceLock(path).heldElsewhere());
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  InstanceLock after(path);
  EXPECT_TRUE(after.held()) << after.error();
}

}  // namespace
}  // namespace tavek::platform
