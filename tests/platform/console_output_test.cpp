// The console's queue over a pipe the test owns: what a slow reader gets, what a stalled one
// costs, and that the writer ends within its bound however long nobody reads.
#include "platform/console_output.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <cstdio>
#include <future>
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
  ConsoleOutput output(pipe.write, 10000);
  // Posting never waits for the output, whatever is queued or left out.
  auto posting = std::async(std::launch::async, [&] {
    for (int i = 0; i < 20; ++i) output.post(numbered(i, kLength));
  });
  ASSERT_EQ(posting.wait_for(30s), std::future_status::ready) << "a post waited for the output";
  std::this_thread::sleep_for(100ms);
  output.post("still full\n");

  // The output takes one line, which makes room in the queue: the gap stays shut all the same
  // until everything before it is out, or a line would go ahead of the count of those before it.
  std::string got = pipe.readUntil([&](const std::string& text) { return text.size() >= filler + kLength + 1; }, 30s);
  std::this_thread::sleep_for(100ms);
  output.post("fits again\n");
  const std::string countLine = "Tavek: console lines left out while the output was full: ";
  got += pipe.readUntil([&](const std::string& text) { return text.find(countLine) != std::string::npos && text.back() == '\n'; }, 30s);
  output.post("after\n");
  got += pipe.readUntil([](const std::string& text) { return text.ends_with("after\n"); }, 30s);

  ASSERT_GE(got.size(), filler);
  EXPECT_EQ(got.substr(0, filler), std::string(filler, 'x'));
  std::string lines = got.substr(filler);
  int written = 0;
  while (lines.starts_with(numbered(written, kLength))) lines.erase(0, numbered(written++, kLength).size());
  EXPECT_GT(written, 1);
  EXPECT_LT(written, 20);
  EXPECT_EQ(lines, countLine + std::to_string(22 - written) + "\nafter\n");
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
      std::vector<std::thread> posters;
      for (int t = 0; t < burst.threads; ++t)
        posters.emplace_back([&output, t, &burst] {
          // About 80 bytes, as a usual console line.
          for (int i = 0; i < burst.lines; ++i) output.post("t" + std::to_string(t) + " " + numbered(i, 76));
        });
      for (auto& poster : posters) poster.join();
      EXPECT_TRUE(output.flush(30s));
    }
    std::string got;
    std::vector<char> buffer(1 << 16);
    for (ssize_t n, at = 0; (n = ::pread(fd, buffer.data(), buffer.size(), at)) > 0; at += n)
      got.append(buffer.data(), static_cast<std::size_t>(n));
    std::fclose(file);

    std::vector<int> next(static_cast<std::size_t>(burst.threads), 0);
    std::size_t at = 0;
    int lines = 0;
    while (at < got.size()) {
      const std::size_t end = got.find('\n', at);
      ASSERT_NE(end, std::string::npos) << "a line without its end";
      const std::string line = got.substr(at, end + 1 - at);
      at = end + 1;
      ASSERT_FALSE(line.starts_with("Tavek: ")) << burst.threads << " threads: " << line;
      const int t = std::atoi(line.c_str() + 1);
      ASSERT_TRUE(line[0] == 't' && t >= 0 && t < burst.threads) << line;
      auto& expected = next[static_cast<std::size_t>(t)];
      ASSERT_EQ(line, "t" + std::to_string(t) + " " + numbered(expected, 76)) << "lost, repeated or out of order";
      ++expected;
      ++lines;
    }
    EXPECT_EQ(lines, burst.threads * burst.lines);
  }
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
