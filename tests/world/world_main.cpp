// Runs the loopback world as its own process, for driving the real application: writes
// <config directory>/config.json, prints "ready" and serves until standard input closes or a
// SIGTERM/SIGINT arrives. Options: --latency-ms N. Lines on standard input:
//   log                      prints the requests that arrived since the last "log", one
//                            "<arrival ns> <reply ns> <service> <method> <path>" a line (on the
//                            monotonic clock, as CLOCK_MONOTONIC; the reply's is the moment it was
//                            written whole, 0 while it is not), then "end": a driver checks with
//                            it that the steps it made really reached the services, and when
//   latency <service|*> N    one service's replies (or every service's) wait N ms from now on
//   wikidata-titles N        Wikidata knows N distinct titles (0-4) of every film; -1: its own
// Each command but "log" answers "ok" (or "error <why>").
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <sstream>
#include <string>

#include "support/world.hpp"

namespace {
volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) { stopRequested = 1; }
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: tavek-world <config directory> [--latency-ms N]\n";
    return 2;
  }
  tavek::test::World::Options options;
  for (int i = 2; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--latency-ms") == 0) options.latency = std::chrono::milliseconds(std::atoi(argv[i + 1]));
  }
  std::signal(SIGTERM, onSignal);
  std::signal(SIGINT, onSignal);
  tavek::test::World world(options);
  world.writeConfig(argv[1]);
  std::cout << "ready" << std::endl;
  // Standard input is watched from this thread (no reader thread that could not be joined).
  char buffer[256];
  std::string pending;
  std::size_t printed = 0;
  while (!stopRequested) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = ::poll(&input, 1, 50);
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0) {
      const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) break;
      if (got > 0) pending.append(buffer, static_cast<std::size_t>(got));
      for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
        std::istringstream line(pending.substr(0, end));
        std::string command;
        line >> command;
        if (command == "log") {
          const auto log = world.requestLog();
          for (; printed < log.size(); ++printed) {
            const auto& request = log[printed];
            auto ns = [](std::chrono::steady_clock::time_point at) {
              return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
            };
            std::cout << ns(request.arrived) << ' ' << ns(request.replied) << ' ' << request.service << ' '
                      << request.method << ' ' << request.path << '\n';
          }
          std::cout << "end" << std::endl;
          continue;
        }
        std::string name;
        long long value = 0;
        try {
          if (command == "latency" && line >> name >> value && value >= 0) {
            const std::chrono::milliseconds latency(value);
            if (name == "*") {
              for (const auto& service : tavek::test::World::serviceNames()) world.restoreLatency(service);
              world.setLatency(latency);
            } else {
              world.setLatency(name, latency);
            }
          } else if (command == "wikidata-titles" && line >> value) {
            world.setWikidataTitles(static_cast<int>(value));
          } else {
            std::cout << "error unknown command" << std::endl;
            continue;
          }
          std::cout << "ok" << std::endl;
        } catch (const std::exception& e) {
          std::cout << "error " << e.what() << std::endl;
        }
      }
      if (pending.size() > 4096) pending.clear();  // no line that long is a command
    }
  }
  for (const auto& request : world.requestLog())
    std::cerr << request.service << ' ' << request.method << ' ' << request.path << '\n';
  return 0;
}
