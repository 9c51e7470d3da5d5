#pragma once
// The cloud key-value store: one JSON object in a file (store.json) in a folder that the user
// may keep in sync between devices with a tool of their choice. The folder is
// $XDG_DATA_HOME/tavek/cloud unless config.json's "cloudFolder" names another; Tavek never
// creates it, and the store counts as available only while it exists and is writable.
//
// Writes replace the file atomically and are refused when the whole object would pass 1 MB;
// a refused write is announced as a quota violation. A watcher (inotify) notices when another
// process or device replaces the file and announces the keys whose values changed; it also
// announces when the folder comes or goes (an identity change). Thread-safe.
//
//   auto store = platform::CloudStore::shared();
//   platform::ObserverToken token(platform::NotificationCenter::shared().addObserver(
//       platform::kCloudStoreDidChangeExternally,
//       [](const platform::Notification& n) {
//         if (auto* change = std::any_cast<platform::CloudStoreChange>(&n.object)) { ... }
//       },
//       platform::Delivery::mainQueue));
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tavek::platform {

// Posted with a CloudStoreChange as the object.
inline constexpr const char* kCloudStoreDidChangeExternally = "CloudStore.didChangeExternally";
// Posted (with the store as a `const CloudStore*` object) when the folder appears or goes away.
inline constexpr const char* kCloudIdentityDidChange = "CloudStore.identityDidChange";

// The reason numbers a change carries.
enum class CloudChangeReason { serverChange = 0, initialSync = 1, quotaViolation = 2, accountChange = 3 };

class CloudStore;

struct CloudStoreChange {
  const CloudStore* store = nullptr;
  std::optional<int> reason;                            // a CloudChangeReason as its number
  std::optional<std::vector<std::string>> changedKeys;  // the keys whose values changed
};

class CloudStore {
 public:
  static constexpr std::size_t kMaxTotalBytes = 1000000;  // the whole encoded object
  static constexpr const char* kFileName = "store.json";

  // `watch`: start the watcher thread (tests of the plain store may leave it off).
  explicit CloudStore(std::string folder, bool watch = true);
  ~CloudStore();
  CloudStore(const CloudStore&) = delete;
  CloudStore& operator=(const CloudStore&) = delete;

  // The application's store, in platform::cloudFolderPath(), watching.
  static std::shared_ptr<CloudStore> shared();

  const std::string& folder() const { return folder_; }
  std::string filePath() const;
  // The folder exists and this process may write in it.
  bool isAvailable() const;

  std::optional<nlohmann::json> value(const std::string& key) const;
  // False when the store is unavailable, the write failed (one console line), or the object
  // would pass kMaxTotalBytes: then nothing changes and a quota violation is announced.
  bool set(const std::string& key, nlohmann::json value);
  bool remove(const std::string& key);
  // Reads the file again; keys another process changed are announced. False when unavailable.
  bool synchronize();

 private:
  bool change(const std::string& key, const std::function<void(nlohmann::json&)>& edit);
  enum class WriteResult { written, overQuota, failed };
  WriteResult store(nlohmann::json values, const std::string& key);
  // Reads the file under the lock; returns the keys whose values differ from memory.
  std::vector<std::string> reloadLocked();
  void announce(std::vector<std::string> keys, CloudChangeReason reason) const;
  // `available`: whether the store was available when it was made.
  void watch(std::stop_token stop, bool available);

  std::string folder_;
  mutable std::mutex mutex_;
  nlohmann::json values_ = nlohmann::json::object();
  std::jthread watcher_;
};

}  // namespace tavek::platform
