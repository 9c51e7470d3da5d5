#pragma once
// What the detail tests share: one loopback server standing in for TMDb (under /3), Trakt and
// the product backend (under /v1), reached through the real transport; a private defaults file
// and in-memory keychain; the stream search and the other modules' screens as recording fakes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "accounts/keychain.hpp"
#include "backend/ombex_api.hpp"
#include "backend/ombex_api_service.hpp"
#include "detail/detail_app.hpp"
#include "platform/concurrency.hpp"
#include "platform/config.hpp"
#include "platform/defaults.hpp"
#include "platform/http.hpp"
#include "platform/localization.hpp"
#include "support/fake_server.hpp"
#include "tmdb/client/client.hpp"
#include "trakt/trakt_api.hpp"
#include "trakt/trakt_service.hpp"
#include "ui/core.hpp"

namespace tavek::detail::testing {

// The stream search and the screens of other modules, recording what they are given.
struct FakeNeighbours {
  // Guards the recorded calls and the reply functions, because searches run on threads of their
  // own. A test that changes a reply while a search may be starting needs this lock too.
  std::mutex mutex;
  struct SearchCall {
    std::string title;
    std::optional<std::string> year, imdbId;
  };
  std::vector<SearchCall> searches;
  std::function<std::vector<streams::OmbexMovieStream>()> searchReply = [] {
    return std::vector<streams::OmbexMovieStream>{};
  };
  struct EpisodeSearchCall {
    std::string title;
    std::int64_t season = 0, episode = 0;
    std::optional<std::string> imdbId, year;
  };
  std::vector<EpisodeSearchCall> episodeSearches;
  // Runs on the search's own thread; may block or throw.
  std::function<std::vector<streams::OmbexMovieStream>(std::int64_t season, std::int64_t episode)> episodeReply =
      [](std::int64_t, std::int64_t) { return std::vector<streams::OmbexMovieStream>{}; };
  std::vector<StreamResultsRequest> resultsScreens;
  std::vector<std::int64_t> seriesScreens;

  // Returns a copy made under the lock, so a test can look through it while another search adds to
  // the original.
  std::vector<SearchCall> searchCalls() {
    std::lock_guard lock(mutex);
    return searches;
  }
  std::vector<EpisodeSearchCall> episodeSearchCalls() {
    std::lock_guard lock(mutex);
    return episodeSearches;
  }
};

class DetailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::MainQueue::markMainThread();
    platform::setUiLanguage("en");
    // mkdtemp writes the final name over the six X characters, so it needs a writable string of
    // its own. The folder is taken from that string afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "tavek-detail-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    platform::DefaultsStore::resetSharedForTesting((folder_ / "defaults.json").string());
    accounts::KeychainWrapper::setShared(
        std::make_shared<accounts::KeychainWrapper>("test.detail", std::make_shared<accounts::MemorySecretStore>()));

    auto config = platform::Config::defaults();
    platform::ServiceConfig tmdbApi;
    tmdbApi.baseUrl = server.url("/3");
    // The loopback server is reached over plain HTTP, which has to be allowed for each service.
    tmdbApi.allowPlainHttp = true;
    config.setService("tmdb", tmdbApi);
    platform::ServiceConfig web;
    web.baseUrl = server.baseUrl();
    web.allowPlainHttp = true;
    config.setService("tmdbWeb", web);
    // Starts as a copy of the web entry, so Trakt shares its base address without the /3 prefix
    // and its leave to use plain HTTP.
    platform::ServiceConfig trakt = web;
    trakt.clientId = "client-id";
    trakt.clientSecret = "client-secret";
    config.setService("trakt", trakt);
    // The shared config has to be in place before the Trakt service below reads it in
    // configureFromConfig.
    platform::Config::setShared(config);
    transport_ = platform::makeCurlHttpClient(server.clientOptions());
    platform::setDefaultHttpClient(transport_);
    trakt::TraktClientInfo::resetForTesting();

    auto tmdbClient = std::make_shared<tmdb::TMDbClient>(
        std::string("k"), std::make_shared<tmdb::URLSessionHTTPClientAdapter>(transport_));
    auto traktService = std::make_shared<trakt::TraktService>(transport_);
    traktService->configureFromConfig();
    auto ombex = std::make_shared<backend::OmbexApiService>(
        std::make_shared<backend::OmbexApi>(std::nullopt, server.baseUrl(), transport_), [] { return "device-1"; });

    auto app = std::make_shared<DetailApp>();
    app->tmdbApi = [tmdbClient] { return tmdbClient; };
    // Reads the member at each call, so a test can change the language after SetUp. The callback
    // holds a plain pointer to the fixture and must not be called once the fixture is gone.
    app->selectedLanguage = [this] { return language; };
    app->traktService = [traktService] { return traktService; };
    app->ombexService = [ombex] { return ombex; };
    // The recorded results requests keep their view models, which keep the app: the app holds
    // the recorder weakly, or none of them is ever freed.
    std::weak_ptr<FakeNeighbours> recorder = neighbours;
    auto fakesOf = [](const std::weak_ptr<FakeNeighbours>& weak) {
      // The strong reference lasts only as long as the calling function needs it. A search that
      // starts after the recorder has gone fails with an exception instead of touching freed
      // memory.
      auto fakes = weak.lock();
      if (!fakes) throw std::runtime_error("the test has ended");
      return fakes;
    };
    // The fakes record and answer when the prepared search runs, on the search's own thread.
    app->searchMovieStreams = [recorder, fakesOf](const std::string& title, const std::optional<std::string>& year,
                                                  const std::optional<std::string>& imdbId) -> DetailApp::StreamSearch {
      // Copies the arguments: they come in as references, and the search runs later, when those
      // may no longer exist.
      return [=] {
        auto fakes = fakesOf(recorder);
        std::function<std::vector<streams::OmbexMovieStream>()> reply;
        {
          std::lock_guard lock(fakes->mutex);
          fakes->searches.push_back({title, year, imdbId});
          // The reply is copied under the lock but called after it is released. A reply that
          // blocks would otherwise hold up every other search and the test's own look at the
          // recorded calls.
          reply = fakes->searchReply;
        }
        return reply();
      };
    };
    app->searchEpisodeStreams = [recorder, fakesOf](const std::string& title, std::int64_t season, std::int64_t episode,
                                                    const std::optional<std::string>& imdbId,
                                                    const std::optional<std::string>& year) -> DetailApp::StreamSearch {
      return [=] {
        auto fakes = fakesOf(recorder);
        std::function<std::vector<streams::OmbexMovieStream>(std::int64_t, std::int64_t)> reply;
        {
          std::lock_guard lock(fakes->mutex);
          fakes->episodeSearches.push_back({title, season, episode, imdbId, year});
          // Same order as for films: record, copy the reply, release the lock, then call. Several
          // episode searches can so wait in their replies at the same time.
          reply = fakes->episodeReply;
        }
        return reply(season, episode);
      };
    };
    app->getDownloadLink = [](const streams::OmbexMovieStream& stream) -> std::optional<platform::Url> {
      // The stream's id picks the outcome: "none" has no link, "bad" throws, and another id such
      // as "a" gives a link ending in that id.
      if (stream.id == "none") return std::nullopt;
      if (stream.id == "bad") throw std::runtime_error("link refused");
      return platform::Url::parse("https://files.example/" + stream.id);
    };
    app->makeResultsScreen = [recorder, fakesOf](StreamResultsRequest request) -> ui::ScreenPtr {
      {
        auto fakes = fakesOf(recorder);
        std::lock_guard lock(fakes->mutex);
        // Recording the request also keeps its view model alive until the recorder goes, which is
        // why the destructor resets the recorder before it checks the app.
        fakes->resultsScreens.push_back(request);
      }
      return std::make_shared<ui::FunctionScreen>("results", [] {});
    };
    // Records at the moment the screen is made, not later as the searches do. The app passed in is
    // not stored, so the screen adds no reference to it.
    app->makeTVShowDetail = [recorder, fakesOf](std::int64_t id, DetailAppPtr) -> ui::ScreenPtr {
      auto fakes = fakesOf(recorder);
      std::lock_guard lock(fakes->mutex);
      fakes->seriesScreens.push_back(id);
      return std::make_shared<ui::FunctionScreen>("series " + std::to_string(id), [] {});
    };
    this->app = app;
  }

  void TearDown() override {
    // Work already posted runs first, while the shared client, keychain and config are still the
    // test's own.
    platform::MainQueue::drain();
    platform::setDefaultHttpClient(nullptr);
    trakt::TraktClientInfo::resetForTesting();
    accounts::KeychainWrapper::setShared(nullptr);
    platform::Config::setShared(platform::Config::defaults());
    platform::DefaultsStore::resetSharedForTesting((folder_ / "unused.json").string());
    platform::setUiLanguage("");
    // With an error code remove_all does not throw on file system errors, so a leftover folder
    // cannot fail the test.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // Runs after the derived fixtures' screens and harness have gone. Once the test's own
  // references are gone too (and the work it started has ended), nothing may keep the app alive:
  // what still does is a reference cycle.
  ~DetailTest() override {
    // Taken before the reset, as a weak reference does not itself keep the app alive.
    std::weak_ptr<const DetailApp> released = app;
    app.reset();
    neighbours.reset();
    // The order matters: work that is ending may still post to the main queue, and posted
    // functions can hold the app. Joining first and draining second releases both; the other way
    // round, a late post could look like a cycle.
    platform::joinBackgroundWork();
    platform::MainQueue::drain();
    EXPECT_TRUE(released.expired()) << "the app outlives the test (a reference cycle)";
  }

  // Runs the main queue until `done` holds (generous deadline: the machine may be busy).
  static bool drainUntil(const std::function<bool()>& done, std::chrono::seconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      // Draining comes before the check, because the condition usually depends on work posted to
      // this queue. The short sleep then leaves time to the threads that post it.
      platform::MainQueue::drain();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // One last look after the deadline, for a condition that came true during the final sleep.
    return done();
  }

  std::size_t count(const std::string& method, const std::string& path) const {
    return server.requests(method, path).size();
  }

  // Declared first and so destroyed last: the transport and the app's services go before the
  // server they talk to.
  test::FakeServer server;
  std::string language = "cs";
  std::shared_ptr<FakeNeighbours> neighbours = std::make_shared<FakeNeighbours>();
  DetailAppPtr app;

 private:
  std::filesystem::path folder_;
  std::shared_ptr<platform::HttpClient> transport_;
};

inline tmdb::TVSeason season(std::int64_t number, std::string name) {
  tmdb::TVSeason s;
  // Keeps the id apart from the number: season 3 has id 703, so code that mixes up the two fails
  // visibly.
  s.id = 700 + number;
  s.seasonNumber = number;
  s.name = std::move(name);
  return s;
}

inline streams::OmbexMovieStream stream(std::string id) {
  streams::OmbexMovieStream s;
  s.id = std::move(id);
  // Built from the member, because the parameter has been moved from by now.
  s.name = s.id + ".mkv";
  return s;
}

}  // namespace tavek::detail::testing
