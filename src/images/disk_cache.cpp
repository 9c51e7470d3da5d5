#include "images/disk_cache.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <tuple>
#include <vector>

#include "platform/config.hpp"
#include "platform/digest.hpp"
#include "platform/log.hpp"

namespace tavek::images {

namespace {

bool isKey(std::string_view name) {
  if (name.size() != 64) return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A positive number as std::to_string writes it.
bool isCount(std::string_view text) {
  return !text.empty() && text.size() <= 19 && text[0] != '0' &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The process that wrote a picture's temporary: store() names it ".tmp-<key>-<pid>-<count>".
// None for any other name, which is not the cache's to remove.
std::optional<std::string_view> temporaryWriter(std::string_view name) {
  constexpr std::string_view kTag = ".tmp-";
  if (name.substr(0, kTag.size()) != kTag) return std::nullopt;
  name.remove_prefix(kTag.size());
  if (name.size() < 65 || !isKey(name.substr(0, 64)) || name[64] != '-') return std::nullopt;
  name.remove_prefix(65);
  const auto dash = name.find('-');
  if (dash == std::string_view::npos || !isCount(name.substr(0, dash)) || !isCount(name.substr(dash + 1)))
    return std::nullopt;
  return name.substr(0, dash);
}

// The folder (one level; its parent must exist), private to the user; true when it is there.
bool makeDirectory(const std::string& path) {
  ::mkdir(path.c_str(), 0700);  // EEXIST is fine
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::string DiskImageCache::defaultDirectory() { return platform::cacheDirectory() + "/images"; }

DiskImageCache::DiskImageCache(Options options) : options_(std::move(options)) {
  if (options_.directory.empty()) options_.directory = defaultDirectory();
  while (options_.directory.size() > 1 && options_.directory.back() == '/') options_.directory.pop_back();
  usable_ = !options_.directory.empty() && options_.directory.front() == '/' && makeDirectory(options_.directory);
  if (!usable_) platform::logLine("images: the picture cache folder cannot be made; pictures are not kept on disk");
}

std::string DiskImageCache::keyFor(const std::string& url) { return platform::sha256Hex(url); }

std::string DiskImageCache::pathFor(const std::string& key) const { return options_.directory + "/" + key; }

void DiskImageCache::ensureIndex() {
  if (indexed_ || !usable_) return;
  indexed_ = true;
  DIR* dir = ::opendir(options_.directory.c_str());
  if (!dir) return;
  std::vector<std::tuple<std::int64_t, std::int64_t, std::string, std::uint64_t>> found;  // mtime s, ns, key, size
  const std::string ownPid = std::to_string(::getpid());
  while (dirent* item = ::readdir(dir)) {
    const std::string_view name = item->d_name;
    const std::string path = options_.directory + "/" + std::string(name);
    if (const auto writer = temporaryWriter(name)) {
      // Left behind by a store that never finished; this run's own are still being written. A
      // link, a folder or a file with a second name is no temporary of ours, whatever its name.
      struct stat info {};
      if (*writer != ownPid && ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1)
        ::unlink(path.c_str());
      continue;
    }
    if (!isKey(name)) continue;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    found.emplace_back(info.st_mtim.tv_sec, info.st_mtim.tv_nsec, std::string(name), static_cast<std::uint64_t>(info.st_size));
  }
  ::closedir(dir);
  std::sort(found.begin(), found.end());
  for (auto& [sec, nsec, key, size] : found) {
    entries_[key] = Entry{size, ++clock_};
    total_ += size;
  }
  evictLocked({});
}

std::optional<std::string> DiskImageCache::lookup(const std::string& url) {
  if (!usable_) return std::nullopt;
  const std::string key = keyFor(url);
  const std::string path = pathFor(key);
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  struct stat info {};
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
            static_cast<std::uint64_t>(info.st_size) <= options_.maxEntryBytes;
  if (ok) {
    bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    ok = got == bytes.size();
    // The file's time carries the order of use into the next run.
    if (ok) ::futimens(fd, nullptr);
  }
  ::close(fd);
  if (!ok) return std::nullopt;
  std::lock_guard lock(mutex_);
  if (indexed_) {
    auto it = entries_.find(key);
    if (it != entries_.end()) it->second.lastUsed = ++clock_;
  }
  return bytes;
}

void DiskImageCache::store(const std::string& url, std::string_view bytes) {
  if (!usable_ || bytes.empty() || bytes.size() > options_.maxEntryBytes || bytes.size() > options_.capBytes) return;
  const std::string key = keyFor(url);
  std::string temp;
  {
    std::lock_guard lock(mutex_);
    temp = options_.directory + "/.tmp-" + key + "-" + std::to_string(::getpid()) + "-" + std::to_string(++tempCounter_);
  }
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // On disk before it takes the entry's name: a crash then leaves the old picture or the new
  // one, never a torn file under the entry's name.
  const bool written = writeAll(fd, bytes) && ::fsync(fd) == 0;
  if (::close(fd) != 0 || !written) {
    ::unlink(temp.c_str());
    return;
  }
  // The rename and every unlink of an entry happen under the lock, so that an eviction on
  // another thread cannot remove a file that was just stored and the index and the folder agree.
  std::lock_guard lock(mutex_);
  ensureIndex();
  if (::rename(temp.c_str(), pathFor(key).c_str()) != 0) {
    ::unlink(temp.c_str());
    return;
  }
  auto [it, inserted] = entries_.try_emplace(key);
  if (!inserted) total_ -= it->second.size;
  it->second.size = bytes.size();
  it->second.lastUsed = ++clock_;
  total_ += bytes.size();
  evictLocked(key);
}

void DiskImageCache::remove(const std::string& url) {
  if (!usable_) return;
  const std::string key = keyFor(url);
  std::lock_guard lock(mutex_);
  ensureIndex();
  eraseLocked(key);
  ::unlink(pathFor(key).c_str());
}

void DiskImageCache::eraseLocked(const std::string& key) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return;
  total_ -= it->second.size;
  entries_.erase(it);
}

void DiskImageCache::evictLocked(const std::string& keep) {
  if (total_ <= options_.capBytes) return;
  std::vector<std::pair<std::uint64_t, std::string>> order;
  order.reserve(entries_.size());
  for (const auto& [key, entry] : entries_) {
    if (key != keep) order.emplace_back(entry.lastUsed, key);
  }
  std::sort(order.begin(), order.end());
  for (const auto& [used, key] : order) {
    if (total_ <= options_.capBytes) break;
    ::unlink(pathFor(key).c_str());
    eraseLocked(key);
  }
}

bool DiskImageCache::contains(const std::string& url) {
  std::lock_guard lock(mutex_);
  ensureIndex();
  return entries_.count(keyFor(url)) > 0;
}

std::uint64_t DiskImageCache::totalBytes() {
  std::lock_guard lock(mutex_);
  ensureIndex();
  return total_;
}

std::size_t DiskImageCache::entryCount() {
  std::lock_guard lock(mutex_);
  ensureIndex();
  return entries_.size();
}

}  // namespace tavek::images
