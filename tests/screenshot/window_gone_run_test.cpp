// The real `tavek` program whose window another program destroys (`xdotool windowclose`, a plain
// XDestroyWindow): with nothing left to show or to take keys, it ends as it does when the display
// is lost, with a line of its own and status 1, and lets go of its lock, so that the box can start
// it again on the same configuration folder.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_environment.hpp"
#include "child_process.hpp"
#include "display_relay.hpp"
#include "private_display.hpp"
#include "program_run.hpp"
#include "support/world.hpp"
#include "x_windows.hpp"

namespace tavek {
namespace {

using namespace std::chrono_literals;
using test::Child;
using test::PrivateDisplay;
using test::waitUntil;

// The processor time `pid` has used so far, in clock ticks (user and system).
long cpuTicks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The fields after the command's name, which may hold spaces, start after its ')'.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  long user = 0, system = 0;
  for (int n = 3; n <= 15 && fields >> field; ++n) {
    if (n == 14) user = std::stol(field);
    if (n == 15) system = std::stol(field);
  }
  return user + system;
}

// The private display reached through a relay on a display number of its own, which counts the
// requests it passes on (what the program sends the display) and, `refusingImages`, makes the
// display refuse every image a client puts into a window (X_PutImage, which the software renderer
// presents each frame with when the display has no MIT-SHM): the request goes on with a graphics
// context that does not exist, which the display answers with BadGC.
class RequestRelay {
 public:
  RequestRelay(const std::string& serverNumber, bool refusingImages)
      : server_("/tmp/.X11-unix/X" + serverNumber), refusingImages_(refusingImages) {}
  bool listening() const { return listener_.listening(); }
  std::string name() const { return listener_.name(); }
  long requests() const { return requests_; }
  long refused() const { return refused_; }

 private:
  // One client's connection: its set-up, then its requests, each passed on as it comes.
  struct Link {
    int client = -1, server = -1;
    bool setUp = false;
    std::string head;     // the start of the set-up or of the next request, until it is known
    std::size_t rest = 0;  // bytes of the request under way still to pass on as they are
  };
  static std::uint32_t word(const std::string& bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
  }
  // Passes on what the client sent, X_PutImage's graphics context changed; false once it broke.
  bool fromClient(Link& link, const char* data, std::size_t size) {
    std::string out;
    for (std::size_t at = 0; at < size;) {
      if (link.rest > 0) {
        const std::size_t take = std::min(link.rest, size - at);
        out.append(data + at, take);
        link.rest -= take;
        at += take;
        continue;
      }
      link.head.push_back(data[at++]);
      if (!link.setUp) {
        // Byte order, a pad, the protocol's version, and the lengths of the authorisation's name
        // and data, each padded to 4 bytes. A client of this machine's order alone ('l').
        if (link.head.size() < 12) continue;
        if (link.head[0] != 'l') return false;
        const auto padded = [](std::uint32_t n) { return (n + 3) / 4 * 4; };
        link.rest = padded(word(link.head, 6, 2)) + padded(word(link.head, 8, 2));
        link.setUp = true;
      } else {
        if (link.head.size() < 4) continue;
        const bool big = word(link.head, 2, 2) == 0;  // BIG-REQUESTS: the length follows
        if (big && link.head.size() < 8) continue;
        const std::size_t length = 4 * (big ? word(link.head, 4, 4) : word(link.head, 2, 2));
        const bool putImage = refusingImages_ && static_cast<unsigned char>(link.head[0]) == 72;
        const std::size_t known = putImage ? (big ? 16 : 12) : (big ? 8 : 4);
        if (link.head.size() < known) continue;
        ++requests_;
        if (putImage) {
          std::fill_n(link.head.begin() + static_cast<std::ptrdiff_t>(known - 4), 4, '\0');  // graphics context 0
          ++refused_;
        }
        link.rest = length > known ? length - known : 0;
      }
      out += link.head;
      link.head.clear();
    }
    return test::writeAll(link.server, out.data(), out.size());
  }
  void serve(int listener, const std::stop_token& stop) {
    std::vector<Link> links;
    std::vector<char> buffer(1 << 16);
    while (!stop.stop_requested()) {
      std::vector<pollfd> fds{{listener, POLLIN, 0}};
      for (const Link& link : links) {
        fds.push_back({link.client, POLLIN, 0});
        fds.push_back({link.server, POLLIN, 0});
      }
      if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
      if (fds[0].revents) {
        Link link;
        link.client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        link.server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un address = test::unixAddress(server_);
        if (link.client >= 0 &&
            ::connect(link.server, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
          links.push_back(link);
        } else {
          ::close(link.client);
          ::close(link.server);
        }
        continue;  // the poll's entries no longer match the links
      }
      for (std::size_t i = 0; i < links.size();) {
        Link& link = links[i];
        bool open = true;
        if (fds[1 + 2 * i].revents) {
          const ssize_t size = ::read(link.client, buffer.data(), buffer.size());
          open = size > 0 && fromClient(link, buffer.data(), static_cast<std::size_t>(size));
        }
        if (open && fds[2 + 2 * i].revents) {
          const ssize_t size = ::read(link.server, buffer.data(), buffer.size());
          open = size > 0 && test::writeAll(link.client, buffer.data(), static_cast<std::size_t>(size));
        }
        if (open) {
          ++i;
          continue;
        }
        ::close(link.client);
        ::close(link.server);
        links.erase(links.begin() + static_cast<std::ptrdiff_t>(i));
        fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(1 + 2 * i), fds.begin() + static_cast<std::ptrdiff_t>(3 + 2 * i));
      }
    }
    for (const Link& link : links) {
      ::close(link.client);
      ::close(link.server);
    }
  }

  std::string server_;
  bool refusingImages_;
  std::atomic<long> requests_{0};
  std::atomic<long> refused_{0};
  test::DisplayListener listener_{400, 650, [this](int listener, std::stop_token stop) { serve(listener, stop); }};  // last: its thread uses the rest
};

class WindowGone : public test::ProgramRun {
 protected:
  WindowGone() : ProgramRun("gone") {}
};

// Full screen with no window manager, and in a window under evilwm; the window destroyed by a
// plain XDestroyWindow and by xdotool's windowclose.
TEST_F(WindowGone, AWindowDestroyedByAnotherProgramEndsItAsALostDisplayDoes) {
  struct Case {
    const char* name;
    bool windowed;
    bool xdotool;
  };
  for (const Case& mode : {Case{"full screen, no window manager", false, false},
                           Case{"windowed under evilwm", true, true}}) {
    SCOPED_TRACE(mode.name);
    const std::filesystem::path run = home / (mode.windowed ? "windowed" : "full");
    std::filesystem::create_directories(run);
    PrivateDisplay display(run / "xvfb", "1280x720x24");
    ASSERT_TRUE(display.started()) << display.err();
    std::unique_ptr<Child> manager;
    if (mode.windowed) {
      manager = std::make_unique<Child>(std::vector<std::string>{"evilwm", "-fn", "fixed"}, display.toolEnvironment(),
                                        run / "evilwm");
      ASSERT_TRUE(manager->started()) << test::notInstalled("evilwm");
      std::this_thread::sleep_for(500ms);
      ASSERT_FALSE(manager->exited()) << manager->err();
    }
    if (mode.xdotool) {
      ASSERT_EQ(display.xdotool({"--version"}), 0) << test::notInstalled("xdotool");
    }
    RequestRelay relay(display.number(), false);
    ASSERT_TRUE(relay.listening());
    auto environment = PrivateDisplay::environmentOn(relay.name(), home);
    if (mode.windowed) environment->append("TAVEK_WINDOWED", "1");
    world.clearLog();
    std::filesystem::remove_all(home / "cache");  // the home's posters come from the world again
    Child program({TAVEK_BINARY}, environment->envp(), run / "tavek");
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(running(program)) << program.out() << program.err();
    Display* x = XOpenDisplay(display.name().c_str());
    ASSERT_TRUE(x);
    Window window = 0;
    waitUntil([&] { return (window = test::windowTitled(x, "Tavek")) != 0 || program.exited(); }, 60s);
    ASSERT_NE(window, 0u);
    std::this_thread::sleep_for(1s);

    const auto destroyed = std::chrono::steady_clock::now();
    if (mode.xdotool) {
      ASSERT_EQ(display.xdotool({"windowclose", std::to_string(window)}), 0);
    } else {
      XDestroyWindow(x, window);
      XSync(x, False);
    }
    const long ticksBefore = cpuTicks(program.pid());
    const long requestsBefore = relay.requests();
    // The program's own bounds are 1.5 s for its tasks and 5 s more for a settings write, the rest
    // is slack for a busy machine.
    const bool ended = waitUntil([&] { return program.exited(); }, 10s);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - destroyed);
    if (!ended) {
      std::this_thread::sleep_for(2s);
      std::cout << "[measure] " << mode.name << ": still running " << took.count() << " ms after its window went, "
                << cpuTicks(program.pid()) - ticksBefore << " ticks of processor time and " << relay.requests() - requestsBefore
                << " requests to the display in the last " << took.count() + 2000 << " ms\n";
    } else {
      std::cout << "[measure] " << mode.name << ": ended " << took.count() << " ms after its window went, "
                << relay.requests() - requestsBefore << " requests to the display meanwhile\n";
    }
    EXPECT_EQ(program.exitCode(), 1) << (ended ? "" : "still running 10 s after its window went\n") << program.out()
                                     << program.err();
    const std::string out = program.out();
    EXPECT_NE(out.find("Tavek: another program closed its window; stopping\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("refused"), std::string::npos) << out;
    EXPECT_EQ(program.err().find("X Error"), std::string::npos) << program.err();
    XCloseDisplay(x);
    if (!ended) {
      program.signal(SIGKILL);
      program.exitCode(10s);
    }

    // The lock is let go: a second start on the same folder runs (rather than saying "Tavek is
    // already running").
    Child again({TAVEK_BINARY}, environment->envp(), run / "again");
    ASSERT_TRUE(again.started());
    EXPECT_TRUE(waitUntil([&] { return again.out().find("Tavek started") != std::string::npos || again.exited(); }, 60s));
    std::this_thread::sleep_for(1s);
    EXPECT_FALSE(again.exited()) << again.out();
    again.signal(SIGTERM);
    again.exitCode(30s);
  }
}

// A display that refuses a request on every frame while the window exists: the program keeps
// running, draws the whole frames it owes for the refusal, and then waits as an idle screen does:
// over 10 s it uses no more than the waiting spinner's budget (0.05 of a core), and sends the
// display next to nothing.
TEST_F(WindowGone, ADisplayThatRefusesEveryFrameLeavesTheProgramIdle) {
  // Without MIT-SHM, the software renderer puts each frame into the window with X_PutImage.
  PrivateDisplay display(home / "xvfb", "1280x720x24", {"-extension", "MIT-SHM"});
  ASSERT_TRUE(display.started()) << display.err();
  RequestRelay relay(display.number(), true);
  ASSERT_TRUE(relay.listening());
  Child program({TAVEK_BINARY}, PrivateDisplay::environmentOn(relay.name(), home)->envp(), home / "tavek");
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(running(program)) << program.out() << program.err();
  ASSERT_TRUE(waitUntil([&] { return relay.refused() >= 1 || program.exited(); }, 30s)) << "no image was put";
  // The home's pictures in: two seconds in which the program asked the world for no other (on a
  // busy machine they take far longer than on an idle one, and a measure taken while they arrive
  // counts their decoding and frames).
  ASSERT_TRUE(waitUntil(
      [&] {
        const std::size_t pictures = world.requestCount("tmdbImages");
        std::this_thread::sleep_for(2s);
        return world.requestCount("tmdbImages") == pictures;
      },
      60s))
      << "the pictures kept coming";
  const long ticks = cpuTicks(program.pid());
  const long requests = relay.requests();
  const long refused = relay.refused();
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(10s);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cores = static_cast<double>(cpuTicks(program.pid()) - ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK)) / seconds;
  std::cout << "[measure] refused on every frame: " << cores << " of a core over " << seconds << " s, "
            << relay.requests() - requests << " requests (" << relay.refused() - refused << " refused)\n";
  ASSERT_FALSE(program.exited()) << program.out() << program.err();
  EXPECT_LE(cores, 0.05) << "the loop kept drawing";
  stopsOnSigterm(program);
  const std::string out = program.out();
  EXPECT_NE(out.find("Tavek: the display refused a request (X_PutImage); the next frame is drawn whole\n"), std::string::npos)
      << out;
}

}  // namespace
}  // namespace tavek
