#include "platform/defaults.hpp"

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <limits>

#include "platform/atomic_file.hpp"
#include "platform/coding.hpp"
#include "platform/config.hpp"
#include "platform/log.hpp"

namespace tavek::platform {
namespace {

nlohmann::json loadFile(const std::string& path) {
  return readJsonObjectFile(path, DefaultsStore::kMaxFileBytes, "Defaults store");
}

std::string encodeValues(const nlohmann::json& values) {
  // Replace invalid UTF-8 rather than fail: a stored value must never block every later write.
  return values.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// What the next start would refuse to read (and move aside): the reason, or "" when none.
std::string pastTheBudget(const std::string& data) {
  if (data.size() > DefaultsStore::kMaxFileBytes) {
    return "the file would take " + std::to_string(data.size() >> 20) + " MB, more than the " +
           std::to_string(DefaultsStore::kMaxFileBytes >> 20) + " MB it may take";
  }
  // The start reads the file without a tree budget, but with the parser's nesting limit.
  if (!jsonWithinParseLimits(data, std::numeric_limits<std::size_t>::max())) return "the values are nested too deeply";
  return "";
}

// The store's folder is made on demand (private to the user), then the file is replaced atomically.
bool writeAtomically(const std::string& path, const std::string& data, std::string& error) {
  ::mkdir(directoryOf(path).c_str(), 0700);
  return writeFileAtomically(path, data, error);
}

}  // namespace

DefaultsStore::DefaultsStore(std::string path) : path_(std::move(path)), values_(loadFile(path_)) {}

DefaultsStore::~DefaultsStore() {
  try {
    flush();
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
  store.flush();
  nlohmann::json values = loadFile(path);
  std::lock_guard writing(store.writeMutex_);
  std::lock_guard lock(store.mutex_);
  store.path_ = path;
  store.values_ = std::move(values);
  store.deferred_.clear();
  store.written_ = store.changes_;
}

void DefaultsStore::produceNow(const std::string& key) const {
  auto pending = deferred_.find(key);
  if (pending == deferred_.end()) return;
  Deferred deferred = std::move(pending->second);
  deferred_.erase(pending);
  try {
    values_[key] = deferred.produce();
  } catch (const std::exception& e) {
    logLine("Defaults store " + path_ + ": cannot make the value of " + key + ": " + e.what());
  }
}

std::optional<nlohmann::json> DefaultsStore::value(const std::string& key) const {
  std::lock_guard lock(mutex_);
  produceNow(key);
  if (auto it = values_.find(key); it != values_.end()) return *it;
  return std::nullopt;
}

std::optional<std::string> DefaultsStore::string(const std::string& key) const {
  std::lock_guard lock(mutex_);
  produceNow(key);
  auto it = values_.find(key);
  if (it != values_.end() && it->is_string()) return it->get<std::string>();
  if (it != values_.end()) skipWrongType(key, "a text");
  return std::nullopt;
}

std::optional<double> DefaultsStore::number(const std::string& key) const {
  std::lock_guard lock(mutex_);
  produceNow(key);
  auto it = values_.find(key);
  if (it != values_.end() && it->is_number()) return it->get<double>();
  if (it != values_.end()) skipWrongType(key, "a number");
  return std::nullopt;
}

std::optional<bool> DefaultsStore::boolean(const std::string& key) const {
  std::lock_guard lock(mutex_);
  produceNow(key);
  auto it = values_.find(key);
  if (it != values_.end() && it->is_boolean()) return it->get<bool>();
  if (it != values_.end()) skipWrongType(key, "true or false");
  return std::nullopt;
}

void DefaultsStore::skipWrongType(const std::string& key, const char* expected) const {
  // Once per value: a setting read every frame must not fill the console.
  if (!wrongTypeReported_.insert(key).second) return;
  logLine("Defaults store " + path_ + ": the value of " + key + " is not " + expected + "; skipped");
}

std::uint64_t DefaultsStore::bump(const std::string& key) {
  wrongTypeReported_.erase(key);  // a new value gets its own report
  ++changes_;
  return revisions_[key] = ++nextRevision_;
}

void DefaultsStore::set(const std::string& key, nlohmann::json value) {
  std::lock_guard lock(mutex_);
  deferred_.erase(key);
  values_[key] = std::move(value);
  bump(key);
}

void DefaultsStore::remove(const std::string& key) {
  std::lock_guard lock(mutex_);
  const bool pending = deferred_.erase(key) > 0;
  if (values_.erase(key) > 0 || pending) bump(key);
}

std::uint64_t DefaultsStore::setDeferred(const std::string& key, std::function<nlohmann::json()> produce) {
  std::lock_guard lock(mutex_);
  const std::uint64_t revision = bump(key);
  deferred_[key] = Deferred{revision, std::move(produce)};
  return revision;
}

std::uint64_t DefaultsStore::revision(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto found = revisions_.find(key);
  return found == revisions_.end() ? 0 : found->second;
}

void DefaultsStore::resolveDeferred() {
  std::map<std::string, Deferred> pending;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [key, deferred] : deferred_) pending.emplace(key, deferred);
  }
  for (auto& [key, deferred] : pending) {
    // Made outside the lock: readers and writers of other keys go on meanwhile.
    std::optional<nlohmann::json> made;
    try {
      made = deferred.produce();
    } catch (const std::exception& e) {
      logLine("Defaults store " + path_ + ": cannot make the value of " + key + ": " + e.what());
    }
    std::lock_guard lock(mutex_);
    auto still = deferred_.find(key);
    if (still == deferred_.end() || still->second.revision != deferred.revision) continue;  // superseded
    deferred_.erase(still);
    if (made) values_[key] = std::move(*made);
  }
}

bool DefaultsStore::synchronize() {
  std::lock_guard writing(writeMutex_);
  resolveDeferred();
  nlohmann::json snapshot;
  std::uint64_t changes = 0;
  {
    std::lock_guard lock(mutex_);
    if (changes_ == written_) return true;
    snapshot = values_;
    changes = changes_;
  }
  // Encoded and written outside the lock: a large value does not hold up readers.
  std::string data;
  try {
    data = encodeValues(snapshot);
  } catch (const std::exception& e) {
    logLine("Defaults store " + path_ + ": cannot encode the values: " + e.what());
    return false;
  }
  if (auto reason = pastTheBudget(data); !reason.empty()) {
    logLine("Defaults store " + path_ + ": not written, " + reason + "; the file keeps its earlier values");
    return false;
  }
  std::string error;
  if (!writeAtomically(path_, data, error)) {
    logLine("Defaults store " + path_ + ": write failed: " + error);
    return false;
  }
  std::lock_guard lock(mutex_);
  written_ = changes;
  return true;
}

void DefaultsStore::synchronizeLater() {
  std::lock_guard lock(writerMutex_);
  if (writerStopping_) return;
  writeRequested_ = true;
  if (!writer_.joinable()) writer_ = std::thread([this] { writerLoop(); });
  writerWake_.notify_one();
}

void DefaultsStore::writerLoop() {
  std::unique_lock lock(writerMutex_);
  for (;;) {
    writerWake_.wait(lock, [this] { return writeRequested_ || writerStopping_; });
    if (!writeRequested_) return;
    writeRequested_ = false;
    lock.unlock();
    synchronize();
    lock.lock();
  }
}

void DefaultsStore::stopWriter() {
  std::thread writer;
  {
    std::lock_guard lock(writerMutex_);
    writerStopping_ = true;
    writerWake_.notify_one();
    writer = std::move(writer_);
  }
  // The writer finishes the write it was asked for, then ends.
  if (writer.joinable()) writer.join();
  std::lock_guard lock(writerMutex_);
  writerStopping_ = false;
}

bool DefaultsStore::flush() {
  stopWriter();
  return synchronize();
}

bool DefaultsStore::wouldFit(const std::string& key, const nlohmann::json& value) const {
  std::string others;
  {
    std::lock_guard lock(mutex_);
    nlohmann::json rest = nlohmann::json::object();
    for (auto it = values_.begin(); it != values_.end(); ++it) {
      if (it.key() != key) rest[it.key()] = it.value();
    }
    rest[key] = nullptr;
    others = encodeValues(rest);
  }
  // A value in the top object is written as the value alone is (strings and numbers exactly,
  // nested values a few blanks of indentation more).
  const std::string alone = value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  std::size_t nested = 0;
  for (char c : alone) nested += c == '\n' ? 2 : 0;
  const std::size_t size = others.size() - 4 /* null */ + alone.size() + nested;
  return size <= kMaxFileBytes && jsonWithinParseLimits(alone, std::numeric_limits<std::size_t>::max());
}

std::optional<nlohmann::json> DefaultsStore::valueOnDisk(const std::string& key) const {
  std::string path;
  {
    std::lock_guard lock(mutex_);
    path = path_;
  }
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if (static_cast<std::size_t>(info.st_size) > kMaxFileBytes) return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (text.size() > kMaxFileBytes) return std::nullopt;
  try {
    nlohmann::json values = parseJson(text, std::numeric_limits<std::size_t>::max());
    if (!values.is_object()) return std::nullopt;
    if (auto it = values.find(key); it != values.end()) return *it;
  } catch (const DecodingError&) {
  }
  return std::nullopt;
}

}  // namespace tavek::platform
