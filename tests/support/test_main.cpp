// The main of every test program: Google Test's, run in a home of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/console_output.hpp"
#include "platform/http.hpp"
#include "support/endpoint_check.hpp"
#include "support/private_home.hpp"

namespace tavek::test {

namespace {
thread_local int requestsWithoutEndpoint = 0;

struct CheckedCounts {
  std::mutex mutex;
  int scopes = 0;
  std::map<std::string, int> counts;
};
CheckedCounts& checkedCounts() {
  static CheckedCounts state;
  return state;
}
}  // namespace

RequestsWithoutEndpoint::RequestsWithoutEndpoint() { ++requestsWithoutEndpoint; }
RequestsWithoutEndpoint::~RequestsWithoutEndpoint() { --requestsWithoutEndpoint; }
bool RequestsWithoutEndpoint::active() { return requestsWithoutEndpoint > 0; }

CheckedServiceRequests::CheckedServiceRequests() {
  auto& state = checkedCounts();
  std::lock_guard lock(state.mutex);
  if (state.scopes++ == 0) state.counts.clear();
}
CheckedServiceRequests::~CheckedServiceRequests() {
  auto& state = checkedCounts();
  std::lock_guard lock(state.mutex);
  --state.scopes;
}
std::map<std::string, int> CheckedServiceRequests::counts() const {
  auto& state = checkedCounts();
  std::lock_guard lock(state.mutex);
  return state.counts;
}

// The check's count of a request it saw.
void countChecked(const std::string& service) {
  if (service.empty()) return;
  auto& state = checkedCounts();
  std::lock_guard lock(state.mutex);
  if (state.scopes > 0) ++state.counts[service];
}

}  // namespace tavek::test

namespace {

// Every request of a service (HttpRequest::service, whoever named it) leaves with the endpoint its
// client wrote, or marked as following a link a reply gave, wherever its base address came from
// (the configuration, a client's options, a reply): else its trace says nothing of what was asked,
// and the test that sent it fails, whichever client built it. A request no service owns (a
// download, a picture from a host no setting names) is the one without: its failures say what it
// was for.
class EveryServiceRequestNamesItsEndpoint : public ::testing::Environment {
 public:
  void SetUp() override {
    tavek::platform::detail::setSentRequestObserver([](const tavek::platform::HttpRequest& request, std::string_view path) {
      if (request.service.empty()) return;
      tavek::test::countChecked(request.service);
      if (!request.endpoint.empty() || tavek::test::RequestsWithoutEndpoint::active()) return;
      // The method and path as a trace prints them: never the query, every segment by its size.
      std::string method = "a request";
      for (const char* known : {"GET", "POST", "HEAD", "PUT", "DELETE", "PATCH"})
        if (request.method == known) method = known;
      const std::string what =
          "a request of " + request.service + " went out without its endpoint: " + method + " " +
          tavek::platform::console::RequestPath(path).text() +
          ". Set HttpRequest::endpoint where the client builds it, to the words of its path below the "
          "service's base (\"/video/{}\" for /video/<id>, \"/\" for the base itself), or to "
          "console::Endpoint::replyLink() where it follows a link a reply gave.";
      // Also on standard error: a test that reads what the program printed hides its own output.
      std::fprintf(stderr, "%s\n", what.c_str());
      ADD_FAILURE() << what;
    });
  }
  void TearDown() override { tavek::platform::detail::setSentRequestObserver(nullptr); }
};

}  // namespace

int main(int argc, char** argv) {
  // The tests read what a call printed as soon as it returns (Google Test's capture of standard
  // output): every line is written before logLine returns.
  tavek::platform::setConsoleSynchronousForTesting();
  // Static, so that it goes after the singletons the tests made (which may still write their
  // files as they go).
  static const tavek::test::PrivateHome home;
  ::testing::InitGoogleMock(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new EveryServiceRequestNamesItsEndpoint);
  return RUN_ALL_TESTS();
}
