#include "platform/service_log.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "support/fake_clock.hpp"

using namespace tavek::platform;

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
      {1, "tmdb", unreachable, std::nullopt},
      {120, "tmdb", unreachable, std::nullopt},  // no answer since: the same failure goes on
      {0, "tmdb", nullptr, std::nullopt},
      {0, "tmdb", unreachable, 3},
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

// A request is named by the service it is for, whatever its address, with the host as the
// address writes it; a request for no service is named by its host alone.
TEST(ServiceReports, RequestsAreNamedByTheirServiceAndHost) {
  const struct {
    const char* service;
    const char* url;
    const char* label;
  } cases[] = {
      {"tmdb", "https://api.themoviedb.org/3/movie/popular?api_key=k3y", "tmdb (api.themoviedb.org)"},
      {"tmdbImages", "https://IMAGE.tmdb.org/t/p/w342/poster.jpg", "tmdbImages (image.tmdb.org)"},
      {"tmdb", "http://home.lan:8080/tmdb/3/movie/1", "tmdb (home.lan:8080)"},
      {"hellspy", "http://home.lan:8080/hellspy/search", "hellspy (home.lan:8080)"},
      {"backend", "https://user:secret@backend.example.org:8443/api", "backend (backend.example.org:8443)"},
      {"kra", "http://[::1]:9000/api", "kra ([::1]:9000)"},
      {"", "http://127.0.0.1:8080/x", "127.0.0.1:8080"},
      {"", "https://api.themoviedb.org/3", "api.themoviedb.org"},
  };
  for (const auto& c : cases) EXPECT_EQ(serviceLabelOf(c.service, c.url), c.label) << c.url;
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
    reportServiceFailure("trakt", url, cause);
    reportServiceAnswered("trakt", url);
    clock->advance(std::chrono::milliseconds(100));
  }
  clock->advance(std::chrono::seconds(40));
  EXPECT_TRUE(reportServiceFailure("trakt", url, cause));
  EXPECT_FALSE(reportServiceFailure("trakt", url, cause));
  EXPECT_TRUE(reportServiceOnce("legacyStreams", "not configured", "legacyStreams is left out"));
  reportServiceAnswered("legacyStreams", "https://legacy.example.org");
  clock->advance(std::chrono::hours(1));
  EXPECT_FALSE(reportServiceOnce("legacyStreams", "not configured", "legacyStreams is left out"));
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "trakt (api.trakt.tv): the server did not answer in time\n"
            "trakt (api.trakt.tv): the server did not answer in time (200 times since the last line like this)\n"
            "legacyStreams is left out\n");
  resetServiceReportsForTesting();
}
