#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>

#include "platform/coding.hpp"
#include "platform/log.hpp"

namespace tavek::platform {
namespace {

bool writeAll(int fd, std::string_view data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string directoryOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool writeFileAtomically(const std::string& path, std::string_view data, std::string& error) {
  std::string directory = directoryOf(path);
  std::string temp = path + ".tmp-XXXXXX";
  int fd = ::mkstemp(temp.data());  // created with mode 0600
  if (fd < 0) {
    error = std::string("cannot create a temporary file: ") + std::strerror(errno);
    return false;
  }
  bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, data) && ::fsync(fd) == 0;
  if (!ok) error = std::strerror(errno);
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = std::strerror(errno);
  }
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    error = std::string("cannot replace the file: ") + std::strerror(errno);
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  int dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

std::optional<std::string> moveFileAside(const std::string& path, std::string& error) {
  auto stamp = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                   .count();
  std::string backup = path + ".corrupt-" + std::to_string(stamp);
  if (std::rename(path.c_str(), backup.c_str()) != 0) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  return backup;
}

namespace {

void keepAside(const std::string& path, const std::string& owner, const std::string& why) {
  std::string failure;
  if (auto backup = moveFileAside(path, failure))
    logLine(owner + " " + path + ": " + why + "; kept as " + *backup + ", starting empty");
  else
    logLine(owner + " " + path + ": " + why + "; could not move it aside (" + failure + "), starting empty");
}

}  // namespace

nlohmann::json readJsonObjectFile(const std::string& path, std::size_t maxBytes, const std::string& owner) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return nlohmann::json::object();  // no file yet
  if (!S_ISREG(info.st_mode)) {
    logLine(owner + " " + path + ": not a regular file, starting empty");
    return nlohmann::json::object();
  }
  if (static_cast<std::size_t>(info.st_size) > maxBytes) {
    keepAside(path, owner, "the file is too large");
    return nlohmann::json::object();
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    // Unreadable is not empty: the first write would otherwise replace what the file holds.
    keepAside(path, owner, std::string("the file cannot be read (") + std::strerror(errno) + ")");
    return nlohmann::json::object();
  }
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  nlohmann::json values;
  try {
    // The coding layer's parse also refuses absurd nesting, which every later copy or write of
    // the values would follow down until the stack overflows.
    // Our own files, already capped in size: no budget for the parsed tree.
    values = parseJson(text, std::numeric_limits<std::size_t>::max());
  } catch (const DecodingError& error) {
    keepAside(path, owner, error.detail());
    return nlohmann::json::object();
  }
  if (!values.is_object()) {
    keepAside(path, owner, "the file holds no JSON object");
    return nlohmann::json::object();
  }
  return values;
}

}  // namespace tavek::platform
