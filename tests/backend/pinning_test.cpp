/*
 * Checks certificate pinning from the key hash up to real TLS handshakes with a loopback
 * FakeServer. TlsFixture makes the certificate chains, reach() directs the test host name to the
 * loopback address, and healthFailure() reduces a call to the kind of error it met. A connection
 * must first pass ordinary verification; only then is the verified chain searched for a pinned
 * key. Request counts on the server show whether a refusal came before anything was sent. The last
 * tests cover CertificateHashExtractor, which reports from background work through a completion.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <sstream>

#include "backend/ombex_api.hpp"
#include "backend/ssl_pinning.hpp"
#include "platform/concurrency.hpp"
#include "platform/config.hpp"
#include "platform/error_text.hpp"
#include "support/fake_server.hpp"
#include "support/tls_fixtures.hpp"

namespace tavek::backend {
namespace {

using test::FakeReply;
using test::FakeServer;
using test::TlsFixture;
using Kind = OmbexApiError::Kind;

// The certificates, the configured address and the pin manager all use this exact spelling, and
// host comparison is sensitive to letter case.
const char* kHost = "backend.test";

// The configuration names the backend's host, as a run's does: the pinning lines print it (a host
// no setting names prints as "another host").
struct ConfiguredBackend {
  // Must be alive while the pinning lines are printed, so tests that compare those lines hold one
  // as a local from their start.
  ConfiguredBackend() {
    platform::Config config = platform::Config::defaults();
    platform::ServiceConfig backend;
    backend.baseUrl = std::string("https://") + kHost;
    config.setService("backend", backend);
    platform::Config::setShared(config);
  }
  ~ConfiguredBackend() { platform::Config::setShared(platform::Config::defaults()); }
  // A copy would put the defaults back when destroyed, while the first object's test was still
  // relying on the configured host.
  ConfiguredBackend(const ConfiguredBackend&) = delete;
  ConfiguredBackend& operator=(const ConfiguredBackend&) = delete;
};
const char* kHealth = R"({"status":"ok","services":{}})";

// Made once and then shared, so separate calls return the same keys. Tests depend on this when
// they take a pin from one call and the server's chain from another.
std::shared_ptr<const TlsFixture> genuine() {
  static auto fixture = TlsFixture::create({kHost, true, 0});
  return fixture;
}

// The same host name as the genuine chain, but different keys and a different root. Its
// certificates can therefore verify for the host and still not match a genuine pin.
std::shared_ptr<const TlsFixture> impostor() {
  static auto fixture = TlsFixture::create({kHost, true, 1});
  return fixture;
}

// The client keeps using the host name in the address, so the certificate's name is really
// checked, although the connection goes to the local machine and needs no DNS entry.
platform::HttpClientOptions reach(const FakeServer& server, const std::string& caFile) {
  platform::HttpClientOptions options;
  options.caFile = caFile;
  // The entry is keyed by host and port together, so it has to be built from the running server's
  // port.
  options.resolveToLoopback[std::string(kHost) + ":" + std::to_string(server.port())] = "127.0.0.1";
  return options;
}

std::string root(const FakeServer& server) { return "https://" + std::string(kHost) + ":" + std::to_string(server.port()); }

// An empty result means the call succeeded. That lets the matrix compare it directly with an
// expected failure that is empty as well.
std::optional<Kind> healthFailure(const OmbexApi& api) {
  try {
    api.healthCheck();
  } catch (const OmbexApiError& e) {
    return e.kind();
  }
  return std::nullopt;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(CertificateKeyHash, IsTheDigestOfTheRawKeyBitsForRsaAndEc) {
  auto tls = genuine();
  for (const auto& certificate : tls->chainLeafFirst()) {
    EXPECT_EQ(certificateKeyHash(certificate.der), certificate.publicKeyBitsSha256Base64);
    // The SPKI digest also covers the algorithm identifier around the key, so it differs from the
    // digest of the key bits alone. Pins written in that form do not match.
    EXPECT_NE(certificateKeyHash(certificate.der), certificate.spkiSha256Base64);
    // A SHA-256 digest has 32 bytes, and Base64 writes 4 characters for every 3 bytes begun: 11
    // groups, so 44 characters.
    EXPECT_EQ(certificateKeyHash(certificate.der)->size(), 44u);
  }
  // Bytes that do not parse as a certificate give an empty result, not an exception.
  EXPECT_FALSE(certificateKeyHash("not a certificate"));
}

TEST(SSLPinningManager, HostMustMatchExactlyAndAnyVerifiedCertificateMayCarryThePin) {
  auto tls = genuine();
  std::vector<std::string> chain;
  for (const auto& c : tls->chainLeafFirst()) chain.push_back(c.der);
  // Pinning the intermediate means the search has to go past the leaf, whose key does not match.
  SSLPinningManager manager(kHost, {tls->intermediate().publicKeyBitsSha256Base64,
                                    tls->intermediate().publicKeyBitsSha256Base64});
  EXPECT_EQ(manager.pinnedHashes().size(), 1u);
  EXPECT_TRUE(manager.validate(chain, kHost));
  EXPECT_FALSE(manager.validate(chain, "Backend.test"));
  EXPECT_FALSE(manager.validate({}, kHost));
  // The manager itself refuses when it has no pins. OmbexApi with an explicit address and no pins
  // still connects, as the matrix shows, so there the pin check is left out altogether.
  EXPECT_FALSE(SSLPinningManager(kHost, {}).validate(chain, kHost));
}

// Each step is traced as the lines quote it; no line names a key hash or a pin.
TEST(SSLPinningManager, TracesEveryStepButNeverAHashOrPin) {
  const ConfiguredBackend configured;
  auto tls = genuine();
  std::vector<std::string> chain;
  for (const auto& c : tls->chainLeafFirst()) chain.push_back(c.der);
  // The chain is now leaf, junk, intermediate, root, which explains the 4 in the expected lines.
  // The leaf does not match, entry 1 (counted from zero) yields no hash, the intermediate matches,
  // and the root is not looked at. One unreadable entry must not end the search.
  chain.insert(chain.begin() + 1, "not a certificate");
  const std::string pin = tls->intermediate().publicKeyBitsSha256Base64;
  SSLPinningManager manager(kHost, {pin});
  struct Case {
    const char* name;
    std::vector<std::string> chain;
    std::string host;
    std::string expected;
  };
  // The mismatch case stops before the chain is counted. The host is printed in its configured
  // spelling even when "Backend.test" was given, so the note on letter case is what tells the two
  // names apart.
  const Case cases[] = {
      {"the intermediate matches", chain, kHost,
       "\"🔍 SSL Pinning: Validating host 'backend.test' against expected host 'backend.test'\"\n"
       "\"🔍 SSL Pinning: Found 4 certificates in chain\"\n"
       "\"⚠️ SSL Pinning: Hash does not match pinned hashes\"\n"
       "\"❌ SSL Pinning: Could not extract hash from certificate 1\"\n"
       "\"✅ SSL Pinning: Hash match found!\"\n"},
      {"host mismatch", chain, "Backend.test",
       "\"🔍 SSL Pinning: Validating host 'backend.test' against expected host 'backend.test'\"\n"
       "\"❌ SSL Pinning: Host mismatch - expected 'backend.test', got 'backend.test' (the names differ in letter case)\"\n"},
      {"empty chain", {}, kHost,
       "\"🔍 SSL Pinning: Validating host 'backend.test' against expected host 'backend.test'\"\n"
       "\"🔍 SSL Pinning: Found 0 certificates in chain\"\n"
       "\"❌ SSL Pinning: No matching hash found in certificate chain\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::testing::internal::CaptureStdout();
    manager.validate(c.chain, c.host);
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The whole output is compared, so a new or reordered trace line needs a change here too.
    EXPECT_EQ(out, c.expected);
    EXPECT_EQ(out.find(pin), std::string::npos);
  }
}

// The pinning matrix over real handshakes: normal verification first, then a pinned key must be
// in the verified chain. A refused server never sees a request (so never the API key).
TEST(CertificatePinning, Matrix) {
  const ConfiguredBackend configured;
  auto tls = genuine();
  FakeServer server(tls->serverTls());
  server.on("GET", "/v1/health", FakeReply::json(kHealth));
  // No failure means the health call must succeed. Missing and empty pins both belong to that
  // group, since only ordinary verification applies to them.
  struct Case {
    const char* name;
    std::optional<std::vector<std::string>> pins;
    std::optional<Kind> failure;
  } cases[] = {
      {"leaf pinned", std::vector<std::string>{tls->leaf().publicKeyBitsSha256Base64}, std::nullopt},
      {"intermediate pinned", std::vector<std::string>{tls->intermediate().publicKeyBitsSha256Base64}, std::nullopt},
      {"root pinned", std::vector<std::string>{tls->root().publicKeyBitsSha256Base64}, std::nullopt},
      {"duplicated pin",
       std::vector<std::string>{tls->leaf().publicKeyBitsSha256Base64, tls->leaf().publicKeyBitsSha256Base64},
       std::nullopt},
      {"no pins", std::nullopt, std::nullopt},
      {"empty pins", std::vector<std::string>{}, std::nullopt},
      {"no match", std::vector<std::string>{impostor()->leaf().publicKeyBitsSha256Base64}, Kind::sslPinningFailed},
      {"SPKI form is not our pin", std::vector<std::string>{tls->leaf().spkiSha256Base64}, Kind::sslPinningFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.clearRequests();
    OmbexApi api("secret-key", c.pins, root(server), reach(server, tls->caFile()));
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(healthFailure(api), c.failure);
    const std::string out = ::testing::internal::GetCapturedStdout();
    // A refused connection ends in the handshake, before the HTTP request with its API-Key header
    // is written, so the server must have counted nothing.
    EXPECT_EQ(server.requestCount(), c.failure ? 0u : 1u);
    // Without pins the call succeeds but no pin check runs, so the success line must be absent
    // even though nothing failed.
    const bool pinned = c.pins && !c.pins->empty();
    EXPECT_EQ(out.find("\"✅ SSL Pinning: Certificate validation successful for backend.test\"\n") != std::string::npos,
              pinned && !c.failure);
    EXPECT_EQ(out.find("\"🚨 SSL Pinning FAILED: Certificate does not match pinned hash for backend.test - possible "
                       "MITM attack!\"\n") != std::string::npos,
              c.failure.has_value());
  }
}

TEST(CertificatePinning, NormalVerificationComesFirst) {
  auto tls = genuine();
  FakeServer server(tls->serverTls());
  server.on("GET", "/v1/health", FakeReply::json(kHealth));
  // The pin does match the server's leaf. What fails is the chain, because the client is given the
  // impostor's root to verify against.
  auto pins = std::vector<std::string>{tls->leaf().publicKeyBitsSha256Base64};

  // A pinned key does not make an untrusted chain acceptable, and with no pins the usual
  // verification still applies. Neither is our pin check refusing, so neither is a pinning failure.
  OmbexApi untrusted("secret-key", pins, root(server), reach(server, impostor()->caFile()));
  EXPECT_EQ(healthFailure(untrusted), Kind::networkError);
  OmbexApi untrustedNoPins("secret-key", std::nullopt, root(server), reach(server, impostor()->caFile()));
  EXPECT_EQ(healthFailure(untrustedNoPins), Kind::networkError);
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST(CertificatePinning, WrongHostIsRefused) {
  auto other = TlsFixture::create({"other.test", true, 0});  // same keys as the genuine chain
  FakeServer server(other->serverTls());
  server.on("GET", "/v1/health", FakeReply::json(kHealth));
  // Pin and root both fit this server, so the name in the certificate is the only thing left to
  // refuse it.
  OmbexApi api("secret-key", std::vector<std::string>{other->leaf().publicKeyBitsSha256Base64}, root(server),
               reach(server, other->caFile()));
  // Any error kind will do here; what matters is that the call fails and no request arrives.
  EXPECT_TRUE(healthFailure(api));
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST(CertificatePinning, GenuineCertificateAppendedToAnotherChainIsRefused) {
  // The impostor holds a certificate for the host from a root the client trusts, and appends the
  // genuine (pinned) leaf to what it presents. Only the verified chain counts.
  auto tls = genuine();
  auto fake = impostor();
  std::string chainFile = fake->serverTls().certificateChainFile + ".with-genuine.pem";
  {
    // The inner block closes the stream, so the file is completely written before the server loads
    // it.
    std::ofstream out(chainFile, std::ios::binary);
    // The impostor's own chain goes first because a TLS server's leaf must lead the file; the
    // genuine leaf is only an extra behind it.
    out << readFile(fake->serverTls().certificateChainFile) << readFile(tls->leaf().pemFile);
  }
  test::ServerTls served = fake->serverTls();
  served.certificateChainFile = chainFile;
  FakeServer server(served);
  server.on("GET", "/v1/health", FakeReply::json(kHealth));
  OmbexApi api("secret-key", std::vector<std::string>{tls->leaf().publicKeyBitsSha256Base64}, root(server),
               reach(server, fake->caFile()));
  // This kind, and not a network error, shows that ordinary verification passed and the pin check
  // did the refusing.
  EXPECT_EQ(healthFailure(api), Kind::sslPinningFailed);
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST(CertificatePinning, CancelledTransferIsANetworkErrorEvenWithPins) {
  auto tls = genuine();
  FakeServer server(tls->serverTls());
  // The long delay keeps the transfer open after the request has arrived, so the stop takes effect
  // while the client waits for its reply.
  server.on("GET", "/v1/health", FakeReply::json(kHealth).after(std::chrono::seconds(20)));
  OmbexApi api("k", std::vector<std::string>{tls->leaf().publicKeyBitsSha256Base64}, root(server),
               reach(server, tls->caFile()));
  std::stop_source stop;
  auto call = std::async(std::launch::async, [&] {
    // Set up inside the worker because healthCheck() takes no token; the scope has to be on the
    // thread that makes the call.
    platform::StopTokenScope scope(stop.get_token());
    return healthFailure(api);
  });
  // Once the request has arrived, the handshake and the pin check are over. Stopping earlier could
  // interrupt the handshake, which is a different case.
  ASSERT_TRUE(server.waitForRequests(1));
  stop.request_stop();
  EXPECT_EQ(call.get(), Kind::networkError);
}

TEST(CertificateHashExtractor, ReportsTheVerifiedChainOnceOrAnError) {
  auto tls = genuine();
  FakeServer server(tls->serverTls());
  std::promise<CertificateHashExtractor::Result> result;
  std::atomic<int> calls = 0;
  OmbexApi::getAllCertificateHashes(
      std::string(kHost) + ":" + std::to_string(server.port()),
      [&](CertificateHashExtractor::Result r) {
        // Only the first completion fills the promise, since setting it twice would throw. Further
        // ones are still counted, and the last line of the test demands a count of one.
        if (calls++ == 0) result.set_value(std::move(r));
      },
      reach(server, tls->caFile()));
  auto hashes = result.get_future().get();
  ASSERT_TRUE(std::holds_alternative<std::vector<std::string>>(hashes));
  std::vector<std::string> expected;
  for (const auto& c : tls->chainLeafFirst()) expected.push_back(c.publicKeyBitsSha256Base64);
  // The order matters as well: leaf first, then the intermediate, then the root.
  EXPECT_EQ(std::get<0>(hashes), expected);
  EXPECT_EQ(server.requestCount(), 0u);  // the handshake was enough

  std::promise<CertificateHashExtractor::Result> invalid;
  OmbexApi::getAllCertificateHashes("bad host/x", [&](auto r) { invalid.set_value(std::move(r)); });
  // std::get<1> throws if hashes were delivered, so a wrong success also fails the test.
  EXPECT_EQ(std::get<1>(invalid.get_future().get()), OmbexApiError::invalidURL());

  // The port is read before stop(), so the address stays the same and only the listener is gone.
  int port = server.port();
  server.stop();
  std::promise<CertificateHashExtractor::Result> unreachable;
  OmbexApi::getAllCertificateHashes(std::string(kHost) + ":" + std::to_string(port),
                                    [&](auto r) { unreachable.set_value(std::move(r)); },
                                    reach(server, tls->caFile()));
  EXPECT_EQ(std::get<1>(unreachable.get_future().get()).kind(), Kind::networkError);
  EXPECT_EQ(calls, 1);
}

TEST(CertificateHashExtractor, ACompletionThatThrowsIsLoggedAndTheWorkJoined) {
  auto tls = genuine();
  FakeServer server(tls->serverTls());
  std::promise<void> called;
  ::testing::internal::CaptureStdout();
  OmbexApi::getAllCertificateHashes(
      std::string(kHost) + ":" + std::to_string(server.port()),
      [&](CertificateHashExtractor::Result) {
        // The promise is set before the throw, as nothing after the throw would run and the test
        // would wait forever.
        called.set_value();
        throw platform::Failure(platform::console::Text("the screen is gone"));
      },
      reach(server, tls->caFile()));
  called.get_future().get();
  // The exception is logged only after the promise has been set, so waking up is not enough.
  // Joining the background work makes sure the line is written before the captured output is read.
  platform::joinBackgroundWork();
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("the screen is gone"), std::string::npos);
}

}  // namespace
}  // namespace tavek::backend
