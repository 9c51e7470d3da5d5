#include "platform/atomic_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <functional>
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
std::atomic<std::int64_t> processStart{
    std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count()};

std::mutex cleanedMutex;
std::set<std::string> cleaned;  // the paths whose temporaries this process has looked at

// What only writeFileAtomically puts after a file's name in its temporary's: a user's
// "tavek.json.tmp-backup" or an editor's "tavek.json.a8Kq2Z" beside a link's target is not ours.
constexpr std::string_view kTemporaryMark = ".tavek-tmp-";

// "<base>.tavek-tmp-" and the six letters or digits mkstemp puts in place of its XXXXXX.
bool isTemporaryOf(std::string_view name, std::string_view base) {
  if (name.size() != base.size() + kTemporaryMark.size() + 6) return false;
  if (name.substr(0, base.size()) != base || name.substr(base.size(), kTemporaryMark.size()) != kTemporaryMark)
    return false;
  for (char c : name.substr(base.size() + kTemporaryMark.size())) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum) return false;
  }
  return true;
}

// Whether `info` is still what writeFileAtomically makes: a regular file of this user with one
// name (a hard link of the user's file has two), mode 0600, last written before this process began.
bool looksLikeOurTemporary(const struct stat& info, std::int64_t start) {
  if (!S_ISREG(info.st_mode) || info.st_nlink != 1 || info.st_uid != ::geteuid()) return false;
  if ((info.st_mode & 07777) != 0600) return false;
  const auto modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  return modified < start;
}

// Removes `file` if it is a temporary no live writer holds: writeFileAtomically keeps an flock on
// its temporary until it has its name, and the kernel lets that go when the writer dies. The lock
// is held while the name goes, so that a writer that made the file a moment ago sees it gone.
bool removeIfAbandoned(const std::string& file, std::int64_t start) {
  struct stat before {};
  if (::lstat(file.c_str(), &before) != 0 || !looksLikeOurTemporary(before, start)) return false;
  // No access time: the file may yet turn out not to be ours to touch.
  int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOATIME);
  if (fd < 0 && errno == EPERM) fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  bool removed = false;
  struct stat opened {};
  struct stat now {};
  if (::fstat(fd, &opened) == 0 && opened.st_dev == before.st_dev && opened.st_ino == before.st_ino &&
      ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(file.c_str(), &now) == 0 && now.st_dev == before.st_dev &&
      now.st_ino == before.st_ino && looksLikeOurTemporary(now, start))
    removed = ::unlink(file.c_str()) == 0;
  ::close(fd);
  return removed;
}

}  // namespace

std::size_t removeStaleTemporaries(const std::string& path) {
  {
    std::lock_guard lock(cleanedMutex);
    if (!cleaned.insert(path).second) return 0;
  }
  const std::string directory = directoryOf(path);
  const std::string base = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  DIR* dir = ::opendir(directory.c_str());
  if (!dir) return 0;
  const std::int64_t start = processStart.load();
  std::size_t removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (isTemporaryOf(entry->d_name, base) && removeIfAbandoned(directory + "/" + entry->d_name, start)) ++removed;
  }
  ::closedir(dir);
  return removed;
}

void restartTemporaryCleanupForTesting() {
  processStart =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  std::lock_guard lock(cleanedMutex);
  cleaned.clear();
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

namespace {

std::mutex hookMutex;
std::function<void(const std::string&)> temporaryMadeHook;
std::function<void(const std::string&)> temporaryWrittenHook;

void callHook(const std::function<void(const std::string&)>& hook, const std::string& temporary) {
  std::function<void(const std::string&)> copy;
  {
    std::lock_guard lock(hookMutex);
    copy = hook;
  }
  if (copy) copy(temporary);
}

// A new temporary beside `path`, created with mode 0600 and locked (see removeIfAbandoned()); -1
// with the reason in `error` when none can be made. Never waits for the lock: a fresh file that
// is locked already is in another process's start's hands, and its name about to go.
int makeLockedTemporary(const std::string& path, std::string& temp, std::string& error) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    temp = path + std::string(kTemporaryMark) + "XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
      error = std::string("cannot create a temporary file: ") + std::strerror(errno);
      return -1;
    }
    callHook(temporaryMadeHook, temp);
    int locked;
    do locked = ::flock(fd, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    // A file system without locks is written as before; a start there leaves its temporaries.
    if (locked != 0 && errno != EWOULDBLOCK) return fd;
    struct stat info {};
    // Otherwise a start may have taken it for a leftover in the moment before the lock (its name
    // is gone, or going): then another name.
    if (locked == 0 && ::fstat(fd, &info) == 0 && info.st_nlink > 0) return fd;
    ::close(fd);
  }
  error = "cannot create a temporary file: it was removed as soon as it was made";
  return -1;
}

}  // namespace

void setTemporaryMadeHookForTesting(std::function<void(const std::string& temporary)> hook) {
  std::lock_guard lock(hookMutex);
  temporaryMadeHook = std::move(hook);
}

void setTemporaryWrittenHookForTesting(std::function<void(const std::string& temporary)> hook) {
  std::lock_guard lock(hookMutex);
  temporaryWrittenHook = std::move(hook);
}

bool writeFileAtomically(const std::string& path, std::string_view data, std::string& error) {
  const WriteUnderWay underWay;
  std::string directory = directoryOf(path);
  std::string temp;
  int fd = makeLockedTemporary(path, temp, error);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, data) && ::fsync(fd) == 0;
  if (!ok) error = std::strerror(errno);
  // The lock lasts until the temporary has the file's name: a start in between must not take it
  // for a leftover. Closed on exec, as the temporary is: a player started meanwhile would keep
  // the file open, and its lock, for as long as it plays.
  const int lock = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (ok) callHook(temporaryWrittenHook, temp);
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = std::strerror(errno);
  }
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    error = std::string("cannot replace the file: ") + std::strerror(errno);
  }
  if (!ok) ::unlink(temp.c_str());
  if (lock >= 0) ::close(lock);
  if (!ok) return false;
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

void keepAside(const std::string& path, console::Words owner, const console::Text& why) {
  std::string failure;
  if (auto backup = moveFileAside(path, failure))
    logLine(owner, " ", console::File(path), ": ", why, "; kept as ", console::File(*backup), ", starting empty");
  else
    logLine(owner, " ", console::File(path), ": ", why, "; could not move it aside (", console::SystemMessage(failure),
            "), starting empty");
}

}  // namespace

nlohmann::json readJsonObjectFile(const std::string& path, std::size_t maxBytes, console::Words owner,
                                  std::size_t treeBudget, const std::atomic<bool>* stop, JsonFileRead* outcome) {
  if (outcome) *outcome = JsonFileRead::done;
  auto leftAlone = [&](JsonFileRead why) {
    if (outcome) *outcome = why;
    return nlohmann::json::object();
  };
  auto unreadable = [&](int error) {
    logLine(owner, " ", console::File(path), ": the file cannot be read (", console::SystemMessage(std::strerror(error)),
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
    logLine(owner, " ", console::File(path), ": not a regular file, starting empty");
    return nlohmann::json::object();
  }
  auto tooLarge = [&] {
    keepAside(path, owner, console::Text("the file is too large"));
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
    keepAside(path, owner, console::Text("the file cannot be read (", console::SystemMessage(std::strerror(error)), ")"));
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
    keepAside(path, owner, console::Text("the file holds no JSON object"));
    return nlohmann::json::object();
  }
  return values;
}

}  // namespace tavek::platform
