#pragma once
// Where every remote picture comes from: memory, then the disk cache, then the network through
// one HTTP client shared by all pictures. Plugged into the UI layer's image seam, whose workers
// call load().
//
// Only a 2xx reply whose body decodes as a picture (decoded once, by the caller) is kept;
// anything else is a failure and leaves the caches as they were. After a redirect the picture
// is kept under the address the view asked for (the one it will ask for next time), and an
// entry under the final address is dropped, so that a chain has exactly one entry.
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "images/disk_cache.hpp"
#include "platform/http.hpp"
#include "ui/image.hpp"

namespace tavek::platform {
class Config;
}

namespace tavek::images {

struct CachedImageLoaderOptions {
  std::string cacheDirectory;                              // empty: DiskImageCache::defaultDirectory()
  std::uint64_t diskCapBytes = DiskImageCache::kDefaultCapBytes;
  std::size_t memoryCapBytes = 8 * 1024 * 1024;            // encoded bytes of recent pictures
  std::shared_ptr<platform::HttpClient> http;              // required
  ui::DecodeLimits limits;
};

class CachedImageLoader : public ui::ImageSource {
 public:
  explicit CachedImageLoader(CachedImageLoaderOptions options);

  // Blocks a background thread. Throws platform::Cancelled when the current task is cancelled
  // (not a failure), platform::HttpError for a failed transfer, ui::ImageError for a reply that
  // is not a 2xx picture.
  std::string fetch(const std::string& url) override;
  // What the UI layer's workers call: the cached copy, or the network's; a cached copy that
  // `accept` refuses is removed from both caches and fetched again.
  void load(const std::string& url, const Accept& accept) override;
  // Memory or disk; never the network.
  std::optional<std::string> cached(const std::string& url) override;

  DiskImageCache& disk() { return disk_; }

 private:
  platform::HttpResponse download(const std::string& url);
  std::optional<std::string> fromMemory(const std::string& url);
  void remember(const std::string& url, const std::string& bytes);
  void forget(const std::string& url);

  CachedImageLoaderOptions options_;
  DiskImageCache disk_;
  std::mutex memoryMutex_;
  std::list<std::pair<std::string, std::string>> memory_;  // most recent first
  std::unordered_map<std::string, std::list<std::pair<std::string, std::string>>::iterator> memoryIndex_;
  std::size_t memoryBytes_ = 0;
};

// Makes the application's picture loader (its own HTTP client with the configuration's extra
// trust, the disk cache in its default folder) and keeps it as the shared one. Hand the result
// to the window: WindowOptions::images.
std::shared_ptr<CachedImageLoader> installCachedImageSource(const platform::Config& config);
// The loader installed above; none before.
std::shared_ptr<CachedImageLoader> sharedImageSource();

}  // namespace tavek::images
