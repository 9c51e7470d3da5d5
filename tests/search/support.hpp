/*
 * Lets the search tests run without real delays or an outside network. The fixture hands its
 * manual scheduler, fake clock, private defaults, cloud folder and client to the code under test
 * in one environment. A search then needs two steps: advance() runs the work whose time has come,
 * and waitFor(), or a similar wait that drains the main queue, lets the reply from the loopback
 * server arrive. The string builders at the end make the JSON that the server returns.
 */
#pragma once
// What the search tab's tests share: a scheduler whose time moves only when told, a private
// defaults file and cloud folder, a TMDb client on a loopback fake server, and console capture.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../platform/temp_home.hpp"
#include "platform/cloud_store.hpp"
#include "platform/concurrency.hpp"
#include "platform/config.hpp"
#include "platform/defaults.hpp"
#include "platform/http.hpp"
#include "platform/localization.hpp"
#include "search/scheduler.hpp"
#include "search/search_view_model.hpp"
#include "support/fake_clock.hpp"
#include "support/fake_server.hpp"
#include "tmdb/client/client.hpp"

namespace tavek::search::testing {

using namespace std::chrono_literals;

// Work runs only inside advance(), in time order, on the test's thread; the main queue is drained
// after each piece. Like the real one, a dropped handle means the work never runs.
class ManualScheduler : public Scheduler {
 public:
  std::shared_ptr<Scheduled> after(std::chrono::milliseconds delay, std::function<void()> work) override {
    // A zero interval marks one-time work, so even a zero delay waits for the next advance().
    return add(delay, std::chrono::milliseconds(0), std::move(work));
  }
  std::shared_ptr<Scheduled> every(std::chrono::milliseconds interval, std::function<void()> work) override {
    return add(interval, interval, std::move(work));
  }
  void advance(std::chrono::milliseconds duration) {
    const auto target = now_ + duration;
    for (;;) {
      // Entries that were cancelled, have run or lost their last handle go first. This is repeated
      // each round because the work just run may have done any of these to others.
      std::erase_if(entries_, [](const std::weak_ptr<Entry>& e) {
        auto entry = e.lock();
        return !entry || entry->finished();
      });
      std::shared_ptr<Entry> next;
      for (const auto& weak : entries_) {
        auto entry = weak.lock();
        // The strict comparison lets the entry added first win a tie. With after(200ms) and then
        // every(100ms) added at 0, advance(250ms) runs the repeating work at 100, then the
        // one-time work and the repeating work at 200, and leaves the latter due at 300.
        if (entry && entry->due <= target && (!next || entry->due < next->due)) next = entry;
      }
      if (!next) break;
      // Time stops at the due moment while the work runs, so whatever it schedules counts from
      // there, not from the target, and still runs in this call if it falls due by the target.
      now_ = next->due;
      // The entry is moved on or marked as run before its work is called, so the work already sees
      // the new state and cannot be picked twice for one due time.
      if (next->interval.count() > 0)
        next->due += next->interval;
      else
        next->ran = true;
      auto work = next->work;
      work();
      platform::MainQueue::drain();
    }
    now_ = target;
    platform::MainQueue::drain();
  }
  // Delays from now of the pending one-time work, soonest first.
  std::size_t pendingCount() {
    // Repeating work counts too; entries whose handle was dropped do not, even before advance()
    // has removed them.
    std::size_t n = 0;
    for (const auto& weak : entries_)
      if (auto e = weak.lock(); e && !e->finished()) ++n;
    return n;
  }
  bool hasRepeatingWork() {
    for (const auto& weak : entries_)
      if (auto e = weak.lock(); e && !e->finished() && e->interval.count() > 0) return true;
    return false;
  }

 private:
  struct Entry : Scheduled {
    std::chrono::milliseconds due{0};
    std::chrono::milliseconds interval{0};
    std::function<void()> work;
    bool cancelled = false;
    bool ran = false;
    void cancel() override { cancelled = true; }
    bool finished() const override { return cancelled || ran; }
  };
  std::shared_ptr<Scheduled> add(std::chrono::milliseconds delay, std::chrono::milliseconds interval,
                                 std::function<void()> work) {
    auto entry = std::make_shared<Entry>();
    entry->due = now_ + delay;
    entry->interval = interval;
    entry->work = std::move(work);
    entries_.push_back(entry);
    return entry;
  }
  std::chrono::milliseconds now_{0};
  // Weak, so that the caller's handle alone keeps the work alive.
  std::vector<std::weak_ptr<Entry>> entries_;
};

// Console lines written while it lives.
class ConsoleCapture {
 public:
  ConsoleCapture() { ::testing::internal::CaptureStdout(); }
  ~ConsoleCapture() {
    // Ends a capture that was never read, so that stdout is restored and the next capture can
    // begin.
    if (!taken_) ::testing::internal::GetCapturedStdout();
  }
  // Call at most once: reading ends the capture, and later output goes to the real stdout again.
  std::vector<std::string> lines() {
    taken_ = true;
    std::istringstream text(::testing::internal::GetCapturedStdout());
    std::vector<std::string> out;
    for (std::string line; std::getline(text, line);) out.push_back(line);
    return out;
  }

 private:
  bool taken_ = false;
};

// The whole line must match, not a part of it.
inline bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class SearchFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::setUiLanguage("en");
    platform::MainQueue::markMainThread();
    // Runs what is still queued from before, so that it does not land in the middle of this test.
    platform::MainQueue::drain();
    auto config = platform::Config::defaults();
    platform::ServiceConfig api;
    api.baseUrl = server.url("/3");
    api.allowPlainHttp = true;
    config.setService("tmdb", api);
    platform::Config::setShared(config);
    client = std::make_shared<tmdb::TMDbClient>(
        "k", std::make_shared<tmdb::URLSessionHTTPClientAdapter>(platform::makeCurlHttpClient(server.clientOptions())));
    std::filesystem::create_directories(cloudFolder());
    cloud = std::make_shared<platform::CloudStore>(cloudFolder().string(), false);
  }
  void TearDown() override {
    // The model goes before the drain, so work still queued runs without the fixture holding it,
    // while the server, stores and scheduler still exist.
    model.reset();
    platform::MainQueue::drain();
    platform::Config::setShared(platform::Config::defaults());
  }

  std::filesystem::path cloudFolder() const { return home.root() / "cloud"; }
  void makeCloudUnavailable() { std::filesystem::remove_all(cloudFolder()); }

  SearchEnvironment environment() {
    SearchEnvironment env;
    // Looks the client up at each call, so a test may replace `client` after the model or view was
    // built. The environment points into the fixture and must not outlive it.
    env.tmdbApi = [this] { return client; };
    env.defaults = &defaults;
    env.cloudStore = cloud;
    env.scheduler = scheduler;
    env.clock = clock;
    return env;
  }
  // Returns the fixture's own pointer, so a second call also changes what a reference kept from
  // the first one sees.
  std::shared_ptr<SearchViewModel>& makeModel(std::string language = "cs") {
    model = std::make_shared<SearchViewModel>(environment(), std::move(language));
    return model;
  }

  // Drains the main queue until `done` (background requests publish there).
  bool waitFor(const std::function<bool()>& done, std::chrono::seconds timeout = 10s) {
    // Real time, not the scheduler's: delayed work still needs advance() before this wait. A zero
    // timeout returns false without asking `done`.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      platform::MainQueue::drain();
      if (done()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  // A stored history list, newest first, `minutesAgo` for each query.
  static platform::Json storedList(const std::vector<std::pair<std::string, double>>& entries) {
    platform::Json list = platform::Json::array();
    // The number goes into "t" as given, and the order passed in is kept.
    for (const auto& [query, t] : entries) list.push_back({{"i", "X"}, {"q", query}, {"t", t}});
    return list;
  }

  // Declared first because `defaults` builds its path from it, and so destroyed last.
  tavek::testing::TempHome home;
  platform::DefaultsStore defaults{(home.root() / "defaults.json").string()};
  test::FakeServer server;
  std::shared_ptr<tmdb::TMDbClient> client;
  std::shared_ptr<platform::CloudStore> cloud;
  std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
  std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
  std::shared_ptr<SearchViewModel> model;
};

// A page of TMDb's mixed search.
inline std::string multiPage(const std::string& results) {
  // `results` is raw JSON: hits joined by commas, or an empty string for a page without hits. The
  // totals stay 1 either way.
  return R"({"page":1,"results":[)" + results + R"(],"total_results":1,"total_pages":1})";
}
// Titles are inserted without escaping, so a quote or backslash in them would break the JSON.
// Tests replace the poster path by its exact text.
inline std::string movieHit(int id, const std::string& title, const std::string& originalTitle) {
  return R"({"media_type":"movie","id":)" + std::to_string(id) + R"(,"title":")" + title +
         R"(","original_title":")" + originalTitle +
         R"(","original_language":"en","overview":"A film","genre_ids":[],"poster_path":"/m.jpg"})";
}
inline std::string seriesHit(int id, const std::string& name, const std::string& originalName) {
  return R"({"media_type":"tv","id":)" + std::to_string(id) + R"(,"name":")" + name + R"(","original_name":")" +
         originalName + R"(","original_language":"en","overview":"A series","genre_ids":[],"origin_country":[]})";
}
inline std::string personHit(int id, const std::string& name, const std::string& department) {
  // An empty department leaves its key out altogether instead of sending an empty string.
  return R"({"media_type":"person","id":)" + std::to_string(id) + R"(,"name":")" + name + R"(","original_name":")" +
         name + R"(","gender":2,"adult":false)" +
         (department.empty() ? std::string() : R"(,"known_for_department":")" + department + "\"") +
         R"(,"profile_path":"/p.jpg"})";
}

}  // namespace tavek::search::testing
