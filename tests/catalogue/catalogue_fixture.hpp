/*
 * Runs view-model code against local servers with all process-wide state replaced for the length
 * of one test. `SetUp` first swaps the shared defaults, keychain, configuration and default HTTP
 * client, then builds the service clients and puts them into a `TestApp`. The string builders
 * produce JSON for the servers to send, with ids chosen by the test so that results can be traced
 * to their source. Work posted to the main queue runs only when the test thread drains it, which
 * is what the two drain helpers are for. `TearDown` drains once more and then puts the shared
 * state back.
 */
#pragma once
// What the catalogue view-model tests share: loopback TMDb, Trakt, backend and legacy stream
// servers reached through the real transport, an application role over clients of them, a
// private defaults store and keychain, and small builders of the servers' replies.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "accounts/keychain.hpp"
#include "catalogue/cache_manager.hpp"
#include "catalogue/catalogue_app.hpp"
#include "platform/service_log.hpp"
#include "platform/concurrency.hpp"
#include "platform/config.hpp"
#include "platform/defaults.hpp"
#include "platform/http.hpp"
#include "platform/localization.hpp"
#include "support/fake_server.hpp"
#include "trakt/trakt_api.hpp"

namespace tavek::catalogue::testing {

using test::FakeReply;
using test::FakeServer;

// The coordinator's part that the view models read, over the test's clients.
class TestApp : public CatalogueApp {
 public:
  // Returns a reference to the member itself, so a client that a test replaces later is seen at
  // the next call.
  const std::shared_ptr<tmdb::TMDbClient>& tmdbApi() const override { return tmdb; }
  const std::shared_ptr<backend::OmbexApiService>& ombexService() const override { return ombex; }
  const std::shared_ptr<trakt::TraktService>& traktService() override {
    // Every access is counted, including those made while `trakt` is null, so a test can check how
    // often the service was asked for.
    ++traktReads;
    return trakt;
  }
  std::string selectedLanguage() override { return language; }

  std::shared_ptr<tmdb::TMDbClient> tmdb;
  std::shared_ptr<backend::OmbexApiService> ombex;
  std::shared_ptr<trakt::TraktService> trakt;
  std::string language = "cs";
  int traktReads = 0;
};

// Keeps cache ages under the test's control: time moves only when a test assigns it, and sleeping
// costs nothing.
class FixedClock : public platform::Clock {
 public:
  platform::Date time = platform::Date(std::chrono::seconds(1'800'000'000));
  platform::Date now() const override { return time; }
  void sleepFor(std::chrono::milliseconds) const override {}
};

// ---- replies ---------------------------------------------------------------------------------

inline std::string movieRow(std::int64_t id) {
  // The id shows up in the title and the poster path, so id 5 gives "Row 5" and "/p5.jpg" and a
  // test can tell rows apart by either.
  return R"({"id":)" + std::to_string(id) + R"(,"title":"Row )" + std::to_string(id) +
         R"(","original_title":"o","original_language":"en","overview":"","genre_ids":[],"poster_path":"/p)" +
         std::to_string(id) + R"(.jpg","release_date":"2020-01-02"})";
}
// Unlike a movie row, this one carries no poster path and no date.
inline std::string seriesRow(std::int64_t id) {
  return R"({"id":)" + std::to_string(id) + R"(,"name":"Row )" + std::to_string(id) +
         R"(","original_name":"o","original_language":"en","overview":"","genre_ids":[],"origin_country":[]})";
}
// A TMDb list page; page figures only when given.
inline std::string tmdbPage(const std::vector<std::int64_t>& ids, std::optional<int> page = 1,
                            std::optional<int> totalPages = 1, bool series = false) {
  // Each optional figure brings its own trailing comma, which stays valid JSON because `results`
  // always follows. With both figures absent the reply is just {"results":[...]}.
  std::string text = "{";
  if (page) text += R"("page":)" + std::to_string(*page) + ",";
  if (totalPages) text += R"("total_pages":)" + std::to_string(*totalPages) + ",";
  text += R"("results":[)";
  for (std::size_t i = 0; i < ids.size(); ++i) text += (i ? "," : "") + (series ? seriesRow(ids[i]) : movieRow(ids[i]));
  return text + "]}";
}
// Details say "Movie 7" where a list row says "Row 7", and carry a backdrop instead of a poster.
// That shows which of the two replies an item was built from.
inline std::string movieDetails(std::int64_t id) {
  return R"({"id":)" + std::to_string(id) + R"(,"title":"Movie )" + std::to_string(id) +
         R"(","backdrop_path":"/b)" + std::to_string(id) + R"(.jpg"})";
}
inline std::string seriesDetails(std::int64_t id) {
  return R"({"id":)" + std::to_string(id) + R"(,"name":"Series )" + std::to_string(id) + R"("})";
}
// Trakt movies or shows; an absent id gives an entry without a TMDb id.
inline std::string traktEntry(std::optional<std::int64_t> tmdb) {
  // The `trakt` id is 1 in every entry, so only the TMDb id tells entries apart. An absent id
  // leaves the `tmdb` key out altogether: {"title":"T","ids":{"trakt":1}}.
  return R"({"title":"T","ids":{"trakt":1)" + (tmdb ? R"(,"tmdb":)" + std::to_string(*tmdb) : std::string()) + "}}";
}
// Without `wrapper` the entries stand bare in the array. With "show", each becomes
// {"watchers":3,"show":{...}}.
inline std::string traktList(const std::vector<std::optional<std::int64_t>>& ids, const char* wrapper = nullptr) {
  std::string text = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    text += i ? "," : "";
    text += wrapper ? R"({"watchers":3,")" + std::string(wrapper) + R"(":)" + traktEntry(ids[i]) + "}" : traktEntry(ids[i]);
  }
  return text + "]";
}
// `streams` and `poster` are spliced in as raw JSON, so a poster path must be passed with its own
// quotes. A row's own `id` is its position counted from 1 and is separate from `tmdb_id`. An
// absent TMDb id is written as null, whereas `traktEntry` drops the key.
inline std::string backendTitles(const std::vector<std::optional<std::int64_t>>& ids,
                                 const std::string& streams = "[]", const std::string& poster = "null") {
  std::string text = R"({"results":[)";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    text += (i ? "," : "") + std::string(R"({"id":)") + std::to_string(i + 1) + R"(,"title":"B)" + std::to_string(i) +
            R"(","type":"movie","stream_count":0,"poster_path":)" + poster + R"(,"streams":)" + streams +
            R"(,"tmdb_id":)" + (ids[i] ? std::to_string(*ids[i]) : "null") + "}";
  }
  return text + R"(],"total":0,"page":1,"total_pages":1,"limit":20})";
}
inline std::string topTitles(const std::vector<std::optional<std::int64_t>>& ids) {
  std::string text = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // The first literal is wrapped in `std::string` because two character pointers cannot be
    // added. All rows share `title_id` 1 and differ only in `tmdb_id`.
    text += (i ? "," : "") + std::string(R"({"title_id":1,"title":"T","original_title":"T","type":"movie","view_count":1,)") +
            R"("tmdb_id":)" + (ids[i] ? std::to_string(*ids[i]) : "null") + "}";
  }
  return text + "]";
}
// Here `tmdb_id` is a JSON string, not a number as in the other backend replies, so a test can
// also pass text that is not a number.
inline std::string mediaStreams(const std::vector<std::string>& tmdbIds) {
  std::string text = R"({"media":[)";
  for (std::size_t i = 0; i < tmdbIds.size(); ++i) {
    text += (i ? "," : "") + std::string(R"({"id":)") + std::to_string(i + 1) + R"(,"streams":[],"tmdb_id":")" +
            tmdbIds[i] + R"("})";
  }
  return text + R"(],"pagination":{"total":0,"page":1,"per_page":20,"total_pages":1}})";
}
// Consecutive ids: `someIds(10, 3)` gives 10, 11, 12. The elements are optional so that the result
// fits the list builders directly.
inline std::vector<std::optional<std::int64_t>> someIds(std::int64_t first, int count) {
  std::vector<std::optional<std::int64_t>> ids;
  for (int i = 0; i < count; ++i) ids.push_back(first + i);
  return ids;
}

// Runs the main queue until `done` holds (or ten seconds pass).
inline bool drainUntil(const std::function<bool()>& done) {
  // A steady clock keeps the limit unaffected by changes to the system time. `done` is evaluated
  // on the calling thread after each drain, so it sees the effects of the work just run.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    platform::MainQueue::drain();
    if (done()) return true;
    // Gives other threads a moment to finish requests and post their results before the next
    // drain.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}
// The loop tests its condition last, so even a time of zero drains the queue once. `TearDown`
// relies on that.
inline void drainFor(std::chrono::milliseconds time) {
  const auto end = std::chrono::steady_clock::now() + time;
  do {
    platform::MainQueue::drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  } while (std::chrono::steady_clock::now() < end);
}
// ---- fixture ---------------------------------------------------------------------------------

class CatalogueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must name the thread that runs the test, since the drain helpers are called from it.
    platform::MainQueue::markMainThread();
    platform::setUiLanguage("en");
    platform::resetServiceReportsForTesting();  // what an earlier test said is news again
    std::string pattern = (std::filesystem::temp_directory_path() / "tavek-catalogue-XXXXXX").string();
    // `mkdtemp` replaces the X characters in place, so `folder` can only be taken from `pattern`
    // afterwards. A failed assertion leaves `SetUp` before anything is written.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    // The shared defaults and the cache dates live in two separate files, so the settings and the
    // refresh keys cannot overwrite each other.
    platform::DefaultsStore::resetSharedForTesting((folder / "defaults.json").string());
    store = std::make_unique<platform::DefaultsStore>((folder / "cache.json").string());
    clock = std::make_shared<FixedClock>();
    cache = std::make_unique<CacheManager>([this]() -> platform::DefaultsStore& { return *store; }, clock,
                                           [this](MovieCategory) { return jitter; });
    accounts::KeychainWrapper::setShared(std::make_shared<accounts::KeychainWrapper>(
        "test.catalogue", std::make_shared<accounts::MemorySecretStore>()));

    auto config = platform::Config::defaults();
    // Edits the local `config`, which takes effect only at `setShared` below, so services must be
    // added before that call. The backend is not among them: its address goes straight to
    // `OmbexApi`.
    auto point = [&](const char* name, const std::string& base) {
      platform::ServiceConfig service;
      service.baseUrl = base;
      service.allowPlainHttp = true;
      service.apiKey = "k";
      config.setService(name, service);
    };
    // The "/3" base is why the detail requests handled further down arrive as "/3/movie/7" and
    // "/3/tv/7".
    point("tmdb", tmdbServer.url("/3"));
    point("trakt", traktServer.baseUrl());
    point("legacyStreams", legacyServer.url("/tavek/"));
    platform::Config::setShared(config);
    // A client of the test's own, so that no kept-alive connection outlives the servers.
    platform::setDefaultHttpClient(platform::makeCurlHttpClient());
    trakt::TraktClientInfo::resetForTesting();
    trakt::TraktClientInfo::setClientCredentials("client", "secret");

    app = std::make_shared<TestApp>();
    app->tmdb = std::make_shared<tmdb::TMDbClient>(
        std::string("k"), std::make_shared<tmdb::URLSessionHTTPClientAdapter>(platform::makeCurlHttpClient()));
    app->ombex = std::make_shared<backend::OmbexApiService>(
        std::make_shared<const backend::OmbexApi>("key", std::nullopt, backendServer.baseUrl(),
                                                  backendServer.clientOptions()),
        [] { return std::string("DEVICE"); });
    app->trakt = std::make_shared<trakt::TraktService>();

    // Details of every id answer, except those listed as failing.
    tmdbServer.setFallback([this](const test::RecordedRequest& r) {
      // `rfind(prefix, 0) == 0` is a starts-with test. The text after the prefix must begin with a
      // number, because `std::stoll` throws otherwise; replies for other paths below these
      // prefixes need a route of their own.
      auto idAfter = [&](const std::string& prefix) -> std::optional<std::int64_t> {
        if (r.path.rfind(prefix, 0) != 0) return std::nullopt;
        return std::stoll(r.path.substr(prefix.size()));
      };
      if (auto id = idAfter("/3/movie/")) {
        // The set is looked up at each request, so a test can add ids after `SetUp` and still get
        // a 404 for them.
        if (failingDetails.count(*id)) return FakeReply::json(R"({"status_message":"gone"})", 404);
        return FakeReply::json(movieDetails(*id));
      }
      if (auto id = idAfter("/3/tv/")) {
        if (failingDetails.count(*id)) return FakeReply::json(R"({"status_message":"gone"})", 404);
        return FakeReply::json(seriesDetails(*id));
      }
      return FakeReply::withStatus(404);
    });
  }

  void TearDown() override {
    // Runs callbacks that are already queued while the app, the stores and the servers still
    // exist.
    drainFor(std::chrono::milliseconds(0));
    platform::setDefaultHttpClient(nullptr);
    trakt::TraktClientInfo::resetForTesting();
    accounts::KeychainWrapper::setShared(nullptr);
    platform::Config::setShared(platform::Config::defaults());
    platform::setUiLanguage("");
    // With an error code, `remove_all` reports a failure there instead of throwing out of
    // `TearDown`.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  // The paths of the detail requests a server received, in arrival order.
  static std::vector<std::string> detailPaths(const FakeServer& server, const std::string& prefix) {
    std::vector<std::string> paths;
    for (const auto& r : server.requests()) {
      // Accepts only digits after the prefix: "/3/movie/7" is kept, while "/3/movie/popular" and
      // "/3/movie/7/credits" are skipped.
      if (r.path.rfind(prefix, 0) == 0 && r.path.find_first_not_of("0123456789", prefix.size()) == std::string::npos) {
        paths.push_back(r.path);
      }
    }
    return paths;
  }

  // Members are destroyed in reverse order of declaration, so the fixture lets go of `app` and its
  // clients before the servers stop. Keep the servers declared first.
  FakeServer tmdbServer;
  FakeServer traktServer;
  FakeServer backendServer;
  FakeServer legacyServer;
  std::filesystem::path folder;
  std::unique_ptr<platform::DefaultsStore> store;
  std::shared_ptr<FixedClock> clock;
  std::unique_ptr<CacheManager> cache;
  double jitter = 0;
  std::set<std::int64_t> failingDetails;
  std::shared_ptr<TestApp> app;
};

}  // namespace tavek::catalogue::testing
