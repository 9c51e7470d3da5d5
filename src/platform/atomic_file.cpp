#include "platform/atomic_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>
#include <set>

#include "platform/coding.hpp"
#include "platform/concurrency.hpp"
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

// When this process started: a temporary older than this cannot be a write of ours in progress.
// Taken while the program loads, before any store is opened.
const std::chrono::system_clock::time_point processStart = std::chrono::system_clock::now();

// "<base>.tmp-" and the six letters or digits mkstemp puts in place of its XXXXXX.
bool isTemporaryOf(std::string_view name, std::string_view base) {
  static constexpr std::string_view kTag = ".tmp-";
  if (name.size() != base.size() + kTag.size() + 6) return false;
  if (name.substr(0, base.size()) != base || name.substr(base.size(), kTag.size()) != kTag) return false;
  for (char c : name.substr(base.size() + kTag.size())) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum) return false;
  }
  return true;
}

}  // namespace

std::size_t removeStaleTemporaries(const std::string& path) {
  {
    static std::mutex mutex;
    static std::set<std::string> done;
    std::lock_guard lock(mutex);
    if (!done.insert(path).second) return 0;
  }
  const std::string directory = directoryOf(path);
  const std::string base = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  DIR* dir = ::opendir(directory.c_str());
  if (!dir) return 0;
  const auto start = std::chrono::duration_cast<std::chrono::nanoseconds>(processStart.time_since_epoch()).count();
  std::size_t removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (!isTemporaryOf(entry->d_name, base)) continue;
    const std::string file = directory + "/" + entry->d_name;
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    const auto modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    if (modified >= start) continue;
    if (::unlink(file.c_str()) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

std::string directoryOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

namespace {

std::atomic<int> writesUnderWay{0};

struct WriteUnderWay {
  WriteUnderWay() { ++writesUnderWay; }
  ~WriteUnderWay() { --writesUnderWay; }
  WriteUnderWay(const WriteUnderWay&) = delete;
  WriteUnderWay& operator=(const WriteUnderWay&) = delete;
};

}  // namespace

int fileWritesUnderWay() { return writesUnderWay.load(); }

bool writeFileAtomically(const std::string& path, std::string_view data, std::string& error) {
  const WriteUnderWay underWay;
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

// parseJson(), given up with Cancelled once `stop` is set: the parse of the largest store file
// takes seconds on a slow box, and must not hold up the end of the run.
nlohmann::json parseUnlessStopped(const std::string& text, std::size_t treeBudget, const std::atomic<bool>* stop) {
  if (!stop || !jsonWithinParseLimits(text, treeBudget)) return parseJson(text, treeBudget);
  try {
    return nlohmann::json::parse(text, [stop](int, nlohmann::json::parse_event_t, nlohmann::json&) {
      if (stop->load(std::memory_order_relaxed)) throw Cancelled();
      return true;
    });
  } catch (const nlohmann::json::exception&) {
    return parseJson(text, treeBudget);  // in its own words
  }
}

void keepAside(const std::string& path, const std::string& owner, const std::string& why) {
  std::string failure;
  if (auto backup = moveFileAside(path, failure))
    logLine(owner + " " + path + ": " + why + "; kept as " + *backup + ", starting empty");
  else
    logLine(owner + " " + path + ": " + why + "; could not move it aside (" + failure + "), starting empty");
}

}  // namespace

nlohmann::json readJsonObjectFile(const std::string& path, std::size_t maxBytes, const std::string& owner,
                                  std::size_t treeBudget, const std::atomic<bool>* stop, JsonFileRead* outcome) {
  if (outcome) *outcome = JsonFileRead::done;
  auto leftAlone = [&](JsonFileRead why) {
    if (outcome) *outcome = why;
    return nlohmann::json::object();
  };
  auto unreadable = [&](int error) {
    logLine(owner + " " + path + ": the file cannot be read (" + std::strerror(error) +
            "); left as it is, and nothing is written over it in this run");
    return leftAlone(JsonFileRead::unreadable);
  };
  removeStaleTemporaries(path);
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    // A loop of links (or a folder in the way) is not a missing file: the first write would
    // replace the link with a file of its own.
    const int error = errno;
    if (error == ENOENT || !outcome) return nlohmann::json::object();  // no file yet
    return unreadable(error);
  }
  if (!S_ISREG(info.st_mode)) {
    logLine(owner + " " + path + ": not a regular file, starting empty");
    return nlohmann::json::object();
  }
  auto tooLarge = [&] {
    keepAside(path, owner, "the file is too large");
    return nlohmann::json::object();
  };
  if (static_cast<std::size_t>(info.st_size) > maxBytes) return tooLarge();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::string text;
  int error = fd < 0 ? errno : 0;
  if (fd >= 0) {
    // In chunks, so that a stop is seen within one; no further than one byte past the limit,
    // whatever size the file had: it may be growing.
    constexpr std::size_t kChunk = 1u << 20;
    text.reserve(static_cast<std::size_t>(info.st_size));
    std::string chunk(kChunk, '\0');
    while (text.size() <= maxBytes) {
      if (stop && stop->load(std::memory_order_relaxed)) {
        ::close(fd);
        return leftAlone(JsonFileRead::stopped);
      }
      const std::size_t left = maxBytes - text.size();
      const ssize_t n = ::read(fd, chunk.data(), left < chunk.size() ? left + 1 : chunk.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) error = errno;
      if (n <= 0) break;
      text.append(chunk.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
  }
  if (error != 0) {
    // Unreadable is not empty: the first write would otherwise replace what the file holds. Nor
    // is it damaged: a store that can leave it alone does.
    if (outcome) return unreadable(error);
    keepAside(path, owner, std::string("the file cannot be read (") + std::strerror(error) + ")");
    return nlohmann::json::object();
  }
  if (text.size() > maxBytes) return tooLarge();
  nlohmann::json values;
  try {
    // The coding layer's parse also refuses absurd nesting, which every later copy or write of
    // the values would follow down until the stack overflows.
    values = parseUnlessStopped(text, treeBudget, stop);
  } catch (const DecodingError& error) {
    keepAside(path, owner, error.detail());
    return nlohmann::json::object();
  } catch (const Cancelled&) {
    return leftAlone(JsonFileRead::stopped);
  }
  if (!values.is_object()) {
    keepAside(path, owner, "the file holds no JSON object");
    return nlohmann::json::object();
  }
  return values;
}

}  // namespace tavek::platform
