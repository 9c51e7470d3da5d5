#pragma once
// Loopback Sosac: a catalogue API and a player API over HTTPS (discovered addresses are always
// https), configuration mirrors over plain HTTP, and a client that reaches all of them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/config.hpp"
#include "platform/http.hpp"
#include "sources/sosac/sosac_api.hpp"
#include "support/fake_clock.hpp"
#include "support/fake_server.hpp"
#include "support/tls_fixtures.hpp"

namespace tavek::sosac::testing {

// "host:port" as a configuration reply names a host.
inline std::string hostOf(const test::FakeServer& server) {
  return server.host() + ":" + std::to_string(server.port());
}

inline std::string configurationJson(const test::FakeServer& api, const test::FakeServer& player,
                                     const std::string& extra = "") {
  return R"({"domain":")" + hostOf(api) + R"(","domain_label":"Sosac","streaming_provider":")" + hostOf(player) +
         R"(","streaming_provider_label":"Player")" + extra + "}";
}

class SosacLoopback {
 public:
  SosacLoopback() : tls(test::TlsFixture::localhost()), api(tls->serverTls()), player(tls->serverTls()) {
    clock = std::make_shared<test::FakeClock>();
  }
  ~SosacLoopback() { platform::Config::setShared(platform::Config::defaults()); }
  SosacLoopback(const SosacLoopback&) = delete;
  SosacLoopback& operator=(const SosacLoopback&) = delete;

  // A client of the servers made so far (mirrors included).
  std::shared_ptr<platform::HttpClient> httpClient() const {
    platform::HttpClientOptions options;
    options.caFile = tls->caFile();
    for (const test::FakeServer* server : {&api, &player, &otherApi}) options.resolveToLoopback.insert(server->loopbackMapping());
    return platform::makeCurlHttpClient(options);
  }

  test::FakeServer& addMirror() {
    mirrors.push_back(std::make_unique<test::FakeServer>());
    return *mirrors.back();
  }

  // The configuration: the catalogue API's base (when given) and every mirror, plain http allowed.
  SosacAPI::Options options(std::optional<std::string> baseUrl) const {
    SosacAPI::Options out;
    out.http = httpClient();
    platform::ServiceConfig service;
    service.baseUrl = std::move(baseUrl);
    for (const auto& mirror : mirrors) service.mirrors.push_back(mirror->baseUrl());
    service.allowPlainHttp = true;
    service.extra = extra;
    out.service = service;
    // The same addresses in the shared configuration, as a run reads them: the console prints only
    // the hosts a setting names.
    platform::Config config = platform::Config::sharedSnapshot();
    config.setService("sosac", service);
    platform::Config::setShared(config);
    out.player = platform::ServiceConfig{};
    out.clock = clock;
    return out;
  }

  // One mirror that points at the two servers.
  SosacAPI::Options discoveringOptions() {
    addMirror().on("GET", "/settings.json", test::FakeReply::json(configurationJson(api, player)));
    return options(std::nullopt);
  }

  std::shared_ptr<SosacAPI> discoveredClient() {
    auto client = std::make_shared<SosacAPI>(discoveringOptions());
    client->waitForDiscovery();
    return client;
  }

  std::shared_ptr<const test::TlsFixture> tls;
  test::FakeServer api;
  test::FakeServer player;
  test::FakeServer otherApi{tls->serverTls()};
  std::vector<std::unique_ptr<test::FakeServer>> mirrors;
  std::map<std::string, std::string> extra;
  std::shared_ptr<test::FakeClock> clock;
};

template <class F>
SosacError sosacErrorOf(F&& call) {
  try {
    call();
  } catch (const SosacError& error) {
    return error;
  } catch (const std::exception& error) {
    ADD_FAILURE() << "not a SosacError: " << error.what();
    return SosacError::invalidResponse();
  }
  ADD_FAILURE() << "no error";
  return SosacError::invalidResponse();
}

// What the client printed while `call` ran.
template <class F>
std::string consoleOf(F&& call) {
  ::testing::internal::CaptureStdout();
  try {
    call();
  } catch (...) {
    ::testing::internal::GetCapturedStdout();
    throw;
  }
  return ::testing::internal::GetCapturedStdout();
}

}  // namespace tavek::sosac::testing
