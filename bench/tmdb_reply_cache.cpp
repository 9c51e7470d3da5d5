// What a second visit to the same movie detail costs: the detail screen's two TMDb requests
// (details and credits, one after the other here) against a loopback TMDb that answers after a
// fixed latency, through the process-wide TMDb transport with its reply cache, and through the
// same HTTP client without it. The replies carry TMDb's kind of caching headers: a lifetime and
// an ETag ("fresh"), or no-cache with an ETag, answered 304 when unchanged ("revalidated").
// Prints "FIGURE tmdb_second_visit_<case>_ms <ms>" (the median of several second visits).
//
// Then what the shared cache holds in memory when it is full: many tiny replies (TMDb's kind of
// headers, an id for a body) stored until the cache has pushed out as many as it keeps, once
// behind ordinary addresses and once behind addresses of 3 KB. Its transport is an in-process
// one here, so that RssAnon grows by the cache alone. Prints, for <case> tiny and long_address:
//   tmdb_reply_cache_<case>_entries             the replies kept
//   tmdb_reply_cache_<case>_counted_mb          what the cache counts them as (its cap is 50 MB)
//   tmdb_reply_cache_<case>_rss_anon_growth_mb  RssAnon with the cache full minus RssAnon empty
//
//
// Then the churn: the cache full of tiny replies, all pushed out by replies of 2 MB, on one thread
// and on 16. What the allocator frees of the tiny ones lies in the middle of its heap, where the
// large ones do not fit. Prints, for <case> churn and churn_16_threads:
//   tmdb_reply_cache_<case>_counted_mb          what the cache counts at the end
//   tmdb_reply_cache_<case>_rss_anon_growth_mb  RssAnon at the end minus RssAnon empty
//
//   bench_tmdb_reply_cache [latency_ms]      (default: 50)
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/concurrency.hpp"
#include "platform/config.hpp"
#include "platform/http.hpp"
#include "support/fake_server.hpp"
#include "support/tmdb_config.hpp"
#include "tmdb/client/client.hpp"
#include "tmdb_fixtures.hpp"

namespace {

using namespace tavek;
using Clock = std::chrono::steady_clock;

std::string creditsText() {
  std::string text = R"({"id":550,"cast":[)";
  for (int i = 0; i < 60; ++i) {
    if (i) text += ',';
    text += R"({"adult":false,"gender":2,"id":)" + std::to_string(800 + i) +
            R"(,"known_for_department":"Acting","name":"Actor Name","original_name":"Actor Name","popularity":12.5,)"
            R"("profile_path":"/abcdefabcdef.jpg","cast_id":4,"character":"The Narrator","credit_id":"52fe4250c3a36847f80149f3","order":)" +
            std::to_string(i) + "}";
  }
  text += R"(],"crew":[]})";
  return text;
}

// One visit: the details, then the credits. Milliseconds.
double visit(tmdb::TMDbClient& client, std::int64_t id) {
  const auto start = Clock::now();
  (void)client.movies()->details(id, std::string("en"));
  (void)client.movies()->credits(id, std::string("en"));
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A reply to every address at once, as TMDb gives it: the body of a small record and the headers
// a real reply carries.
class TinyReplies : public platform::HttpClient {
 public:
  platform::HttpResponse send(const platform::HttpRequest& request, std::stop_token) override {
    platform::HttpResponse reply;
    reply.status = 200;
    reply.headers = {{"Content-Type", "application/json;charset=utf-8"},
                     {"Content-Length", "27"},
                     {"Connection", "keep-alive"},
                     {"Date", "Tue, 04 Jun 2024 10:00:00 GMT"},
                     {"Server", "openresty"},
                     {"Cache-Control", "public, max-age=28800"},
                     {"ETag", "W/\"" + std::to_string(++served_) + "-0f2c1a9e8d7b6c5a\""},
                     {"Vary", "Accept-Encoding"}};
    reply.body = R"({"id":550,"name":"Drama"})";
    reply.effectiveUrl = request.url;
    return reply;
  }

 private:
  std::atomic<std::uint64_t> served_{0};
};

// Tiny replies as TinyReplies gives them, and one of 2 MB for an address under "/large/".
class ChurnReplies : public TinyReplies {
 public:
  platform::HttpResponse send(const platform::HttpRequest& request, std::stop_token stop) override {
    platform::HttpResponse reply = TinyReplies::send(request, stop);
    if (request.url.find("/large/") != std::string::npos) reply.body.assign(2'000'000, 'b');
    return reply;
  }
};

double rssAnonMb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("RssAnon:", 0) == 0) return std::strtod(line.c_str() + 8, nullptr) / 1024.0;
  }
  return -1;
}

// Fills the shared cache with tiny replies until it has pushed out as many as it keeps.
void fullCache(const char* name, std::size_t addressBytes) {
  const auto& cache = tmdb::TMDbFactory::sharedReplyCache();
  cache->clear();
  ::malloc_trim(0);
  const double before = rssAnonMb();
  std::size_t sent = 0;
  std::size_t evicted = 0;
  std::size_t longest = 0;
  for (std::size_t kept = 0; evicted < kept || kept == 0; ++sent) {
    std::string url = "https://api.themoviedb.org/3/genre/" + std::to_string(sent) +
                      "?api_key=0123456789abcdef0123456789abcdef&language=en-US";
    if (addressBytes > url.size() + 3) url += "&q=" + std::string(addressBytes - url.size() - 3, 'q');
    longest = std::max(longest, url.size());
    (void)cache->send({.url = url});
    const std::size_t count = cache->entryCount();
    if (count <= kept) evicted += kept + 1 - count;
    kept = count;
  }
  const double after = rssAnonMb();
  std::printf("  %-12s %zu replies, addresses of up to %zu bytes: %zu kept, counted %.1f MB, RssAnon +%.1f MB\n", name,
              sent, longest, cache->entryCount(), static_cast<double>(cache->sizeBytes()) / 1e6, after - before);
  std::printf("FIGURE tmdb_reply_cache_%s_entries %zu\n", name, cache->entryCount());
  std::printf("FIGURE tmdb_reply_cache_%s_counted_mb %.1f\n", name, static_cast<double>(cache->sizeBytes()) / 1e6);
  std::printf("FIGURE tmdb_reply_cache_%s_rss_anon_growth_mb %.1f\n", name, after - before);
  cache->clear();
}

// Fills the shared cache with tiny replies past its cap, then sends twice its cap in replies of
// 2 MB, spread over `threads` threads, each address asked once.
void churn(const char* name, int threads) {
  const auto& cache = tmdb::TMDbFactory::sharedReplyCache();
  cache->clear();
  ::malloc_trim(0);
  const double before = rssAnonMb();
  const auto spread = [&](std::size_t count, const std::string& kind) {
    platform::TaskGroup workers;
    for (int t = 0; t < threads; ++t) {
      workers.spawn<void>([&, t] {
        for (std::size_t i = static_cast<std::size_t>(t); i < count; i += static_cast<std::size_t>(threads))
          (void)cache->send({.url = "https://api.themoviedb.org/3/" + kind + "/" + std::to_string(i) +
                                    "?api_key=0123456789abcdef0123456789abcdef&language=en-US"});
      });
    }
    workers.waitAll();
  };
  (void)cache->send({.url = "https://api.themoviedb.org/3/tiny/probe?api_key=0123456789abcdef0123456789abcdef"});
  const std::size_t tinyBytes = cache->sizeBytes();
  spread(2 * 50'000'000 / tinyBytes, "tiny");
  const std::size_t tinyKept = cache->entryCount();
  spread(2 * 50'000'000 / 2'000'000, "large");
  // Memory goes back in the background, off the requests' path: measured once it has.
  cache->waitForMemoryGivenBack();
  const double after = rssAnonMb();
  std::printf("  %-17s %zu tiny replies kept, then pushed out by 2 MB ones on %d thread%s: %zu kept, counted %.1f MB, "
              "RssAnon +%.1f MB\n",
              name, tinyKept, threads, threads == 1 ? "" : "s", cache->entryCount(),
              static_cast<double>(cache->sizeBytes()) / 1e6, after - before);
  std::printf("FIGURE tmdb_reply_cache_%s_counted_mb %.1f\n", name, static_cast<double>(cache->sizeBytes()) / 1e6);
  std::printf("FIGURE tmdb_reply_cache_%s_rss_anon_growth_mb %.1f\n", name, after - before);
  cache->clear();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int latency = argc > 1 ? std::max(0, std::atoi(argv[1])) : 50;
  test::FakeServer server;
  // Each movie id stands for one case; the replies differ only in their caching headers.
  auto script = [&](std::int64_t id, bool fresh) {
    const std::string base = "/3/movie/" + std::to_string(id);
    for (const auto& [path, body] : {std::pair{base, bench::movieDetailsText()}, std::pair{base + "/credits", creditsText()}}) {
      const std::string etag = "\"" + std::to_string(id) + "-" + std::to_string(path.size()) + "\"";
      server.on("GET", path, [body, etag, fresh, latency](const test::RecordedRequest& r) {
        if (!fresh && r.header("If-None-Match") == etag) {
          return test::FakeReply::withStatus(304).withHeader("ETag", etag).after(std::chrono::milliseconds(latency));
        }
        return test::FakeReply::json(body)
            .withHeader("Cache-Control", fresh ? "public, max-age=28800" : "no-cache")
            .withHeader("ETag", etag)
            .after(std::chrono::milliseconds(latency));
      });
    }
  };
  script(550, true);
  script(551, false);

  test::pointTmdbAt(server);

  // The application's client (the shared transport and its cache), and one over the same kind of
  // HTTP client without a cache.
  tmdb::TMDbClient cached("k");
  tmdb::TMDbClient uncached("k", std::make_shared<tmdb::URLSessionHTTPClientAdapter>(platform::defaultHttpClient()));

  constexpr int kRounds = 9;
  struct Case {
    const char* name;
    tmdb::TMDbClient* client;
    std::int64_t id;
  } cases[] = {{"no_cache", &uncached, 550}, {"fresh", &cached, 550}, {"revalidated", &cached, 551}};
  bool ok = true;
  std::printf("latency %d ms per request; a visit is two requests\n", latency);
  for (const auto& c : cases) {
    std::vector<double> first, second;
    for (int round = 0; round < kRounds; ++round) {
      tmdb::TMDbFactory::sharedReplyCache()->clear();
      const auto before = server.requestCount();
      first.push_back(visit(*c.client, c.id));
      second.push_back(visit(*c.client, c.id));
      const auto requests = server.requestCount() - before;
      const std::size_t expected = c.client == &uncached || c.id == 551 ? 4 : 2;
      ok = ok && requests == expected;
    }
    std::printf("  %-12s first visit %7.2f ms, second visit %7.2f ms\n", c.name, median(first), median(second));
    std::printf("FIGURE tmdb_second_visit_%s_ms %.3f\n", c.name, median(second));
  }
  platform::Config::setShared(platform::Config::defaults());

  std::printf("the shared cache full of tiny replies (its transport in-process):\n");
  platform::setDefaultHttpClient(std::make_shared<TinyReplies>());
  fullCache("tiny", 0);
  fullCache("long_address", 3072);
  platform::setDefaultHttpClient(std::make_shared<ChurnReplies>());
  churn("churn", 1);
  churn("churn_16_threads", 16);
  platform::setDefaultHttpClient(nullptr);
  if (!ok) std::printf("unexpected request counts\n");
  return ok ? 0 : 1;
}
