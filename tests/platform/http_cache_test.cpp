// The memory cache of replies in front of the real transport, against a loopback server.
#include "platform/http_cache.hpp"

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include "support/fake_clock.hpp"
#include "support/fake_server.hpp"

namespace tavek::platform {
namespace {

using test::FakeReply;
using namespace std::chrono_literals;

class HttpCacheTest : public ::testing::Test {
 protected:
  std::shared_ptr<CachingHttpClient> makeCache(HttpCacheOptions options = {}) {
    options.clock = clock;
    return std::make_shared<CachingHttpClient>([transport = transport] { return transport; }, std::move(options));
  }
  HttpResponse get(CachingHttpClient& cache, const std::string& path, HttpHeaders headers = {}) {
    return cache.send({.url = server.url(path), .headers = std::move(headers)});
  }
  std::size_t requests(const std::string& path) { return server.requests("GET", path).size(); }

  test::FakeServer server;
  std::shared_ptr<HttpClient> transport = makeCurlHttpClient(server.clientOptions());
  std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
};

TEST_F(HttpCacheTest, AFreshReplyIsAnsweredWithoutARequestUntilItsLifetimeEnds) {
  server.on("GET", "/max-age", FakeReply::json(R"({"id":1})").withHeader("Cache-Control", "public, max-age=60"));
  // Expires against the server's Date, not against this machine's clock.
  server.on("GET", "/expires", FakeReply::json(R"({"id":2})")
                                   .withHeader("Date", "Sun, 06 Nov 1994 08:49:37 GMT")
                                   .withHeader("Expires", "Sun, 06 Nov 1994 08:50:37 GMT"));
  // A reply that has already spent 50 of its 60 seconds elsewhere.
  server.on("GET", "/aged", FakeReply::json(R"({"id":3})").withHeader("Cache-Control", "max-age=60").withHeader("Age", "50"));
  auto cache = makeCache();
  for (const char* path : {"/max-age", "/expires", "/aged"}) {
    const auto first = get(*cache, path);
    const auto second = get(*cache, path);
    EXPECT_EQ(second.status, 200) << path;
    EXPECT_EQ(second.body, first.body) << path;
    EXPECT_EQ(requests(path), 1u) << path;
  }
  clock->advance(11s);
  get(*cache, "/aged");
  EXPECT_EQ(requests("/aged"), 2u);
  get(*cache, "/max-age");
  EXPECT_EQ(requests("/max-age"), 1u);
  clock->advance(50s);
  for (const char* path : {"/max-age", "/expires"}) {
    EXPECT_EQ(get(*cache, path).status, 200);
    EXPECT_EQ(requests(path), 2u) << path;
  }
  // Another address, or another query, is another reply.
  get(*cache, "/max-age?page=2");
  EXPECT_EQ(requests("/max-age"), 3u);
}

TEST_F(HttpCacheTest, AStaleReplyIsRevalidatedAndA304AnswersFromMemory) {
  auto version = std::make_shared<std::atomic<int>>(1);
  server.on("GET", "/movie", [version](const test::RecordedRequest& r) {
    const std::string etag = "\"v" + std::to_string(version->load()) + "\"";
    if (r.header("If-None-Match") == etag) return FakeReply::withStatus(304).withHeader("Cache-Control", "max-age=30").withHeader("ETag", etag);
    return FakeReply::json("{\"version\":" + std::to_string(version->load()) + "}")
        .withHeader("Cache-Control", "no-cache")
        .withHeader("ETag", etag)
        .withHeader("Last-Modified", "Sun, 06 Nov 1994 08:49:37 GMT");
  });
  auto cache = makeCache();
  EXPECT_EQ(get(*cache, "/movie").body, R"({"version":1})");
  // no-cache: kept, but asked again each time, with both validators.
  const auto second = get(*cache, "/movie");
  EXPECT_EQ(second.status, 200);
  EXPECT_EQ(second.body, R"({"version":1})");
  ASSERT_EQ(requests("/movie"), 2u);
  const auto conditional = server.requests("GET", "/movie")[1];
  EXPECT_EQ(conditional.header("If-None-Match"), "\"v1\"");
  EXPECT_EQ(conditional.header("If-Modified-Since"), "Sun, 06 Nov 1994 08:49:37 GMT");
  // The 304's own headers now hold: fresh for 30 seconds.
  EXPECT_EQ(second.header("Cache-Control"), "max-age=30");
  get(*cache, "/movie");
  EXPECT_EQ(requests("/movie"), 2u);

  // A changed reply replaces the kept one.
  clock->advance(31s);
  *version = 2;
  EXPECT_EQ(get(*cache, "/movie").body, R"({"version":2})");
  EXPECT_EQ(requests("/movie"), 3u);
  EXPECT_EQ(get(*cache, "/movie").body, R"({"version":2})");
  EXPECT_EQ(server.requests("GET", "/movie")[3].header("If-None-Match"), "\"v2\"");
}

TEST_F(HttpCacheTest, WhatMayNotBeKeptIsAskedForEachTime) {
  server.on("GET", "/no-store", FakeReply::json("{}").withHeader("Cache-Control", "no-store, max-age=60"));
  server.on("GET", "/plain", FakeReply::json("{}"));  // no lifetime, no validator
  server.on("GET", "/error", FakeReply::json("{}", 500).withHeader("Cache-Control", "max-age=60"));
  server.on("GET", "/vary-all", FakeReply::json("{}").withHeader("Cache-Control", "max-age=60").withHeader("Vary", "*"));
  server.on("GET", "/account", FakeReply::json("{}").withHeader("Cache-Control", "max-age=60"));
  server.on("GET", "/signed", FakeReply::json("{}").withHeader("Cache-Control", "max-age=60"));
  HttpCacheOptions options;
  options.bypass = [](const HttpRequest& r) { return r.url.find("/account") != std::string::npos; };
  auto cache = makeCache(options);
  for (const char* path : {"/no-store", "/plain", "/error", "/vary-all", "/account"}) {
    get(*cache, path);
    get(*cache, path);
    EXPECT_EQ(requests(path), 2u) << path;
  }
  for (int i = 0; i < 2; ++i) get(*cache, "/signed", {{"Authorization", "Bearer token"}});
  EXPECT_EQ(requests("/signed"), 2u);
  EXPECT_EQ(cache->entryCount(), 0u);

  // A kept reply goes when the address later says no-store, or is changed through a POST.
  server.on("GET", "/later", FakeReply::json("{}").withHeader("Cache-Control", "max-age=60"));
  get(*cache, "/later");
  EXPECT_EQ(cache->entryCount(), 1u);
  clock->advance(61s);
  server.on("GET", "/later", FakeReply::json("{}").withHeader("Cache-Control", "no-store"));
  get(*cache, "/later");
  EXPECT_EQ(cache->entryCount(), 0u);
  server.on("GET", "/later", FakeReply::json("{}").withHeader("Cache-Control", "max-age=60"));
  get(*cache, "/later");
  server.on("POST", "/later", FakeReply::json("{}"));
  cache->send({.method = "POST", .url = server.url("/later"), .body = "x"});
  get(*cache, "/later");
  EXPECT_EQ(requests("/later"), 4u);
}

// Credentials or a session in a request, in any form a server may read, make its reply that
// client's alone; a reply that sets a cookie is for the one request that got it.
TEST_F(HttpCacheTest, RequestsWithCredentialsAreLeftAloneAndARepliesSettingACookieAreNotKept) {
  struct Case {
    const char* path;
    const char* query;  // after the path
    HttpHeaders request;
    HttpHeaders reply;
    std::size_t requests;  // after two asks
  } cases[] = {
      {"/authorization", "", {{"Authorization", "Bearer token"}}, {}, 2},
      {"/cookie", "", {{"Cookie", "session=abc"}}, {}, 2},
      {"/cookie-any-case", "", {{"cookie", "session=abc"}}, {}, 2},
      {"/session-header", "", {{"X-Session-Id", "abc"}}, {}, 2},
      {"/session-query", "?api_key=k&session_id=s", {}, {}, 2},
      {"/session-after-a-semicolon", "?api_key=k;session_id=s", {}, {}, 2},
      {"/session-in-the-path;session_id=s", "?api_key=k", {}, {}, 2},
      {"/session-as-a-list", "?session_id[]=s", {}, {}, 2},
      {"/session-with-a-nul", "?session_id%00=s", {}, {}, 2},
      {"/session-escaped", "?guest%5Fsession%5Fid=s", {}, {}, 2},
      {"/sets-cookie", "", {}, {{"Set-Cookie", "session=abc; HttpOnly"}, {"X-Kept", "yes"}}, 2},
      {"/sets-cookie2", "", {}, {{"set-cookie2", "old=1"}, {"X-Kept", "yes"}}, 2},
      {"/plain", "", {}, {{"X-Kept", "yes"}}, 1},
      {"/a-value-names-it", "?query=session_id", {}, {{"X-Kept", "yes"}}, 1},
  };
  auto cache = makeCache();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + c.query);
    FakeReply reply = FakeReply::json(R"({"for":"one"})").withHeader("Cache-Control", "max-age=60");
    for (const auto& [name, value] : c.reply) reply = std::move(reply).withHeader(name, value);
    server.on("GET", c.path, reply);
    cache->clear();
    const auto first = get(*cache, std::string(c.path) + c.query, c.request);
    const auto second = get(*cache, std::string(c.path) + c.query, c.request);
    EXPECT_EQ(requests(c.path), c.requests);
    EXPECT_EQ(cache->entryCount(), c.requests == 1 ? 1u : 0u);
    EXPECT_EQ(second.body, R"({"for":"one"})");
    // Each reply that set a cookie came from the server itself.
    EXPECT_EQ(second.header("Set-Cookie"), first.header("Set-Cookie"));
    EXPECT_EQ(second.header("Set-Cookie2"), first.header("Set-Cookie2"));
    if (c.requests == 1) {
      EXPECT_EQ(second.header("X-Kept"), "yes");
    }
  }

  // A 304 that sets a cookie hands it to its own request, and keeps nothing.
  cache->clear();
  server.on("GET", "/revalidated", [](const test::RecordedRequest& r) {
    if (r.header("If-None-Match")) return FakeReply::withStatus(304).withHeader("Set-Cookie", "late=1").withHeader("Cache-Control", "max-age=60").withHeader("ETag", "\"e\"");
    return FakeReply::json("{}").withHeader("Cache-Control", "no-cache").withHeader("ETag", "\"e\"");
  });
  get(*cache, "/revalidated");
  EXPECT_EQ(get(*cache, "/revalidated").header("Set-Cookie"), "late=1");
  EXPECT_EQ(cache->entryCount(), 0u);
  EXPECT_FALSE(get(*cache, "/revalidated").header("Set-Cookie"));
  EXPECT_EQ(requests("/revalidated"), 3u);
}

// What the cache counts is what its entries hold in memory, addresses and headers and its own
// books included: a cache at its cap takes about its cap, however small its replies or long their
// addresses. Measured in the allocator's own figure, through a transport that answers in-process.
TEST(HttpCacheMemory, TheCountedSizeIsWhatTheEntriesHold) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' allocator keeps its own books";
#endif
  class Replies : public HttpClient {
   public:
    explicit Replies(HttpResponse reply) : reply_(std::move(reply)) {}
    HttpResponse send(const HttpRequest& request, std::stop_token) override {
      HttpResponse reply = reply_;
      reply.effectiveUrl = request.url;
      return reply;
    }

   private:
    const HttpResponse reply_;
  };
  const HttpHeaders usual = {{"Content-Type", "application/json;charset=utf-8"},
                             {"Date", "Tue, 04 Jun 2024 10:00:00 GMT"},
                             {"Cache-Control", "public, max-age=28800"},
                             {"ETag", "W/\"0f2c1a9e8d7b6c5a4f3e2d1c0b0a9988\""},
                             {"Vary", "Accept-Encoding"}};
  HttpHeaders many = usual;
  for (int i = 0; i < 30; ++i) many.emplace_back("X-Header-" + std::to_string(i), std::string(40, 'h'));
  struct Case {
    const char* name;
    std::size_t addressBytes;
    HttpHeaders headers;
    std::string body;
  } cases[] = {
      {"tiny replies", 60, {{"Cache-Control", "max-age=60"}}, "{}"},
      {"tiny replies with the usual headers", 90, usual, R"({"id":550,"name":"Drama"})"},
      {"tiny replies behind 3 KB addresses", 3072, usual, "{}"},
      {"replies with many headers", 90, many, "{}"},
      {"replies of 20 kB", 90, usual, std::string(20000, 'b')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto cache = std::make_shared<CachingHttpClient>(
        [transport = std::make_shared<Replies>(HttpResponse{200, c.headers, c.body, ""})] { return transport; });
    const std::size_t before = ::mallinfo2().uordblks;
    for (int i = 0; i < 2000; ++i) {
      std::string url = "https://api.example/3/genre/" + std::to_string(i) + "?api_key=k";
      url += std::string(c.addressBytes - std::min(c.addressBytes, url.size()), 'q');
      cache->send({.url = url});
    }
    ASSERT_EQ(cache->entryCount(), 2000u);
    const double held = static_cast<double>(::mallinfo2().uordblks - before);
    const double counted = static_cast<double>(cache->sizeBytes());
    EXPECT_GE(counted, 0.95 * held) << "counted " << counted / 2000 << " bytes an entry, held " << held / 2000;
    EXPECT_LE(counted, 1.15 * held) << "counted " << counted / 2000 << " bytes an entry, held " << held / 2000;
  }
}

TEST_F(HttpCacheTest, TheLeastRecentlyUsedRepliesGoPastTheCap) {
  const std::string body(10000, 'x');
  for (const char* path : {"/a", "/b", "/c", "/d"}) {
    server.on("GET", path, FakeReply::text(body).withHeader("Cache-Control", "max-age=600"));
  }
  HttpCacheOptions options;
  options.capacityBytes = 35000;  // three replies of 10 kB and their headers, not four
  auto cache = makeCache(options);
  for (const char* path : {"/a", "/b", "/c", "/a", "/d"}) get(*cache, path);
  EXPECT_EQ(cache->entryCount(), 3u);
  EXPECT_LE(cache->sizeBytes(), options.capacityBytes);
  for (const char* path : {"/a", "/c", "/d"}) {
    get(*cache, path);
    EXPECT_EQ(requests(path), 1u) << path;
  }
  get(*cache, "/b");  // the least recently used one went
  EXPECT_EQ(requests("/b"), 2u);

  // A reply past the size one entry may take is never kept.
  options.maxEntryBytes = 5000;
  auto small = makeCache(options);
  get(*small, "/a");
  EXPECT_EQ(small->entryCount(), 0u);
}

TEST_F(HttpCacheTest, NoRequestWaitsForMemoryToGoBackAndOnlyOneRoundRunsAtATime) {
  const std::string body(100'000, 'x');
  for (int i = 0; i < 12; ++i) server.on("GET", "/big" + std::to_string(i), FakeReply::text(body).withHeader("Cache-Control", "max-age=600"));
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> started{0}, finished{0}, running{0}, mostAtOnce{0};
  HttpCacheOptions options;
  options.capacityBytes = 250'000;  // two replies: each further one pushes one out
  options.giveMemoryBack = [&] {
    ++started;
    mostAtOnce = std::max(mostAtOnce.load(), ++running);
    // A stand-in for a slow malloc_trim: held until the test has sent everything.
    released.wait_for(10s);
    --running;
    ++finished;
  };
  auto cache = makeCache(options);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(get(*cache, "/big" + std::to_string(i)).status, 200);
  // Every request came back while memory was still being given back (the round, on a thread of
  // its own, may start only after them on a busy machine: it is waited for, not assumed).
  for (const auto until = std::chrono::steady_clock::now() + 10s; started.load() == 0 && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(5ms);
  EXPECT_GE(started.load(), 1);
  EXPECT_EQ(finished.load(), 0);
  release.set_value();
  cache->waitForMemoryGivenBack();
  EXPECT_EQ(mostAtOnce.load(), 1);
  // Calls made while a round ran asked for one more round, not one each.
  EXPECT_EQ(finished.load(), 2);
  EXPECT_EQ(running.load(), 0);
}

TEST_F(HttpCacheTest, ManyThreadsShareOneCache) {
  for (int i = 0; i < 8; ++i) {
    const std::string n = std::to_string(i);
    server.on("GET", "/r" + n, FakeReply::json("{\"n\":" + n + "}").withHeader("Cache-Control", i % 2 ? "max-age=600" : "no-cache").withHeader("ETag", "\"e" + n + "\""));
  }
  HttpCacheOptions options;
  options.capacityBytes = 2000;  // a few entries: evictions happen while others read
  auto cache = makeCache(options);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int k = 0; k < 40; ++k) {
        const int i = (t + k) % 8;
        const auto reply = cache->send({.url = server.url("/r" + std::to_string(i))});
        if (reply.status != 200 || reply.body != "{\"n\":" + std::to_string(i) + "}") ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_LE(cache->sizeBytes(), options.capacityBytes);
}

}  // namespace
}  // namespace tavek::platform
