#include "platform/defaults.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <limits>

#include "platform/coding.hpp"
#include "platform/config.hpp"
#include "platform/log.hpp"

namespace tavek::platform {
namespace {

// Far beyond anything the application stores; a bigger file is treated as damaged.
constexpr std::size_t kMaxFileBytes = 64u << 20;

std::string directoryOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool writeAll(int fd, const std::string& data) {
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

// Moves a damaged file aside so that the next write does not destroy what may still be rescued.
void keepAside(const std::string& path, const std::string& why) {
  auto stamp = std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
  std::string backup = path + ".corrupt-" + std::to_string(stamp);
  if (::rename(path.c_str(), backup.c_str()) == 0)
    logLine("Defaults store " + path + ": " + why + "; kept as " + backup + ", starting empty");
  else
    logLine("Defaults store " + path + ": " + why + "; could not move it aside (" + std::strerror(errno) +
            "), starting empty");
}

nlohmann::json loadFile(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return nlohmann::json::object();  // no file yet
  if (!S_ISREG(info.st_mode)) {
    logLine("Defaults store " + path + ": not a regular file, starting empty");
    return nlohmann::json::object();
  }
  if (static_cast<std::size_t>(info.st_size) > kMaxFileBytes) {
    keepAside(path, "the file is too large");
    return nlohmann::json::object();
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    // Unreadable is not empty: the first write would otherwise replace what the file holds.
    keepAside(path, std::string("the file cannot be read (") + std::strerror(errno) + ")");
    return nlohmann::json::object();
  }
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  nlohmann::json values;
  try {
    // The coding layer's parse also refuses absurd nesting, which every later copy or write of
    // the values would follow down until the stack overflows.
    // The file is our own and already capped in size: no budget for the parsed tree.
    values = parseJson(text, std::numeric_limits<std::size_t>::max());
  } catch (const DecodingError& error) {
    keepAside(path, error.detail());
    return nlohmann::json::object();
  }
  if (!values.is_object()) {
    keepAside(path, "the file holds no JSON object");
    return nlohmann::json::object();
  }
  return values;
}

// temp file in the same folder, fsync, rename over the old file, fsync the folder.
bool writeAtomically(const std::string& path, const std::string& data, std::string& error) {
  std::string directory = directoryOf(path);
  ::mkdir(directory.c_str(), 0700);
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
