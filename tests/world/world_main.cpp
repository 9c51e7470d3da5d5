// Runs the loopback world as its own process, for driving the real application: writes
// <config directory>/config.json, prints "ready" and serves until standard input closes or a
// SIGTERM/SIGINT arrives. Options: --latency-ms N.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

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
  std::thread watcher([] {
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    stopRequested = 1;
  });
  watcher.detach();
  while (!stopRequested) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (const auto& request : world.requestLog())
    std::cerr << request.service << ' ' << request.method << ' ' << request.path << '\n';
  return 0;
}
