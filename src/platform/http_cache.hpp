#pragma once
// A transport that keeps replies in memory and follows their caching headers, as a private cache
// does: a fresh reply (Cache-Control max-age, or Expires against Date) is answered without a
// request; a stale one, or one marked no-cache, is asked again with If-None-Match /
// If-Modified-Since and a 304 answers from memory; no-store is never kept. Only GET replies with
// status 200 and a freshness lifetime or a validator are kept. A request that carries
// Authorization, Cookie or a session (carriesSession), or that the owner's `bypass` names (a
// signed-in account's), is neither answered from nor kept in the cache; a reply that sets a
// cookie is for its own request alone and is not kept either.
// Bounded by the bytes the entries really take in memory (the address, the headers, the entry's
// own books), least recently used first out; thread-safe. Nothing goes to disk.
#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/concurrency.hpp"
#include "platform/http.hpp"

namespace tavek::platform {

// Whether a request names a session wherever a server may read one: in a header whose name says
// so ("X-Session-Id"), or in an item of its query or a parameter of its path (";session_id=")
// whose name says so once unescaped, as servers read them ("session_id[]", "session%5Fid%00").
// Case is ignored; at worst a request goes past the cache that need not have.
bool carriesSession(const HttpRequest& request);

struct HttpCacheOptions {
  // What the entries may take in memory together.
  std::size_t capacityBytes = 50'000'000;
  // A larger reply is not kept, so that one reply cannot push out everything else.
  std::size_t maxEntryBytes = 2'500'000;
  std::shared_ptr<Clock> clock;  // the system clock when null
  // Requests that the cache must leave alone (beside those carrying Authorization or Cookie).
  std::function<bool(const HttpRequest&)> bypass;
  // Gives the memory the pushed-out entries freed back to the system (malloc_trim when null).
  std::function<void()> giveMemoryBack;
};

class CachingHttpClient : public HttpClient {
 public:
  // `next` gives the transport of each request that goes out (asked each time, so that the
  // client under it may be replaced).
  CachingHttpClient(std::function<std::shared_ptr<HttpClient>()> next, HttpCacheOptions options = {});
  HttpResponse send(const HttpRequest& request, std::stop_token stop = {}) override;

  // What the entries take in memory: their replies, addresses and books.
  std::size_t sizeBytes() const;
  std::size_t entryCount() const;
  void clear();
  // Waits until memory that is being given back has gone back (benchmarks measure after it).
  void waitForMemoryGivenBack() const;

 private:
  struct Entry;
  using EntryPtr = std::shared_ptr<const Entry>;
  EntryPtr find(const HttpRequest& request);
  // Keeps the reply when its headers allow it; otherwise drops what is kept under its address.
  void keep(const HttpRequest& request, const HttpResponse& reply);
  void remove(const std::string& url);
  // Under mutex_; true when the entries it pushed out call for giveMemoryBack().
  bool insert(EntryPtr entry);
  // Counts what went out of the cache (under mutex_); true once it is enough to give back.
  bool dropped(std::size_t bytes);
  // The allocator keeps what small entries freed in the middle of its heap, where a large reply
  // does not fit: tiny replies pushed out by large ones left the cache holding twice its cap in
  // real memory. Once a 64th of the cap has gone out, the free pages go back to the system
  // (after the entries were freed). On a fragmented heap that takes seconds, so it runs in the
  // background, never on the thread of a request, and one at a time: a call while one runs asks
  // for one more round once it ends.
  void giveMemoryBack();

  std::function<std::shared_ptr<HttpClient>()> next_;
  HttpCacheOptions options_;
  mutable std::mutex mutex_;
  std::list<EntryPtr> order_;  // most recently used first
  // Keyed by views of the entries' own addresses: an address is held once.
  std::unordered_map<std::string_view, std::list<EntryPtr>::iterator> byUrl_;
  std::size_t bytes_ = 0;
  std::size_t droppedBytes_ = 0;  // gone out since memory was last given back
  struct Giving;
  std::shared_ptr<Giving> giving_;
};

}  // namespace tavek::platform
