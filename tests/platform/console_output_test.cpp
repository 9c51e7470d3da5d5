// The console's queue over a pipe the test owns: what a slow reader gets, what a stalled one
// costs, and that the writer ends within its bound however long nobody reads.
#include "platform/console_output.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <cstdio>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tavek::platform {
namespace {

using namespace std::chrono_literals;

// A pipe of one page, like a service manager's that its reader stopped reading.
struct SmallPipe {
  int read = -1;
  int write = -1;
  SmallPipe() {
    int ends[2];
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    read = ends[0];
    write = ends[1];
    ::fcntl(write, F_SETPIPE_SZ, 4096);
  }
  ~SmallPipe() {
    ::close(read);
    ::close(write);
  }
  // Filled to the brim with `filler`; the write end keeps its blocking mode after.
  std::size_t fill() {
    ::fcntl(write, F_SETFL, O_NONBLOCK);
    std::size_t filled = 0;
    for (ssize_t wrote; (wrote = ::write(write, "x", 1)) > 0;) filled += static_cast<std::size_t>(wrote);
    ::fcntl(write, F_SETFL, 0);
    return filled;
  }
  // What arrives within `limit`, until `done` says it is all.
  template <typename Done>
  std::string readUntil(Done done, std::chrono::milliseconds limit, std::size_t chunk = 65536,
                        std::chrono::milliseconds pause = 0ms) {
    std::string got;
    std::vector<char> buffer(chunk);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done(got) && std::chrono::steady_clock::now() < deadline) {
      pollfd entry{read, POLLIN, 0};
      if (::poll(&entry, 1, 50) <= 0) continue;
      const ssize_t n = ::read(read, buffer.data(), buffer.size());
      if (n <= 0) break;
      got.append(buffer.data(), static_cast<std::size_t>(n));
      if (pause > 0ms) std::this_thread::sleep_for(pause);
    }
    return got;
  }
};

std::string numbered(int n, std::size_t length = 0) {
  std::string line = "line " + std::to_string(n);
  if (line.size() < length) line.append(length - line.size(), '.');
  return line + "\n";
}

// Takes the lines numbered from 0 off the start of `text`; how many there were.
int takeNumbered(std::string& text, std::size_t length) {
  int count = 0;
  while (text.starts_with(numbered(count, length))) text.erase(0, numbered(count++, length).size());
  return count;
}

// Everything in the file behind `fd`, from its start.
std::string contentOf(int fd) {
  std::string got;
  std::vector<char> buffer(1 << 16);
  for (ssize_t n, at = 0; (n = ::pread(fd, buffer.data(), buffer.size(), at)) > 0; at += n)
    got.append(buffer.data(), static_cast<std::size_t>(n));
  return got;
}

TEST(ConsoleOutput, ASlowReaderGetsEveryLineOnceInOrder) {
  SmallPipe pipe;
  ConsoleOutput output(pipe.write);
  // Lines longer than the pipe too, which go out in pieces, and flushes of the logging thread
  // that write beside the writer thread.
  std::vector<std::string> lines;
  std::string expected;
  for (int i = 0; i < 600; ++i) {
    lines.push_back(numbered(i, i % 50 == 0 ? 9000 : static_cast<std::size_t>(i % 90)));
    expected += lines.back();
  }
  auto reader = std::async(std::launch::async, [&] {
    return pipe.readUntil([&](const std::string& got) { return got.size() >= expected.size(); }, 60s, 512, 1ms);
  });
  for (std::size_t i = 0; i < lines.size(); ++i) {
    output.post(lines[i]);
    if (i == 300) {
      EXPECT_TRUE(output.flush(30s));
    }
  }
  EXPECT_TRUE(output.flush(30s));
  output.close(1s);
  std::string got = reader.get();
  got += pipe.readUntil([](const std::string&) { return false; }, 200ms);  // nothing more
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected) << "lines lost, repeated or out of order";
}

TEST(ConsoleOutput, LinesOfManyThreadsKeepEachThreadsOrder) {
  SmallPipe pipe;
  ConsoleOutput output(pipe.write);
  constexpr int kThreads = 4;
  constexpr int kLines = 300;
  std::size_t total = 0;
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kLines; ++i) total += ("t" + std::to_string(t) + " " + numbered(i, 40)).size();
  auto reader = std::async(std::launch::async, [&] {
    return pipe.readUntil([&](const std::string& got) { return got.size() >= total; }, 60s, 512, 1ms);
  });
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t)
    posters.emplace_back([&output, t] {
      for (int i = 0; i < kLines; ++i) output.post("t" + std::to_string(t) + " " + numbered(i, 40));
    });
  for (auto& poster : posters) poster.join();
  const std::string got = reader.get();
  ASSERT_EQ(got.size(), total);
  int next[kThreads] = {};
  std::size_t at = 0;
  while (at < got.size()) {
    const std::size_t end = got.find('\n', at) + 1;
    const std::string line = got.substr(at, end - at);
    const int t = line[1] - '0';
    ASSERT_TRUE(t >= 0 && t < kThreads) << line;
    ASSERT_EQ(line, "t" + std::to_string(t) + " " + numbered(next[t]++, 40));
    at = end;
  }
}

TEST(ConsoleOutput, AStalledOutputCountsWhatItLeftOutOnceItDrains) {
  SmallPipe pipe;
  const std::size_t filler = pipe.fill();
  // Room for three lines of these: the pipe's page takes one at a time.
  constexpr std::size_t kLength = 3000;
  // An output that has taken nothing for a tenth of a second refuses lines past the bound.
  ConsoleOutput output(pipe.write, 10000, 100ms);
  output.post(numbered(0, kLength));  // which the writer finds the output too full for
  std::this_thread::sleep_for(500ms);
  // Posting never waits for the output, whatever is queued or left out.
  auto posting = std::async(std::launch::async, [&] {
    for (int i = 1; i < 20; ++i) output.post(numbered(i, kLength));
  });
  ASSERT_EQ(posting.wait_for(30s), std::future_status::ready) << "a post waited for the output";
  std::this_thread::sleep_for(100ms);
  output.post("still full\n");

  // The output takes one line, which makes room in the queue: the gap stays shut all the same
  // until everything before it is out, or a line would go ahead of the count of those before it.
  std::string got = pipe.readUntil([&](const std::string& text) { return text.size() >= filler + kLength + 1; }, 30s);
  // A line that comes while the rest drains is left out too, although the output takes lines
  // again: the gap its stall opened is still open, so it counts as taken nothing, in one line
  // with the others.
  output.post("fits again\n");
  const std::string countLine = "Tavek: console lines left out while the output took nothing: ";
  got += pipe.readUntil([&](const std::string& text) { return text.find(countLine) != std::string::npos && text.back() == '\n'; }, 30s);
  output.post("after\n");
  got += pipe.readUntil([](const std::string& text) { return text.ends_with("after\n"); }, 30s);

  ASSERT_GE(got.size(), filler);
  EXPECT_EQ(got.substr(0, filler), std::string(filler, 'x'));
  std::string lines = got.substr(filler);
  const int written = takeNumbered(lines, kLength);
  EXPECT_GT(written, 1);
  EXPECT_LT(written, 20);
  EXPECT_EQ(lines, countLine + std::to_string(22 - written) + "\nafter\n");
}

// An output that is full but has not yet taken nothing for its stall limit is waited for, up to
// the ceiling and no further. What the count of the lines past it says follows what the output
// did: one that has taken nothing since the queue passed the bound took nothing, however short a
// while; one that took lines meanwhile took them slower than they came.
TEST(ConsoleOutput, AFullOutputIsWaitedForUpToTheCeiling) {
  constexpr std::size_t kLength = 3000;
  {
    SmallPipe pipe;
    const std::size_t filler = pipe.fill();
    ConsoleOutput output(pipe.write, 10000, 60s);
    for (int i = 0; i < 200; ++i) output.post(numbered(i, kLength));
    // 104 of them fit below the ceiling of 32 bounds, with what each costs beside its bytes.
    std::string expected(filler, 'x');
    for (int i = 0; i < 104; ++i) expected += numbered(i, kLength);
    expected += "Tavek: console lines left out while the output took nothing: 96\n";
    EXPECT_EQ(pipe.readUntil([&](const std::string& got) { return got.size() >= expected.size(); }, 30s), expected);
  }
  {
    SmallPipe pipe;
    const std::size_t filler = pipe.fill();
    ConsoleOutput output(pipe.write, 10000, 60s);
    for (int i = 0; i < 10; ++i) output.post(numbered(i, kLength));  // past the bound
    // The output takes the filler and two lines (the writer has seen the first taken once it
    // writes the second), and then the queue reaches the ceiling.
    std::string got = pipe.readUntil([&](const std::string& text) { return text.size() >= filler + 2 * (kLength + 1); }, 30s);
    for (int i = 10; i < 200; ++i) output.post(numbered(i, kLength));
    const std::string countLine = "Tavek: console lines left out while the output took them slower than they came: ";
    got += pipe.readUntil([&](const std::string& text) { return text.find(countLine) != std::string::npos && text.back() == '\n'; }, 30s);
    ASSERT_GE(got.size(), filler);
    std::string lines = got.substr(filler);
    const int written = takeNumbered(lines, kLength);
    EXPECT_GT(written, 100);
    EXPECT_LT(written, 200);
    EXPECT_EQ(lines, countLine + std::to_string(200 - written) + "\n");
  }
}

TEST(ConsoleOutput, NobodyReadingHoldsUpNeitherAFlushNorTheEnd) {
  SmallPipe pipe;
  pipe.fill();
  auto output = std::make_unique<ConsoleOutput>(pipe.write);
  auto ending = std::async(std::launch::async, [&] {
    for (int i = 0; i < 1000; ++i) output->post(numbered(i, 200));
    const bool flushed = output->flush(200ms);
    output->close(200ms);  // the writer is joined
    output->post("after the end\n");  // written by the caller, within its own bound
    output.reset();
    return flushed;
  });
  // The bounds are a fraction of a second; the rest is room for a busy machine.
  ASSERT_EQ(ending.wait_for(10s), std::future_status::ready) << "the end waited for the output";
  EXPECT_FALSE(ending.get());
}


// A burst of `threads` x `lines` lines of about 80 bytes, as a usual console line, posted at once.
std::string burstLine(int thread, int line) { return "t" + std::to_string(thread) + " " + numbered(line, 76); }

void postBurst(ConsoleOutput& output, int threads, int lines) {
  std::vector<std::thread> posters;
  for (int t = 0; t < threads; ++t)
    posters.emplace_back([&output, t, lines] {
      for (int i = 0; i < lines; ++i) output.post(burstLine(t, i));
    });
  for (auto& poster : posters) poster.join();
}

// The lines of the burst in `got`, each whole, once and in its thread's order, as a count; what
// else arrived (the count of lines left out, say) goes to `others`.
::testing::AssertionResult burstInOrder(const std::string& got, int threads, int& count, std::string& others) {
  std::vector<int> next(static_cast<std::size_t>(threads), 0);
  count = 0;
  for (std::size_t at = 0; at < got.size();) {
    const std::size_t end = got.find('\n', at);
    if (end == std::string::npos) return ::testing::AssertionFailure() << "a line without its end";
    const std::string line = got.substr(at, end + 1 - at);
    at = end + 1;
    const int t = std::atoi(line.c_str() + 1);
    if (line[0] != 't' || t < 0 || t >= threads) {
      others += line;
      continue;
    }
    auto& expected = next[static_cast<std::size_t>(t)];
    if (line != burstLine(t, expected))
      return ::testing::AssertionFailure() << "lost, repeated or out of order: " << line << " where line " << expected
                                           << " of thread " << t << " was due";
    ++expected;
    ++count;
  }
  return ::testing::AssertionSuccess();
}

// Whether `got` holds every line of the burst once, whole, each thread's in its order, and
// nothing else.
::testing::AssertionResult wholeBurst(const std::string& got, int threads, int lines) {
  int count = 0;
  std::string others;
  if (auto inOrder = burstInOrder(got, threads, count, others); !inOrder) return inOrder;
  if (count != threads * lines || !others.empty())
    return ::testing::AssertionFailure() << count << " lines of " << threads * lines << " arrived; besides them:\n"
                                         << others;
  return ::testing::AssertionSuccess();
}

// A plain file takes whatever it is given: a burst of short lines from many threads is written
// whole, however far ahead of the writer the threads get, each thread's lines in its order and
// each once.
TEST(ConsoleOutput, ABurstIntoAPlainFileLosesNoLine) {
  struct Burst {
    int threads;
    int lines;
  };
  for (const Burst burst : {Burst{8, 20000}, Burst{16, 5000}}) {
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    const int fd = ::fileno(file);
    {
      ConsoleOutput output(fd);
      postBurst(output, burst.threads, burst.lines);
      EXPECT_TRUE(output.flush(30s));
    }
    const std::string got = contentOf(fd);
    std::fclose(file);
    EXPECT_TRUE(wholeBurst(got, burst.threads, burst.lines)) << burst.threads << " threads";
  }
}

// A pipe whose reader takes 64 KiB every 20 ms: slower than the burst comes, but it never stops
// taking, so it is no output that refuses lines. The burst (some 12 MB) waits for it in the queue
// and arrives whole and in each thread's order.
TEST(ConsoleOutput, ABurstIntoAPipeReadSteadilyLosesNoLine) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  auto reader = std::async(std::launch::async, [read = ends[0]] {
    std::string got;
    std::vector<char> buffer(65536);
    for (ssize_t n; (n = ::read(read, buffer.data(), buffer.size())) > 0;) {
      got.append(buffer.data(), static_cast<std::size_t>(n));
      std::this_thread::sleep_for(20ms);
    }
    return got;
  });
  constexpr int kThreads = 8;
  constexpr int kLines = 20000;
  {
    ConsoleOutput output(ends[1]);
    postBurst(output, kThreads, kLines);
    EXPECT_TRUE(output.flush(120s));
  }
  ::close(ends[1]);  // the reader sees the end once it has taken everything
  ASSERT_EQ(reader.wait_for(120s), std::future_status::ready);
  const std::string got = reader.get();
  ::close(ends[0]);
  EXPECT_TRUE(wholeBurst(got, kThreads, kLines));
}

// A pipe nobody reads while a burst comes in its first second: the queue reaches its ceiling
// long before the output has taken nothing for the stall limit, and the lines past it are
// counted as left out while the output took nothing, which is what happened. The lines queued
// before them arrive whole and in order once it is read.
TEST(ConsoleOutput, ABurstIntoAPipeNobodyReadsIsCountedAsTakenNothing) {
  constexpr int kThreads = 8;
  constexpr int kLines = 20000;
  SmallPipe pipe;
  ConsoleOutput output(pipe.write, std::size_t{1} << 16);  // a ceiling of 2 MiB: some 14,500 lines
  postBurst(output, kThreads, kLines);
  std::this_thread::sleep_for(ConsoleOutput::kStallLimit + 200ms);  // nobody reads
  const std::string countLine = "Tavek: console lines left out while the output took ";
  const std::string got = pipe.readUntil(
      [&](const std::string& text) {
        const std::size_t at = text.find(countLine);
        return at != std::string::npos && text.find('\n', at) != std::string::npos;
      },
      60s);
  int count = 0;
  std::string others;
  ASSERT_TRUE(burstInOrder(got, kThreads, count, others));
  EXPECT_GT(count, 0);
  EXPECT_LT(count, kThreads * kLines);
  EXPECT_EQ(others, "Tavek: console lines left out while the output took nothing: " +
                        std::to_string(kThreads * kLines - count) + "\n");
}

// An output that fails (a full disk): every line it did not take is counted, in one line that
// says why, and none is cut short and glued to a later one: a line the output took only the start
// of is finished once it takes bytes again, before the count and the lines after it.
TEST(ConsoleOutput, AFailingOutputCountsWhatItDidNotTakeAndCutsNoLine) {
  const auto countLine = [](const std::string& cause, int count) {
    return "Tavek: console lines not written, as the output failed (" + cause + "): " + std::to_string(count) + "\n";
  };
  // /dev/full fails every write with ENOSPC; the descriptor is then pointed at a file, which
  // gets the count and what comes after.
  {
    const int target = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(target, 0);
    ConsoleOutput output(target);
    for (int i = 0; i < 100; ++i) output.post(numbered(i, 79));
    EXPECT_FALSE(output.flush(10s));
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(::dup2(::fileno(file), target), target);
    output.post("after\n");
    EXPECT_TRUE(output.flush(10s));
    output.close(1s);
    EXPECT_EQ(contentOf(::fileno(file)), countLine("no space left on the device", 100) + "after\n");
    std::fclose(file);
    ::close(target);
  }
  // A plain file that can grow no further part way into a line (a file size limit, which fails
  // writes as a full disk does: the bytes that fit, then an error), and then can again.
  {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    {
      ConsoleOutput output(::fileno(file));
      constexpr std::size_t kLimit = 50 * 80 + 37;  // within the 51st line of 80 bytes
      rlimit limited = saved;
      limited.rlim_cur = kLimit;
      ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
      for (int i = 0; i < 200; ++i) output.post(numbered(i, 79));
      EXPECT_FALSE(output.flush(10s));
      ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
      output.post("after\n");
      EXPECT_TRUE(output.flush(10s));
    }
    ::sigaction(SIGXFSZ, &previous, nullptr);
    std::string expected;
    for (int i = 0; i <= 50; ++i) expected += numbered(i, 79);
    expected += countLine("the file is as large as it may be", 149) + "after\n";
    EXPECT_EQ(contentOf(::fileno(file)), expected);
    std::fclose(file);
  }
}

// Lines past the ceiling of what may wait for an output that takes everything (a plain file the
// writer is behind on) are counted as such, not as lines of an output that refused them. Each
// gap gets its count once the writer has caught up: a writer that catches up between two posts
// (a busy machine) closes one gap and the next line opens another, so the counts may come in
// more than one line, every one of them of this kind.
TEST(ConsoleOutput, LinesPastTheCeilingAreCountedAsSuch) {
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  {
    ConsoleOutput output(::fileno(file), 1);  // a ceiling below the cost of one line
    for (int i = 0; i < 10; ++i) output.post(numbered(i));
    EXPECT_TRUE(output.flush(10s));
  }
  const std::string countLine = "Tavek: console lines left out while the output took them slower than they came: ";
  std::istringstream lines(contentOf(::fileno(file)));
  int counted = 0;
  for (std::string line; std::getline(lines, line);) {
    ASSERT_TRUE(line.starts_with(countLine) && line.size() > countLine.size()) << line;
    counted += std::stoi(line.substr(countLine.size()));
  }
  EXPECT_EQ(counted, 10);
  std::fclose(file);
}

// A pipe whose reader has left, with SIGPIPE ignored as the program does: the console writes to it
// no more, counts nothing and waits for nothing; the descriptor pointed elsewhere gets the lines
// after.
TEST(ConsoleOutput, AnOutputWhoseReaderLeftIsWrittenNoMore) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &previous), 0);
  SmallPipe pipe;
  const int target = ::dup(pipe.write);
  ASSERT_GE(target, 0);
  {
    ConsoleOutput output(target, 10000);
    output.post("read\n");
    ASSERT_TRUE(output.flush(10s));
    EXPECT_EQ(pipe.readUntil([](const std::string& got) { return got.ends_with("\n"); }, 10s), "read\n");
    ::close(pipe.read);
    pipe.read = -1;
    for (int i = 0; i < 1000; ++i) output.post(numbered(i, 200));
    EXPECT_TRUE(output.flush(10s));
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(::dup2(::fileno(file), target), target);
    output.post("after\n");
    EXPECT_TRUE(output.flush(10s));
    EXPECT_EQ(contentOf(::fileno(file)), "after\n");
    std::fclose(file);
  }
  ::close(target);
  ::sigaction(SIGPIPE, &previous, nullptr);
}

// A socket whose peer has gone: the lines are not written, and the process goes on, whatever it
// does with SIGPIPE.
TEST(ConsoleOutputDeathTest, ASocketWhosePeerLeftEndsNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::signal(SIGPIPE, SIG_DFL);
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) ::_exit(2);
        ::close(pair[1]);
        {
          ConsoleOutput output(pair[0]);
          for (int i = 0; i < 10; ++i) output.post(numbered(i));
          output.flush(1s);
        }
        ::_exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// A pipe that fills while many lines are queued gets whole lines only: what it holds at the end
// is never the start of a line whose rest will not come.
TEST(ConsoleOutput, AFullPipeGetsNoLineCutShort) {
  SmallPipe pipe;
  {
    ConsoleOutput output(pipe.write);
    for (int i = 0; i < 1000; ++i) output.post(numbered(i, 99));
    output.close(200ms);
  }
  const std::string got = pipe.readUntil([](const std::string&) { return false; }, 200ms);
  ASSERT_FALSE(got.empty());
  std::string expected;
  for (int i = 0; expected.size() < got.size(); ++i) expected += numbered(i, 99);
  EXPECT_EQ(got, expected) << "a line cut short, lost or out of order";
}

// After the end, a line is written by the thread that posts it, which may wait for a full output
// once: the lines after it do not wait again, or an end that logs a few lines on its way out
// would take a tenth of a second for each.
TEST(ConsoleOutput, AfterTheEndOnlyOneLineWaitsForAFullOutput) {
  SmallPipe pipe;
  pipe.fill();
  ConsoleOutput output(pipe.write);
  output.close(50ms);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 30; ++i) output.post(numbered(i));
  const auto took = std::chrono::steady_clock::now() - start;
  // One wait is kConsoleDrainAtOnce; thirty would be three seconds.
  EXPECT_LT(took, 1500ms) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}

// Standard output pointed at a file after the first line (dup2, as a program reading back what
// it printed does): the lines after go to the file, not to the pipe the output was before.
TEST(ConsoleOutput, LinesFollowTheDescriptorToAnotherOutput) {
  SmallPipe pipe;
  const int target = ::dup(pipe.write);
  ASSERT_GE(target, 0);
  ConsoleOutput output(target);
  output.post("into the pipe\n");
  ASSERT_TRUE(output.flush(10s));
  EXPECT_EQ(pipe.readUntil([](const std::string& got) { return got.ends_with("\n"); }, 10s), "into the pipe\n");

  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(::dup2(::fileno(file), target), target);
  output.post("into the file\n");
  ASSERT_TRUE(output.flush(10s));
  char text[64] = {};
  EXPECT_EQ(std::string(text, static_cast<std::size_t>(std::max<ssize_t>(::pread(::fileno(file), text, sizeof text, 0), 0))),
            "into the file\n");
  output.close(1s);
  std::fclose(file);
  ::close(target);
  EXPECT_EQ(pipe.readUntil([](const std::string&) { return false; }, 100ms), "");
}

// The same when no descriptor is free to take the new output with (the process has as many open
// as it may): the lines that failed are counted as they were before the output moved, and a
// flush returns within its bound, rather than finding the output "elsewhere" again without end.
// In a child of its own, which the test ends should it not return.
TEST(ConsoleOutput, AFailingOutputMovedWhenNoDescriptorIsFreeIsCountedWithinTheBound) {
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Exit statuses: 0 right, 2 the flush said it wrote everything, 3 it passed its bound, 4 the
    // set-up failed, 5 what the new output got once descriptors were free again is wrong.
    const int target = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (target < 0) ::_exit(4);
    int status = 0;
    {
      ConsoleOutput output(target);
      rlimit saved{};
      ::getrlimit(RLIMIT_NOFILE, &saved);
      rlimit limited = saved;
      limited.rlim_cur = 64;
      if (::setrlimit(RLIMIT_NOFILE, &limited) != 0) ::_exit(4);
      std::vector<int> taken;
      for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);
      if (::dup2(::fileno(file), target) != target) ::_exit(4);
      for (int i = 0; i < 10; ++i) output.post(numbered(i));
      const auto start = std::chrono::steady_clock::now();
      const bool wrote = output.flush(1s);
      const auto took = std::chrono::steady_clock::now() - start;
      if (wrote) status = 2;
      // The bound and room for a busy machine.
      else if (took > 3s) status = 3;
      for (const int fd : taken) ::close(fd);
      ::setrlimit(RLIMIT_NOFILE, &saved);
      output.post("after\n");
      if (status == 0 && !output.flush(10s)) status = 5;
      output.close(1s);
    }
    const std::string expected =
        "Tavek: console lines not written, as the output failed (no space left on the device): 10\nafter\n";
    if (status == 0 && contentOf(::fileno(file)) != expected) status = 5;
    ::_exit(status);
  }
  int status = -1;
  bool hung = false;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (::waitpid(child, &status, WNOHANG) != child) {
    if (std::chrono::steady_clock::now() > deadline) {
      hung = true;
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      break;
    }
    std::this_thread::sleep_for(20ms);
  }
  std::fclose(file);
  ASSERT_FALSE(hung) << "the flush never returned (30 s)";
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: the flush said it wrote everything, 3: it passed its bound, 4: set-up, "
                                       "5: the new output got the wrong lines";
}

// A line another thread posts while the end is under way is written once, by the writer before
// it stops or by the poster after: an output that drains loses none of them.
TEST(ConsoleOutput, LinesPostedWhileItClosesAreAllWritten) {
  for (int round = 0; round < 300; ++round) {
    SmallPipe pipe;
    ::fcntl(pipe.write, F_SETPIPE_SZ, 1 << 16);
    ConsoleOutput output(pipe.write);
    std::thread poster([&] {
      for (int i = 0; i < 2000; ++i) output.post(numbered(i));
    });
    std::this_thread::sleep_for(std::chrono::microseconds(round % 20 * 20));
    output.close(10s);
    poster.join();
    std::string expected;
    for (int i = 0; i < 2000; ++i) expected += numbered(i);
    const std::string got =
        pipe.readUntil([&](const std::string& read) { return read.size() >= expected.size(); }, 10s);
    ASSERT_EQ(got, expected) << "round " << round << ": a line was lost while the output closed";
  }
}

}  // namespace
}  // namespace tavek::platform
