// How fast console lines get through logLine into a plain file when several threads log at once,
// and how many of them were left out (a file takes everything, so none should be): each thread
// logs its lines of about 80 bytes as fast as it can, and the time runs until the last of them is
// in the file. Standard output points at the file before the first line, and is read back after.
// The same burst into a pipe whose reader takes 64 KiB every 20 ms, slower than the burst comes
// but without a pause, loses none either.
//   threads x lines   8 x 20,000 and 16 x 5,000 into a file; 8 x 20,000 into the pipe
// Prints "FIGURE console_writer_<threads>x<lines>_lines_per_s <n>" (the median of several runs)
// and "FIGURE console_writer_<threads>x<lines>_left_out <n>" (the most any run left out, lost,
// repeated or put out of order), and no figure of speed for a run whose file could not be read;
// "FIGURE console_writer_pipe_<threads>x<lines>_left_out <n>" for the pipe.
// The queue full: 8 threads log lines of 70 and of 160 bytes (the usual range) into a pipe nobody
// reads until the ceiling leaves lines out; "FIGURE console_writer_full_<bytes>b_lines <n>" is how
// many it held (as many arrive once the pipe is read) and
// "FIGURE console_writer_full_<bytes>b_rss_anon_growth_mib <n>" what they cost the process
// (RssAnon with the queue full, less RssAnon before the first of them). Each is filled in a
// process of its own that has done nothing else (this program again, as "--full <bytes>", which
// prints the figures of that length alone): filled after the bursts above, the queue took much
// of its memory from what they had freed, and the cost looked a third of what it is.
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "picture_memory.hpp"
#include "platform/concurrency.hpp"
#include "platform/console_output.hpp"
#include "platform/log.hpp"

namespace {

using namespace tavek;
using Clock = std::chrono::steady_clock;

struct Run {
  double linesPerSecond = 0;
  long leftOut = 0;
  bool read = false;
};

// The lines of one run: how many of the expected ones are missing, repeated or out of their
// thread's order (each such line counts once).
long missing(const std::string& text, int threads, int lines) {
  std::vector<int> next(static_cast<std::size_t>(threads), 0);
  long good = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    int thread = -1;
    int number = -1;
    if (std::sscanf(line.c_str(), "Console burst: thread %d, line %d ", &thread, &number) != 2) continue;
    if (thread < 0 || thread >= threads) continue;
    if (number == next[static_cast<std::size_t>(thread)]) {
      ++next[static_cast<std::size_t>(thread)];
      ++good;
    }
  }
  return static_cast<long>(threads) * lines - good;
}

void logBurst(int threads, int lines) {
  platform::TaskGroup loggers;  // each on a thread of its own
  for (int t = 0; t < threads; ++t)
    loggers.spawn<void>([t, lines] {
      for (int i = 0; i < lines; ++i)
        platform::logLine("Console burst: thread ", t, ", line ", i, " of a line about as long as a usual one");
    });
  loggers.waitAll();
}

// The burst into a pipe read 64 KiB every 20 ms: how many lines it lost (-1: it did not end).
long steadyPipe(int threads, int lines) {
  std::fflush(stdout);
  platform::flushConsole(std::chrono::seconds{30});
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
  const int saved = ::dup(STDOUT_FILENO);
  ::dup2(ends[1], STDOUT_FILENO);
  ::close(ends[1]);
  constexpr std::string_view kEnd = "Console burst: end\n";
  platform::TaskGroup group;
  auto reader = group.spawn<std::string>([read = ends[0], kEnd] {
    std::string text;
    std::vector<char> buffer(1 << 16);
    // To the end line, or five seconds without a byte.
    while (!text.ends_with(kEnd)) {
      pollfd entry{read, POLLIN, 0};
      if (::poll(&entry, 1, 5000) <= 0) break;
      const ssize_t n = ::read(read, buffer.data(), buffer.size());
      if (n <= 0) break;
      text.append(buffer.data(), static_cast<std::size_t>(n));
      std::this_thread::sleep_for(std::chrono::milliseconds{20});
    }
    return text;
  });
  logBurst(threads, lines);
  platform::logLine("Console burst: end");
  const bool out = platform::flushConsole(std::chrono::seconds{120});
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  const std::string text = reader.get();
  ::close(ends[0]);
  return out ? missing(text, threads, lines) : -1;
}

struct Full {
  long lines = -1;  // held by the full queue; -1: the count of what it left out never came
  double rssGrowthMib = 0;  // RssAnon
};

// A queue of its own over a pipe nobody reads, filled by 8 threads with lines of `bytes` bytes
// (each a string of its own, as logLine makes them) until it leaves them out; then read.
Full fullQueue(std::size_t bytes) {
  constexpr int kThreads = 8;
  constexpr int kLines = 50000;  // 400,000 in all: past the ceiling for either length
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return {};
  Full full;
  ::malloc_trim(0);
  const double before = bench::rssAnonMb();
  {
    platform::ConsoleOutput output(ends[1]);
    platform::TaskGroup loggers;  // each on a thread of its own
    for (int t = 0; t < kThreads; ++t)
      loggers.spawn<void>([&output, t, bytes] {
        for (int i = 0; i < kLines; ++i) {
          std::string line = "Console burst: thread " + std::to_string(t) + ", line " + std::to_string(i) + " ";
          line.resize(bytes - 1, '.');
          output.post(line + "\n");
        }
      });
    loggers.waitAll();
    full.rssGrowthMib = bench::rssAnonMb() - before;  // kB / 1024
    // Read to the count of the lines left out, counting the lines before it.
    const std::string_view count = "Tavek: console lines left out while the output took ";
    std::string tail;
    std::vector<char> buffer(1 << 16);
    long arrived = 0;
    long leftOut = -1;
    while (leftOut < 0) {
      pollfd entry{ends[0], POLLIN, 0};
      if (::poll(&entry, 1, 5000) <= 0) break;
      const ssize_t n = ::read(ends[0], buffer.data(), buffer.size());
      if (n <= 0) break;
      tail.append(buffer.data(), static_cast<std::size_t>(n));
      std::size_t at = 0;
      for (std::size_t end; leftOut < 0 && (end = tail.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string_view line(tail.data() + at, end - at);
        if (line.starts_with(count)) {
          leftOut = std::strtol(tail.c_str() + at + line.rfind(' ') + 1, nullptr, 10);
        } else {
          ++arrived;
        }
      }
      tail.erase(0, at);
    }
    if (leftOut >= 0 && arrived + leftOut == static_cast<long>(kThreads) * kLines) full.lines = arrived;
    output.close(std::chrono::seconds{1});
  }
  ::close(ends[0]);
  ::close(ends[1]);
  return full;
}

Run burst(int threads, int lines) {
  Run run;
  std::fflush(stdout);
  platform::flushConsole(std::chrono::seconds{30});
  char path[] = "/tmp/tavek-bench-console-XXXXXX";
  const int file = ::mkstemp(path);
  if (file < 0) return run;
  ::unlink(path);
  const int saved = ::dup(STDOUT_FILENO);
  ::dup2(file, STDOUT_FILENO);
  const auto start = Clock::now();
  logBurst(threads, lines);
  const bool out = platform::flushConsole(std::chrono::seconds{60});
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  if (out && ::lseek(file, 0, SEEK_SET) == 0) {
    run.read = true;
    run.linesPerSecond = threads * static_cast<double>(lines) / seconds;
    std::string text;
    std::vector<char> buffer(1 << 16);
    for (ssize_t n; (n = ::read(file, buffer.data(), buffer.size())) > 0;)
      text.append(buffer.data(), static_cast<std::size_t>(n));
    run.leftOut = missing(text, threads, lines);
  }
  ::close(file);
  return run;
}

// The full queue of lines of `bytes` bytes, with its figures; the status to exit with.
int fullQueueRow(std::size_t bytes) {
  const Full full = fullQueue(bytes);
  if (full.lines < 0) {
    std::printf("  the queue full of lines of %zu bytes: the count of what it left out never came: no figure\n", bytes);
    return 1;
  }
  std::printf("  the queue full of lines of %3zu bytes: %ld lines held, RssAnon %.1f MiB more\n", bytes, full.lines,
              full.rssGrowthMib);
  std::printf("FIGURE console_writer_full_%zub_lines %ld\n", bytes, full.lines);
  std::printf("FIGURE console_writer_full_%zub_rss_anon_growth_mib %.1f\n", bytes, full.rssGrowthMib);
  return 0;
}

// The same in a new process of this program. Its lines are passed on only once it has ended
// well: a child that printed its figures and then died must give no figure, not a passing one.
int fullQueueRowApart(std::size_t bytes) {
  std::fflush(stdout);
  std::string size = std::to_string(bytes);
  char self[] = "/proc/self/exe";
  char flag[] = "--full";
  char* const args[] = {self, flag, size.data(), nullptr};
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return 1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
  pid_t child = 0;
  const int spawned = ::posix_spawn(&child, self, &actions, nullptr, args, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[1]);
  std::string text;
  if (spawned == 0) {
    std::vector<char> buffer(1 << 12);
    for (ssize_t n; (n = ::read(ends[0], buffer.data(), buffer.size())) != 0;) {
      if (n > 0) text.append(buffer.data(), static_cast<std::size_t>(n));
      else if (errno != EINTR) break;
    }
  }
  ::close(ends[0]);
  if (spawned != 0) {
    std::printf("  the queue full of lines of %zu bytes: no process to fill it in: no figure\n", bytes);
    return 1;
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::printf("  the queue full of lines of %zu bytes: its process %s %d: no figure\n", bytes,
                WIFSIGNALED(status) ? "died of signal" : "ended with status",
                WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
    return 1;
  }
  std::fputs(text.c_str(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--full") return fullQueueRow(std::strtoul(argv[2], nullptr, 10));
  int status = 0;
  for (const auto& [threads, lines] : {std::pair{8, 20000}, std::pair{16, 5000}}) {
    std::vector<double> speeds;
    long leftOut = 0;
    for (int round = 0; round < 5; ++round) {
      const Run run = burst(threads, lines);
      if (!run.read) continue;
      speeds.push_back(run.linesPerSecond);
      leftOut = std::max(leftOut, run.leftOut);
    }
    if (speeds.size() < 5) {
      std::printf("  %d threads x %d lines: the file could not be read back: no figure\n", threads, lines);
      status = 1;
      continue;
    }
    std::sort(speeds.begin(), speeds.end());
    const double median = speeds[speeds.size() / 2];
    std::printf("  %2d threads x %5d lines into a file: %12.0f lines/s, %ld left out\n", threads, lines, median, leftOut);
    std::printf("FIGURE console_writer_%dx%d_lines_per_s %.0f\n", threads, lines, median);
    std::printf("FIGURE console_writer_%dx%d_left_out %ld\n", threads, lines, leftOut);
  }
  const long lost = steadyPipe(8, 20000);
  if (lost < 0) {
    std::printf("   8 threads x 20000 lines into a pipe read steadily: the burst did not end: no figure\n");
    status = 1;
  } else {
    std::printf("   8 threads x 20000 lines into a pipe read steadily: %ld left out\n", lost);
    std::printf("FIGURE console_writer_pipe_8x20000_left_out %ld\n", lost);
  }
  for (const std::size_t bytes : {std::size_t{70}, std::size_t{160}}) status |= fullQueueRowApart(bytes);
  return status;
}
