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
#include "platform/concurrency.hpp"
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
  // The pictures' downloads in startLoad(), all at once on one connection pool; without it they
  // go through `http`, one worker each.
  std::shared_ptr<platform::HttpTransfers> transfers;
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
  // The same with the download beside the workers (options.transfers): a picture on its way
  // holds no worker, so a stalled host never keeps the next screen's pictures waiting.
  void startLoad(const std::string& url, const Accept& accept, std::stop_token stop, const Then& then,
                 const Done& done) override;
  // Memory or disk; never the network.
  std::optional<std::string> cached(const std::string& url) override;

  DiskImageCache& disk() { return caches_->disk; }

 private:
  // Memory and disk: shared with downloads that end after the loader went away.
  struct Caches {
    Caches(const CachedImageLoaderOptions& options);
    std::optional<std::string> lookup(const std::string& url);
    // Hands the cached copy to `accept`; false when there is none or it was damaged (dropped).
    bool acceptCached(const std::string& url, const Accept& accept);
    // Checks the reply, hands it to `accept` and keeps it.
    void acceptDownload(const std::string& url, const platform::HttpResponse& response, const Accept& accept);
    // The two halves of acceptDownload(): the check and `accept` (then it is kept in memory), and
    // the copy on disk.
    void acceptOnly(const std::string& url, const platform::HttpResponse& response, const Accept& accept);
    void keepOnDisk(const std::string& url, const platform::HttpResponse& response);
    std::optional<std::string> fromMemory(const std::string& url);
    void remember(const std::string& url, const std::string& bytes);
    void forget(const std::string& url);

    DiskImageCache disk;
    std::size_t memoryCapBytes;
    std::mutex memoryMutex;
    std::list<std::pair<std::string, std::string>> memory;  // most recent first
    std::unordered_map<std::string, std::list<std::pair<std::string, std::string>>::iterator> memoryIndex;
    std::size_t memoryBytes = 0;
    // Downloads go to disk here, one after another, and not on the picture workers: each copy is
    // synced, and a worker waiting for the disk would keep the next picture from decoding. Last,
    // so that it finishes what is queued while the caches it writes to still exist.
    platform::SerialQueue diskWriter;
  };

  // A picture's request. Its body (of a 2xx reply) goes to `kept` as it arrives, which drops what
  // no decode reads; takeBody() puts what is left in the reply.
  platform::HttpRequest request(const std::string& url, const std::shared_ptr<ui::PictureSlimmer>& kept) const;
  static void takeBody(platform::HttpResponse& response, ui::PictureSlimmer& kept);
  platform::HttpResponse download(const std::string& url);

  CachedImageLoaderOptions options_;
  std::shared_ptr<Caches> caches_;
};

// Makes the application's picture loader (its own HTTP client and transfers with the
// configuration's extra trust, the disk cache in its default folder) and keeps it as the shared one. Hand the result
// to the window: WindowOptions::images.
std::shared_ptr<CachedImageLoader> installCachedImageSource(const platform::Config& config);
// The loader installed above while it is in use; none before or after.
std::shared_ptr<CachedImageLoader> sharedImageSource();

}  // namespace tavek::images
