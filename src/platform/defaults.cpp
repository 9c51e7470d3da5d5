#include "platform/defaults.hpp"

#include <sys/stat.h>

#include "platform/atomic_file.hpp"
#include "platform/coding.hpp"
#include "platform/config.hpp"
#include "platform/log.hpp"

namespace tavek::platform {
namespace {

// Far beyond anything the application stores; a bigger file is treated as damaged.
constexpr std::size_t kMaxFileBytes = 64u << 20;

nlohmann::json loadFile(const std::string& path) { return readJsonObjectFile(path, kMaxFileBytes, "Defaults store"); }

// The store's folder is made on demand (private to the user), then the file is replaced atomically.
bool writeAtomically(const std::string& path, const std::string& data, std::string& error) {
  ::mkdir(directoryOf(path).c_str(), 0700);
  return writeFileAtomically(path, data, error);
}

}  // namespace

DefaultsStore::DefaultsStore(std::string path) : path_(std::move(path)), values_(loadFile(path_)) {}

DefaultsStore::~DefaultsStore() {
  try {
    synchronize();
  } catch (...) {
  }
}

namespace {

// The path the shared store starts from: a test's own file when one was given before the
// first use, so that tests never load (or move aside) the user's real file.
std::optional<std::string>& sharedStartPath() {
  static std::optional<std::string> path;
  return path;
}

std::mutex& sharedStartMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

DefaultsStore& DefaultsStore::shared() {
  static DefaultsStore store([] {
    std::lock_guard lock(sharedStartMutex());
    return sharedStartPath() ? *sharedStartPath() : configDirectory() + "/defaults.json";
  }());
  return store;
}

void DefaultsStore::resetSharedForTesting(const std::string& path) {
  {
    std::lock_guard lock(sharedStartMutex());
    sharedStartPath() = path;
  }
  DefaultsStore& store = shared();
  nlohmann::json values = loadFile(path);
  std::lock_guard lock(store.mutex_);
  store.path_ = path;
  store.values_ = std::move(values);
  store.dirty_ = false;
}

std::optional<nlohmann::json> DefaultsStore::value(const std::string& key) const {
  std::lock_guard lock(mutex_);
  if (auto it = values_.find(key); it != values_.end()) return *it;
  return std::nullopt;
}

std::optional<std::string> DefaultsStore::string(const std::string& key) const {
  std::lock_guard lock(mutex_);
  if (auto it = values_.find(key); it != values_.end() && it->is_string()) return it->get<std::string>();
  return std::nullopt;
}

std::optional<double> DefaultsStore::number(const std::string& key) const {
  std::lock_guard lock(mutex_);
  if (auto it = values_.find(key); it != values_.end() && it->is_number()) return it->get<double>();
  return std::nullopt;
}

std::optional<bool> DefaultsStore::boolean(const std::string& key) const {
  std::lock_guard lock(mutex_);
  if (auto it = values_.find(key); it != values_.end() && it->is_boolean()) return it->get<bool>();
  return std::nullopt;
}

void DefaultsStore::set(const std::string& key, nlohmann::json value) {
  std::lock_guard lock(mutex_);
  values_[key] = std::move(value);
  dirty_ = true;
}

void DefaultsStore::remove(const std::string& key) {
  std::lock_guard lock(mutex_);
  if (values_.erase(key) > 0) dirty_ = true;
}

bool DefaultsStore::synchronize() {
  std::lock_guard lock(mutex_);
  if (!dirty_) return true;
  std::string data;
  try {
    // Replace invalid UTF-8 rather than fail: a stored value must never block every later write.
    data = values_.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  } catch (const std::exception& e) {
    logLine("Defaults store " + path_ + ": cannot encode the values: " + e.what());
    return false;
  }
  std::string error;
  if (!writeAtomically(path_, data, error)) {
    logLine("Defaults store " + path_ + ": write failed: " + error);
    return false;
  }
  dirty_ = false;
  return true;
}

}  // namespace tavek::platform
