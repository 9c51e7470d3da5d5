#include "platform/service_log.hpp"

#include <gtest/gtest.h>

#include <string>

#include "platform/config.hpp"

using namespace tavek::platform;

namespace {

// The shared configuration for one test; the built-in one comes back after it.
struct SharedConfig {
  explicit SharedConfig(const std::string& json) { Config::setShared(Config::fromJsonText(json)); }
  ~SharedConfig() { Config::setShared(Config::defaults()); }
};

}  // namespace

// A cause is said once while it lasts; another cause, or the same one after an answer, is news,
// and every service keeps its own record.
TEST(ServiceReports, EachCauseIsNewsOnceWhileItLasts) {
  ServiceReports reports;
  struct Step {
    const char* service;
    const char* cause;  // nullptr: the service answered
    bool news;
  };
  const Step steps[] = {
      {"tmdb", "the server could not be reached", true},
      {"tmdb", "the server could not be reached", false},
      {"trakt", "the server could not be reached", true},
      {"tmdb", "the server did not answer in time", true},
      {"tmdb", "the server could not be reached", true},
      {"tmdb", "the server could not be reached", false},
      {"tmdb", nullptr, false},
      {"trakt", "the server could not be reached", false},
      {"tmdb", "the server could not be reached", true},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    const auto& step = steps[i];
    if (!step.cause) {
      reports.answered(step.service);
      continue;
    }
    EXPECT_EQ(reports.failed(step.service, step.cause), step.news) << "step " << i;
  }
}

// Addresses are named as config.json names their service, by scheme, host and port, with the
// host as the address writes it; an address no service has is named by its host alone.
TEST(ServiceReports, AddressesAreNamedByTheirServiceAndHost) {
  SharedConfig config(R"({"services": {
    "backend": {"baseUrl": "https://backend.example.org:8443/api"},
    "sosac": {"baseUrl": "https://sosac.example.org",
              "mirrors": ["https://mirror-one.example.org/config", "https://mirror-two.example.org/config"]}}})");
  const struct {
    const char* url;
    const char* key;
    const char* label;
  } cases[] = {
      {"https://api.themoviedb.org/3/movie/popular?api_key=k3y", "tmdb", "tmdb (api.themoviedb.org)"},
      {"https://IMAGE.tmdb.org/t/p/w342/poster.jpg", "tmdbImages", "tmdbImages (image.tmdb.org)"},
      {"https://api.themoviedb.org:443/3", "tmdb", "tmdb (api.themoviedb.org:443)"},
      {"https://backend.example.org:8443/api/movies", "backend", "backend (backend.example.org:8443)"},
      {"https://backend.example.org/api/movies", "backend.example.org", "backend.example.org"},
      {"http://sosac.example.org/settings", "sosac.example.org", "sosac.example.org"},
      {"https://mirror-two.example.org/config/settings.json", "sosac", "sosac (mirror-two.example.org)"},
      {"http://127.0.0.1:8080/x", "127.0.0.1:8080", "127.0.0.1:8080"},
  };
  for (const auto& c : cases) {
    const ServiceAddress address = serviceAddressOf(c.url);
    EXPECT_EQ(address.key, c.key) << c.url;
    EXPECT_EQ(address.label, c.label) << c.url;
  }
}

// The process-wide reports write the line when it is news, and only then.
TEST(ServiceReports, TheConsoleHearsOfEachCauseOnce) {
  resetServiceReportsForTesting();
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(reportServiceFailure("https://api.trakt.tv/movies/trending", "the server could not be reached"));
  EXPECT_FALSE(reportServiceFailure("https://api.trakt.tv/movies/popular", "the server could not be reached"));
  reportServiceAnswered("https://api.trakt.tv/users/settings");
  EXPECT_TRUE(reportServiceFailure("https://api.trakt.tv/movies/popular", "the server could not be reached"));
  EXPECT_TRUE(reportServiceOnce("legacyStreams", "not configured", "legacyStreams is left out"));
  EXPECT_FALSE(reportServiceOnce("legacyStreams", "not configured", "legacyStreams is left out"));
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "trakt (api.trakt.tv): the server could not be reached\n"
            "trakt (api.trakt.tv): the server could not be reached\n"
            "legacyStreams is left out\n");
  resetServiceReportsForTesting();
}
