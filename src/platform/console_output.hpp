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
// The queue is bounded. An output that refuses lines, one that has taken nothing of what waits
// for it for a second (kStallLimit) and takes nothing now (a pipe nobody reads, a stopped
// terminal), gets no line past the bound: such a line is left out and counted, no line is taken
// in until the output has taken everything queued, and then one line says how many were left out
// and why ("Tavek: console lines left out while the output took nothing: 12"). An output that
// takes lines, however slowly (a plain file, a pipe whose reader takes a little at a time and is
// full at most instants), is waited for up to the ceiling, so that a writer running behind a
// burst loses nothing; only past the ceiling, which bounds the memory of an output slower than
// the lines come, is a line left out all the same. Whichever limit was reached, the count says
// what the output did: it "took nothing" where it has taken nothing since the queue passed the
// bound, or nothing for kStallLimit around the line (a pipe nobody reads reaches the ceiling within
// a burst's first second); it "took them slower than they came" where it took lines meanwhile.
// A plain file takes whatever it is given: lines left out for it were only behind the writer.
// What is still queued when the output is closed is neither written nor counted.
//
// A write the output fails (a full disk) drops the lines it was given, and they are counted; a
// line the output took only the start of stays under way, and its rest is written before any
// later byte once the output takes bytes again (the next line, or a second later), so that no
// line is cut short and glued to another. An output whose reader has left (EPIPE: a pipe or socket
// closed at its other end) is written no more and nothing more is counted; the lines then go
// nowhere, as to a closed standard output, until the caller's descriptor is pointed elsewhere.
// A socket is sent to with MSG_NOSIGNAL; a pipe's reader that leaves raises SIGPIPE, which the
// program ignores.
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
  // The ceiling is this many bounds: 32 MiB as the queue counts lines (each line's bytes and 64
  // more), some 250,000 lines of 70 bytes or 150,000 of 160 behind an output that keeps taking
  // them, which cost the process some 50 MiB (bench/console_writer.cpp measures it).
  static constexpr std::size_t kCeilingFactor = 32;
  // How long an output takes nothing before it counts as refusing lines: far longer than a reader
  // that takes its input a piece at a time looks away, far shorter than a stalled reader would
  // fill memory in.
  static constexpr std::chrono::milliseconds kStallLimit{1000};

  // Writes to `fd`, which stays the caller's (it is not closed here).
  explicit ConsoleOutput(int fd, std::size_t boundBytes = kDefaultBound,
                         std::chrono::milliseconds stallLimit = kStallLimit);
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
