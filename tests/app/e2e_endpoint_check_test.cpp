// The check every test program runs (each service request carries its endpoint) sees every
// request a service's client sends, whichever way the client got its base address: what it
// checked, counted by service, is what the world's servers received.
#include <map>
#include <string>

#include "support/endpoint_check.hpp"

#include "e2e_fixture.hpp"

namespace tavek::app {
namespace {

TEST_F(WorldTest, TheEndpointCheckSeesEveryRequestTheServersReceive) {
  const test::CheckedServiceRequests checked;
  storeAccounts();
  makeApp();
  ui::Harness h;
  ASSERT_TRUE(searchFromMovieDetail(h));
  const auto received = [&] {
    std::map<std::string, int> counts;
    for (const auto& request : world->requestLog()) ++counts[request.service];
    return counts;
  };
  // The last requests of the road (a statistic, a picture) may still be on their way.
  h.waitUntil([&] { return checked.counts() == received(); }, 30);
  EXPECT_EQ(checked.counts(), received()) << describe(world->requestLog());
  // Clients of every kind took part: configured bases, bases in their options, and addresses a
  // reply named (the Sosac player's).
  for (const char* service : {"tmdb", "wikidata", "backend", "webshare", "fastshare", "hellspy", "sosac", "sosacPlayer"})
    EXPECT_GT(received()[service], 0) << service;
}

}  // namespace
}  // namespace tavek::app
