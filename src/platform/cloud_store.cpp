#include "platform/cloud_store.hpp"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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
// How often the watcher looks at the folder's presence while it waits for file events.
constexpr int kWatchPollMilliseconds = 200;

bool isDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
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
  if (watch) watcher_ = std::jthread([this](std::stop_token stop) { this->watch(stop); });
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
    logLine("Cloud store: writing \"" + key + "\" (" + std::to_string(keyBytes) + " bytes) would take the store to " +
            std::to_string(data.size()) + " bytes, over its limit of " + std::to_string(kMaxTotalBytes) + "; refused");
    return WriteResult::overQuota;
  }
  std::string error;
  if (!writeFileAtomically(filePath(), data, error)) {
    logLine("Cloud store " + filePath() + ": write failed: " + error);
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

void CloudStore::watch(std::stop_token stop) {
  int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) {
    logLine(std::string("Cloud store: changes from other devices will not be noticed (") + std::strerror(errno) + ")");
    return;
  }
  int wd = -1;
  bool available = isAvailable();
  alignas(inotify_event) char buffer[16 * 1024];
  while (!stop.stop_requested()) {
    bool fileChanged = false;
    if (wd < 0 && isDirectory(folder_)) {
      wd = ::inotify_add_watch(fd, folder_.c_str(),
                               IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF);
      // What was written while the folder was not watched is picked up now.
      if (wd >= 0) fileChanged = true;
    }
    if (bool now = isAvailable(); now != available) {
      available = now;
      NotificationCenter::shared().post(kCloudIdentityDidChange, static_cast<const CloudStore*>(this));
    }
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, kWatchPollMilliseconds) > 0) {
      ssize_t length = 0;
      while ((length = ::read(fd, buffer, sizeof buffer)) > 0) {
        for (char* p = buffer; p < buffer + length;) {
          const auto* event = reinterpret_cast<const inotify_event*>(p);
          if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
            if (wd >= 0 && !(event->mask & IN_IGNORED)) ::inotify_rm_watch(fd, wd);
            wd = -1;
          } else if (event->len > 0 && std::strcmp(event->name, kFileName) == 0) {
            fileChanged = true;
          }
          p += sizeof(inotify_event) + event->len;
        }
      }
    }
    if (fileChanged) {
      std::vector<std::string> keys;
      {
        std::lock_guard lock(mutex_);
        keys = reloadLocked();
      }
      if (!keys.empty()) announce(std::move(keys), CloudChangeReason::serverChange);
    }
  }
  ::close(fd);
}

}  // namespace tavek::platform
