#include "images/cached_image_loader.hpp"

#include "images/image_addresses.hpp"
#include "platform/concurrency.hpp"
#include "platform/config.hpp"
#include "platform/log.hpp"

namespace tavek::images {

namespace {

std::mutex& sharedMutex() {
  static std::mutex mutex;
  return mutex;
}

// Not owned here: the loader (and the thread of its transfers) goes with the window that uses it.
std::weak_ptr<CachedImageLoader>& sharedLoader() {
  static std::weak_ptr<CachedImageLoader> loader;
  return loader;
}

}  // namespace

CachedImageLoader::Caches::Caches(const CachedImageLoaderOptions& options)
    : disk(DiskImageCache::Options{options.cacheDirectory, options.diskCapBytes, options.limits.maxBytes}),
      memoryCapBytes(options.memoryCapBytes) {}

CachedImageLoader::CachedImageLoader(CachedImageLoaderOptions options)
    : options_(std::move(options)), caches_(std::make_shared<Caches>(options_)) {
  if (!options_.http) options_.http = platform::defaultHttpClient();
}

std::optional<std::string> CachedImageLoader::Caches::fromMemory(const std::string& url) {
  std::lock_guard lock(memoryMutex);
  auto it = memoryIndex.find(url);
  if (it == memoryIndex.end()) return std::nullopt;
  memory.splice(memory.begin(), memory, it->second);
  return it->second->second;
}

void CachedImageLoader::Caches::remember(const std::string& url, const std::string& bytes) {
  if (bytes.size() > memoryCapBytes / 4) return;  // a few huge pictures would push out everything
  std::lock_guard lock(memoryMutex);
  if (auto it = memoryIndex.find(url); it != memoryIndex.end()) {
    memoryBytes -= it->second->second.size();
    memory.erase(it->second);
    memoryIndex.erase(it);
  }
  memory.emplace_front(url, bytes);
  memoryIndex[url] = memory.begin();
  memoryBytes += bytes.size();
  while (memoryBytes > memoryCapBytes && !memory.empty()) {
    memoryBytes -= memory.back().second.size();
    memoryIndex.erase(memory.back().first);
    memory.pop_back();
  }
}

void CachedImageLoader::Caches::forget(const std::string& url) {
  std::lock_guard lock(memoryMutex);
  if (auto it = memoryIndex.find(url); it != memoryIndex.end()) {
    memoryBytes -= it->second->second.size();
    memory.erase(it->second);
    memoryIndex.erase(it);
  }
}

std::optional<std::string> CachedImageLoader::Caches::lookup(const std::string& url) {
  if (auto bytes = fromMemory(url)) return bytes;
  auto bytes = disk.lookup(url);
  if (bytes) remember(url, *bytes);
  return bytes;
}

bool CachedImageLoader::Caches::acceptCached(const std::string& url, const Accept& accept) {
  auto bytes = lookup(url);
  if (!bytes) return false;
  try {
    accept(*bytes);
    return true;
  } catch (const ui::ImageError&) {
    // Damaged on disk (a torn write, a full disk, a bad sector): fetched again, not kept broken.
    platform::logLine("images: a damaged picture in the cache was removed and is fetched again");
    disk.remove(url);
    forget(url);
    return false;
  }
}

void CachedImageLoader::Caches::acceptDownload(const std::string& url, const platform::HttpResponse& response,
                                               const Accept& accept) {
  acceptOnly(url, response, accept);
  keepOnDisk(url, response);
}

void CachedImageLoader::Caches::acceptOnly(const std::string& url, const platform::HttpResponse& response,
                                           const Accept& accept) {
  if (response.status < 200 || response.status > 299) {
    throw ui::ImageError("picture reply with status " + std::to_string(response.status));
  }
  accept(response.body);  // throws for anything that is no picture: then nothing is kept
  if (!response.effectiveUrl.empty() && response.effectiveUrl != url) forget(response.effectiveUrl);
  remember(url, response.body);
}

void CachedImageLoader::Caches::keepOnDisk(const std::string& url, const platform::HttpResponse& response) {
  if (!response.effectiveUrl.empty() && response.effectiveUrl != url) disk.remove(response.effectiveUrl);
  disk.store(url, response.body);
}

std::optional<std::string> CachedImageLoader::cached(const std::string& url) { return caches_->lookup(url); }

void CachedImageLoader::load(const std::string& url, const Accept& accept) {
  if (caches_->acceptCached(url, accept)) return;
  caches_->acceptDownload(url, download(url), accept);
}

void CachedImageLoader::startLoad(const std::string& url, const Accept& accept, std::stop_token stop,
                                  const Then& then, const Done& done) {
  try {
    platform::StopTokenScope scope(stop);
    if (caches_->acceptCached(url, accept)) {
      done(nullptr, true);
      return;
    }
    platform::checkCancelled();
    if (!options_.transfers) {
      caches_->acceptDownload(url, download(url), accept);
      done(nullptr, false);
      return;
    }
  } catch (...) {
    done(std::current_exception(), false);
    return;
  }
  // Nothing here holds the loader: a download may end after it went away.
  auto kept = std::make_shared<ui::PictureSlimmer>();
  options_.transfers->start(request(url, kept), stop,
                            [caches = caches_, url, accept, stop, then, done, kept](platform::HttpResponse response,
                                                                                     std::exception_ptr error) {
    if (!error) takeBody(response, *kept);
    then([caches, url, accept, stop, done, response = std::move(response), error]() {
      std::exception_ptr failure;
      try {
        platform::StopTokenScope scope(stop);
        platform::checkCancelled();
        if (error) std::rethrow_exception(error);
        caches->acceptOnly(url, response, accept);
      } catch (const platform::HttpError& transferError) {
        failure = transferError.reason() == platform::HttpError::Reason::cancelled
                      ? std::make_exception_ptr(platform::Cancelled())
                      : std::current_exception();
      } catch (...) {
        failure = std::current_exception();
      }
      done(failure, false);
      // On disk after the picture is on its way to the screen: the copy waits for the disk (it is
      // synced before it takes its name), the viewer need not. The memory copy is kept already,
      // so asking again meanwhile costs no transfer. The writer is the caches' own and finishes
      // before they go, so it holds them by address (holding them would have it join itself).
      if (!failure) {
        caches->diskWriter.async([written = caches.get(), url, response] {
          try {
            written->keepOnDisk(url, response);
          } catch (...) {
            // A copy that could not be kept is asked for again next time.
          }
        });
      }
    });
  });
}

std::string CachedImageLoader::fetch(const std::string& url) {
  std::string out;
  load(url, [&](std::string_view bytes) {
    ui::decodeImage(bytes, options_.limits, 1, 1);  // throws for anything that is no picture
    out = bytes;
  });
  return out;
}

platform::HttpRequest CachedImageLoader::request(const std::string& url,
                                                 const std::shared_ptr<ui::PictureSlimmer>& kept) const {
  platform::HttpRequest request;
  request.url = url;
  request.service = pictureService(url);
  // A picture below no base of the picture service (a reply's link) is no service's: its failures
  // say what it was for.
  request.purpose = "a picture";
  // Below TMDb's picture base, a size and a file name, both a reply's: no word of the source's,
  // and every segment prints by its size.
  if (!request.service.empty()) request.endpoint = "/{}/{}";
  request.timeout = std::chrono::seconds(60);
  // The cap holds for the bytes that come, kept or not (an error page's too).
  request.maxResponseBytes = options_.limits.maxBytes;
  // A host may pad a picture up to the cap with bytes no decode reads; kept whole, such pictures
  // would wait for their decodes (and their copies for the disk) by the hundred megabytes.
  request.onBodyPiece = [kept, limit = options_.limits.maxBytes](std::string_view piece, std::int64_t expected) {
    if (expected > 0 && static_cast<std::uint64_t>(expected) > limit) return false;
    if (kept->received() + piece.size() > limit) return false;
    kept->append(piece);
    return true;
  };
  return request;
}

void CachedImageLoader::takeBody(platform::HttpResponse& response, ui::PictureSlimmer& kept) {
  if (response.status >= 200 && response.status <= 299) response.body = kept.finish();
}

platform::HttpResponse CachedImageLoader::download(const std::string& url) {
  platform::checkCancelled();
  platform::HttpResponse response;
  try {
    auto kept = std::make_shared<ui::PictureSlimmer>();
    response = options_.http->send(request(url, kept));
    takeBody(response, *kept);
  } catch (const platform::HttpError& error) {
    // The view went away or changed its address: nobody waits for this one.
    if (error.reason() == platform::HttpError::Reason::cancelled) throw platform::Cancelled();
    throw;
  }
  platform::checkCancelled();
  return response;
}

std::shared_ptr<CachedImageLoader> installCachedImageSource(const platform::Config& config) {
  CachedImageLoaderOptions options;
  platform::HttpClientOptions http;
  http.caFile = config.caFile;
  options.http = platform::makeCurlHttpClient(http);
  options.transfers = platform::makeCurlHttpTransfers(std::move(http));
  auto loader = std::make_shared<CachedImageLoader>(std::move(options));
  std::lock_guard lock(sharedMutex());
  sharedLoader() = loader;
  return loader;
}

std::shared_ptr<CachedImageLoader> sharedImageSource() {
  std::lock_guard lock(sharedMutex());
  return sharedLoader().lock();
}

}  // namespace tavek::images
