// What a second visit to the same movie detail costs: the detail screen's two TMDb requests
// (details and credits, one after the other here) against a loopback TMDb that answers after a
// fixed latency, through the process-wide TMDb transport with its reply cache, and through the
// same HTTP client without it. The replies carry TMDb's kind of caching headers: a lifetime and
// an ETag ("fresh"), or no-cache with an ETag, answered 304 when unchanged ("revalidated").
// Prints "FIGURE tmdb_second_visit_<case>_ms <ms>" (the median of several second visits).
//
//   bench_tmdb_reply_cache [latency_ms]      (default: 50)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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
  if (!ok) std::printf("unexpected request counts\n");
  return ok ? 0 : 1;
}
