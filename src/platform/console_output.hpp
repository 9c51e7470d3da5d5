#pragma once
// Standard output that nobody waits for. A console line is queued and a thread of the output's
// own writes it, so that a pipe nobody reads or a stopped terminal never holds up the thread
// that logs: a request, the window loop, the signal thread deciding a stop, an end at once.
// Lines keep their order and are written once each. The writer takes everything queued at once
// and gives the output as many lines a write as it takes, so a burst of many threads costs a
// few writes, not one a line: a plain file all of them, anything else whole lines up to PIPE_BUF
// bytes, which a pipe takes whole or not at all, so that a pipe that fills never holds a line cut
// short (unless the line alone is longer).
//
// The queue is bounded: a line that would take it past the bound while the output takes nothing
// (a full pipe nobody reads) is left out and counted, no line is taken in until the output has
// taken everything queued, and then one line says how many were left out ("Tavek: console lines
// left out while the output was full: 12"). While the output takes lines (a plain file always
// does) the queue may pass the bound up to its ceiling, so that a writer running behind a burst
// loses nothing; only past the ceiling, which bounds the memory of an output slower than the
// lines come, is a line left out all the same.
//
// The writer never blocks in a write: a pipe or terminal gets a file description of its own
// with O_NONBLOCK (the one standard output shares with the shell or the service manager keeps
// its mode), a socket is sent to without waiting, a plain file takes whatever it is given, and
// anything else is written only once poll says so. So the
// writer is joined within its bound however stalled the output is. When the caller's descriptor
// is pointed at another output (dup2 onto standard output), the lines not yet written go there.
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace tavek::platform {

class ConsoleOutput {
 public:
  // About a megabyte of lines: far more than a run prints while a reader looks away for a while.
  static constexpr std::size_t kDefaultBound = std::size_t{1} << 20;
  // The ceiling is this many bounds: 32 MiB, some 200,000 usual lines behind an output that keeps
  // taking them.
  static constexpr std::size_t kCeilingFactor = 32;

  // Writes to `fd`, which stays the caller's (it is not closed here).
  explicit ConsoleOutput(int fd, std::size_t boundBytes = kDefaultBound);
  // close(kConsoleDrainAtEnd) unless closed already.
  ~ConsoleOutput();
  ConsoleOutput(const ConsoleOutput&) = delete;
  ConsoleOutput& operator=(const ConsoleOutput&) = delete;

  // Queues one whole line (with its newline); never waits for the output. Once closed, the
  // calling thread writes it itself, within kConsoleDrainAtOnce; once such a wait has ended with
  // the output still full, later lines get what the output takes at once, without a wait.
  void post(std::string line);
  // Writes what is queued (and the count of what was left out) on the calling thread, for at
  // most `bound`; true when nothing is left. For an end that cannot wait for the writer thread.
  bool flush(std::chrono::milliseconds bound);
  // flush(bound), then the writer thread ends and is joined; what is still queued then stays
  // unwritten.
  void close(std::chrono::milliseconds bound);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// What standard output gets before the process ends: at a normal end (an atexit handler, after
// main's own objects), and at an end at once (_exit: a second signal, a late stop, a lost display).
inline constexpr std::chrono::milliseconds kConsoleDrainAtEnd{250};
inline constexpr std::chrono::milliseconds kConsoleDrainAtOnce{100};

// The process's standard output: the final sink of logLine. Its writer starts with the first
// line and is joined at exit.
void postConsoleLine(std::string line);
bool flushConsole(std::chrono::milliseconds bound);

// From now on, a line is written to `stdout` by the thread that logs it, before logLine returns,
// as the tests that capture standard output around a call expect. Called before the first line.
void setConsoleSynchronousForTesting();

}  // namespace tavek::platform
