#pragma once
// What the tests' relays in front of a private display share: a socket listening as a display
// of its own and the thread that serves it, the server's address, and writes that pass
// everything on.
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <thread>

namespace tavek::test {

inline sockaddr_un unixAddress(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  return address;
}

inline bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// A socket listening as a display of its own (the first number from `first` to `last` that no
// server or lock holds), served by `serve` on a thread of its own until the listener goes. A
// relay holds it as its last member, so that the thread ends before the rest of the relay does.
class DisplayListener {
 public:
  DisplayListener(int first, int last, std::function<void(int listener, std::stop_token stop)> serve) {
    for (int n = first; n < last && fd_ < 0; ++n) {
      const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
      if (std::filesystem::exists(path) || std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const sockaddr_un address = unixAddress(path);
      if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 8) == 0) {
        fd_ = fd;
        path_ = path;
        number_ = std::to_string(n);
      } else {
        ::close(fd);
      }
    }
    if (fd_ >= 0) thread_ = std::jthread([this, serve = std::move(serve)](std::stop_token stop) { serve(fd_, stop); });
  }
  ~DisplayListener() {
    if (thread_.joinable()) {
      thread_.request_stop();
      thread_.join();
    }
    if (fd_ >= 0) {
      ::close(fd_);
      ::unlink(path_.c_str());
    }
  }
  DisplayListener(const DisplayListener&) = delete;
  DisplayListener& operator=(const DisplayListener&) = delete;
  bool listening() const { return fd_ >= 0; }
  std::string name() const { return ":" + number_; }

 private:
  int fd_ = -1;
  std::string path_;
  std::string number_;
  std::jthread thread_;  // last: it uses the rest
};

}  // namespace tavek::test
