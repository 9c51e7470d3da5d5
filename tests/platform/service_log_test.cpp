#include "platform/service_log.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <future>

#include <atomic>
#include <chrono>
#include <thread>
#include <map>
#include <random>
#include <sstream>
#include <vector>
#include <memory>
#include <optional>
#include <string>

#include "platform/config.hpp"
#include "support/fake_clock.hpp"

using namespace tavek::platform;

namespace {
// The causes the timelines use, as the transport's fixed words: a cause is never a runtime text.
console::Words causeWords(const std::string& cause) {
  static constexpr console::Words kCauses[] = {"the server could not be reached", "the connection was refused",
                                               "the server did not answer in time", "the server refused the connection"};
  for (const console::Words& words : kCauses)
    if (words.text() == cause) return words;
  ADD_FAILURE() << "no such cause in the test's list: " << cause;
  return "an unlisted cause";
}
}  // namespace

// A cause is said once while it lasts, and once a minute at most however often the service
// answers in between; each service keeps its own record, and a repeat counts the failures it
// stands for.
TEST(ServiceReports, EachCauseIsSaidAtMostOnceAMinute) {
  auto clock = std::make_shared<tavek::test::FakeClock>();
  ServiceReports reports(clock);
  const char* const unreachable = "the server could not be reached";
  const char* const late = "the server did not answer in time";
  struct Step {
    int afterSeconds;
    const char* service;
    const char* cause;  // nullptr: the service answered
    std::optional<long> said;  // absent: no line
  };
  const Step steps[] = {
      {0, "tmdb", unreachable, 1},
      {1, "tmdb", unreachable, std::nullopt},
      {0, "hellspy", unreachable, 1},  // another service, on the same address or not
      {1, "tmdb", late, 1},
      {1, "tmdb", unreachable, std::nullopt},  // said 3 s ago
      {1, "tmdb", nullptr, std::nullopt},
      {1, "tmdb", unreachable, std::nullopt},  // answered in between, still within the minute
      {1, "tmdb", nullptr, std::nullopt},
      {60, "tmdb", unreachable, 4},  // a minute on, after an answer: this and the three unsaid
      {0, "tmdb", nullptr, std::nullopt},
      {1, "tmdb", unreachable, std::nullopt},  // news within the minute: held back
      {120, "tmdb", unreachable, 2},  // no answer since, but the held news is said once the minute is over
      {1, "tmdb", unreachable, std::nullopt},  // the same failure goes on
      {0, "tmdb", nullptr, std::nullopt},
      {0, "tmdb", unreachable, std::nullopt},  // said a second ago
      {300, "hellspy", unreachable, std::nullopt},  // never answered: one line however long it lasts
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    const auto& step = steps[i];
    clock->advance(std::chrono::seconds(step.afterSeconds));
    if (!step.cause) {
      reports.answered(step.service);
      continue;
    }
    EXPECT_EQ(reports.failed(step.service, step.cause), step.said) << "step " << i;
  }
}

// A request is named by the service it is for, whatever its address, or by what it is for where no
// service asks it, with the host as the address writes it when the configuration names that host
// (any service's address); any other host (a reply's, a redirect's) is "another host". A
// redirect's hop is named by the address the request was sent to, and says where it went on.
TEST(ServiceReports, RequestsAreNamedByTheirServiceAndConfiguredHostOnly) {
  struct Restore {
    ~Restore() { Config::setShared(Config::defaults()); }
  } restore;
  Config config = Config::defaults();
  const auto address = [&config](const char* service, const char* url) {
    ServiceConfig configured;
    configured.baseUrl = url;
    configured.allowPlainHttp = true;
    config.setService(service, configured);
  };
  address("hellspy", "http://home.lan:8080/hellspy");
  address("backend", "https://backend.example.org:8443/api");
  address("kra", "http://[::1]:9000/api");
  address("stremio", "http://127.0.0.1:8080/T0KEN");
  Config::setShared(config);
  const struct {
    const char* service;
    const char* url;
    const char* redirectedFrom;
    const char* label;
    console::Purpose purpose{};
  } cases[] = {
      {"tmdb", "https://api.themoviedb.org/3/movie/popular?api_key=k3y", "", "tmdb (api.themoviedb.org)"},
      {"tmdbImages", "https://IMAGE.tmdb.org/t/p/w342/poster.jpg", "", "tmdbImages (image.tmdb.org)"},
      {"tmdb", "http://home.lan:8080/tmdb/3/movie/1", "", "tmdb (home.lan:8080)"},
      {"hellspy", "http://home.lan:8080/hellspy/search", "", "hellspy (home.lan:8080)"},
      {"backend", "https://user:secret@backend.example.org:8443/api", "", "backend (backend.example.org:8443)"},
      {"kra", "http://[::1]:9000/api", "", "kra ([::1]:9000)"},
      {"", "http://127.0.0.1:8080/x", "", "127.0.0.1:8080"},
      {"", "https://api.themoviedb.org/3", "", "api.themoviedb.org"},
      // Hosts the configuration does not name: a reply's link, a configured host on a port a
      // server chose.
      {"webshare", "https://vip.T0KEN.wsfiles.example/dl/file", "", "webshare (another host)"},
      {"hellspy", "http://home.lan:9999/hellspy", "", "hellspy (another host)"},
      {"", "http://p4ssw0rd.localhost/x", "", "another host"},
      // A redirect's hop: told by where the request went, and where the server sent it on.
      {"hellspy", "https://T0KEN-p4ssw0rd.localhost:1/x", "http://home.lan:8080/hellspy/login",
       "hellspy (home.lan:8080) after a redirect to another host"},
      {"hellspy", "https://api.themoviedb.org/3", "http://home.lan:8080/hellspy/login",
       "hellspy (home.lan:8080) after a redirect to api.themoviedb.org"},
      {"", "https://T0KEN.localhost/x", "https://api.themoviedb.org/3", "api.themoviedb.org after a redirect to another host"},
      {"webshare", "https://T0KEN.localhost/x", "https://vip.T0KEN.wsfiles.example/dl/file",
       "webshare (another host) after a redirect to another host"},
      // No service asked: what the request is for; a service that asked names it all the same.
      {"", "http://p4ssw0rd.localhost/x.jpg", "", "a picture (another host)", "a picture"},
      {"", "http://home.lan:8080/hellspy/x.jpg", "", "a picture (home.lan:8080)", "a picture"},
      {"", "https://T0KEN.localhost/x", "https://vip.T0KEN.wsfiles.example/dl/file",
       "a download (another host) after a redirect to another host", "a download"},
      {"tmdbImages", "https://image.tmdb.org/t/p/w342/poster.jpg", "", "tmdbImages (image.tmdb.org)", "a picture"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(serviceLabelOf(c.service, c.url, c.redirectedFrom, c.purpose), c.label)
        << c.url << " from " << c.redirectedFrom;
}

// The process-wide reports write the line when it is news, and only then; a repeat a minute on
// says how many failures it stands for.
TEST(ServiceReports, TheConsoleHearsOfEachCauseOnceAMinute) {
  auto clock = std::make_shared<tavek::test::FakeClock>();
  resetServiceReportsForTesting(clock);
  ::testing::internal::CaptureStdout();
  const std::string url = "https://api.trakt.tv/movies/trending";
  const std::string cause = "the server did not answer in time";
  for (int i = 0; i < 200; ++i) {  // fails and answers in turn, ten times a second for 20 s
    reportServiceFailure("trakt", url, causeWords(cause));
    reportServiceAnswered("trakt", url);
    clock->advance(std::chrono::milliseconds(100));
  }
  clock->advance(std::chrono::seconds(40));
  EXPECT_TRUE(reportServiceFailure("trakt", url, causeWords(cause)));
  EXPECT_FALSE(reportServiceFailure("trakt", url, causeWords(cause)));
  EXPECT_TRUE(reportServiceOnce("legacyStreams", "not configured", console::Text("legacyStreams is left out")));
  reportServiceAnswered("legacyStreams", "https://legacy.example.org");
  clock->advance(std::chrono::hours(1));
  EXPECT_FALSE(reportServiceOnce("legacyStreams", "not configured", console::Text("legacyStreams is left out")));
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "trakt (api.trakt.tv): the server did not answer in time\n"
            "trakt (api.trakt.tv): the server did not answer in time (200 times since the last line like this)\n"
            "legacyStreams is left out\n");
  resetServiceReportsForTesting();
}

namespace {

// One event of a timeline: at `at` seconds, `service` answered (no cause) or failed for `cause`.
struct Event {
  double at;
  std::string service;
  std::string cause;  // "": answered
};

struct Line {
  double at;
  std::string service;
  std::string cause;
  long count;
};

const std::string kUrl = "https://gateway.example.org/x";

// Runs a timeline through the process-wide reports on a fake clock and reads back what the
// console said, in order.
std::vector<Line> consoleLinesOf(const std::vector<Event>& events) {
  auto clock = std::make_shared<tavek::test::FakeClock>();
  const auto start = clock->now();
  resetServiceReportsForTesting(clock);
  std::vector<Line> lines;
  ::testing::internal::CaptureStdout();
  for (const auto& event : events) {
    clock->setNow(start + std::chrono::milliseconds(static_cast<long long>(event.at * 1000)));
    if (event.cause.empty())
      reportServiceAnswered(event.service, kUrl);
    else if (reportServiceFailure(event.service, kUrl, causeWords(event.cause)))
      lines.push_back({event.at, event.service, event.cause, 1});
  }
  std::istringstream out(::testing::internal::GetCapturedStdout());
  resetServiceReportsForTesting();
  std::string text;
  for (auto& line : lines) {
    if (!std::getline(out, text)) {
      ADD_FAILURE() << "fewer lines on the console than said";
      break;
    }
    const std::string prefix = serviceLabelOf(line.service, kUrl) + ": " + line.cause;
    EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
    if (const auto open = text.find(" (", prefix.size()); open != std::string::npos)
      line.count = std::stol(text.substr(open + 2));
  }
  EXPECT_FALSE(std::getline(out, text)) << "a line nobody said: " << text;
  return lines;
}

std::string describe(const std::vector<Line>& lines) {
  std::ostringstream text;
  for (const auto& line : lines) text << line.at << "s " << line.service << " " << line.cause << " x" << line.count << "; ";
  return text.str();
}

// What the console must keep over any timeline: the latest line about a failing service never
// names a cause that has not been its cause for over a minute; a service and cause is said at
// most once a minute; news held back by that minute is said at the first failure for its cause
// after the minute; and each line counts the failures since the last line like it.
std::string brokenRule(const std::vector<Event>& events, const std::vector<Line>& lines) {
  std::size_t next = 0;
  std::map<std::string, const Line*> latest;                                  // by service
  std::map<std::pair<std::string, std::string>, double> lastSaid;            // by service and cause
  std::map<std::pair<std::string, std::string>, long> failuresSinceSaid;
  std::map<std::pair<std::string, std::string>, bool> newsHeld;
  std::map<std::pair<std::string, std::string>, double> lastFailure;
  std::map<std::string, std::string> ongoing;
  for (const auto& event : events) {
    if (event.cause.empty()) {
      ongoing[event.service].clear();
      continue;
    }
    const auto key = std::make_pair(event.service, event.cause);
    const bool news = ongoing[event.service] != event.cause;
    ongoing[event.service] = event.cause;
    lastFailure[key] = event.at;
    ++failuresSinceSaid[key];
    const bool said = next < lines.size() && lines[next].at == event.at && lines[next].service == event.service &&
                      lines[next].cause == event.cause;
    std::ostringstream where;
    where << event.at << "s " << event.service << " " << event.cause << ": ";
    const bool everSaid = lastSaid.count(key) != 0;
    if (said) {
      const Line& line = lines[next++];
      if (everSaid && event.at - lastSaid[key] < 60) return where.str() + "said twice within a minute";
      if (!everSaid && !news) return where.str() + "said without news";
      if (everSaid && !news && !newsHeld[key]) return where.str() + "said again while the same failure goes on";
      if (line.count != failuresSinceSaid[key])
        return where.str() + "counts " + std::to_string(line.count) + ", not " + std::to_string(failuresSinceSaid[key]);
      lastSaid[key] = event.at;
      failuresSinceSaid[key] = 0;
      newsHeld[key] = false;
      latest[event.service] = &line;
    } else {
      if (!everSaid) return where.str() + "its first failure was not said";
      if (news) newsHeld[key] = true;
      if (newsHeld[key] && event.at - lastSaid[key] >= 60) return where.str() + "held news not said after the minute";
    }
    if (const auto found = latest.find(event.service); found != latest.end()) {
      const auto named = std::make_pair(event.service, found->second->cause);
      if (event.at - lastFailure[named] > 60)
        return where.str() + "the latest line still names " + found->second->cause;
    }
  }
  if (next != lines.size()) return "a line matches no failure";
  return "";
}

}  // namespace

// The issue-shaped timelines: a second outage a little after the first, and a cause that comes
// back after another was said. The quiet minute delays their lines; it never drops them.
TEST(ServiceReports, TheQuietMinuteDelaysALineAndNeverDropsIt) {
  const std::string down = "the server could not be reached";
  const std::string refused = "the connection was refused";
  struct Case {
    const char* name;
    std::vector<Event> events;
    std::vector<std::pair<double, long>> said;  // when, and how many failures
  } cases[2] = {{"a second outage 30 s after the first line", {}, {{0, 1}, {60, 4}}},
                {"a cause back 5 s after another was said", {}, {{0, 1}, {5, 1}, {60, 6}}}};
  cases[0].events = {{0, "tmdb", down}, {10, "tmdb", ""}};
  for (int at = 30; at <= 630; at += 10) cases[0].events.push_back({double(at), "tmdb", down});
  cases[1].events = {{0, "tmdb", down}, {5, "tmdb", refused}};
  for (int at = 10; at <= 610; at += 10) cases[1].events.push_back({double(at), "tmdb", down});
  for (const auto& c : cases) {
    const auto lines = consoleLinesOf(c.events);
    std::vector<std::pair<double, long>> said;
    for (const auto& line : lines) said.emplace_back(line.at, line.count);
    EXPECT_EQ(said, c.said) << c.name << ": " << describe(lines);
    EXPECT_EQ(brokenRule(c.events, lines), "") << c.name;
  }
}

// The wall clock set back (a box whose clock ran ahead until the network set it): the quiet
// minute runs from the first failure after the step, not from a time the clock shows only again
// an hour later; the console's last word on the service stayed "refused" for the whole hour.
TEST(ServiceReports, AClockSetBackHoldsNewsForAMinuteNotForTheStep) {
  auto clock = std::make_shared<tavek::test::FakeClock>();
  ServiceReports reports(clock);
  const auto start = clock->now();
  const auto at = [&](int seconds) { clock->setNow(start + std::chrono::seconds(seconds)); };
  const std::string down = "the server could not be reached";
  at(0);
  EXPECT_EQ(reports.failed("tmdb", down), 1);
  at(5);
  EXPECT_EQ(reports.failed("tmdb", "the connection was refused"), 1);
  // Set back by an hour at 7 s; down every 10 s from then on (times below are the real ones).
  std::optional<int> saidAt;
  long count = 0;
  for (int real = 10; real <= 600 && !saidAt; real += 10) {
    at(real - 3600);
    if (const auto said = reports.failed("tmdb", down)) {
      saidAt = real;
      count = *said;
    }
  }
  ASSERT_TRUE(saidAt.has_value()) << "not said in ten minutes of the outage";
  EXPECT_EQ(*saidAt, 70);  // a minute after the first failure the step was seen at: never sooner
  EXPECT_EQ(count, 7);
}

// Generated timelines: several services on one address, each answering and failing for one to
// three causes, for twenty minutes.
TEST(ServiceReports, EveryTimelineKeepsTheConsoleTrueAndQuiet) {
  const std::vector<std::string> causes = {"the server could not be reached", "the connection was refused",
                                           "the server did not answer in time"};
  const std::vector<std::string> services = {"tmdb", "trakt", "hellspy"};
  for (unsigned seed = 1; seed <= 300; ++seed) {
    std::mt19937 random(seed);
    const int causeCount = 1 + static_cast<int>(random() % 3);
    const int serviceCount = 1 + static_cast<int>(random() % 3);
    const double answerShare = (random() % 5) / 10.0;  // 0 to 40 % of the events are answers
    const double meanGap = std::vector<double>{0.5, 3, 10, 30}[random() % 4];
    std::exponential_distribution<double> gap(1 / meanGap);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<Event> events;
    std::map<std::string, std::size_t> current;  // each service's cause, which comes in runs as outages do
    for (double at = 0; at < 1200; at += gap(random)) {
      const double rounded = static_cast<long long>(at * 1000) / 1000.0;
      const auto& service = services[random() % serviceCount];
      if (unit(random) < 0.2) current[service] = random() % causeCount;
      events.push_back({rounded, service, unit(random) < answerShare ? "" : causes[current[service]]});
    }
    const auto lines = consoleLinesOf(events);
    const std::string broken = brokenRule(events, lines);
    ASSERT_EQ(broken, "") << "seed " << seed << " (" << events.size() << " events): " << describe(lines);
  }
}

// Two threads failing at once for a service with different causes: the console's last line names
// the cause the reports hold as the ongoing one, so the other cause, if it goes on past the minute,
// is said. Written out of the order decided, the last line named a passed cause for good.
TEST(ServiceReports, ThreadsFailingAtOnceLeaveTheLastLineNamingTheOngoingCause) {
  const std::string url = "https://api.themoviedb.org/3/movie/1";
  const std::vector<std::string> causes = {"the server refused the connection", "the server could not be reached"};
  int untrue = 0;
  for (int round = 0; round < 300 && untrue == 0; ++round) {
    auto clock = std::make_shared<tavek::test::FakeClock>();
    resetServiceReportsForTesting(clock);
    ::testing::internal::CaptureStdout();
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (const auto& cause : causes)
      threads.emplace_back([&ready, &url, cause] {
        ++ready;
        while (ready.load() < 2) {
        }
        reportServiceFailure("tmdb", url, causeWords(cause));
      });
    for (auto& thread : threads) thread.join();
    const std::string out = ::testing::internal::GetCapturedStdout();
    const bool lastIsFirstCause = out.size() > causes[0].size() + 1 &&
                                  out.compare(out.size() - causes[0].size() - 1, causes[0].size(), causes[0]) == 0;
    const std::string other = lastIsFirstCause ? causes[1] : causes[0];
    clock->advance(std::chrono::seconds(61));
    ::testing::internal::CaptureStdout();
    if (!reportServiceFailure("tmdb", url, causeWords(other))) ++untrue;
    ::testing::internal::GetCapturedStdout();
  }
  EXPECT_EQ(untrue, 0);
  resetServiceReportsForTesting();
}

// A failure that is no news returns at once, even while another thread's line waits for standard
// output (a stopped terminal, a pipe nobody reads): request threads never wait on the console
// for a line they do not write.
TEST(ServiceReports, AFailureThatIsNoNewsNeverWaitsOnTheConsole) {
  auto clock = std::make_shared<tavek::test::FakeClock>();
  resetServiceReportsForTesting(clock);
  const std::string url = "https://api.themoviedb.org/3/movie/1";
  ::testing::internal::CaptureStdout();
  reportServiceFailure("trakt", url, "the server could not be reached");  // trakt's failure goes on
  ::testing::internal::GetCapturedStdout();

  // Standard output becomes a pipe that is full and that nobody reads.
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  ::dup2(pipeEnds[1], STDOUT_FILENO);
  ::fcntl(pipeEnds[1], F_SETFL, O_NONBLOCK);
  const std::string filler(4096, 'x');
  while (::write(pipeEnds[1], filler.data(), filler.size()) > 0) {
  }
  ::fcntl(STDOUT_FILENO, F_SETFL, ::fcntl(STDOUT_FILENO, F_GETFL) & ~O_NONBLOCK);

  auto writer = std::async(std::launch::async, [&] { return reportServiceFailure("tmdb", url, "the server refused the connection"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the writer is in its write, or about to be
  auto silent = std::async(std::launch::async, [&] { return reportServiceFailure("trakt", url, "the server could not be reached"); });
  const bool returned = silent.wait_for(std::chrono::seconds(30)) == std::future_status::ready;

  // Standard output is read again, and put back.
  ::fcntl(pipeEnds[0], F_SETFL, O_NONBLOCK);
  std::string drained(65536, '\0');
  while (writer.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
    (void)::read(pipeEnds[0], drained.data(), drained.size());
  std::fflush(stdout);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
  EXPECT_TRUE(returned);
  EXPECT_TRUE(writer.get());
  EXPECT_FALSE(silent.get());
  resetServiceReportsForTesting();
}
