// Window-less placeholder of the application: loads the configuration, says so, and waits
// for Ctrl-C or a termination request.
#include <csignal>
#include <string>

#include "platform/config.hpp"
#include "platform/log.hpp"

int main() {
  using namespace tavek::platform;
  // Block the signals before any thread starts, then wait for them synchronously.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  Config::shared();
  logLine("Tavek started; configuration from " + configDirectory() + "/config.json. Press Ctrl-C to quit.");
  int received = 0;
  sigwait(&signals, &received);
  logLine(std::string("Tavek stopping (") + (received == SIGINT ? "interrupt" : "terminate") + ")");
  return 0;
}
