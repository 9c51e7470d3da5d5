#pragma once
// A loopback world for end-to-end runs: one HTTPS fake server per outside service (TMDb, TMDb
// images, Trakt, Wikidata, the backend with a pinned certificate, the legacy stream API, Webshare,
// FastShare, HellSpy, Sosac and its player), answering from small replies of our own, with a
// latency added to every reply, failures and hostile replies injectable per service, and one
// request log across all of them in arrival order.
//
//   test::World world;                       // or World({.latency = 50ms})
//   platform::Config::setShared(world.config());   // in-process
//   world.writeConfig(home + "/.config/tavek");    // for the real binary
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/config.hpp"
#include "support/fake_server.hpp"
#include "support/tls_fixtures.hpp"

namespace tavek::test {

class World {
 public:
  struct Options {
    std::chrono::milliseconds latency{0};
  };
  // How a service misbehaves until restore() is called for it.
  enum class Fault {
    none,
    serverError,  // 500 with an HTML body
    drop,         // the connection closes half-way through the reply
    truncated,    // 200 with the first half of the real reply
    wrongTypes,   // 200 with JSON whose fields have the wrong types
    huge,         // 200 with a 64 MiB body
  };
  struct LoggedRequest {
    std::string service;
    std::string method;
    std::string path;
    std::string rawQuery;
    std::string body;
    std::chrono::steady_clock::time_point arrived{};  // when the request was read, before any latency
    std::chrono::steady_clock::time_point replied{};  // when its reply was written whole (epoch: not yet)
    // When the client closed the connection while the reply waited out its latency (a transfer
    // cancelled on the client's side; epoch: it did not). Such a request gets no reply.
    std::chrono::steady_clock::time_point closed{};
  };

  // Service names as in config.json: "tmdb", "tmdbImages", "trakt", "wikidata", "backend",
  // "legacyStreams", "webshare", "fastshare", "hellspy", "sosac", "sosacPlayer".
  static const std::vector<std::string>& serviceNames();

  World();
  explicit World(Options options);
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  FakeServer& server(const std::string& service);
  const std::string& caFile() const;
  std::string baseUrl(const std::string& service) const;

  // Every service pointed at the world (and nothing else configured).
  platform::Config config() const;
  std::string configJson() const;
  // Writes <directory>/config.json (the directory is created).
  void writeConfig(const std::string& directory) const;

  void setLatency(std::chrono::milliseconds latency);
  // One service's latency, in place of the world's (a driver holds one service's replies back to
  // keep a screen waiting); restoreLatency() returns it to the world's.
  void setLatency(const std::string& service, std::chrono::milliseconds latency);
  void restoreLatency(const std::string& service);
  // One service's replies wait until released (or until the world ends), however long that is: a
  // driver that looks at a waiting screen keeps it waiting for as long as it looks, on a busy
  // machine too. Requests are logged when they arrive, held or not.
  void holdReplies(const std::string& service);
  void releaseReplies(const std::string& service);
  // How many distinct titles Wikidata knows for every film (0 to 4), in place of the world's own
  // four ("The Matrix", "Matrix", "Matrix SK", "Matrica"): a stream search asks each as a variant.
  void setWikidataTitles(int count);
  // What every series' page shows in place of the world's own: an overview (empty: the world's
  // "A series numbered <id>.") and episodes by number in every season ("Episode <n>", each with
  // a still, where none is named); a season holds as many episodes as the highest number named,
  // or three.
  struct EpisodeLook {
    std::string name;
    bool still = true;
  };
  struct SeriesLook {
    std::string overview;
    std::map<int, EpisodeLook> episodes;
    int seasons = 0;  // seasons after the specials; 0: the two every series has
  };
  void setSeriesLook(SeriesLook look);
  void fail(const std::string& service, Fault fault);
  // Every reply of the service is made by `make` from its request (a reply that echoes the
  // request, a hostile body of any shape) until restore() is called for it.
  using Planted = std::function<FakeReply(const RecordedRequest&)>;
  void plant(const std::string& service, Planted make);
  void restore(const std::string& service);

  std::vector<LoggedRequest> requestLog() const;
  std::vector<LoggedRequest> requestsTo(const std::string& service) const;
  std::size_t requestCount(const std::string& service) const;
  void clearLog();

  // The playable link Webshare hands out for a file ident.
  static std::string webshareLink(const std::string& ident);

  // Ids the world knows: movies 1001..1060 (their titles are "Movie <id>"), series 2001..2060,
  // people 3001..3010. The search for "matrix" finds movie 1001, series 2001 and person 3001.
  static constexpr int firstMovieId = 1001;
  static constexpr int firstSeriesId = 2001;
  static constexpr int firstPersonId = 3001;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavek::test
