#include "platform/http_cache.hpp"

#include <curl/curl.h>
#include <malloc.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <optional>
#include <utility>
#include <vector>

#include "platform/http_fields.hpp"

namespace tavek::platform {

namespace {

using TimePoint = std::chrono::system_clock::time_point;

std::optional<std::string> firstHeader(const HttpHeaders& headers, std::string_view name) {
  const std::string wanted = lowerAscii(name);
  for (const auto& [key, value] : headers) {
    if (lowerAscii(key) == wanted) return value;
  }
  return std::nullopt;
}

// An HTTP date as seconds since 1970; none when it does not parse.
std::optional<std::int64_t> httpDate(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const time_t seconds = curl_getdate(text->c_str(), nullptr);
  if (seconds == -1) return std::nullopt;
  return static_cast<std::int64_t>(seconds);
}

// What Cache-Control says (the directives the cache acts on).
struct CacheControl {
  bool noStore = false;
  bool noCache = false;
  std::optional<std::int64_t> maxAge;
};

CacheControl cacheControl(const HttpHeaders& headers) {
  CacheControl control;
  for (const auto& item : headerValues(headers, "Cache-Control")) {
    const auto [name, argument] = headerDirective(item);
    if (name == "no-store") {
      control.noStore = true;
    } else if (name == "no-cache") {
      // With field names it would only bar those fields; revalidating every time is the safe reading.
      control.noCache = true;
    } else if (name == "max-age") {
      // A malformed value makes the reply stale (RFC 9111 4.2.1), never fresh.
      control.maxAge = deltaSeconds(argument).value_or(0);
    }
  }
  return control;
}

bool isGet(const HttpRequest& request) { return request.method == "GET"; }

bool setsCookie(const std::pair<std::string, std::string>& header) {
  const std::string name = lowerAscii(header.first);
  return name == "set-cookie" || name == "set-cookie2";
}

// What the allocator hands out for a request of `bytes`: a header word and 16-byte steps, and
// never less than its smallest block (glibc's on 64 bits; close enough for others).
std::size_t heapBlock(std::size_t bytes) {
  return std::max<std::size_t>(32, (bytes + sizeof(std::size_t) + 15) / 16 * 16);
}

// A string's bytes on the heap: none while it fits in the string itself.
std::size_t heapBytes(const std::string& text) {
  static const std::size_t inPlace = std::string().capacity();
  return text.capacity() > inPlace ? heapBlock(text.capacity() + 1) : 0;
}

std::size_t heapBytes(const HttpHeaders& headers) {
  std::size_t bytes = headers.capacity() ? heapBlock(headers.capacity() * sizeof(HttpHeaders::value_type)) : 0;
  for (const auto& [name, value] : headers) bytes += heapBytes(name) + heapBytes(value);
  return bytes;
}

bool namesASession(std::string_view name) { return lowerAscii(name).find("session") != std::string::npos; }

}  // namespace

bool carriesSession(const HttpRequest& request) {
  for (const auto& header : request.headers)
    if (namesASession(header.first)) return true;
  std::string_view rest = request.url;
  rest = rest.substr(0, rest.find('#'));
  if (const auto scheme = rest.find("://"); scheme != std::string_view::npos) rest.remove_prefix(scheme + 3);
  // The path up to its first parameter or the query names no item; every piece after it does.
  const auto first = rest.find_first_of(";?");
  if (first == std::string_view::npos) return false;
  rest.remove_prefix(first + 1);
  while (true) {
    const auto end = rest.find_first_of("&;?/");
    const std::string_view item = rest.substr(0, end);
    if (namesASession(percentDecode(std::string(item.substr(0, item.find('=')))))) return true;
    if (end == std::string_view::npos) return false;
    rest.remove_prefix(end + 1);
  }
}

struct CachingHttpClient::Entry {
  std::string url;
  HttpResponse reply;
  HttpHeaders vary;  // the request's values of the headers the reply varies on
  TimePoint receivedAt;
  std::chrono::seconds ageAtReceipt{0};
  std::chrono::seconds lifetime{0};
  bool revalidateAlways = false;
  std::optional<std::string> etag;
  std::optional<std::string> lastModified;
  std::size_t bytes = 0;

  bool freshAt(TimePoint now) const {
    if (revalidateAlways) return false;
    const auto age = ageAtReceipt + std::chrono::duration_cast<std::chrono::seconds>(now - receivedAt);
    return age < lifetime;
  }
  bool hasValidator() const { return etag || lastModified; }

  // What the entry takes in memory once kept: itself and its shared count in one block, what
  // its strings and lists hold, its node in the order list, and its node and buckets in the index.
  std::size_t heldBytes() const {
    std::size_t bytes = heapBlock(sizeof(void*) + 2 * sizeof(int) + sizeof(Entry)) + heapBytes(url) +
                        heapBytes(reply.body) + heapBytes(reply.effectiveUrl) + heapBytes(reply.headers) +
                        heapBytes(vary);
    if (etag) bytes += heapBytes(*etag);
    if (lastModified) bytes += heapBytes(*lastModified);
    bytes += heapBlock(2 * sizeof(void*) + sizeof(EntryPtr));
    bytes += heapBlock(sizeof(void*) + sizeof(std::string_view) + sizeof(void*) + sizeof(std::size_t));
    return bytes + 2 * sizeof(void*);  // the index keeps between one and two buckets an entry
  }
};

// Shared with the background work, which may outlive the cache (it is joined at the end).
struct CachingHttpClient::Giving {
  std::function<void()> giveBack;
  std::mutex mutex;
  std::condition_variable idle;
  bool running = false;
  bool again = false;
};

CachingHttpClient::CachingHttpClient(std::function<std::shared_ptr<HttpClient>()> next, HttpCacheOptions options)
    : next_(std::move(next)), options_(std::move(options)), giving_(std::make_shared<Giving>()) {
  if (!options_.clock) options_.clock = Clock::system();
  giving_->giveBack = options_.giveMemoryBack;
  if (!giving_->giveBack) {
    giving_->giveBack = [] {
#ifdef __GLIBC__
      ::malloc_trim(0);
#endif
    };
  }
}

std::size_t CachingHttpClient::sizeBytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

std::size_t CachingHttpClient::entryCount() const {
  std::lock_guard lock(mutex_);
  return byUrl_.size();
}

void CachingHttpClient::clear() {
  bool giveBack = false;
  {
    std::lock_guard lock(mutex_);
    giveBack = dropped(bytes_);
    byUrl_.clear();
    order_.clear();
    bytes_ = 0;
  }
  if (giveBack) giveMemoryBack();
}

bool CachingHttpClient::dropped(std::size_t bytes) {
  droppedBytes_ += bytes;
  if (droppedBytes_ < std::max<std::size_t>(options_.capacityBytes / 64, 256 << 10)) return false;
  droppedBytes_ = 0;
  return true;
}

void CachingHttpClient::giveMemoryBack() {
  {
    std::lock_guard lock(giving_->mutex);
    if (giving_->running) {
      giving_->again = true;
      return;
    }
    giving_->running = true;
  }
  // The round ends even when giving back throws: the next call must be able to start one.
  runInBackground([giving = giving_] {
    bool more = true;
    while (more) {
      try {
        giving->giveBack();
      } catch (...) {
        std::lock_guard lock(giving->mutex);
        giving->running = giving->again = false;
        giving->idle.notify_all();
        throw;
      }
      std::lock_guard lock(giving->mutex);
      more = std::exchange(giving->again, false);
      if (!more) {
        giving->running = false;
        giving->idle.notify_all();
      }
    }
  });
}

void CachingHttpClient::waitForMemoryGivenBack() const {
  std::unique_lock lock(giving_->mutex);
  giving_->idle.wait(lock, [&] { return !giving_->running; });
}

CachingHttpClient::EntryPtr CachingHttpClient::find(const HttpRequest& request) {
  std::lock_guard lock(mutex_);
  auto found = byUrl_.find(request.url);
  if (found == byUrl_.end()) return nullptr;
  EntryPtr entry = *found->second;
  for (const auto& [name, value] : entry->vary) {
    if (firstHeader(request.headers, name).value_or("") != value) return nullptr;
  }
  order_.splice(order_.begin(), order_, found->second);
  return entry;
}

void CachingHttpClient::remove(const std::string& url) {
  bool giveBack = false;
  {
    std::lock_guard lock(mutex_);
    auto found = byUrl_.find(url);
    if (found == byUrl_.end()) return;
    const auto kept = found->second;
    bytes_ -= (*kept)->bytes;
    giveBack = dropped((*kept)->bytes);
    byUrl_.erase(found);  // before the entry whose address its key views
    order_.erase(kept);
  }
  if (giveBack) giveMemoryBack();
}

bool CachingHttpClient::insert(EntryPtr entry) {
  std::size_t out = 0;
  if (auto found = byUrl_.find(entry->url); found != byUrl_.end()) {
    const auto kept = found->second;
    out += (*kept)->bytes;
    byUrl_.erase(found);
    order_.erase(kept);
  }
  bytes_ += entry->bytes;
  bytes_ -= out;
  order_.push_front(std::move(entry));
  byUrl_.emplace(order_.front()->url, order_.begin());
  while (bytes_ > options_.capacityBytes && !order_.empty()) {
    const EntryPtr& oldest = order_.back();
    bytes_ -= oldest->bytes;
    out += oldest->bytes;
    byUrl_.erase(oldest->url);
    order_.pop_back();
  }
  return dropped(out);
}

void CachingHttpClient::keep(const HttpRequest& request, const HttpResponse& reply) {
  const CacheControl control = cacheControl(reply.headers);
  const auto varyOn = headerValues(reply.headers, "Vary");
  const bool varyAll = std::find(varyOn.begin(), varyOn.end(), "*") != varyOn.end();
  auto entry = std::make_shared<Entry>();
  entry->etag = firstHeader(reply.headers, "ETag");
  entry->lastModified = firstHeader(reply.headers, "Last-Modified");
  entry->receivedAt = options_.clock->now();
  if (auto age = firstHeader(reply.headers, "Age")) entry->ageAtReceipt = std::chrono::seconds(deltaSeconds(trimmedAscii(*age)).value_or(0));
  if (control.maxAge) {
    entry->lifetime = std::chrono::seconds(*control.maxAge);
  } else if (auto expires = firstHeader(reply.headers, "Expires")) {
    // An Expires that does not parse ("0" among them) means already expired.
    const auto until = httpDate(expires);
    const auto date = httpDate(firstHeader(reply.headers, "Date"));
    const auto from = date.value_or(std::chrono::duration_cast<std::chrono::seconds>(entry->receivedAt.time_since_epoch()).count());
    if (until && *until > from) entry->lifetime = std::chrono::seconds(*until - from);
  }
  entry->revalidateAlways = control.noCache;
  const bool useful = entry->hasValidator() || (!control.noCache && entry->lifetime > entry->ageAtReceipt);
  // A cookie the server set was for the request that got it, and so may be what the reply says.
  const bool setsACookie = std::any_of(reply.headers.begin(), reply.headers.end(), setsCookie);
  if (reply.status != 200 || control.noStore || varyAll || setsACookie || !useful) {
    remove(request.url);
    return;
  }
  entry->url = request.url;
  entry->reply = reply;
  for (const auto& name : varyOn) entry->vary.emplace_back(name, firstHeader(request.headers, name).value_or(""));
  entry->bytes = entry->heldBytes();
  if (entry->bytes > options_.maxEntryBytes || entry->bytes > options_.capacityBytes) {
    remove(request.url);
    return;
  }
  bool giveBack = false;
  {
    std::lock_guard lock(mutex_);
    giveBack = insert(std::move(entry));
  }
  if (giveBack) giveMemoryBack();
}

HttpResponse CachingHttpClient::send(const HttpRequest& request, std::stop_token stop) {
  const auto transport = next_();
  // A request that carries credentials gets a reply for them alone.
  const bool leftAlone = firstHeader(request.headers, "Authorization") || firstHeader(request.headers, "Cookie") ||
                         carriesSession(request) || request.onBodyPiece || (options_.bypass && options_.bypass(request));
  if (!isGet(request) || leftAlone) {
    HttpResponse reply = transport->send(request, stop);
    // A change made through the address makes what is kept of it wrong (RFC 9111 4.4).
    if (!isGet(request) && request.method != "HEAD" && reply.status < 400) remove(request.url);
    return reply;
  }

  EntryPtr entry = find(request);
  if (entry && entry->freshAt(options_.clock->now())) return entry->reply;
  if (entry && !entry->hasValidator()) entry = nullptr;
  if (!entry) {
    HttpResponse reply = transport->send(request, stop);
    keep(request, reply);
    return reply;
  }

  HttpRequest conditional = request;
  if (entry->etag) conditional.headers.emplace_back("If-None-Match", *entry->etag);
  if (entry->lastModified) conditional.headers.emplace_back("If-Modified-Since", *entry->lastModified);
  HttpResponse reply = transport->send(conditional, stop);
  if (reply.status != 304) {
    keep(request, reply);
    return reply;
  }
  // Not modified: the kept body with the headers the 304 brings in place of the kept ones.
  HttpResponse merged = entry->reply;
  for (const auto& [name, value] : reply.headers) {
    const std::string lower = lowerAscii(name);
    if (lower == "content-length" || lower == "content-encoding" || lower == "transfer-encoding") continue;
    std::erase_if(merged.headers, [&](const auto& header) { return lowerAscii(header.first) == lower; });
  }
  for (const auto& [name, value] : reply.headers) {
    const std::string lower = lowerAscii(name);
    if (lower == "content-length" || lower == "content-encoding" || lower == "transfer-encoding") continue;
    merged.headers.emplace_back(name, value);
  }
  keep(request, merged);
  return merged;
}

}  // namespace tavek::platform
