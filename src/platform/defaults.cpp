#include "platform/defaults.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string_view>
#include <vector>

#include "platform/atomic_file.hpp"
#include "platform/coding.hpp"
#include "platform/config.hpp"
#include "platform/log.hpp"

namespace tavek::platform {
namespace {

constexpr nlohmann::json::error_handler_t kReplace = nlohmann::json::error_handler_t::replace;

// A value whose text is at least this long keeps it between writes; a shorter one is cheaper to
// encode again than to keep.
constexpr std::size_t kKeptTextBytes = 4096;

// The value as a file of its own would hold it: "{\n  \"key\": value\n}". Between the braces this
// is, byte for byte, the value's entry in the whole file, and its nesting is the file's.
// Invalid UTF-8 is replaced rather than refused: a stored value must never block every later write.
std::string entryObject(const std::string& key, const nlohmann::json& value) {
  nlohmann::json one = nlohmann::json::object();
  one[key] = value;
  return one.dump(2, ' ', false, kReplace);
}

// The part of an entryObject() text that goes into the whole file.
std::string_view entryText(const std::string& object) { return std::string_view(object).substr(2, object.size() - 4); }

// The size of a file with these entries: "{\n" entries joined by ",\n" "\n}\n", or "{}\n".
std::size_t fileBytes(std::size_t entryBytes, std::size_t entries) { return entryBytes + 2 * entries + 3; }

// The store whose file this thread reads, if any: its own end must not wait for itself.
thread_local const DefaultsStore* readingStore = nullptr;

console::Text tooLarge(std::size_t bytes) {
  return console::Text("the file would take ", bytes >> 20, " MB, more than the ", DefaultsStore::kMaxFileBytes >> 20,
                       " MB it may take");
}

const char* kindOf(mode_t mode) {
  switch (mode & S_IFMT) {
    case S_IFCHR: return "a character device";
    case S_IFBLK: return "a block device";
    case S_IFIFO: return "a FIFO";
    case S_IFSOCK: return "a socket";
    case S_IFDIR: return "a folder";
    default: return "something other than a regular file";
  }
}

// The file a write of `path` replaces: `path` itself, or the file a link (a settings file kept
// with the user's other dotfiles) leads to, so that the link stays one. A link is followed only
// to a regular file: the rename would otherwise put a file of its own in place of a device, a
// FIFO or a socket (a link to /dev/null, kept to stop a program from saving). None, with the
// reason in `error`, for a link that leads nowhere or to anything else.
std::optional<std::string> fileWrittenFor(const std::string& path, std::string& error) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
  std::string resolved;
  if (char* target = ::realpath(path.c_str(), nullptr)) {
    resolved = target;
    std::free(target);
  }
  if (resolved.empty() || ::stat(resolved.c_str(), &info) != 0) {
    error = std::string("it is a symbolic link that leads to no file (") + std::strerror(errno) +
            "); nothing is written over it";
    return std::nullopt;
  }
  if (!S_ISREG(info.st_mode)) {
    error = std::string("it is a symbolic link to ") + kindOf(info.st_mode) + " (" + resolved +
            "), and a link is followed only to a regular file; nothing is written over it";
    return std::nullopt;
  }
  return resolved;
}

// The store's folder is made on demand (private to the user), then the file is replaced atomically.
bool writeAtomically(const std::string& path, const std::string& data, std::string& error) {
  ::mkdir(directoryOf(path).c_str(), 0700);
  const auto file = fileWrittenFor(path, error);
  return file && writeFileAtomically(*file, data, error);
}

}  // namespace

bool DefaultsStore::encode(const std::string& key, Entry& entry) {
  std::string object = entryObject(key, *entry.value);
  // The start reads the file without a tree budget, but with the parser's nesting limit.
  if (!jsonWithinParseLimits(object, std::numeric_limits<std::size_t>::max())) return false;
  entry.bytes = object.size() - 4;
  entry.text = entry.bytes >= kKeptTextBytes ? std::make_shared<const std::string>(std::move(object)) : nullptr;
  return true;
}

DefaultsStore::Entries DefaultsStore::load(const std::string& path, const std::atomic<bool>* stop, bool& leaveFile) {
  // A write through a link leaves its temporary beside the link's target (the read removes those
  // beside `path`): what a write cut short left there goes too.
  std::string ignored;
  if (auto file = fileWrittenFor(path, ignored); file && *file != path) removeStaleTemporaries(*file);
  JsonFileRead outcome = JsonFileRead::done;
  nlohmann::json values = readJsonObjectFile(path, kMaxFileBytes, "Defaults store",
                                             std::numeric_limits<std::size_t>::max(), stop, &outcome);
  leaveFile = outcome != JsonFileRead::done;
  if (leaveFile) return {};
  Entries entries;
  std::size_t bytes = 0;
  std::size_t total = fileBytes(0, 0);
  for (auto& item : values.items()) {
    if (stop && stop->load(std::memory_order_relaxed)) {
      leaveFile = true;
      return {};
    }
    Entry entry{std::make_shared<const nlohmann::json>(std::move(item.value()))};
    encode(item.key(), entry);  // within the nesting limit: the parse above checked it
    bytes += entry.bytes;
    entries.emplace(item.key(), std::move(entry));
    total = fileBytes(bytes, entries.size());
    if (total > kMaxFileBytes) break;
  }
  // A compact file can take far more once written back indented: what the store could never
  // write again is kept aside now, not refused at every later write.
  if (total > kMaxFileBytes) {
    const console::Text why("the file is too large: its values would take more than the ", kMaxFileBytes >> 20,
                            " MB it may take once written");
    std::string failure;
    if (auto backup = moveFileAside(path, failure))
      logLine("Defaults store ", console::File(path), ": ", why, "; kept as ", console::File(*backup), ", starting empty");
    else
      logLine("Defaults store ", console::File(path), ": ", why, "; could not move it aside (",
              console::SystemMessage(failure), "), starting empty");
    return {};
  }
  return entries;
}

DefaultsStore::DefaultsStore(std::string path, Read read, std::function<void()> beforeRead)
    : path_(std::move(path)), read_(read) {
  startReading(std::move(beforeRead));
}

void DefaultsStore::startReading(std::function<void()> beforeRead) {
  if (read_ == Read::now) {
    if (beforeRead) beforeRead();
    values_ = load(path_, nullptr, leaveFile_);
    return;
  }
  loaded_ = false;
  stopReading_ = false;
  // Joined by stopReading() (the end of the run, the destructor), or by a flush once the read is
  // over. It touches only this store, and what whenLoaded() was given until stopReading().
  std::lock_guard joining(readerJoinMutex_);
  reader_ = std::thread([this, path = path_, beforeRead = std::move(beforeRead)] {
    readingStore = this;
    Entries values;
    bool leaveFile = false;
    std::exception_ptr error;
    try {
      if (beforeRead) beforeRead();
      values = load(path, &stopReading_, leaveFile);
    } catch (...) {
      // Out of memory: it goes to whoever needs a value (the shell, on the main thread, and on
      // to main's handler), as the read on the caller's thread did.
      error = std::current_exception();
    }
    {
      std::lock_guard lock(mutex_);
      values_ = std::move(values);
      leaveFile_ = leaveFile;
      readError_ = error;
    }
    std::vector<std::function<void()>> waiting;
    {
      std::lock_guard lock(loadMutex_);
      loaded_ = true;
      waiting.swap(whenLoaded_);
    }
    loadedSignal_.notify_all();
    if (stopReading_.load()) return;
    for (auto& then : waiting) {
      try {
        then();
      } catch (const std::exception& e) {
        logLine("Defaults store ", console::File(path), ": a step after the read failed: ", console::Error(e));
      }
    }
  });
}

void DefaultsStore::stopReading() {
  stopReading_ = true;
  if (readingStore != this) joinReader(false);
}

void DefaultsStore::whenLoaded(std::function<void()> then) {
  {
    std::lock_guard lock(loadMutex_);
    if (!loaded_) {
      whenLoaded_.push_back(std::move(then));
      return;
    }
  }
  then();
}

std::unique_lock<std::mutex> DefaultsStore::lockLoaded() const {
  if (!isLoaded()) {
    std::unique_lock lock(loadMutex_);
    loadedSignal_.wait(lock, [this] { return loaded_.load(); });
  }
  std::unique_lock lock(mutex_);
  if (readError_) std::rethrow_exception(readError_);
  return lock;
}

void DefaultsStore::joinReader(bool onlyWhenDone) {
  std::lock_guard lock(readerJoinMutex_);
  if (!reader_.joinable() || reader_.get_id() == std::this_thread::get_id()) return;
  if (onlyWhenDone && !isLoaded()) return;
  reader_.join();
}

DefaultsStore::~DefaultsStore() {
  stopReading();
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
  static DefaultsStore store(
      [] {
        std::lock_guard lock(sharedStartMutex());
        return sharedStartPath() ? *sharedStartPath() : configDirectory() + "/defaults.json";
      }(),
      Read::inBackground);
  return store;
}

void DefaultsStore::resetSharedForTesting(const std::string& path, std::function<void()> beforeRead) {
  {
    std::lock_guard lock(sharedStartMutex());
    sharedStartPath() = path;
  }
  DefaultsStore& store = shared();
  store.stopReading();  // the first file's read is over before its values are replaced
  store.flush();
  {
    std::lock_guard writing(store.writeMutex_);
    std::lock_guard lock(store.mutex_);
    store.path_ = path;
    store.values_.clear();
    store.deferred_.clear();
    store.written_ = store.changes_;
    store.leaveFile_ = false;
    store.readError_ = nullptr;
    store.reportedWriteFailure_.clear();
  }
  store.startReading(std::move(beforeRead));
  std::unique_lock lock(store.loadMutex_);
  store.loadedSignal_.wait(lock, [&store] { return store.loaded_.load(); });
}

void DefaultsStore::install(const std::string& key, nlohmann::json value) const {
  values_[key] = Entry{std::make_shared<const nlohmann::json>(std::move(value))};
}

void DefaultsStore::produceNow(const std::string& key) const {
  auto pending = deferred_.find(key);
  if (pending == deferred_.end()) return;
  Deferred deferred = std::move(pending->second);
  deferred_.erase(pending);
  try {
    install(key, deferred.produce());
  } catch (const std::exception& e) {
    logLine("Defaults store ", console::File(path_), ": cannot make the value of ", console::StoreKey(key), ": ",
            console::Error(e));
  }
}

std::optional<nlohmann::json> DefaultsStore::value(const std::string& key) const {
  auto lock = lockLoaded();
  produceNow(key);
  if (auto it = values_.find(key); it != values_.end()) return *it->second.value;
  return std::nullopt;
}

std::optional<std::string> DefaultsStore::string(const std::string& key) const {
  auto lock = lockLoaded();
  produceNow(key);
  auto it = values_.find(key);
  if (it != values_.end() && it->second.value->is_string()) return it->second.value->get<std::string>();
  if (it != values_.end()) skipWrongType(key, "a text");
  return std::nullopt;
}

std::optional<double> DefaultsStore::number(const std::string& key) const {
  auto lock = lockLoaded();
  produceNow(key);
  auto it = values_.find(key);
  if (it != values_.end() && it->second.value->is_number()) return it->second.value->get<double>();
  if (it != values_.end()) skipWrongType(key, "a number");
  return std::nullopt;
}

std::optional<bool> DefaultsStore::boolean(const std::string& key) const {
  auto lock = lockLoaded();
  produceNow(key);
  auto it = values_.find(key);
  if (it != values_.end() && it->second.value->is_boolean()) return it->second.value->get<bool>();
  if (it != values_.end()) skipWrongType(key, "true or false");
  return std::nullopt;
}

void DefaultsStore::skipWrongType(const std::string& key, console::Words expected) const {
  // Once per value: a setting read every frame must not fill the console.
  if (!wrongTypeReported_.insert(key).second) return;
  logLine("Defaults store ", console::File(path_), ": the value of ", console::StoreKey(key), " is not ", expected,
          "; skipped");
}

std::uint64_t DefaultsStore::bump(const std::string& key) {
  wrongTypeReported_.erase(key);  // a new value gets its own report
  ++changes_;
  return revisions_[key] = ++nextRevision_;
}

void DefaultsStore::set(const std::string& key, nlohmann::json value) {
  auto shared = std::make_shared<const nlohmann::json>(std::move(value));
  Entry replaced;  // the old value goes after the lock is released
  auto lock = lockLoaded();
  deferred_.erase(key);
  Entry& entry = values_[key];
  replaced = std::move(entry);
  entry = Entry{std::move(shared)};
  bump(key);
}

void DefaultsStore::remove(const std::string& key) {
  auto lock = lockLoaded();
  const bool pending = deferred_.erase(key) > 0;
  if (values_.erase(key) > 0 || pending) bump(key);
}

std::uint64_t DefaultsStore::setDeferred(const std::string& key, std::function<nlohmann::json()> produce) {
  auto lock = lockLoaded();
  const std::uint64_t revision = bump(key);
  deferred_[key] = Deferred{revision, std::move(produce)};
  return revision;
}

std::uint64_t DefaultsStore::revision(const std::string& key) const {
  auto lock = lockLoaded();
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
      logLine("Defaults store ", console::File(path_), ": cannot make the value of ", console::StoreKey(key), ": ",
              console::Error(e));
    }
    std::lock_guard lock(mutex_);
    auto still = deferred_.find(key);
    // Superseded: the newer change stays pending, and the write that follows does not count as
    // holding it (see writeOnce()).
    if (still == deferred_.end() || still->second.revision != deferred.revision) continue;
    deferred_.erase(still);
    if (made) install(key, std::move(*made));
  }
}

bool DefaultsStore::writeOnce(bool& complete) {
  std::vector<std::pair<std::string, Entry>> snapshot;
  std::uint64_t changes = 0;
  std::string path;
  {
    std::lock_guard lock(mutex_);
    complete = deferred_.empty();
    if (changes_ == written_ && complete) return true;
    if (leaveFile_) return false;  // said once, when the file was read
    // Pointers only: the values are encoded and written outside the lock, so that a large store
    // does not hold up the readers and writers of its keys.
    snapshot.assign(values_.begin(), values_.end());
    changes = changes_;
    path = path_;
  }
  std::vector<std::pair<std::string, Entry>> encoded;  // what this write learnt, kept for the next
  std::string data = snapshot.empty() ? "{}" : "{\n";
  try {
    bool first = true;
    for (auto& [key, entry] : snapshot) {
      if (!first) data += ",\n";
      first = false;
      if (entry.text) {
        data += entryText(*entry.text);
      } else if (entry.bytes != 0) {
        data += entryText(entryObject(key, *entry.value));  // small: encoding again is cheap
      } else {
        Entry learnt{entry.value};
        if (!encode(key, learnt)) {
          logLine("Defaults store ", console::File(path), ": not written, the value of ", console::StoreKey(key),
                  " is nested too deeply; the file keeps its earlier values");
          return false;
        }
        data += learnt.text ? entryText(*learnt.text) : entryText(entryObject(key, *entry.value));
        encoded.emplace_back(key, std::move(learnt));
      }
    }
  } catch (const std::exception& e) {
    logLine("Defaults store ", console::File(path), ": cannot encode the values: ", console::Error(e));
    return false;
  }
  data += snapshot.empty() ? "\n" : "\n}\n";
  {
    std::lock_guard lock(mutex_);
    for (auto& [key, learnt] : encoded) {
      auto it = values_.find(key);
      if (it != values_.end() && it->second.value == learnt.value) it->second = std::move(learnt);
    }
  }
  if (data.size() > kMaxFileBytes) {
    logLine("Defaults store ", console::File(path), ": not written, ", tooLarge(data.size()),
            "; the file keeps its earlier values");
    return false;
  }
  std::string error;
  if (!writeAtomically(path, data, error)) {
    // The next change meets the same link or folder: one line until a write gets through.
    if (error != reportedWriteFailure_)
      logLine("Defaults store ", console::File(path), ": write failed: ", console::SystemMessage(error));
    reportedWriteFailure_ = error;
    return false;
  }
  reportedWriteFailure_.clear();
  if (complete) {
    std::lock_guard lock(mutex_);
    written_ = changes;
  }
  return true;
}

bool DefaultsStore::synchronize() {
  std::lock_guard writing(writeMutex_);
  // A value made while it was superseded is not written; the newer one is made in the next pass.
  constexpr int kPasses = 8;
  for (int pass = 1;; ++pass) {
    resolveDeferred();
    bool complete = false;
    if (!writeOnce(complete)) return false;
    if (complete) return true;
    if (pass == kPasses) {
      logLine("Defaults store ", console::File(path_), ": a value was replaced faster than it could be made; written without it");
      return false;
    }
  }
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
    bool complete = true;
    bool written = false;
    {
      std::lock_guard writing(writeMutex_);
      resolveDeferred();
      written = writeOnce(complete);
    }
    lock.lock();
    // A value superseded while it was made: the newer one is made and written next. A failed
    // write waits for the next change rather than trying again at once.
    if (written && !complete) writeRequested_ = true;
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
  // A program that ends without this store's destructor (a lost display ends with _exit) leaves
  // no finished reading thread behind; one still reading is not waited for: nothing has changed.
  joinReader(true);
  stopWriter();
  return synchronize();
}

bool DefaultsStore::wouldFit(const std::string& key, const nlohmann::json& value) const {
  const std::string object = entryObject(key, value);
  if (!jsonWithinParseLimits(object, std::numeric_limits<std::size_t>::max())) return false;
  std::size_t bytes = object.size() - 4;
  std::size_t entries = 1;
  std::vector<std::pair<std::string, std::shared_ptr<const nlohmann::json>>> unknown;
  {
    auto lock = lockLoaded();
    for (const auto& [other, entry] : values_) {
      if (other == key) continue;
      ++entries;
      if (entry.bytes != 0) bytes += entry.bytes;
      else unknown.emplace_back(other, entry.value);
    }
  }
  // Values changed since the last write: their sizes are not known yet.
  for (const auto& [other, shared] : unknown) bytes += entryObject(other, *shared).size() - 4;
  return fileBytes(bytes, entries) <= kMaxFileBytes;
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
  // No further than the limit, whatever size the file had: it may be growing.
  std::string text;
  std::vector<char> chunk(1u << 20);
  while (text.size() <= kMaxFileBytes && file) {
    file.read(chunk.data(), static_cast<std::streamsize>(std::min(chunk.size(), kMaxFileBytes + 1 - text.size())));
    text.append(chunk.data(), static_cast<std::size_t>(file.gcount()));
  }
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
