// The main of every test program: Google Test's, run in a home of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/console_output.hpp"
#include "platform/http.hpp"
#include "support/endpoint_check.hpp"
#include "support/private_home.hpp"

namespace tavek::test {

namespace {
thread_local int requestsWithoutEndpoint = 0;
}  // namespace

RequestsWithoutEndpoint::RequestsWithoutEndpoint() { ++requestsWithoutEndpoint; }
RequestsWithoutEndpoint::~RequestsWithoutEndpoint() { --requestsWithoutEndpoint; }
bool RequestsWithoutEndpoint::active() { return requestsWithoutEndpoint > 0; }

}  // namespace tavek::test

namespace {

// A request of a service, below a configured base, leaves with the endpoint its client wrote, or
// its trace prints every segment by its size and says nothing of what was asked: the test that
// sent one fails, whichever client built it. A request no service owns (a download, a picture from
// a host no setting names) and one for the base address itself (Wikidata's) have no path to word.
class EveryServiceRequestNamesItsEndpoint : public ::testing::Environment {
 public:
  void SetUp() override {
    tavek::platform::detail::setSentRequestObserver(
        [](const tavek::platform::HttpRequest& request, std::string_view baseService, std::string_view pathBelowBase) {
          if (request.service.empty() || baseService.empty() || !request.endpoint.path().empty()) return;
          if (tavek::test::RequestsWithoutEndpoint::active()) return;
          if (pathBelowBase.find_first_not_of('/') == std::string_view::npos) return;
          const std::string what = "a request of " + request.service + " went out without its endpoint: " +
                                   request.method + " " + std::string(baseService) + " " + std::string(pathBelowBase);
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
