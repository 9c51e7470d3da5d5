#pragma once
// The picture cache on disk: one file per address (named by the SHA-256 of the address) under
// $XDG_CACHE_HOME/tavek/images, capped in total size, least recently used evicted first.
// Safe to use from any thread. A folder that cannot be made or written leaves the cache empty
// (pictures then come from the network every time); nothing here throws.
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tavek::images {

class DiskImageCache {
 public:
  static constexpr std::uint64_t kDefaultCapBytes = 300ull * 1024 * 1024;

  struct Options {
    std::string directory;                       // empty: defaultDirectory()
    std::uint64_t capBytes = kDefaultCapBytes;
    std::size_t maxEntryBytes = 20 * 1024 * 1024;  // larger files are neither stored nor read
  };

  explicit DiskImageCache(Options options);
  DiskImageCache(const DiskImageCache&) = delete;
  DiskImageCache& operator=(const DiskImageCache&) = delete;

  // $XDG_CACHE_HOME/tavek/images (or ~/.cache/tavek/images); its parent is made if missing.
  static std::string defaultDirectory();

  // The stored bytes; a hit counts as a use.
  std::optional<std::string> lookup(const std::string& url);
  // Stores (or replaces) the entry, then evicts the least recently used ones beyond the cap.
  void store(const std::string& url, std::string_view bytes);
  void remove(const std::string& url);

  bool contains(const std::string& url);
  std::uint64_t totalBytes();
  std::size_t entryCount();
  const std::string& directory() const { return options_.directory; }

 private:
  struct Entry {
    std::uint64_t size = 0;
    std::uint64_t lastUsed = 0;  // order of use; higher is more recent
  };
  static std::string keyFor(const std::string& url);
  std::string pathFor(const std::string& key) const;
  // Reads the folder once (under the lock): sizes, and the order of use from the files' times.
  void ensureIndex();
  void evictLocked(const std::string& keep);
  void eraseLocked(const std::string& key);

  Options options_;
  bool usable_ = false;
  std::mutex mutex_;
  bool indexed_ = false;
  std::map<std::string, Entry> entries_;
  std::uint64_t total_ = 0;
  std::uint64_t clock_ = 0;
  std::uint64_t tempCounter_ = 0;
};

}  // namespace tavek::images
