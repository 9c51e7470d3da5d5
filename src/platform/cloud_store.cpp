#include "platform/cloud_store.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>

#include "platform/atomic_file.hpp"
#include "platform/coding.hpp"
#include "platform/config.hpp"
#include "platform/log.hpp"
#include "platform/notifications.hpp"

namespace tavek::platform {
namespace {

// A file written by another device may be larger than what this store writes; beyond this it is
// treated as damaged rather than read into memory.
constexpr std::size_t kMaxReadBytes = 8u << 20;
// How soon the watcher tries again to watch a folder it could not (it waits for events otherwise).
constexpr int kWatchRetryMilliseconds = 5000;

bool isDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The closest folder above `path` that exists ("/" at worst; "." for a relative path's top).
std::string nearestExistingFolderAbove(const std::string& path) {
  std::filesystem::path current(path);
  while (current.has_relative_path()) {
    current = current.parent_path();
    if (current.empty()) return ".";
    if (isDirectory(current.string())) return current.string();
  }
  return current.string();
}

std::string encode(const nlohmann::json& values) {
  // Invalid UTF-8 is replaced rather than failing: one bad value must not block every later write.
  return values.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Other devices write this file: its parsed tree gets the budget of any outside reply (8 MiB of
// "{}" would otherwise take half a gigabyte).
nlohmann::json readValues(const std::string& path) {
  return readJsonObjectFile(path, kMaxReadBytes, "Cloud store", kMaxJsonTreeBytes);
}

std::vector<std::string> differingKeys(const nlohmann::json& before, const nlohmann::json& after) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : after.items()) {
    auto old = before.find(key);
    if (old == before.end() || *old != value) keys.push_back(key);
  }
  for (const auto& [key, value] : before.items()) {
    (void)value;
    if (!after.contains(key)) keys.push_back(key);
  }
  return keys;
}

}  // namespace

CloudStore::CloudStore(std::string folder, bool watch) : folder_(std::move(folder)) {
  if (isDirectory(folder_)) values_ = readValues(filePath());
  // The watcher posts through the centre: made first, it is destroyed after a shared store.
  (void)NotificationCenter::shared();
  // Whether the folder is there is taken now: a change after this is the watcher's to announce.
  if (watch) watcher_ = std::jthread([this, available = isAvailable()](std::stop_token stop) { this->watch(stop, available); });
}

CloudStore::~CloudStore() = default;

std::shared_ptr<CloudStore> CloudStore::shared() {
  static std::shared_ptr<CloudStore> store = std::make_shared<CloudStore>(cloudFolderPath());
  return store;
}

std::string CloudStore::filePath() const { return folder_ + "/" + kFileName; }

bool CloudStore::isAvailable() const { return isDirectory(folder_) && ::access(folder_.c_str(), W_OK | X_OK) == 0; }

std::optional<nlohmann::json> CloudStore::value(const std::string& key) const {
  std::lock_guard lock(mutex_);
  if (auto it = values_.find(key); it != values_.end()) return *it;
  return std::nullopt;
}

bool CloudStore::set(const std::string& key, nlohmann::json value) {
  return change(key, [&](nlohmann::json& values) { values[key] = std::move(value); });
}

bool CloudStore::remove(const std::string& key) {
  return change(key, [&](nlohmann::json& values) { values.erase(key); });
}

bool CloudStore::change(const std::string& key, const std::function<void(nlohmann::json&)>& edit) {
  std::vector<std::string> external;
  WriteResult result = WriteResult::failed;
  {
    std::lock_guard lock(mutex_);
    if (!isAvailable()) return false;
    // What another device wrote since the last look stays: only this key changes.
    external = reloadLocked();
    nlohmann::json values = values_;
    edit(values);
    result = store(std::move(values), key);
  }
  // Observers hear of changes only after the lock is released.
  if (!external.empty()) announce(std::move(external), CloudChangeReason::serverChange);
  if (result == WriteResult::overQuota) announce({key}, CloudChangeReason::quotaViolation);
  return result == WriteResult::written;
}

// Called with the lock held.
CloudStore::WriteResult CloudStore::store(nlohmann::json values, const std::string& key) {
  std::string data = encode(values);
  if (data.size() > kMaxTotalBytes) {
    // One line per refusal, saying what was refused and how much of the store other keys take.
    auto own = values.find(key);
    const std::size_t keyBytes = own == values.end() ? 0 : encode(*own).size();
    logLine("Cloud store: writing \"", console::StoreKey(key), "\" (", keyBytes, " bytes) would take the store to ",
            data.size(), " bytes, over its limit of ", kMaxTotalBytes, "; refused");
    return WriteResult::overQuota;
  }
  std::string error;
  if (!writeFileAtomically(filePath(), data, error)) {
    logLine("Cloud store ", console::File(filePath()), ": write failed: ", console::SystemMessage(error));
    return WriteResult::failed;
  }
  values_ = std::move(values);
  return WriteResult::written;
}

bool CloudStore::synchronize() {
  std::vector<std::string> keys;
  {
    std::lock_guard lock(mutex_);
    if (!isDirectory(folder_)) return false;
    keys = reloadLocked();
  }
  if (!keys.empty()) announce(std::move(keys), CloudChangeReason::serverChange);
  return isAvailable();
}

std::vector<std::string> CloudStore::reloadLocked() {
  if (!isDirectory(folder_)) return {};
  nlohmann::json values = readValues(filePath());
  std::vector<std::string> keys = differingKeys(values_, values);
  values_ = std::move(values);
  return keys;
}

void CloudStore::announce(std::vector<std::string> keys, CloudChangeReason reason) const {
  NotificationCenter::shared().post(kCloudStoreDidChangeExternally,
                                    CloudStoreChange{this, static_cast<int>(reason), std::move(keys)});
}

// Sleeps in poll() until the folder or the file changes or the store goes: no timer. While the
// folder does not exist, the nearest folder above it that does is watched for it to appear.
void CloudStore::watch(std::stop_token stop, bool available) {
  int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) {
    logLine("Cloud store: changes from other devices will not be noticed (", console::SystemMessage(std::strerror(errno)), ")");
    return;
  }
  int stopFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (stopFd < 0) {
    logLine("Cloud store: changes from other devices will not be noticed (", console::SystemMessage(std::strerror(errno)), ")");
    ::close(fd);
    return;
  }
  // Deregistered before the descriptor is closed: a stop requested after the loop ends must not
  // write into a closed (perhaps already reused) descriptor.
  auto wakeUp = [stopFd] {
    const std::uint64_t one = 1;
    (void)!::write(stopFd, &one, sizeof one);
  };
  std::optional<std::stop_callback<decltype(wakeUp)>> wake(std::in_place, stop, wakeUp);
  int folderWd = -1;
  int aboveWd = -1;
  std::string above;  // the folder watched while the store's folder is missing
  bool fileChanged = false;
  alignas(inotify_event) char buffer[16 * 1024];
  while (!stop.stop_requested()) {
    // A watch that cannot be made (no permission, no watches left) is tried again now and then.
    bool retry = false;
    if (folderWd < 0 && isDirectory(folder_)) {
      folderWd = ::inotify_add_watch(fd, folder_.c_str(),
                                     IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_DELETE_SELF |
                                         IN_MOVE_SELF | IN_ATTRIB | IN_ONLYDIR);
      // What was written while the folder was not watched is picked up now.
      if (folderWd >= 0) fileChanged = true;
      else retry = true;
    }
    if (folderWd >= 0) {
      if (aboveWd >= 0) ::inotify_rm_watch(fd, aboveWd);
      aboveWd = -1;
      above.clear();
    } else {
      const std::string nearest = nearestExistingFolderAbove(folder_);
      if (nearest != above || aboveWd < 0) {
        if (aboveWd >= 0) ::inotify_rm_watch(fd, aboveWd);
        above = nearest;
        aboveWd = ::inotify_add_watch(fd, above.c_str(),
                                      IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
        if (aboveWd < 0) retry = true;
        // The folder, or a folder on the way to it, may have appeared before the watch was in
        // place: its creation was then never seen, nor anything made inside it after.
        if (isDirectory(folder_) || nearestExistingFolderAbove(folder_) != above) continue;
      }
    }
    if (bool now = isAvailable(); now != available) {
      available = now;
      NotificationCenter::shared().post(kCloudIdentityDidChange, static_cast<const CloudStore*>(this));
    }
    if (fileChanged) {
      fileChanged = false;
      std::vector<std::string> keys;
      {
        std::lock_guard lock(mutex_);
        keys = reloadLocked();
      }
      if (!keys.empty()) announce(std::move(keys), CloudChangeReason::serverChange);
    }
    pollfd entries[] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    if (::poll(entries, 2, retry ? kWatchRetryMilliseconds : -1) <= 0) continue;
    if (entries[1].revents) break;
    ssize_t length = 0;
    while ((length = ::read(fd, buffer, sizeof buffer)) > 0) {
      for (char* p = buffer; p < buffer + length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(p);
        p += sizeof(inotify_event) + event->len;
        if (event->wd == folderWd) {
          if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
            if (!(event->mask & IN_IGNORED)) ::inotify_rm_watch(fd, folderWd);
            folderWd = -1;
          } else if (event->len > 0 && std::strcmp(event->name, kFileName) == 0) {
            fileChanged = true;
          }
        } else if (event->wd == aboveWd && (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED))) {
          if (!(event->mask & IN_IGNORED)) ::inotify_rm_watch(fd, aboveWd);
          aboveWd = -1;
          above.clear();
        }
        // Anything else that happened above the folder is looked at again by the loop.
      }
    }
  }
  wake.reset();
  ::close(stopFd);
  ::close(fd);
}

}  // namespace tavek::platform
