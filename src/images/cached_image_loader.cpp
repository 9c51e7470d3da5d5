#include "images/cached_image_loader.hpp"

#include "platform/concurrency.hpp"
#include "platform/config.hpp"
#include "platform/log.hpp"

namespace tavek::images {

namespace {

std::mutex& sharedMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<CachedImageLoader>& sharedLoader() {
  static std::shared_ptr<CachedImageLoader> loader;
  return loader;
}

}  // namespace

CachedImageLoader::CachedImageLoader(CachedImageLoaderOptions options)
    : options_(std::move(options)),
      disk_(DiskImageCache::Options{options_.cacheDirectory, options_.diskCapBytes, options_.limits.maxBytes}) {
  if (!options_.http) options_.http = platform::defaultHttpClient();
}

std::optional<std::string> CachedImageLoader::fromMemory(const std::string& url) {
  std::lock_guard lock(memoryMutex_);
  auto it = memoryIndex_.find(url);
  if (it == memoryIndex_.end()) return std::nullopt;
  memory_.splice(memory_.begin(), memory_, it->second);
  return it->second->second;
}

void CachedImageLoader::remember(const std::string& url, const std::string& bytes) {
  if (bytes.size() > options_.memoryCapBytes / 4) return;  // a few huge pictures would push out everything
  std::lock_guard lock(memoryMutex_);
  if (auto it = memoryIndex_.find(url); it != memoryIndex_.end()) {
    memoryBytes_ -= it->second->second.size();
    memory_.erase(it->second);
    memoryIndex_.erase(it);
  }
  memory_.emplace_front(url, bytes);
  memoryIndex_[url] = memory_.begin();
  memoryBytes_ += bytes.size();
  while (memoryBytes_ > options_.memoryCapBytes && !memory_.empty()) {
    memoryBytes_ -= memory_.back().second.size();
    memoryIndex_.erase(memory_.back().first);
    memory_.pop_back();
  }
}

void CachedImageLoader::forget(const std::string& url) {
  std::lock_guard lock(memoryMutex_);
  if (auto it = memoryIndex_.find(url); it != memoryIndex_.end()) {
    memoryBytes_ -= it->second->second.size();
    memory_.erase(it->second);
    memoryIndex_.erase(it);
  }
}

std::optional<std::string> CachedImageLoader::cached(const std::string& url) {
  if (auto bytes = fromMemory(url)) return bytes;
  auto bytes = disk_.lookup(url);
  if (bytes) remember(url, *bytes);
  return bytes;
}

void CachedImageLoader::load(const std::string& url, const Accept& accept) {
  if (auto bytes = cached(url)) {
    try {
      accept(*bytes);
      return;
    } catch (const ui::ImageError&) {
      // Damaged on disk (a torn write, a full disk, a bad sector): fetched again, not kept broken.
      platform::logLine("images: a damaged picture in the cache was removed and is fetched again");
      disk_.remove(url);
      forget(url);
    }
  }
  platform::HttpResponse response = download(url);
  accept(response.body);  // throws for anything that is no picture: then nothing is kept
  if (!response.effectiveUrl.empty() && response.effectiveUrl != url) {
    disk_.remove(response.effectiveUrl);
    forget(response.effectiveUrl);
  }
  disk_.store(url, response.body);
  remember(url, response.body);
}

std::string CachedImageLoader::fetch(const std::string& url) {
  std::string out;
  load(url, [&](std::string_view bytes) {
    ui::decodeImage(bytes, options_.limits, 1, 1);  // throws for anything that is no picture
    out = bytes;
  });
  return out;
}

platform::HttpResponse CachedImageLoader::download(const std::string& url) {
  platform::checkCancelled();
  platform::HttpRequest request;
  request.url = url;
  request.timeout = std::chrono::seconds(60);
  request.maxResponseBytes = options_.limits.maxBytes;
  platform::HttpResponse response;
  try {
    response = options_.http->send(request);
  } catch (const platform::HttpError& error) {
    // The view went away or changed its address: nobody waits for this one.
    if (error.reason() == platform::HttpError::Reason::cancelled) throw platform::Cancelled();
    throw;
  }
  platform::checkCancelled();
  if (response.status < 200 || response.status > 299) {
    throw ui::ImageError("picture reply with status " + std::to_string(response.status));
  }
  return response;
}

std::shared_ptr<CachedImageLoader> installCachedImageSource(const platform::Config& config) {
  CachedImageLoaderOptions options;
  platform::HttpClientOptions http;
  http.caFile = config.caFile;
  options.http = platform::makeCurlHttpClient(std::move(http));
  auto loader = std::make_shared<CachedImageLoader>(std::move(options));
  std::lock_guard lock(sharedMutex());
  sharedLoader() = loader;
  return loader;
}

std::shared_ptr<CachedImageLoader> sharedImageSource() {
  std::lock_guard lock(sharedMutex());
  return sharedLoader();
}

}  // namespace tavek::images
