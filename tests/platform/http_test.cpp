#include "platform/http.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/obj_mac.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/concurrency.hpp"
#include "platform/config.hpp"
#include "platform/log.hpp"
#include "platform/service_log.hpp"
#include "platform/temp_home.hpp"
#include "support/fake_clock.hpp"
#include "support/endpoint_check.hpp"
#include "support/fake_server.hpp"
#include "support/tls_fixtures.hpp"
#include "support/told_once.hpp"

using namespace std::chrono_literals;
using namespace tavek::platform;
using tavek::test::FakeReply;
using tavek::test::FakeServer;
using tavek::test::TlsFixture;

namespace {

// The configuration names `url`'s host and port (a mirror of a service no test here asks, on a
// path no request lies under), so that the console may print that host; the defaults come back at
// the end.
struct ConfiguredHost {
  explicit ConfiguredHost(const std::string& url) {
    Config config = Config::sharedSnapshot();
    ServiceConfig probe = config.service("probe");
    probe.mirrors.push_back(url);
    probe.allowPlainHttp = true;
    config.setService("probe", probe);
    Config::setShared(config);
  }
  ~ConfiguredHost() { Config::setShared(Config::defaults()); }
  ConfiguredHost(const ConfiguredHost&) = delete;
  ConfiguredHost& operator=(const ConfiguredHost&) = delete;
};

// The configuration gives `service` the base address `url` (plain http allowed) and `mirrors`;
// the defaults come back at the end, and with them the service reports and traces.
struct ConfiguredService {
  ConfiguredService(const char* service, const std::string& url, std::vector<std::string> mirrors = {}) {
    Config config = Config::defaults();
    ServiceConfig configured;
    configured.baseUrl = url;
    configured.mirrors = std::move(mirrors);
    configured.allowPlainHttp = true;
    config.setService(service, configured);
    Config::setShared(config);
  }
  ~ConfiguredService() {
    setDebugLoggingForTesting(false);
    resetServiceReportsForTesting();
    Config::setShared(Config::defaults());
  }
  ConfiguredService(const ConfiguredService&) = delete;
  ConfiguredService& operator=(const ConfiguredService&) = delete;
};

HttpError::Reason failureReason(HttpClient& client, const HttpRequest& request) {
  try {
    auto response = client.send(request);
    ADD_FAILURE() << "expected a transport failure, got status " << response.status;
  } catch (const HttpError& error) {
    return error.reason();
  }
  return HttpError::Reason::other;
}

using tavek::test::closedPort;

// A socket listening on a free port of a loopback address (127.0.0.1 unless one is given) with
// this queue length; -1 when none could be made.
int listenOnLoopback(int backlog, sockaddr_in& address, const char* on = "127.0.0.1") {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  address = {};
  address.sin_family = AF_INET;
  ::inet_pton(AF_INET, on, &address.sin_addr);
  socklen_t length = sizeof address;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener, backlog) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ADD_FAILURE() << "no listening socket";
    ::close(listener);
    return -1;
  }
  return listener;
}

// A loopback port whose listen queue is full: the kernel drops further connection attempts, so
// a client waits for a handshake that never comes (a host that does not take the connection).
class FullListenQueue {
 public:
  FullListenQueue() {
    sockaddr_in address{};
    listener_ = listenOnLoopback(0, address);
    if (listener_ < 0) return;
    port_ = ntohs(address.sin_port);
    for (int i = 0; i < 2; ++i) {
      int filler = ::socket(AF_INET, SOCK_STREAM, 0);
      ::fcntl(filler, F_SETFL, O_NONBLOCK);
      ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
      fillers_.push_back(filler);
    }
    std::this_thread::sleep_for(50ms);  // the first filler's handshake completes and fills the queue
  }
  ~FullListenQueue() {
    for (int filler : fillers_) ::close(filler);
    ::close(listener_);
  }
  int port() const { return port_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::vector<int> fillers_;
};

TEST(HttpEncoding, PercentAndForm) {
  EXPECT_EQ(percentEncode("a b&c=d/é~._-"), "a%20b%26c%3Dd%2F%C3%A9~._-");
  EXPECT_EQ(percentDecode("a%20b%26c%3dd%2F%C3%A9"), "a b&c=d/é");
  EXPECT_EQ(percentEncodeSegment(".."), "%2E%2E");
  EXPECT_EQ(percentEncodeSegment("."), "%2E");
  EXPECT_EQ(percentEncodeSegment("a.b/..c"), "a.b%2F..c");
  EXPECT_EQ(percentDecode("100%"), "100%");
  EXPECT_EQ(percentDecode("%zz%4"), "%zz%4");
  EXPECT_EQ(formEncode({{"user name", "jo+e"}, {"pass", "a&b=c"}, {"empty", ""}}),
            "user%20name=jo%2Be&pass=a%26b%3Dc&empty=");
  HttpResponse response;
  response.headers = {{"Content-Type", "a"}, {"X-Thing", "1"}, {"x-thing", "2"}};
  EXPECT_EQ(response.header("content-type"), "a");
  EXPECT_EQ(response.header("X-THING"), "1");
  EXPECT_EQ(response.header("missing"), std::nullopt);
}

class HttpPlain : public ::testing::Test {
 protected:
  FakeServer server;
  std::shared_ptr<HttpClient> client = makeCurlHttpClient(server.clientOptions());
};

TEST_F(HttpPlain, MethodsHeadersBodiesAndEveryStatusIsAResult) {
  server.on("GET", "/items", FakeReply::json(R"({"ok":true})").withHeader("X-Reply", "yes"));
  server.on("POST", "/items", FakeReply::json("{}", 201));
  server.on("DELETE", "/items/7", FakeReply::withStatus(204));
  server.on("PATCH", "/items/7", FakeReply::text("patched"));
  server.on("GET", "/missing", FakeReply::text("nope", 404));
  server.on("GET", "/broken", FakeReply::text("oops", 503));

  auto get = client->send({.url = server.url("/items?q=a%20b&q=c&api_key=k"),
                           .headers = {{"Accept", "application/json"}, {"X-Custom", "v"}}});
  EXPECT_EQ(get.status, 200);
  EXPECT_EQ(get.body, R"({"ok":true})");
  EXPECT_EQ(get.header("x-reply"), "yes");
  EXPECT_EQ(get.header("content-type"), "application/json");
  EXPECT_EQ(get.effectiveUrl, server.url("/items?q=a%20b&q=c&api_key=k"));

  auto post = client->send({.method = "POST", .url = server.url("/items"),
                            .headers = {{"Content-Type", "application/x-www-form-urlencoded"}},
                            .body = formEncode({{"name", "Jára Cimrman"}, {"x", "1&2"}})});
  EXPECT_EQ(post.status, 201);
  EXPECT_EQ(client->send({.method = "DELETE", .url = server.url("/items/7")}).status, 204);
  auto patch = client->send({.method = "PATCH", .url = server.url("/items/7"), .body = "{\"a\":1}"});
  EXPECT_EQ(patch.body, "patched");
  EXPECT_EQ(client->send({.url = server.url("/missing")}).status, 404);
  auto broken = client->send({.url = server.url("/broken")});
  EXPECT_EQ(broken.status, 503);
  EXPECT_EQ(broken.body, "oops");
  EXPECT_EQ(client->send({.url = server.url("/unscripted")}).status, 404);
  auto head = client->send({.method = "HEAD", .url = server.url("/items")});
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(head.header("X-Reply"), "yes");

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 8u);
  EXPECT_EQ(requests[7].method, "HEAD");
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/items");
  EXPECT_EQ(requests[0].rawQuery, "q=a%20b&q=c&api_key=k");
  EXPECT_EQ(requests[0].query, (tavek::test::Fields{{"q", "a b"}, {"q", "c"}, {"api_key", "k"}}));
  EXPECT_EQ(requests[0].header("x-custom"), "v");
  EXPECT_EQ(requests[0].header("user-agent"), "Tavek/1.0");
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].formValue("name"), "Jára Cimrman");
  EXPECT_EQ(requests[1].formValue("x"), "1&2");
  EXPECT_EQ(requests[2].method, "DELETE");
  EXPECT_EQ(requests[2].body, "");
  EXPECT_EQ(requests[3].method, "PATCH");
  EXPECT_EQ(requests[3].body, "{\"a\":1}");
}

TEST_F(HttpPlain, ScriptedSequenceAndHandler) {
  server.onSequence("GET", "/poll", {FakeReply::withStatus(202), FakeReply::json("done")});
  server.on("POST", "/echo", [](const tavek::test::RecordedRequest& request) {
    return FakeReply::text(request.method + " " + request.body);
  });
  EXPECT_EQ(client->send({.url = server.url("/poll")}).status, 202);
  EXPECT_EQ(client->send({.url = server.url("/poll")}).body, "done");
  EXPECT_EQ(client->send({.url = server.url("/poll")}).body, "done");
  EXPECT_EQ(client->send({.method = "POST", .url = server.url("/echo"), .body = "hi"}).body, "POST hi");
}

TEST_F(HttpPlain, TransportFailuresHaveReasons) {
  EXPECT_EQ(failureReason(*client, {.url = "http://127.0.0.1:" + std::to_string(closedPort()) + "/"}),
            HttpError::Reason::refused);

  server.on("GET", "/slow", FakeReply::text("late").after(30s));
  EXPECT_EQ(failureReason(*client, {.url = server.url("/slow"), .timeout = 200ms}), HttpError::Reason::timeout);

  server.on("GET", "/drop", FakeReply::dropConnection());
  EXPECT_EQ(failureReason(*client, {.url = server.url("/drop")}), HttpError::Reason::other);
  for (std::string bad : {"ftp://127.0.0.1/x", "file:///etc/passwd", "not a url", "http://", "/relative",
                          "http://127.0.0.1/a\r\nX-Injected: 1"}) {
    EXPECT_EQ(failureReason(*client, {.url = bad}), HttpError::Reason::invalidUrl) << bad;
  }
  server.on("GET", "/ok", FakeReply::text("ok"));
  EXPECT_EQ(failureReason(*client, {.url = server.url("/ok"), .headers = {{"X-A", "1\r\nX-Injected: 1"}}}),
            HttpError::Reason::other);
  EXPECT_EQ(failureReason(*client, {.method = "GET /x", .url = server.url("/ok")}), HttpError::Reason::other);
}

// Two limits: the idle one ends a silent transfer, the whole-transfer one ends a reply that keeps
// trickling in.
TEST_F(HttpPlain, IdleAndWholeTransferLimits) {
  server.on("GET", "/silent", FakeReply::text("late").after(30s));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(failureReason(*client, {.url = server.url("/silent"), .timeout = 30s, .idleTimeout = 200ms}),
            HttpError::Reason::timeout);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);

  FakeReply trickle = FakeReply::text("x");
  trickle.endless = true;
  trickle.chunkPause = 20ms;
  server.on("GET", "/trickle", trickle);
  start = std::chrono::steady_clock::now();
  // Uncompressed, so that every chunk reaches the wire at once. The idle limit allows far more
  // than a starved server ever pauses between bytes: only the whole-transfer limit may end it.
  EXPECT_EQ(failureReason(*client, {.url = server.url("/trickle"),
                                    .headers = {{"Accept-Encoding", "identity"}},
                                    .timeout = 2500ms,
                                    .idleTimeout = 30s}),
            HttpError::Reason::timeout);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 2s) << "bytes kept coming: not idle, only the whole-transfer limit ends it";
  EXPECT_LT(took, 20s);

  // A reply that arrives within both limits is unaffected, and the connection is still usable.
  server.on("GET", "/ok", FakeReply::text("ok").after(100ms));
  EXPECT_EQ(client->send({.url = server.url("/ok"), .timeout = 60s, .idleTimeout = 30s}).body, "ok");
}

// A host that sends a byte now and then keeps the idle limit from ever firing; the speed floor
// ends it like an idle one (a time-out, noted as a transport failure), long before the
// whole-transfer limit. A request that allows a longer silence keeps it, and a transfer that moves
// passes the floor: both are given many seconds, so that a starved server cannot fail them.
TEST_F(HttpPlain, ATransferBelowTheSpeedFloorFailsLikeAnIdleOne) {
  auto options = server.clientOptions();
  options.lowSpeedWindow = 1s;
  auto floored = makeCurlHttpClient(options);
  options.lowSpeedWindow = 30s;
  auto flooredOverLongerWindow = makeCurlHttpClient(options);
  FakeReply drip = FakeReply::text("x");
  drip.endless = true;
  drip.chunkPause = 100ms;
  server.on("GET", "/drip", drip);
  server.on("GET", "/thinking", FakeReply::text("ok").after(2500ms));
  server.on("GET", "/big", FakeReply::text(std::string(2'000'000, 'b')));

  TransportFailureWatch watch;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(failureReason(*floored, {.url = server.url("/drip"), .headers = {{"Accept-Encoding", "identity"}},
                                     .timeout = 60s}),
            HttpError::Reason::timeout);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  EXPECT_TRUE(watch.sawFailure());

  EXPECT_EQ(floored->send({.url = server.url("/thinking"), .timeout = 60s, .idleTimeout = 30s}).body, "ok");
  EXPECT_EQ(flooredOverLongerWindow->send({.url = server.url("/big"), .headers = {{"Accept-Encoding", "identity"}}})
                .body.size(),
            2'000'000u);
}

// The client's own limits hold for every request that names none: a host that does not take the
// connection, or takes it and then says nothing, fails within them, not after the whole-transfer
// limit; the failure is noted as a transport one on the calling thread. The requests that must be
// answered name long limits of their own, so that a starved server is not taken for a silent one.
TEST_F(HttpPlain, ClientDefaultsLimitConnectingAndSilence) {
  auto options = server.clientOptions();
  options.connectTimeout = 300ms;
  options.idleTimeout = 300ms;
  auto limited = makeCurlHttpClient(options);
  server.on("GET", "/silent", FakeReply::text("late").after(30s));
  server.on("GET", "/late", FakeReply::text("late").after(800ms));
  server.on("GET", "/missing", FakeReply::withStatus(404));
  server.on("GET", "/broken", FakeReply::withStatus(503));
  FullListenQueue unanswered;

  struct Case {
    const char* name;
    HttpRequest request;
    std::optional<HttpError::Reason> failure;  // absent: a reply
    bool transport;
    bool serverError = false;
  };
  const Case cases[] = {
      {"accepted, then silent", {.url = server.url("/silent"), .timeout = 30s}, HttpError::Reason::timeout, true},
      {"never connected", {.url = "http://127.0.0.1:" + std::to_string(unanswered.port()) + "/", .timeout = 30s},
       HttpError::Reason::timeout, true},
      {"refused", {.url = "http://127.0.0.1:" + std::to_string(closedPort()) + "/"}, HttpError::Reason::refused, true},
      {"a request's own idle limit wins", {.url = server.url("/late"), .timeout = 60s, .connectTimeout = 30s,
                                            .idleTimeout = 30s}, {}, false},
      {"a status is an answer", {.url = server.url("/missing"), .connectTimeout = 30s, .idleTimeout = 30s}, {}, false},
      {"a server error is an answer, noted apart",
       {.url = server.url("/broken"), .connectTimeout = 30s, .idleTimeout = 30s}, {}, false, true},
      {"a bad address is no transport failure", {.url = "not a url"}, HttpError::Reason::invalidUrl, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TransportFailureWatch outer;
    TransportFailureWatch watch;
    const auto start = std::chrono::steady_clock::now();
    if (c.failure) {
      EXPECT_EQ(failureReason(*limited, c.request), *c.failure);
      EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    } else {
      EXPECT_NO_THROW(limited->send(c.request));
    }
    EXPECT_EQ(watch.sawFailure(), c.transport);
    EXPECT_EQ(outer.sawFailure(), c.transport);
    EXPECT_EQ(watch.sawServerError(), c.serverError);
    EXPECT_EQ(outer.sawServerError(), c.serverError);
  }
  // Cancelled transfers are no transport failure either.
  TransportFailureWatch watch;
  std::stop_source stop;
  stop.request_stop();
  EXPECT_THROW(limited->send({.url = server.url("/silent")}, stop.get_token()), HttpError);
  EXPECT_FALSE(watch.sawFailure());
}

TEST_F(HttpPlain, OversizedBodiesAbort) {
  server.on("GET", "/big", FakeReply::text(std::string(300'000, 'b')));
  FakeReply endless = FakeReply::text(std::string(16 * 1024, 'e'));
  endless.endless = true;  // chunked, no length announced: only the running count can stop it
  server.on("GET", "/endless", endless);
  // Compressed on the wire (the fake server compresses for clients that accept it): the cap
  // counts the decoded bytes, so a small compressed body cannot expand past it.
  EXPECT_EQ(failureReason(*client, {.url = server.url("/big"), .maxResponseBytes = 100'000}),
            HttpError::Reason::tooLarge);
  // Plain, with its length announced: refused on the header, before the body.
  EXPECT_EQ(failureReason(*client, {.url = server.url("/big"), .headers = {{"Accept-Encoding", "identity"}},
                                    .maxResponseBytes = 100'000}),
            HttpError::Reason::tooLarge);
  EXPECT_EQ(failureReason(*client, {.url = server.url("/endless"), .maxResponseBytes = 100'000}),
            HttpError::Reason::tooLarge);
  EXPECT_EQ(client->send({.url = server.url("/big"), .maxResponseBytes = 300'000}).body.size(), 300'000u);
  // A HEAD announces the length of a body it does not send: asking the size of a big file is fine.
  auto head = client->send({.method = "HEAD", .url = server.url("/big"), .headers = {{"Accept-Encoding", "identity"}},
                            .maxResponseBytes = 1000});
  EXPECT_EQ(head.header("Content-Length"), "300000");
}

TEST_F(HttpPlain, BodyPiecesGoToTheReceiverForSuccessOnly) {
  server.on("GET", "/file", FakeReply::text(std::string(300'000, 'f')));
  server.on("GET", "/missing", FakeReply::text("no such file", 404));
  std::string received;
  std::int64_t announced = 0;
  auto keep = [&](std::string_view piece, std::int64_t expected) {
    received.append(piece);
    announced = expected;
    return true;
  };
  // The cap on kept bodies does not apply to what the receiver takes.
  auto response = client->send({.url = server.url("/file"), .headers = {{"Accept-Encoding", "identity"}},
                                .maxResponseBytes = 1000, .onBodyPiece = keep});
  EXPECT_EQ(response.status, 200);
  EXPECT_TRUE(response.body.empty());
  EXPECT_EQ(received, std::string(300'000, 'f'));
  EXPECT_EQ(announced, 300'000);

  received.clear();
  response = client->send({.url = server.url("/missing"), .onBodyPiece = keep});
  EXPECT_EQ(response.status, 404);
  EXPECT_EQ(response.body, "no such file");
  EXPECT_TRUE(received.empty());

  EXPECT_EQ(failureReason(*client, {.url = server.url("/file"),
                                    .onBodyPiece = [](std::string_view, std::int64_t) { return false; }}),
            HttpError::Reason::other);
}

TEST_F(HttpPlain, CancellationAbortsATransferInFlight) {
  server.on("GET", "/slow", FakeReply::text("late").after(60s));
  // Through the explicit token.
  {
    std::stop_source stop;
    std::thread canceller([&] {
      server.waitForRequests(1);
      stop.request_stop();
    });
    const auto begin = std::chrono::steady_clock::now();
    try {
      client->send({.url = server.url("/slow")}, stop.get_token());
      ADD_FAILURE() << "should have been cancelled";
    } catch (const HttpError& error) {
      EXPECT_EQ(error.reason(), HttpError::Reason::cancelled);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 20s);
    canceller.join();
  }
  // Through the current task's token, even when the caller passed a token of its own.
  server.clearRequests();
  std::stop_source unrelated;
  Task<HttpResponse> task([&] { return client->send({.url = server.url("/slow")}, unrelated.get_token()); });
  ASSERT_TRUE(server.waitForRequests(1));
  task.cancel();
  try {
    task.get();
    ADD_FAILURE() << "should have been cancelled";
  } catch (const HttpError& error) {
    EXPECT_EQ(error.reason(), HttpError::Reason::cancelled);
    // A cancellation the program made is no failure to tell: whoever catches it prints nothing.
    EXPECT_TRUE(needsNoLine(error));
    EXPECT_TRUE(needsNoLine(std::current_exception()));
  }
  EXPECT_TRUE(needsNoLine(Cancelled()));
  EXPECT_FALSE(needsNoLine(HttpError(HttpError::Reason::tls, "handshake")));
  EXPECT_FALSE(needsNoLine(std::exception_ptr()));
  // Already cancelled: nothing is sent.
  server.clearRequests();
  std::stop_source done;
  done.request_stop();
  EXPECT_THROW(client->send({.url = server.url("/slow")}, done.get_token()), HttpError);
  EXPECT_EQ(server.requestCount(), 0u);
}

// With TAVEK_DEBUG on, each request made gives one trace: method, host and path, never the query
// (search words, keys); with it off, a request prints nothing.
TEST_F(HttpPlain, TracesNameEachRequestWithoutItsQueryOnlyWhenAskedFor) {
  const ConfiguredHost configured(server.url("/configured-elsewhere"));
  server.on("GET", "/3/search/movie", FakeReply::json("{}"));
  server.on("POST", "/api/login/", FakeReply::json("{}"));
  struct Restore {
    ~Restore() { setDebugLoggingForTesting(false); }
  } restore;
  for (const bool debug : {false, true}) {
    setDebugLoggingForTesting(debug);
    ::testing::internal::CaptureStdout();
    client->send({.url = server.url("/3/search/movie?query=secret%20film&api_key=k3y")});
    client->send({.method = "POST", .url = server.url("/api/login/"), .body = "password=hunter2"});
    const std::string out = ::testing::internal::GetCapturedStdout();
    if (!debug) {
      EXPECT_EQ(out, "");
      continue;
    }
    // Below no configured base address, a request is named by its scheme and host alone (a host
    // the configuration names).
    EXPECT_EQ(out, "Request: GET http://127.0.0.1\nRequest: POST http://127.0.0.1\n");
  }
}

// A redirect's hop is traced by its status and the scheme and host it points to: the path a
// server sends may echo the request's (a token in a base path) or hold one of its own.
TEST_F(HttpPlain, ARedirectIsTracedByItsStatusAndWhereItPointsNeverItsPath) {
  // Requests of no client, by their services' names: their paths print by their size.
  const tavek::test::RequestsWithoutEndpoint wordless;
  struct Restore {
    ~Restore() {
      setDebugLoggingForTesting(false);
      Config::setShared(Config::defaults());
    }
  } restore;
  Config config = Config::defaults();
  ServiceConfig hellspy;
  hellspy.baseUrl = server.url("/hs/B4SE-T0KEN");
  hellspy.allowPlainHttp = true;
  config.setService("hellspy", hellspy);
  Config::setShared(config);
  server.on("GET", "/hs/B4SE-T0KEN/video/101", FakeReply::redirect("/v2/hs/B4SE-T0KEN/video/101", 301));
  server.on("GET", "/v2/hs/B4SE-T0KEN/video/101", FakeReply::redirect("/redir/S3RVER-T0KEN", 302));
  server.on("GET", "/redir/S3RVER-T0KEN", FakeReply::redirect("http://user:S3CRET@127.0.0.1:" +
                                                                   std::to_string(server.port()) + "/end/P4TH", 307));
  server.on("GET", "/end/P4TH", FakeReply::json("{}"));
  setDebugLoggingForTesting(true);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(client->send({.url = server.url("/hs/B4SE-T0KEN/video/101"), .endpoint = "/video/{}"}).status, 200);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Request: GET hellspy /video/[a segment of 3 bytes]\n"
            "Request: GET hellspy after a 301 to http://127.0.0.1\n"
            "Request: GET hellspy after a 302 to http://127.0.0.1\n"
            "Request: GET hellspy after a 307 to http://127.0.0.1\n");
  // Below no configured base, the request's own service names it; with neither, no name.
  server.on("GET", "/elsewhere", FakeReply::redirect("/end/P4TH", 302));
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(client->send({.url = server.url("/elsewhere"), .service = "webshare"}).status, 200);
  EXPECT_EQ(client->send({.url = server.url("/elsewhere")}).status, 200);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Request: GET http://127.0.0.1\n"
            "Request: GET webshare after a 302 to http://127.0.0.1\n"
            "Request: GET http://127.0.0.1\n"
            "Request: GET after a 302 to http://127.0.0.1\n");
}

// A token the user put in a service's base path never shows in a trace: a request below a
// configured base address (the longest that holds it) is traced by its service's name and the
// path below that base; any other request by its host and path.
TEST_F(HttpPlain, ATraceNamesTheServiceAndThePathBelowItsConfiguredBase) {
  server.setFallback([](const tavek::test::RecordedRequest&) { return FakeReply::json("{}"); });
  struct Restore {
    ~Restore() {
      setDebugLoggingForTesting(false);
      Config::setShared(Config::defaults());
    }
  } restore;
  Config config = Config::defaults();
  ServiceConfig legacy;
  legacy.baseUrl = server.url("/legacy/T0KEN-in-the-path");
  legacy.allowPlainHttp = true;
  config.setService("legacyStreams", legacy);
  ServiceConfig sosac;
  sosac.baseUrl = server.url("/legacy");
  sosac.mirrors = {server.url("/mirror/M1RROR-token")};
  sosac.allowPlainHttp = true;
  config.setService("sosac", sosac);
  Config::setShared(config);
  setDebugLoggingForTesting(true);
  ::testing::internal::CaptureStdout();
  client->send({.url = server.url("/legacy/T0KEN-in-the-path/ombex_api_get_media_streams.php?id=1"),
                .endpoint = "/ombex_api_get_media_streams.php"});
  client->send({.url = server.url("/legacy/T0KEN-in-the-path"), .endpoint = "/"});
  client->send({.url = server.url("/legacy/T0KEN-in-the-path2/x"), .endpoint = "/x"});
  client->send({.url = server.url("/mirror/M1RROR-token/config.json"), .endpoint = "/config.json"});
  client->send({.url = server.url("/elsewhere/page")});
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Request: GET legacyStreams /ombex_api_get_media_streams.php\n"
            "Request: GET legacyStreams /\n"
            "Request: GET sosac /[a segment of 18 bytes]/[a segment of 1 bytes]\n"
            "Request: GET sosac /config.json\n"
            "Request: GET http://127.0.0.1\n");
}

TEST_F(HttpPlain, RedirectsAreFollowedAndCredentialsStayOnTheirHost) {
  FakeServer other;  // same address, another port; reached under another host name
  auto mapped = server.clientOptions();
  mapped.resolveToLoopback["elsewhere.test:" + std::to_string(other.port())] = "127.0.0.1";
  auto redirecting = makeCurlHttpClient(mapped);

  other.on("GET", "/landing", FakeReply::text("landed"));
  server.on("GET", "/start", FakeReply::redirect("/middle"));
  server.on("GET", "/middle",
            FakeReply::redirect("http://elsewhere.test:" + std::to_string(other.port()) + "/landing", 301));
  auto response = redirecting->send({.url = server.url("/start"),
                                     .headers = {{"Authorization", "Bearer secret"},
                                                 {"Cookie", "sid=1"},
                                                 {"trakt-api-key", "client"},
                                                 {"X-Api-Key", "k"},
                                                 {"Accept", "text/plain"}}});
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "landed");
  EXPECT_EQ(response.effectiveUrl, "http://elsewhere.test:" + std::to_string(other.port()) + "/landing");
  // Same host: the credentials go along.
  auto middle = server.requests("GET", "/middle");
  ASSERT_EQ(middle.size(), 1u);
  EXPECT_EQ(middle[0].header("Authorization"), "Bearer secret");
  // Another host: they do not.
  auto landing = other.requests();
  ASSERT_EQ(landing.size(), 1u);
  EXPECT_EQ(landing[0].header("Authorization"), std::nullopt);
  EXPECT_EQ(landing[0].header("Cookie"), std::nullopt);
  EXPECT_EQ(landing[0].header("trakt-api-key"), std::nullopt);
  EXPECT_EQ(landing[0].header("X-Api-Key"), std::nullopt);
  EXPECT_EQ(landing[0].header("Accept"), "text/plain");

  // Not followed when asked not to: the redirect itself is the result.
  auto unfollowed = client->send({.url = server.url("/start"), .followRedirects = false});
  EXPECT_EQ(unfollowed.status, 302);
  EXPECT_EQ(unfollowed.header("Location"), "/middle");

  // POST after 303 becomes GET without the body; 307 keeps method and body on the same host.
  server.on("POST", "/form", FakeReply::redirect("/result", 303));
  server.on("GET", "/result", FakeReply::text("result"));
  EXPECT_EQ(client->send({.method = "POST", .url = server.url("/form"), .body = "a=1"}).body, "result");
  EXPECT_EQ(server.requests("GET", "/result").back().body, "");
  server.on("POST", "/moved", FakeReply::redirect("/form2", 307));
  server.on("POST", "/form2", [](const tavek::test::RecordedRequest& r) { return FakeReply::text(r.body); });
  EXPECT_EQ(client->send({.method = "POST", .url = server.url("/moved"), .body = "a=1"}).body, "a=1");
  // ... but a body is not resent to another host.
  server.on("POST", "/away", FakeReply::redirect("http://elsewhere.test:" + std::to_string(other.port()) + "/x", 307));
  EXPECT_EQ(failureReason(*redirecting, {.method = "POST", .url = server.url("/away"), .body = "password=p"}),
            HttpError::Reason::insecureRedirect);

  server.on("GET", "/loop", FakeReply::redirect("/loop"));
  EXPECT_EQ(failureReason(*client, {.url = server.url("/loop")}), HttpError::Reason::other);
}

TEST_F(HttpPlain, ConnectionsAreReusedAcrossThreads) {
  server.on("GET", "/r", FakeReply::text("r"));
  constexpr int threads = 4;
  constexpr int perThread = 10;
  std::vector<std::thread> workers;
  std::atomic<int> ok{0};
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (int i = 0; i < perThread; ++i) {
        if (client->send({.url = server.url("/r")}).status == 200) ++ok;
      }
    });
  }
  for (auto& worker : workers) worker.join();
  // Later, from a brand-new thread: it borrows a connection that is already open.
  std::thread([&] {
    if (client->send({.url = server.url("/r")}).status == 200) ++ok;
  }).join();
  EXPECT_EQ(ok, threads * perThread + 1);
  std::set<int> ports;
  for (const auto& request : server.requests()) ports.insert(request.remotePort);
  EXPECT_LE(ports.size(), static_cast<std::size_t>(threads));
}

// Connections are kept per borrowed handle; a request takes a free handle that last talked to its
// host, so interleaved work on two hosts still reuses one connection to each.
TEST_F(HttpPlain, ARequestTakesAHandleThatKnowsItsHost) {
  FakeServer other;
  server.on("GET", "/slow", FakeReply::text("slow").after(400ms));
  server.on("GET", "/r", FakeReply::text("r"));
  other.on("GET", "/r", FakeReply::text("r"));
  auto options = server.clientOptions();
  options.resolveToLoopback.clear();
  auto shared = makeCurlHttpClient(options);
  // Two handles: one talks to `other` and comes back first, the other to `server` and comes back
  // last, so that it is the most recently returned one.
  std::thread slow([&] { shared->send({.url = server.url("/slow")}); });
  EXPECT_TRUE(server.waitForRequests(1));  // its handle is taken before `other` asks for one
  shared->send({.url = other.url("/r")});
  slow.join();
  shared->send({.url = other.url("/r")});
  shared->send({.url = server.url("/r")});
  shared->send({.url = other.url("/r")});
  std::set<int> otherPorts;
  for (const auto& request : other.requests()) otherPorts.insert(request.remotePort);
  EXPECT_EQ(other.requestCount(), 3u);
  EXPECT_EQ(otherPorts.size(), 1u);
  std::set<int> serverPorts;
  for (const auto& request : server.requests()) serverPorts.insert(request.remotePort);
  EXPECT_EQ(serverPorts.size(), 1u);
}

TEST_F(HttpPlain, LoopbackBypassesAProxyFromTheEnvironment) {
  server.on("GET", "/direct", FakeReply::text("direct"));
  const std::string deadProxy = "http://127.0.0.1:" + std::to_string(closedPort());
  ::setenv("http_proxy", deadProxy.c_str(), 1);
  ::setenv("HTTPS_PROXY", deadProxy.c_str(), 1);
  auto mapped = server.clientOptions();
  mapped.resolveToLoopback["api.example.test:" + std::to_string(server.port())] = "127.0.0.1";
  auto viaName = makeCurlHttpClient(mapped);
  EXPECT_EQ(viaName->send({.url = server.url("/direct")}).body, "direct");
  EXPECT_EQ(viaName->send({.url = "http://api.example.test:" + std::to_string(server.port()) + "/direct"}).body,
            "direct");
  ::unsetenv("http_proxy");
  ::unsetenv("HTTPS_PROXY");
}

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class HttpTls : public ::testing::Test {
 protected:
  std::shared_ptr<const TlsFixture> tls = TlsFixture::localhost();
  FakeServer server{tls->serverTls()};
};

TEST_F(HttpTls, TrustedCertificateWorksUntrustedFails) {
  server.on("GET", "/secure", FakeReply::text("secret"));
  auto trusting = makeCurlHttpClient(server.clientOptions(tls->caFile()));
  EXPECT_EQ(trusting->send({.url = server.url("/secure")}).body, "secret");
  EXPECT_TRUE(server.url("/").starts_with("https://localhost:"));

  // No extra trust: the system roots do not know our test CA.
  auto plain = makeCurlHttpClient(server.clientOptions());
  // Trusting another CA whose key is the same but whose name differs does not help either.
  auto stranger = TlsFixture::create();
  auto wrongCa = makeCurlHttpClient(server.clientOptions(stranger->caFile()));
  for (auto* client : {plain.get(), wrongCa.get()}) {
    try {
      client->send({.url = server.url("/secure")});
      ADD_FAILURE() << "an untrusted certificate was accepted";
    } catch (const HttpError& error) {
      EXPECT_EQ(error.reason(), HttpError::Reason::tls);
      EXPECT_FALSE(error.tlsCheckRejected());
    }
  }
  // The host name is checked too: 127.0.0.1 is in the certificate, but another name is not.
  auto otherName = server.clientOptions(tls->caFile());
  otherName.resolveToLoopback["wrong.test:" + std::to_string(server.port())] = "127.0.0.1";
  EXPECT_EQ(failureReason(*makeCurlHttpClient(otherName), {.url = "https://wrong.test:" + std::to_string(server.port()) + "/secure"}),
            HttpError::Reason::tls);
  EXPECT_EQ(server.requests().size(), 1u);
}

// Runs `sends` at once, each on a thread of its own, and says whether all of them ended within
// `limit`. Should one still wait then (on a FIFO nobody writes: the transport once did, forever),
// a writer opens and closes `fifo`, which ends the read it waits in, so that the test fails
// instead of hanging.
bool endWithin(std::vector<std::function<void()>> sends, const std::string& fifo, std::chrono::seconds limit) {
  std::vector<std::future<void>> sending;
  for (auto& send : sends) sending.push_back(std::async(std::launch::async, std::move(send)));
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool ended = true;
  for (auto& one : sending) {
    while (one.wait_until(ended ? deadline : std::chrono::steady_clock::now() + 100ms) != std::future_status::ready) {
      ended = false;
      if (const int end = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); end >= 0) ::close(end);
    }
    one.get();
  }
  return ended;
}

// The trust is read when the first request needs it, not when the client is made (clients are
// made on the UI thread); a CA file that cannot be used fails every request, and nothing is sent.
// Each request's error is a general one: the console names the file and its problem, once, and
// each host that cannot be reached for it once; the errors say they were told, so that whoever
// catches them adds no line for every request. A file that is no regular file (a FIFO nobody
// writes, a socket, a device, a folder, or a link to one) is refused without a read that could
// wait, so that neither its requests nor another client's wait on it; a link to a good file is
// followed.
TEST_F(HttpTls, AnUnusableCaFileFailsEveryRequestAndIsNamedOnce) {
  server.on("GET", "/secure", FakeReply::text("secret"));
  tavek::testing::TempHome home;
  const std::string empty = (home.root() / "empty.pem").string();
  std::ofstream(empty) << "no certificate here\n";
  const std::string fifo = (home.root() / "fifo.pem").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string socket = (home.root() / "socket.pem").string();
  const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket.size(), sizeof address.sun_path);
  socket.copy(address.sun_path, socket.size());
  ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listening, 1), 0);
  const std::string folder = (home.root() / "folder.pem").string();
  std::filesystem::create_directory(folder);
  const std::string toFifo = (home.root() / "link-to-fifo.pem").string();
  std::filesystem::create_symlink(fifo, toFifo);
  // A device through a link of the test's own: a file is named once a process, and the test may run again.
  const std::string device = (home.root() / "device.pem").string();
  std::filesystem::create_symlink("/dev/null", device);
  const std::string toGood = (home.root() / "link-to-good.pem").string();
  std::filesystem::create_symlink(tls->caFile(), toGood);
  // A good certificate, then a cut one: OpenSSL's loading refuses the whole file.
  const std::string good = fileText(tls->caFile());
  const std::string damaged = (home.root() / "damaged.pem").string();
  std::ofstream(damaged) << good << good.substr(0, good.size() / 2);
  const auto cutFrom = std::count(good.begin(), good.end(), '\n') + 1;
  const std::pair<std::string, std::string> files[] = {
      {(home.root() / "missing.pem").string(), " cannot be read (No such file or directory)"},
      {empty, " holds no certificate"},
      {damaged, " holds a damaged block (block 2, from line " + std::to_string(cutFrom) + ")"},
      {fifo, " is not a regular file (a FIFO)"},
      {toFifo, " is not a regular file (a FIFO)"},
      {socket, " is not a regular file (a socket)"},
      {device, " is not a regular file (a device)"},
      {folder, " is not a regular file (a folder)"},
  };
  for (const auto& [file, problem] : files) {
    SCOPED_TRACE(file);
    std::shared_ptr<HttpClient> client;
    ASSERT_NO_THROW(client = makeCurlHttpClient(server.clientOptions(file)));
    auto trusting = makeCurlHttpClient(server.clientOptions(toGood));
    ::testing::internal::CaptureStdout();
    const auto fails = [&] {
      try {
        client->send({.url = server.url("/secure")});
        ADD_FAILURE() << "a request went out without its trust";
      } catch (const HttpError& error) {
        EXPECT_EQ(error.reason(), HttpError::Reason::tls);
        EXPECT_NE(error.detail().find(file), std::string::npos) << error.detail();
        EXPECT_TRUE(error.told());
        EXPECT_TRUE(needsNoLine(error));
      }
    };
    // Another client's request goes out beside them: it waits for nothing of this file's.
    const auto trusted = [&] { EXPECT_EQ(trusting->send({.url = server.url("/secure")}).body, "secret"); };
    const bool ended = endWithin({fails, trusted, fails, fails}, fifo, 5s);
    // Another client with the same file does not say it again.
    const bool endedAgain = endWithin(
        {[&] { EXPECT_THROW(makeCurlHttpClient(server.clientOptions(file))->send({.url = server.url("/secure")}), HttpError); }},
        fifo, 5s);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ended && endedAgain) << "a request waited on the CA file";
    EXPECT_EQ(out, "The CA file " + file + problem +
                       ": no request goes out, HTTPS or plain http, until the file is mended or \"caFile\" is "
                       "taken out of config.json\n"
                       "another host: no request goes out while the CA file " + file + " cannot be used\n");
  }
  ::close(listening);
  EXPECT_EQ(server.requests().size(), std::size(files));  // the trusted client's only
}

// A CA file is read in blocks: a bundle several blocks long, whose certificate this server needs
// comes last, after another CA and text (one line longer than a block) that the reader skips.
TEST_F(HttpTls, ACaFileSeveralBlocksLongIsReadToItsEnd) {
  server.on("GET", "/secure", FakeReply::text("secret"));
  tavek::testing::TempHome home;
  const std::string bundle = (home.root() / "bundle.pem").string();
  {
    std::ofstream out(bundle);
    for (int i = 0; i < 2000; ++i) out << "a comment line of about sixty bytes, as bundles have them " << i << "\n";
    out << fileText(TlsFixture::create()->caFile()) << std::string(100 * 1024, 'x') << "\n" << fileText(tls->caFile());
  }
  ASSERT_GT(std::filesystem::file_size(bundle), 200u * 1024);
  EXPECT_EQ(makeCurlHttpClient(server.clientOptions(bundle))->send({.url = server.url("/secure")}).body, "secret");
}

// A CA file in the trusted form (`openssl x509 -addtrust serverAuth`; some systems extract their
// bundle so) is trusted as OpenSSL's loading of it trusts it, with its own settings: alone or
// beside a CA in the plain form, the server its CA signed answers; a CA whose settings reject
// servers is no trust for one.
TEST_F(HttpTls, ACaFileInTheTrustedFormIsTrustedWithItsOwnSettings) {
  server.on("GET", "/secure", FakeReply::text("secret"));
  tavek::testing::TempHome home;
  const std::string trusted = tavek::test::trustedFormPem(tls->root().der, {NID_server_auth});
  const std::pair<std::string, std::string> answering[] = {
      {"trusted.pem", trusted},
      {"plain-then-trusted.pem", fileText(TlsFixture::create()->caFile()) + trusted},
  };
  for (const auto& [name, bytes] : answering) {
    SCOPED_TRACE(name);
    const std::string file = (home.root() / name).string();
    std::ofstream(file) << bytes;
    EXPECT_EQ(makeCurlHttpClient(server.clientOptions(file))->send({.url = server.url("/secure")}).body, "secret");
  }
  const std::string rejecting = (home.root() / "rejecting.pem").string();
  std::ofstream(rejecting) << tavek::test::trustedFormPem(tls->root().der, {}, {NID_server_auth});
  EXPECT_EQ(failureReason(*makeCurlHttpClient(server.clientOptions(rejecting)), {.url = server.url("/secure")}),
            HttpError::Reason::tls);
  EXPECT_EQ(server.requests().size(), std::size(answering));
}

// A CA file that is no regular file is refused by what its path names, without being opened:
// opening a device can do something (a watchdog starts counting, a serial line raises its
// signals), and opening a FIFO lets go a writer waiting on it, which then writes into nothing.
TEST_F(HttpTls, ACaFileThatIsNoRegularFileIsNotOpened) {
  tavek::testing::TempHome home;
  const std::string fifo = (home.root() / "waited-on.pem").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::atomic<bool> opened{false};
  // Its open waits until someone opens the FIFO to read it.
  std::thread writer([&] {
    if (const int end = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC); end >= 0) {
      opened = true;
      ::close(end);
    }
  });
  // Until the writer waits in its open (a late one would pass without a check).
  std::this_thread::sleep_for(300ms);
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(makeCurlHttpClient(server.clientOptions(fifo))->send({.url = server.url("/secure")}), HttpError);
  const std::string out = ::testing::internal::GetCapturedStdout();
  // Time for a writer let go to say so.
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(opened) << "the transport opened the FIFO";
  EXPECT_NE(out.find("is not a regular file (a FIFO)"), std::string::npos) << out;
  // Lets the writer go, whatever happened.
  if (const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); reader >= 0) {
    writer.join();
    ::close(reader);
  } else {
    writer.join();
  }
  EXPECT_EQ(server.requests().size(), 0u);
}

// The trust is read before any request, plain http ones too: while the CA file cannot be used no
// request goes out at all, and the line says so. The request's error says what held it back, not
// that a secure connection failed: a plain http one makes none.
TEST(HttpCaFile, AnUnusableCaFileStopsPlainHttpRequestsToo) {
  FakeServer plain;
  plain.on("GET", "/open", FakeReply::text("open"));
  tavek::testing::TempHome home;
  const std::string file = (home.root() / "missing-for-plain-http.pem").string();
  ::testing::internal::CaptureStdout();
  try {
    makeCurlHttpClient(plain.clientOptions(file))->send({.url = plain.url("/open")});
    ADD_FAILURE() << "a plain http request went out";
  } catch (const HttpError& error) {
    EXPECT_EQ(error.reason(), HttpError::Reason::caFileUnusable);
    EXPECT_STREQ(error.what(), "No request goes out while the CA file cannot be used.");
    EXPECT_EQ(error.consoleText().str(), "No request goes out while the CA file cannot be used.");
    EXPECT_TRUE(error.told());
    EXPECT_TRUE(needsNoLine(error));
  }
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "The CA file " + file + " cannot be read (No such file or directory): no request goes out, HTTPS or "
            "plain http, until the file is mended or \"caFile\" is taken out of config.json\n"
            "another host: no request goes out while the CA file " + file + " cannot be used\n");
  EXPECT_EQ(plain.requestCount(), 0u);
}

TEST_F(HttpTls, RedirectFromHttpsToHttpIsRefused) {
  FakeServer plainServer;
  plainServer.on("GET", "/downgraded", FakeReply::text("plain"));
  server.on("GET", "/up", FakeReply::redirect(plainServer.url("/downgraded")));
  auto client = makeCurlHttpClient(server.clientOptions(tls->caFile()));
  EXPECT_EQ(failureReason(*client, {.url = server.url("/up"), .headers = {{"Authorization", "Bearer t"}}}),
            HttpError::Reason::insecureRedirect);
  EXPECT_EQ(plainServer.requestCount(), 0u);
}

TEST(HttpTlsChain, ChainCheckSeesTheVerifiedChainAndCanRejectBeforeAnyRequest) {
  auto tls = TlsFixture::localhostChain();
  FakeServer server(tls->serverTls());
  server.on("GET", "/pinned", FakeReply::text("pinned"));

  std::vector<std::string> seen;
  auto options = server.clientOptions(tls->caFile());
  options.tlsChainCheck = [&](const std::vector<std::string>& chain) {
    seen = chain;
    return true;
  };
  EXPECT_EQ(makeCurlHttpClient(options)->send({.url = server.url("/pinned")}).body, "pinned");
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], tls->leaf().der);
  EXPECT_EQ(seen[1], tls->intermediate().der);
  EXPECT_EQ(seen[2], tls->root().der);

  options.tlsChainCheck = [](const std::vector<std::string>&) { return false; };
  try {
    makeCurlHttpClient(options)->send({.url = server.url("/pinned")});
    ADD_FAILURE() << "the check's rejection was ignored";
  } catch (const HttpError& error) {
    EXPECT_EQ(error.reason(), HttpError::Reason::tls);
    EXPECT_TRUE(error.tlsCheckRejected());
  }
  // A throwing check rejects too.
  options.tlsChainCheck = [](const std::vector<std::string>&) -> bool { throw std::runtime_error("bad pin data"); };
  EXPECT_EQ(failureReason(*makeCurlHttpClient(options), {.url = server.url("/pinned")}), HttpError::Reason::tls);
  EXPECT_EQ(server.requestCount(), 1u);  // only the accepted one reached the server

  // The check never runs for an untrusted chain: normal verification comes first.
  bool called = false;
  auto untrusted = server.clientOptions();
  untrusted.tlsChainCheck = [&](const std::vector<std::string>&) { return called = true; };
  try {
    makeCurlHttpClient(untrusted)->send({.url = server.url("/pinned")});
    ADD_FAILURE();
  } catch (const HttpError& error) {
    EXPECT_EQ(error.reason(), HttpError::Reason::tls);
    EXPECT_FALSE(error.tlsCheckRejected());
  }
  EXPECT_FALSE(called);
}

TEST(HttpTlsFixture, PinsDifferPerKeyAndMatchTheCertificates) {
  auto chain = TlsFixture::localhostChain();
  std::set<std::string> pins;
  for (const auto& cert : chain->chainLeafFirst()) {
    EXPECT_EQ(cert.publicKeyBitsSha256Base64.size(), 44u);
    EXPECT_EQ(cert.spkiSha256Base64.size(), 44u);
    pins.insert(cert.publicKeyBitsSha256Base64);
  }
  EXPECT_EQ(pins.size(), 3u);
  auto otherKeys = TlsFixture::create({.host = "api.example.test", .withIntermediate = false, .variant = 1});
  EXPECT_NE(otherKeys->leaf().spkiSha256Base64, chain->leaf().spkiSha256Base64);
  EXPECT_EQ(otherKeys->host(), "api.example.test");
}

TEST(HttpDefaultClient, FollowsTheConfiguredCaFileAndIsReplaceable) {
  tavek::testing::TempHome home;
  auto tls = TlsFixture::localhost();
  FakeServer server(tls->serverTls());
  server.on("GET", "/", FakeReply::text("hello"));
  const std::string byAddress = "https://127.0.0.1:" + std::to_string(server.port()) + "/";
  Config config = Config::defaults();
  config.caFile = tls->caFile();
  Config::setShared(config);
  EXPECT_EQ(defaultHttpClient()->send({.url = byAddress}).body, "hello");
  Config::setShared(Config::defaults());
  EXPECT_EQ(failureReason(*defaultHttpClient(), {.url = byAddress}), HttpError::Reason::tls);

  auto replacement = makeCurlHttpClient();
  setDefaultHttpClient(replacement);
  EXPECT_EQ(defaultHttpClient(), replacement);
  setDefaultHttpClient(nullptr);
  EXPECT_NE(defaultHttpClient(), replacement);
  EXPECT_EQ(defaultHttpClient(), defaultHttpClient());
}

}  // namespace

// ---- many transfers at once -----------------------------------------------------------------

namespace {

// The outcomes of a group's transfers, as their completions report them.
class Outcomes {
 public:
  HttpTransfers::Completion completion(std::string name) {
    return [this, name](HttpResponse response, std::exception_ptr error) {
      std::lock_guard lock(mutex_);
      results_.emplace(name, std::make_pair(std::move(response), error));
      changed_.notify_all();
    };
  }
  bool waitFor(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 20s, [&] { return results_.size() >= count; });
  }
  HttpResponse response(const std::string& name) {
    std::lock_guard lock(mutex_);
    auto& [response, error] = results_.at(name);
    if (error) std::rethrow_exception(error);
    return response;
  }
  HttpError::Reason failure(const std::string& name) {
    try {
      response(name);
      ADD_FAILURE() << name << ": expected a failure";
    } catch (const HttpError& error) {
      return error.reason();
    }
    return HttpError::Reason::other;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, std::pair<HttpResponse, std::exception_ptr>> results_;
};

}  // namespace

// Twelve transfers are in flight together (each reply waits until all twelve requests arrived),
// with no thread of the caller held; redirects, the size cap, the idle limit and cancellation
// hold as they do for send().
TEST_F(HttpPlain, ATransferGroupRunsManyAtOnceUnderTheRulesOfSend) {
  std::atomic<int> arrived{0};
  std::atomic<bool> sawAllTogether{true};
  server.setFallback([&](const tavek::test::RecordedRequest& request) {
    ++arrived;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (arrived < 12 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    if (arrived < 12) sawAllTogether = false;
    return FakeReply::text("picture " + request.path);
  });
  auto transfers = makeCurlHttpTransfers(server.clientOptions());
  Outcomes outcomes;
  for (int i = 0; i < 12; ++i) {
    const std::string path = "/p" + std::to_string(i);
    transfers->start({.url = server.url(path)}, {}, outcomes.completion(path));
  }
  ASSERT_TRUE(outcomes.waitFor(12));
  EXPECT_TRUE(sawAllTogether);
  for (int i = 0; i < 12; ++i) {
    const std::string path = "/p" + std::to_string(i);
    EXPECT_EQ(outcomes.response(path).body, "picture " + path);
  }

  server.on("GET", "/moved", FakeReply::redirect("/there"));
  server.on("GET", "/there", FakeReply::text("here"));
  server.on("GET", "/large", FakeReply::text(std::string(5000, 'x')));
  server.on("GET", "/silent", FakeReply::text("late").after(30s));
  server.on("GET", "/slow", FakeReply::text("late").after(60s));
  std::stop_source stop;
  transfers->start({.url = server.url("/moved")}, {}, outcomes.completion("moved"));
  transfers->start({.url = server.url("/large"), .maxResponseBytes = 1000}, {}, outcomes.completion("large"));
  transfers->start({.url = server.url("/silent"), .timeout = 30s, .idleTimeout = 200ms}, {},
                   outcomes.completion("silent"));
  transfers->start({.url = server.url("/slow")}, stop.get_token(), outcomes.completion("slow"));
  transfers->start({.url = "ftp://127.0.0.1/x"}, {}, outcomes.completion("ftp"));
  ASSERT_TRUE(server.waitForRequests(12 + 5));  // the redirect's two, /large, /silent and /slow
  stop.request_stop();
  ASSERT_TRUE(outcomes.waitFor(12 + 5));
  EXPECT_EQ(outcomes.response("moved").body, "here");
  EXPECT_EQ(outcomes.response("moved").effectiveUrl, server.url("/there"));
  EXPECT_EQ(outcomes.failure("large"), HttpError::Reason::tooLarge);
  EXPECT_EQ(outcomes.failure("silent"), HttpError::Reason::timeout);
  EXPECT_EQ(outcomes.failure("slow"), HttpError::Reason::cancelled);
  EXPECT_EQ(outcomes.failure("ftp"), HttpError::Reason::invalidUrl);
}

TEST_F(HttpTls, ATransferGroupVerifiesCertificatesAndHosts) {
  server.on("GET", "/secure", FakeReply::text("secret"));
  auto otherName = server.clientOptions(tls->caFile());
  otherName.resolveToLoopback["wrong.test:" + std::to_string(server.port())] = "127.0.0.1";
  Outcomes outcomes;
  auto trusting = makeCurlHttpTransfers(server.clientOptions(tls->caFile()));
  auto untrusting = makeCurlHttpTransfers(server.clientOptions());
  auto misnamed = makeCurlHttpTransfers(otherName);
  trusting->start({.url = server.url("/secure")}, {}, outcomes.completion("trusted"));
  untrusting->start({.url = server.url("/secure")}, {}, outcomes.completion("untrusted"));
  misnamed->start({.url = "https://wrong.test:" + std::to_string(server.port()) + "/secure"}, {},
                  outcomes.completion("misnamed"));
  ASSERT_TRUE(outcomes.waitFor(3));
  EXPECT_EQ(outcomes.response("trusted").body, "secret");
  EXPECT_EQ(outcomes.failure("untrusted"), HttpError::Reason::tls);
  EXPECT_EQ(outcomes.failure("misnamed"), HttpError::Reason::tls);
  EXPECT_EQ(server.requests().size(), 1u);
}

namespace {

// A plain HTTP host that keeps idle connections for one second, says so ("Keep-Alive:
// timeout=1"), and lets them go only when they are used again after that: a request on a
// connection idle for a second or more finds it reset, as one sent in the moment the host closes
// it would.
// A plain HTTP host on loopback that answers every request with "ok" and counts what its
// connections did; a connection that closes without having sent a byte was made and never used.
class LoopbackHost {
 public:
  struct Options {
    std::string keepAlive{};  // the Keep-Alive header of its replies; none when empty
    // Resets a connection that sends a request after a second of silence, as a host that keeps
    // idle connections a second does when the request crosses its close.
    bool resetsAfterOneIdleSecond = false;
    std::chrono::milliseconds dropSilentAfter{0};  // closes a connection that sent nothing that long
    bool answers = true;  // false: takes connections and requests and never says a word
    std::string address = "127.0.0.1";  // a host of its own on loopback: 127.0.0.3
    // The raw reply to a request (given whole, its head and body), and whether the connection
    // closes after it: a reply cut short promises more body than it sends. Absent, "200 ok".
    std::function<std::pair<std::string, bool>(const std::string& request)> reply{};
  };
  LoopbackHost() : LoopbackHost(Options{}) {}
  explicit LoopbackHost(Options options) : options_(std::move(options)) {
    sockaddr_in address{};
    listener_ = listenOnLoopback(16, address, options_.address.c_str());
    if (listener_ < 0) return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackHost() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    for (auto& connection : connections_) ::close(connection.fd);
    ::close(listener_);
  }
  std::string url(const std::string& path) const {
    return "http://" + options_.address + ":" + std::to_string(port_) + path;
  }
  int port() const { return port_; }
  int connections() const { return accepted_; }
  int requests() const { return requests_; }
  int resets() const { return resets_; }
  int unusedCloses() const { return unusedCloses_; }
  int usedCloses() const { return usedCloses_; }  // connections the client closed after a request
  int drops() const { return drops_; }
  // The last request that came, whole (request line, headers and body).
  std::string lastHead() const {
    std::lock_guard lock(headMutex_);
    return lastHead_;
  }
  // The next `count` requests are answered together, once all have arrived: each holds a
  // connection of its own.
  void answerTogether(int count) { together_ = count; }
  // Waits until `value()` reaches `count`.
  static bool waitUntil(const std::function<int()>& value, int count) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (value() < count) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

 private:
  struct Connection {
    int fd = -1;
    std::chrono::steady_clock::time_point idleSince;
    std::string head;
    std::size_t received = 0;
    bool waiting = false;  // a whole request, not answered yet
  };

  void answer(Connection& connection) {
    std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n" +
                        (options_.keepAlive.empty() ? std::string() : "Keep-Alive: " + options_.keepAlive + "\r\n") +
                        "\r\nok";
    bool closes = false;
    if (options_.reply) std::tie(reply, closes) = options_.reply(connection.head);
    ::send(connection.fd, reply.data(), reply.size(), MSG_NOSIGNAL);
    if (closes) {
      close(connection, false);
      return;
    }
    connection.head.clear();
    connection.waiting = false;
    connection.idleSince = std::chrono::steady_clock::now();
  }

  // The Content-Length of a request head; 0 without one.
  static std::size_t bodyLength(const std::string& head) {
    std::string lower = head.substr(0, head.find("\r\n\r\n"));
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const auto at = lower.find("\r\ncontent-length:");
    return at == std::string::npos ? 0 : std::stoul(lower.substr(at + 17));
  }

  void close(Connection& connection, bool reset) {
    if (reset) {
      linger now{1, 0};
      ::setsockopt(connection.fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    }
    ::close(connection.fd);
    connection.fd = -1;
  }

  void serve() {
    while (!stopping_) {
      std::vector<pollfd> watched{{listener_, POLLIN, 0}};
      for (const auto& connection : connections_) watched.push_back({connection.fd, POLLIN, 0});
      ::poll(watched.data(), watched.size(), 10);
      const auto now = std::chrono::steady_clock::now();
      if (watched[0].revents & POLLIN) {
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd >= 0) {
          connections_.push_back(Connection{fd, now, {}, 0, false});
          ++accepted_;
        }
      }
      for (std::size_t i = 1; i < watched.size(); ++i) {
        if (!(watched[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        Connection& connection = connections_[i - 1];
        char buffer[4096];
        const auto got = ::recv(connection.fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
          ++(connection.received == 0 ? unusedCloses_ : usedCloses_);
          close(connection, false);
          continue;
        }
        if (options_.resetsAfterOneIdleSecond && connection.head.empty() && now - connection.idleSince >= 1s) {
          close(connection, true);
          ++resets_;
          continue;
        }
        connection.received += static_cast<std::size_t>(got);
        connection.head.append(buffer, static_cast<std::size_t>(got));
        const auto headEnd = connection.head.find("\r\n\r\n");
        if (headEnd == std::string::npos || connection.head.size() < headEnd + 4 + bodyLength(connection.head)) continue;
        connection.waiting = true;
        {
          std::lock_guard lock(headMutex_);
          lastHead_ = connection.head;
        }
        ++requests_;
      }
      if (options_.dropSilentAfter > 0ms) {
        for (auto& connection : connections_) {
          if (connection.fd >= 0 && connection.received == 0 && now - connection.idleSince >= options_.dropSilentAfter) {
            close(connection, false);
            ++drops_;
          }
        }
      }
      const auto waiting = std::count_if(connections_.begin(), connections_.end(),
                                         [](const Connection& connection) { return connection.fd >= 0 && connection.waiting; });
      if (options_.answers && waiting > 0 && waiting >= together_) {
        together_ = 0;
        for (auto& connection : connections_) {
          if (connection.fd >= 0 && connection.waiting) answer(connection);
        }
      }
      std::erase_if(connections_, [](const Connection& connection) { return connection.fd < 0; });
    }
  }

  Options options_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::atomic<int> requests_{0};
  std::atomic<int> resets_{0};
  std::atomic<int> unusedCloses_{0};
  std::atomic<int> usedCloses_{0};
  std::atomic<int> drops_{0};
  std::atomic<int> together_{0};
  std::vector<Connection> connections_;  // the serving thread's own
  mutable std::mutex headMutex_;
  std::string lastHead_;
  std::thread thread_;
};

}  // namespace

// Pictures that came together leave as many kept connections, idle since the same moment; when
// the host's announced idle limit has passed, a new picture goes on a new connection instead of
// trying one kept connection after the other as the host closes them.
TEST(HttpKeptConnections, ConnectionsIdleForAsLongAsTheHostKeepsThemAreNotUsedAgain) {
  LoopbackHost host({.keepAlive = "timeout=1, max=100", .resetsAfterOneIdleSecond = true});
  auto transfers = makeCurlHttpTransfers();
  Outcomes outcomes;
  // Enough that every connection group keeps more than libcurl tries before it gives up.
  constexpr int pictures = 32;
  host.answerTogether(pictures);
  for (int i = 0; i < pictures; ++i) {
    transfers->start({.url = host.url("/p" + std::to_string(i))}, {}, outcomes.completion(std::to_string(i)));
  }
  ASSERT_TRUE(outcomes.waitFor(pictures));
  ASSERT_EQ(host.connections(), pictures);
  std::this_thread::sleep_for(1200ms);
  for (int i = 0; i < 8; ++i) {
    transfers->start({.url = host.url("/later")}, {}, outcomes.completion("later" + std::to_string(i)));
  }
  ASSERT_TRUE(outcomes.waitFor(pictures + 8));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(outcomes.response("later" + std::to_string(i)).body, "ok");
  EXPECT_EQ(host.resets(), 0);

  // The same for requests one at a time.
  auto client = makeCurlHttpClient();
  EXPECT_EQ(client->send({.url = host.url("/one")}).body, "ok");
  std::this_thread::sleep_for(1200ms);
  EXPECT_EQ(client->send({.url = host.url("/two")}).body, "ok");
  EXPECT_EQ(host.resets(), 0);
}

// A handle whose connections the host no longer keeps is closed in the background, and closing
// it still uses the DNS cache the client shares between its handles. A client that ends meanwhile
// must leave that cache to the closing, which frees it when done: here every closing waits until
// its client has ended, and every cache must be freed once the closings are over (a cache freed
// under them could not be: libcurl refuses while handles use it, and it stays behind).
TEST(HttpKeptConnections, AClientThatEndsWhileItsExpiredHandlesCloseLeavesThemWhatTheyUse) {
  LoopbackHost host({.keepAlive = "timeout=0, max=100"});
  const int sharesBefore = detail::curlSharesAlive();
  std::promise<void> clientsEnded;
  std::shared_future<void> ended = clientsEnded.get_future().share();
  std::atomic<int> closings{0};
  detail::setBeforeExpiredHandlesClose([ended, &closings] {
    ++closings;
    ended.wait_for(30s);
  });
  std::vector<std::shared_ptr<HttpClient>> clients;
  for (int i = 0; i < 16; ++i) {
    clients.push_back(makeCurlHttpClient());
    EXPECT_EQ(clients.back()->send({.url = host.url("/first")}).body, "ok");
  }
  EXPECT_EQ(detail::curlSharesAlive(), sharesBefore + 16);
  std::this_thread::sleep_for(1100ms);  // every pooled handle is now past its host's limit
  for (auto& client : clients) {
    EXPECT_EQ(client->send({.url = host.url("/again")}).body, "ok");
    client.reset();
  }
  clientsEnded.set_value();
  joinEveryTask();
  detail::setBeforeExpiredHandlesClose(nullptr);
  EXPECT_EQ(closings.load(), 16);
  EXPECT_EQ(detail::curlSharesAlive(), sharesBefore);
}

// Closing a kept connection costs a TLS goodbye each: a group that has nothing to do closes those
// its hosts no longer keep then, so that the next picture does not close them on its way.
TEST(HttpKeptConnections, AnIdleGroupClosesConnectionsItsHostNoLongerKeepsBeforeTheNextPicture) {
  LoopbackHost host({.keepAlive = "timeout=1, max=100"});
  auto transfers = makeCurlHttpTransfers();
  Outcomes outcomes;
  transfers->start({.url = host.url("/first")}, {}, outcomes.completion("first"));
  ASSERT_TRUE(outcomes.waitFor(1));
  EXPECT_EQ(outcomes.response("first").body, "ok");
  ASSERT_TRUE(LoopbackHost::waitUntil([&] { return host.usedCloses(); }, 1)) << "still open with nothing to do";
  EXPECT_EQ(host.requests(), 1);
  transfers->start({.url = host.url("/next")}, {}, outcomes.completion("next"));
  ASSERT_TRUE(outcomes.waitFor(2));
  EXPECT_EQ(outcomes.response("next").body, "ok");
  EXPECT_EQ(host.connections(), 2);

  // A host that keeps connections longer keeps them in use.
  LoopbackHost patient({.keepAlive = "timeout=30, max=100"});
  transfers->start({.url = patient.url("/a")}, {}, outcomes.completion("a"));
  ASSERT_TRUE(outcomes.waitFor(3));
  std::this_thread::sleep_for(2500ms);
  EXPECT_EQ(patient.usedCloses(), 0);
}

// A picture asked for just as an idle group closes its connections (the host's idle limit passed
// as the request came) still goes, at once: it is not left unsent, past every time limit, until
// another picture wakes its group.
TEST(HttpKeptConnections, ATransferThatComesWhileAnIdleGroupClosesItsConnectionsStillGoes) {
  LoopbackHost host({.keepAlive = "timeout=1, max=100"});
  auto transfers = makeCurlHttpTransfers();
  Outcomes outcomes;
  transfers->start({.url = host.url("/first")}, {}, outcomes.completion("first"));
  ASSERT_TRUE(outcomes.waitFor(1));
  // Transfers are spread over the groups in turn: as many as there can be groups reach the one
  // that is closing, from its own thread, after it took what had arrived and before it closes.
  constexpr int later = 8;
  std::atomic<bool> started{false};
  detail::setBeforeIdleGroupCloses([&] {
    if (started.exchange(true)) return;
    for (int i = 0; i < later; ++i)
      transfers->start({.url = host.url("/later")}, {}, outcomes.completion("later" + std::to_string(i)));
  });
  const bool arrived = outcomes.waitFor(1 + later);
  detail::setBeforeIdleGroupCloses(nullptr);
  ASSERT_TRUE(started.load()) << "the group never closed its connections";
  ASSERT_TRUE(arrived) << "a transfer that came while its group closed its connections was never sent";
  for (int i = 0; i < later; ++i) EXPECT_EQ(outcomes.response("later" + std::to_string(i)).body, "ok");
}

namespace {

// A send of `url` on a task of its own, under `gate`.
std::unique_ptr<Task<HttpResponse>> sendUnder(std::shared_ptr<SendGate> gate, HttpClient& client, std::string url) {
  return std::make_unique<Task<HttpResponse>>([gate, &client, url] {
    SendGateScope scope(gate);
    return client.send({.url = url});
  });
}

}  // namespace

// A caller that knows its next request readies the connection while it waits for its turn: the
// connection is made at once, and the request leaves on it when the gate opens, not before. A
// cancelled wait sends nothing.
TEST(HttpSendGate, ARequestUnderAClosedGateConnectsAtOnceAndLeavesWhenTheGateOpens) {
  LoopbackHost host;
  auto client = makeCurlHttpClient();
  ASSERT_TRUE(client->connectsAheadOfGates());
  auto gate = std::make_shared<SendGate>();
  auto task = sendUnder(gate, *client, host.url("/a"));
  ASSERT_TRUE(LoopbackHost::waitUntil([&] { return host.connections(); }, 1));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(host.requests(), 0);
  gate->open();
  EXPECT_EQ(task->get().body, "ok");
  EXPECT_EQ(host.requests(), 1);
  EXPECT_EQ(host.connections(), 1);

  // An open gate holds nothing back; outside a scope there is no gate.
  {
    SendGateScope scope(gate);
    EXPECT_EQ(client->send({.url = host.url("/b")}).body, "ok");
  }
  EXPECT_EQ(currentSendGate(), nullptr);

  auto shut = std::make_shared<SendGate>();
  const int before = host.connections();
  auto cancelled = sendUnder(shut, *client, host.url("/c"));
  // A reused connection would do as well; wait for the transfer to reach the gate either way.
  std::this_thread::sleep_for(300ms);
  cancelled->cancel();
  try {
    cancelled->get();
    ADD_FAILURE() << "should have been cancelled";
  } catch (const HttpError& error) {
    EXPECT_EQ(error.reason(), HttpError::Reason::cancelled);
  }
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(host.requests(), 2);
  if (host.connections() > before) {
    EXPECT_TRUE(LoopbackHost::waitUntil([&] { return host.unusedCloses(); }, 1));
  }
}

// A held connection the host drops, or one held longer than the host keeps a silent connection,
// is replaced when the gate opens: the request still goes, once.
TEST(HttpSendGate, AHeldConnectionTheHostDropsOrThatWaitsTooLongIsReplaced) {
  {
    LoopbackHost host({.dropSilentAfter = 100ms});
    auto client = makeCurlHttpClient();
    auto gate = std::make_shared<SendGate>();
    auto task = sendUnder(gate, *client, host.url("/dropped"));
    ASSERT_TRUE(LoopbackHost::waitUntil([&] { return host.drops(); }, 1));
    gate->open();
    EXPECT_EQ(task->get().body, "ok");
    EXPECT_EQ(host.requests(), 1);
    EXPECT_EQ(host.connections(), 2);
  }
  {
    // The host keeps idle connections a second, so a connection waits at most half of one.
    LoopbackHost host({.keepAlive = "timeout=1"});
    auto client = makeCurlHttpClient();
    EXPECT_EQ(client->send({.url = host.url("/learn")}).body, "ok");
    std::this_thread::sleep_for(1100ms);  // the connection of /learn is too old to use again
    auto gate = std::make_shared<SendGate>();
    auto task = sendUnder(gate, *client, host.url("/late"));
    ASSERT_TRUE(LoopbackHost::waitUntil([&] { return host.unusedCloses(); }, 1));
    gate->open();
    EXPECT_EQ(task->get().body, "ok");
    EXPECT_EQ(host.requests(), 2);
    EXPECT_EQ(host.connections(), 3);
  }
}

namespace {

// preconnect() of `url` on a task of its own.
std::unique_ptr<Task<void>> preconnectOnTask(HttpClient& client, std::string url, std::string method = "GET") {
  return std::make_unique<Task<void>>([&client, url, method] { client.preconnect(url, method); });
}

}  // namespace

// A caller that knows the next host but not yet the request readies the connection: the next GET
// (or POST, when readied for one) to that origin goes out on it, with its own path, headers and
// body, and nothing else ever does. A connection nobody takes closes unused; one the host dropped
// meanwhile is replaced.
TEST(HttpPreconnect, TheNextRequestToTheOriginGoesOutOnTheConnectionMadeAhead) {
  {
    LoopbackHost host;
    auto client = makeCurlHttpClient();
    auto parked = preconnectOnTask(*client, host.url("/guess"));
    ASSERT_TRUE(LoopbackHost::waitUntil([&] { return host.connections(); }, 1));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(host.requests(), 0);
    auto response = client->send({.url = host.url("/player?id=7&a=%C3%A1"), .headers = {{"X-Asked", "yes"}}});
    EXPECT_EQ(response.body, "ok");
    EXPECT_EQ(response.effectiveUrl, host.url("/player?id=7&a=%C3%A1"));
    parked->get();
    EXPECT_EQ(host.requests(), 1);
    EXPECT_EQ(host.connections(), 1);
    const std::string head = host.lastHead();
    EXPECT_EQ(head.rfind("GET /player?id=7&a=%C3%A1 HTTP/1.1\r\n", 0), 0u) << head;
    EXPECT_NE(head.find("X-Asked: yes\r\n"), std::string::npos) << head;

  }
  {
    LoopbackHost host;
    auto client = makeCurlHttpClient();
    auto parked = preconnectOnTask(*client, host.url("/guess"), "POST");
    ASSERT_TRUE(LoopbackHost::waitUntil([&] { return host.connections(); }, 1));
    const std::string body = "what=pel%C3%AD%C5%A1ky&limit=25";
    auto response = client->send({.method = "POST",
                                  .url = host.url("/api/search/"),
                                  .headers = {{"Content-Type", "application/x-www-form-urlencoded; charset=UTF-8"}},
                                  .body = body});
    EXPECT_EQ(response.body, "ok");
    parked->get();
    EXPECT_EQ(host.connections(), 1);
    const std::string request = host.lastHead();
    EXPECT_EQ(request.rfind("POST /api/search/ HTTP/1.1\r\n", 0), 0u) << request;
    EXPECT_NE(request.find("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos) << request;
    EXPECT_NE(request.find("\r\nContent-Type: application/x-www-form-urlencoded; charset=UTF-8\r\n"), std::string::npos);
    EXPECT_EQ(request.find("Transfer-Encoding"), std::string::npos) << request;
    EXPECT_EQ(request.find("Expect"), std::string::npos) << request;
    EXPECT_EQ(request.substr(request.find("\r\n\r\n") + 4), body);
  }
  {
    // A POST never takes one readied for a GET; nobody else does, and cancelled, it closes having
    // sent nothing.
    LoopbackHost host;
    auto client = makeCurlHttpClient();
    auto parked = preconnectOnTask(*client, host.url("/guess"));
    ASSERT_TRUE(LoopbackHost::waitUntil([&] { return host.connections(); }, 1));
    EXPECT_EQ(client->send({.method = "POST", .url = host.url("/form"), .body = "a=1"}).body, "ok");
    EXPECT_EQ(host.lastHead().rfind("POST /form HTTP/1.1\r\n", 0), 0u);
    EXPECT_EQ(host.connections(), 2);
    parked->cancel();
    parked->get();
    EXPECT_TRUE(LoopbackHost::waitUntil([&] { return host.unusedCloses(); }, 1));
    EXPECT_EQ(host.requests(), 1);
  }
  {
    LoopbackHost host({.dropSilentAfter = 100ms});
    auto client = makeCurlHttpClient();
    auto parked = preconnectOnTask(*client, host.url("/guess"));
    ASSERT_TRUE(LoopbackHost::waitUntil([&] { return host.drops(); }, 1));
    EXPECT_EQ(client->send({.url = host.url("/after-drop")}).body, "ok");
    parked->get();
    EXPECT_EQ(host.requests(), 1);
    EXPECT_EQ(host.connections(), 2);
  }
}

// A host that takes the connection and then never says a word, before the TLS handshake or after
// the request: cancelling the task that made the connection ahead, or the task whose request took
// it, ends that task at once, not when the host's limits run out. The request of a taker that was
// not cancelled goes again on a connection of its own when it had not gone out yet.
TEST(HttpPreconnect, CancellingTheMakerOrTheTakerOfAConnectionToASilentHostEndsItAtOnce) {
  struct Case {
    const char* name;
    const char* scheme;  // https: the host never answers the TLS handshake
    bool cancelTaker;
  };
  for (const Case& c : {Case{"after the request, maker", "http", false}, Case{"after the request, taker", "http", true},
                        Case{"in the handshake, maker", "https", false}, Case{"in the handshake, taker", "https", true}}) {
    SCOPED_TRACE(c.name);
    LoopbackHost host({.answers = false});
    // Far beyond what the test waits: only a cancellation can end these transfers in time.
    HttpClientOptions options;
    options.connectTimeout = 30s;
    options.idleTimeout = 30s;
    options.lowSpeedBytesPerSecond = 0;
    auto client = makeCurlHttpClient(options);
    const std::string origin = std::string(c.scheme) + host.url("").substr(4);
    auto maker = preconnectOnTask(*client, origin + "/guess");
    ASSERT_TRUE(LoopbackHost::waitUntil([&] { return host.connections(); }, 1));
    std::this_thread::sleep_for(100ms);  // parked: held open, waiting for a request
    Task<HttpResponse> taker([&] { return client->send({.url = origin + "/search", .timeout = 30s}); });
    if (std::string(c.scheme) == "http") {
      ASSERT_TRUE(LoopbackHost::waitUntil([&] { return host.requests(); }, 1));
    } else {
      std::this_thread::sleep_for(200ms);  // taken, still in the handshake
    }

    const auto cancelled = std::chrono::steady_clock::now();
    if (c.cancelTaker) {
      taker.cancel();
      try {
        taker.get();
        ADD_FAILURE() << "should have been cancelled";
      } catch (const HttpError& error) {
        EXPECT_EQ(error.reason(), HttpError::Reason::cancelled);
      }
      maker->get();
      EXPECT_LT(std::chrono::steady_clock::now() - cancelled, 15s);
    } else {
      maker->cancel();
      maker->get();
      EXPECT_LT(std::chrono::steady_clock::now() - cancelled, 15s);
      if (std::string(c.scheme) == "http") {
        // Its request was out: it cannot go again, and ends with the connection it went on.
        EXPECT_THROW(taker.get(), HttpError);
        EXPECT_LT(std::chrono::steady_clock::now() - cancelled, 15s);
        EXPECT_EQ(host.requests(), 1);
      } else {
        // Nothing had gone out: the taker goes on with a connection of its own, until cancelled.
        EXPECT_TRUE(LoopbackHost::waitUntil([&] { return host.connections(); }, 2));
        EXPECT_FALSE(taker.isFinished());
        const auto again = std::chrono::steady_clock::now();
        taker.cancel();
        EXPECT_THROW(taker.get(), HttpError);
        EXPECT_LT(std::chrono::steady_clock::now() - again, 15s);
      }
    }
  }
}

// A request is told and traced as what happened to it, whatever connection it went on (its own,
// one made ahead for it as HellSpy's search takes, one made while a gate held it back, a group's,
// or one made anew after the host dropped the one made ahead): a reply cut short is the failure
// of the host it was sent to, "after a redirect" only where a redirect was followed, and each hop
// sent gives one trace line. HellSpy on a loopback host of its own, with a mirror beside it.
TEST(HttpPreconnect, AFailureIsToldAndTracedAsWhatHappenedWhateverConnectionTheRequestTook) {
  const auto replies = [](const std::string& request) {
    if (request.rfind("GET /hs/moved", 0) == 0)
      return std::pair<std::string, bool>("HTTP/1.1 302 Found\r\nLocation: /hs/search?query=m\r\nContent-Length: 0\r\n\r\n",
                                          false);
    return std::pair<std::string, bool>(
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"hits\":[", true);
  };
  LoopbackHost host({.address = "127.0.0.3", .reply = replies});
  LoopbackHost dropping({.dropSilentAfter = 100ms, .address = "127.0.0.3", .reply = replies});
  const ConfiguredService configured("hellspy", host.url("/hs"), {dropping.url("/hs")});

  auto client = forService("hellspy", makeCurlHttpClient());
  auto transfers = makeCurlHttpTransfers();
  const auto failureOf = [](const std::function<void()>& send) -> std::exception_ptr {
    try {
      send();
      ADD_FAILURE() << "the reply was cut short: expected a failure";
    } catch (...) {
      return std::current_exception();
    }
    return nullptr;
  };
  // The connection made ahead is up (and, on the host that drops silent ones, dropped).
  const auto madeAhead = [&](LoopbackHost& at, int connections, int drops) {
    return LoopbackHost::waitUntil([&] { return at.connections(); }, connections + 1) &&
           (&at != &dropping || LoopbackHost::waitUntil([&] { return at.drops(); }, drops + 1));
  };
  using Way = std::function<std::exception_ptr(LoopbackHost&, const HttpRequest&)>;
  const std::vector<std::pair<std::string, Way>> ways = {
      {"its own connection", [&](LoopbackHost&, const HttpRequest& request) {
         return failureOf([&] { client->send(request); });
       }},
      {"a connection made ahead", [&](LoopbackHost& at, const HttpRequest& request) {
         const int connections = at.connections(), drops = at.drops();
         auto maker = preconnectOnTask(*client, at.url("/hs/search"));
         EXPECT_TRUE(madeAhead(at, connections, drops));
         auto error = failureOf([&] { client->send(request); });
         maker->get();
         return error;
       }},
      {"a connection held by a gate", [&](LoopbackHost& at, const HttpRequest& request) {
         const int connections = at.connections(), drops = at.drops();
         auto gate = std::make_shared<SendGate>();
         Task<std::exception_ptr> sender([&] {
           SendGateScope scope(gate);
           return failureOf([&] { client->send(request); });
         });
         EXPECT_TRUE(madeAhead(at, connections, drops));
         gate->open();
         return sender.get();
       }},
      {"a group's connection", [&](LoopbackHost&, const HttpRequest& request) {
         Outcomes outcomes;
         transfers->start(request, {}, outcomes.completion("one"));
         EXPECT_TRUE(outcomes.waitFor(1));
         return failureOf([&] { outcomes.response("one"); });
       }},
  };
  const struct {
    const char* path;
    console::Endpoint endpoint;
    std::string trace;  // of the endpoint, and of a redirect's hop
    bool redirected;
  } asked[] = {
      {"/hs/search?query=x", "/search", "hellspy /search\n", false},
      {"/hs/moved?query=x", "/moved", "hellspy /moved\nRequest: GET hellspy after a 302 to http://127.0.0.3\n", true},
      // A link a reply gave below the base: the reply's words, not the source's.
      {"/hs/dl/t0ken", console::Endpoint::replyLink(), "hellspy (a link a reply gave)\n", false},
  };
  for (const bool debug : {false, true}) {
    setDebugLoggingForTesting(debug);
    for (LoopbackHost* at : {&host, &dropping}) {
      const std::string authority = "127.0.0.3:" + std::to_string(at->port());
      for (const auto& [way, send] : ways) {
        for (const auto& a : asked) {
          const std::string what = way + ", " + a.path + (at == &dropping ? ", dropped ahead" : "") + (debug ? ", traced" : "");
          resetServiceReportsForTesting();
          const int requests = at->requests();
          ::testing::internal::CaptureStdout();
          const auto error = send(*at, {.url = at->url(a.path), .service = "hellspy", .endpoint = a.endpoint});
          const std::string out = ::testing::internal::GetCapturedStdout();
          ASSERT_TRUE(error) << what;
          EXPECT_TRUE(needsNoLine(error)) << what;
          EXPECT_EQ(at->requests() - requests, a.redirected ? 2 : 1) << what;
          const std::string line = "hellspy (" + authority + ")" +
                                   (a.redirected ? " after a redirect to " + authority : std::string()) +
                                   ": the server could not be reached\n";
          EXPECT_EQ(out, (debug ? "Request: GET " + a.trace : std::string()) + line) << what;
        }
      }
    }
  }
}

// Each request is traced once, when it goes out on a connection, whichever way it reached that
// connection (its own, a reused one, one made ahead, one a gate held, a group's), and one dropped
// before it went out is not: with TAVEK_DEBUG on, the console traces as many requests as the
// hosts received, whatever came back (an answer, a redirect, a reply cut short, nothing). A
// request whose connection could not be made (refused, or a TLS handshake the client cannot
// trust) never went out: no trace, and its failure is told all the same, by the connection made
// ahead for it where there was one, even behind a gate that then never opens. A redirect to such
// a host traces the hop that went out and not the one that could not. A request cancelled, or
// held by a gate that never opened, is not traced. With TAVEK_DEBUG off, nothing is traced. A
// request sent again because the connection it went out on was gone (a reused one the host reset,
// which libcurl replaces itself; one made ahead that the host dropped while it waited) is still
// one request and one trace, although a host that read the first sending before it closed the
// connection has received it twice.
TEST(HttpTrace, EachRequestIsTracedOnceWhenItGoesOutWhicheverWayItTook) {
  struct Restore {
    ~Restore() {
      setDebugLoggingForTesting(false);
      resetServiceReportsForTesting();
    }
  } restore;
  const int refusing = closedPort();
  FakeServer untrusted{TlsFixture::localhost()->serverTls()};  // the clients here trust no test CA
  // By path: an answer, a 302 to one, a 302 to a port nothing listens on, a reply cut short, and
  // nothing at all (the request waits).
  const auto replies = [refusing](const std::string& request) {
    if (request.rfind("GET /moved", 0) == 0)
      return std::pair<std::string, bool>("HTTP/1.1 302 Found\r\nLocation: /ok\r\nContent-Length: 0\r\n\r\n", false);
    if (request.rfind("GET /away", 0) == 0)
      return std::pair<std::string, bool>("HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:" + std::to_string(refusing) +
                                              "/ok\r\nContent-Length: 0\r\n\r\n",
                                          false);
    if (request.rfind("GET /cut", 0) == 0)
      return std::pair<std::string, bool>("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{", true);
    if (request.rfind("GET /stalled", 0) == 0) return std::pair<std::string, bool>("", false);
    return std::pair<std::string, bool>("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", false);
  };
  // Whom the request is sent to: the loopback host, a port nothing listens on, or a TLS server
  // whose certificate the client does not trust.
  enum class Peer { host, refusing, untrusted };
  const struct {
    const char* name;
    const char* path;
    Peer peer = Peer::host;
    const char* failure = nullptr;  // the line of a connection that could not be made
  } answers[] = {
      {"an answer", "/ok"},
      {"a redirect", "/moved"},
      {"a reply cut short", "/cut"},
      {"no reply", "/stalled"},
      {"a refused connection", "/ok", Peer::refusing, "another host: the server refused the connection\n"},
      {"a TLS handshake that fails", "/ok", Peer::untrusted,
       "another host: a secure connection to the server could not be made\n"},
      {"a redirect to a refused host", "/away", Peer::host,
       "another host after a redirect to another host: the server refused the connection\n"},
  };

  struct Sent {
    HttpClient& client;
    HttpTransfers& transfers;
    LoopbackHost& host;
    HttpRequest request;
  };
  // A way to the peer: what the host does besides answering, and the sending, which sends the
  // request (or readies it and drops it) and returns once it has ended.
  struct Way {
    const char* name;
    LoopbackHost::Options host;
    std::function<void(Sent&)> send;
    bool dropped = false;  // the request never goes out, whatever the host would answer
    bool connects = true;  // its connection is tried first (one made ahead behind a gate)
  };
  const auto quietly = [](const std::function<void()>& send) {
    try {
      send();
    } catch (const HttpError&) {
    }
  };
  // Until `count` reaches `at` or `over` says the sending has ended (a connection that cannot be
  // made ends it).
  const auto waitFor = [](const std::function<int()>& count, int at, const std::function<bool()>& over) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (count() < at && !over() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
  };
  const auto madeAhead = [&](Sent& s, bool thenDropped) {
    const int connections = s.host.connections(), drops = s.host.drops();
    auto maker = preconnectOnTask(s.client, s.request.url);
    waitFor([&] { return s.host.connections(); }, connections + 1, [&] { return maker->isFinished(); });
    if (thenDropped) waitFor([&] { return s.host.drops(); }, drops + 1, [&] { return maker->isFinished(); });
    quietly([&] { s.client.send(s.request); });
    maker->get();
  };
  const auto heldByAGate = [&](Sent& s, bool thenDropped) {
    const int connections = s.host.connections(), drops = s.host.drops();
    auto gate = std::make_shared<SendGate>();
    Task<void> sender([&] {
      SendGateScope scope(gate);
      quietly([&] { s.client.send(s.request); });
    });
    waitFor([&] { return s.host.connections(); }, connections + 1, [&] { return sender.isFinished(); });
    if (thenDropped) waitFor([&] { return s.host.drops(); }, drops + 1, [&] { return sender.isFinished(); });
    gate->open();
    sender.get();
  };
  const std::vector<Way> ways = {
      {"its own connection", {}, [&](Sent& s) { quietly([&] { s.client.send(s.request); }); }},
      {"a reused connection", {}, [&](Sent& s) {
         quietly([&] { s.client.send({.url = s.host.url("/ok")}); });
         quietly([&] { s.client.send(s.request); });
       }},
      {"a reused connection the host reset", {.resetsAfterOneIdleSecond = true}, [&](Sent& s) {
         quietly([&] { s.client.send({.url = s.host.url("/ok")}); });
         std::this_thread::sleep_for(1100ms);
         quietly([&] { s.client.send(s.request); });
       }},
      {"a connection made ahead", {}, [&](Sent& s) { madeAhead(s, false); }},
      {"a connection made ahead that the host dropped", {.dropSilentAfter = 100ms}, [&](Sent& s) { madeAhead(s, true); }},
      {"a connection held by a gate", {}, [&](Sent& s) { heldByAGate(s, false); }},
      {"a connection held by a gate that the host dropped", {.dropSilentAfter = 100ms},
       [&](Sent& s) { heldByAGate(s, true); }},
      {"a group's connection", {}, [&](Sent& s) {
         Outcomes outcomes;
         s.transfers.start(s.request, {}, outcomes.completion("one"));
         EXPECT_TRUE(outcomes.waitFor(1));
       }},
      {"a gate that never opens", {}, [&](Sent& s) {
         const int connections = s.host.connections();
         auto gate = std::make_shared<SendGate>();
         Task<void> sender([&] {
           SendGateScope scope(gate);
           quietly([&] { s.client.send(s.request); });
         });
         waitFor([&] { return s.host.connections(); }, connections + 1, [&] { return sender.isFinished(); });
         sender.cancel();
         sender.get();
       }, true},
      {"a send cancelled before it leaves", {}, [&](Sent& s) {
         std::stop_source stop;
         stop.request_stop();
         quietly([&] { s.client.send(s.request, stop.get_token()); });
       }, true, false},
      {"a group's transfer cancelled before it leaves", {}, [&](Sent& s) {
         std::stop_source stop;
         stop.request_stop();
         Outcomes outcomes;
         s.transfers.start(s.request, stop.get_token(), outcomes.completion("one"));
         EXPECT_TRUE(outcomes.waitFor(1));
       }, true, false},
  };
  auto transfers = makeCurlHttpTransfers();
  for (const bool debug : {true, false}) {
    setDebugLoggingForTesting(debug);
    for (const auto& way : ways) {
      for (const auto& answer : answers) {
        // A connection that cannot be made leaves nothing to reuse.
        if (answer.peer != Peer::host && way.host.resetsAfterOneIdleSecond) continue;
        const std::string what = std::string(way.name) + ", " + answer.name + (debug ? ", traced" : "");
        LoopbackHost::Options options = way.host;
        options.reply = replies;
        LoopbackHost host(options);
        const std::string url = answer.peer == Peer::refusing   ? "http://127.0.0.1:" + std::to_string(refusing) + answer.path
                                : answer.peer == Peer::untrusted ? "https://127.0.0.1:" + std::to_string(untrusted.port()) + answer.path
                                                                 : host.url(answer.path);
        auto client = makeCurlHttpClient();
        Sent sent{*client, *transfers, host, {.url = url, .timeout = 20s, .idleTimeout = 300ms}};
        untrusted.clearRequests();
        resetServiceReportsForTesting();
        ::testing::internal::CaptureStdout();
        way.send(sent);
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::size_t received = host.requests() + untrusted.requestCount();
        EXPECT_EQ(tavek::test::occurrences(out, "Request: "), debug ? received : 0u) << what << "\n" << out;
        if (answer.failure) {
          // Told where the connection was tried: for a request held by a gate, before it opens.
          const bool tried = !way.dropped || (way.connects && answer.peer != Peer::host);
          EXPECT_EQ(tavek::test::occurrences(out, answer.failure), tried ? 1u : 0u) << what << "\n" << out;
        }
        if (way.dropped) {
          EXPECT_EQ(received, 0u) << what;
        }
        if (options.resetsAfterOneIdleSecond) {
          EXPECT_EQ(host.resets(), 1) << what;  // libcurl sent it again
        }
      }
    }
  }
}

// An answer on a connection made ahead is its host's answer like any other: the failure a minute
// after it is news, and said again.
TEST(HttpPreconnect, AnAnswerOnAConnectionMadeAheadIsTheHostsOwn) {
  LoopbackHost host({.address = "127.0.0.3", .reply = [](const std::string& request) {
                       if (request.rfind("GET /hs/search", 0) == 0)
                         return std::pair<std::string, bool>("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{", true);
                       return std::pair<std::string, bool>("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", false);
                     }});
  const ConfiguredService configured("hellspy", host.url("/hs"));
  auto clock = std::make_shared<tavek::test::FakeClock>();
  resetServiceReportsForTesting(clock);
  auto client = forService("hellspy", makeCurlHttpClient());

  ::testing::internal::CaptureStdout();
  EXPECT_THROW(client->send({.url = host.url("/hs/search?query=a"), .endpoint = "/search"}), HttpError);
  auto maker = preconnectOnTask(*client, host.url("/hs/search"));
  ASSERT_TRUE(LoopbackHost::waitUntil([&] { return host.connections(); }, 2));
  EXPECT_EQ(client->send({.url = host.url("/hs/video/7"), .endpoint = "/video/{}"}).body, "ok");
  maker->get();
  EXPECT_EQ(host.connections(), 2);  // the answer came on the connection made ahead
  clock->advance(61s);
  EXPECT_THROW(client->send({.url = host.url("/hs/search?query=b"), .endpoint = "/search"}), HttpError);
  const std::string line = "hellspy (127.0.0.3:" + std::to_string(host.port()) + "): the server could not be reached\n";
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), line + line);
}

// A transfer that fails on the way (no reply) gives one console line naming the service the
// request is for and its host, whichever transport carried it (a request, or a picture among
// many), also where two services share one address; a service's failure does not hide another's;
// the same cause again within the minute adds none, answered in between or not; and the error
// says the console was told, so that whoever catches it adds no line of its own.
TEST_F(HttpPlain, AFailureOnTheWayIsSaidForTheServiceItWasFor) {
  // Requests of no client, by their services' names: their paths print by their size.
  const tavek::test::RequestsWithoutEndpoint wordless;
  const ConfiguredHost configured(server.url("/configured-elsewhere"));
  for (const char* service : {"/tmdb", "/hellspy"}) {
    server.on("GET", std::string(service) + "/ok", FakeReply::text("fine"));
    server.on("GET", std::string(service) + "/gone", FakeReply::dropConnection());
  }
  struct Restore {
    ~Restore() { resetServiceReportsForTesting(); }
  } restore;
  auto transfers = makeCurlHttpTransfers(server.clientOptions());
  const std::map<std::string, std::shared_ptr<HttpClient>> clients = {{"tmdb", forService("tmdb", client)},
                                                                      {"hellspy", forService("hellspy", client)}};
  // Each way of sending: the request's error (nullptr for an answer).
  using Way = std::function<std::exception_ptr(const std::string& service, const std::string& what)>;
  const std::vector<std::pair<std::string, Way>> ways = {
      {"send", [&](const std::string& service, const std::string& what) -> std::exception_ptr {
         try {
           clients.at(service)->send({.url = server.url("/" + service + "/" + what)});
           return nullptr;
         } catch (...) {
           return std::current_exception();
         }
       }},
      {"transfers", [&](const std::string& service, const std::string& what) {
         Outcomes outcomes;
         const std::string url = server.url("/" + service + "/" + what);
         transfers->start({.url = url, .service = service}, {}, outcomes.completion(url));
         EXPECT_TRUE(outcomes.waitFor(1));
         try {
           outcomes.response(url);
           return std::exception_ptr();
         } catch (...) {
           return std::current_exception();
         }
       }},
  };
  const std::string host = "(127.0.0.1:" + std::to_string(server.port()) + "): the server could not be reached\n";
  for (const auto& [name, request] : ways) {
    resetServiceReportsForTesting();
    ::testing::internal::CaptureStdout();
    const auto first = request("hellspy", "gone");
    const auto second = request("hellspy", "gone");
    EXPECT_FALSE(request("tmdb", "ok")) << name;
    EXPECT_FALSE(request("hellspy", "ok")) << name;
    const auto afterAnswer = request("hellspy", "gone");
    const auto other = request("tmdb", "gone");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "hellspy " + host + "tmdb " + host) << name;
    for (const auto& error : {first, second, afterAnswer, other}) {
      ASSERT_TRUE(error) << name;
      EXPECT_TRUE(needsNoLine(error)) << name;
    }
  }
}

// A request no service asks is named by what it is for, and its host stays "another host" where
// no setting names it: the failures of pictures, of a download and of two services' requests on
// hosts no setting names, all for one cause, give a line each naming its owner; pictures from
// any number of such hosts give one.
TEST(HttpUnownedRequests, AFailureSaysWhoseRequestItWasOrWhatItWasFor) {
  // Requests of no client, by their services' names: their paths print by their size.
  const tavek::test::RequestsWithoutEndpoint wordless;
  resetServiceReportsForTesting();
  struct Restore {
    ~Restore() { resetServiceReportsForTesting(); }
  } restore;
  const std::string port = std::to_string(closedPort());
  const auto on = [&](int host) { return "http://127.0.0." + std::to_string(host) + ":" + port + "/x.jpg"; };
  auto client = makeCurlHttpClient();
  auto transfers = makeCurlHttpTransfers();
  ::testing::internal::CaptureStdout();
  Outcomes outcomes;
  for (int host = 4; host <= 9; ++host) transfers->start({.url = on(host), .purpose = "a picture"}, {}, outcomes.completion(on(host)));
  ASSERT_TRUE(outcomes.waitFor(6));
  for (int host = 4; host <= 9; ++host) EXPECT_EQ(outcomes.failure(on(host)), HttpError::Reason::refused);
  for (const HttpRequest& request : {HttpRequest{.url = on(4), .purpose = "a download"},
                                     HttpRequest{.url = on(5), .service = "webshare"},
                                     HttpRequest{.url = on(6), .service = "fastshare"},
                                     HttpRequest{.url = on(7), .purpose = "a picture"}}) {
    EXPECT_EQ(failureReason(*client, request), HttpError::Reason::refused) << request.url;
  }
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "a picture (another host): the server refused the connection\n"
            "a download (another host): the server refused the connection\n"
            "webshare (another host): the server refused the connection\n"
            "fastshare (another host): the server refused the connection\n");
}

// With TAVEK_DEBUG on, a request no service owns is traced by what it was for, in the words its
// failure line uses ("a picture (another host)"), and so is its redirect's hop; one that names
// neither a service nor a purpose by its host alone.
TEST(HttpUnownedRequests, ATraceSaysWhatTheRequestWasFor) {
  struct Restore {
    ~Restore() {
      setDebugLoggingForTesting(false);
      resetServiceReportsForTesting();
    }
  } restore;
  resetServiceReportsForTesting();
  LoopbackHost host({.address = "127.0.0.4", .reply = [](const std::string& request) {
                       if (request.rfind("GET /moved", 0) == 0)
                         return std::pair<std::string, bool>(
                             "HTTP/1.1 302 Found\r\nLocation: /cut\r\nContent-Length: 0\r\n\r\n", false);
                       if (request.rfind("GET /cut", 0) == 0)
                         return std::pair<std::string, bool>("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{", true);
                       return std::pair<std::string, bool>("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", false);
                     }});
  auto client = makeCurlHttpClient();
  auto transfers = makeCurlHttpTransfers();
  setDebugLoggingForTesting(true);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(failureReason(*client, {.url = host.url("/cut"), .purpose = "a download"}), HttpError::Reason::other);
  Outcomes outcomes;
  transfers->start({.url = host.url("/moved"), .purpose = "a picture"}, {}, outcomes.completion("picture"));
  ASSERT_TRUE(outcomes.waitFor(1));
  EXPECT_EQ(outcomes.failure("picture"), HttpError::Reason::other);
  EXPECT_EQ(client->send({.url = host.url("/ok")}).body, "ok");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Request: GET a download (another host)\n"
            "a download (another host): the server could not be reached\n"
            "Request: GET a picture (another host)\n"
            "Request: GET a picture after a 302 to another host\n"
            "a picture (another host) after a redirect to another host: the server could not be reached\n"
            "Request: GET another host\n");
}

// A host that fails every other request from several threads and answers the rest gets one
// line, not one for each failure after an answer.
TEST_F(HttpPlain, AHostThatFailsAndAnswersInTurnIsSaidOnce) {
  const ConfiguredHost configured(server.url("/configured-elsewhere"));
  server.on("GET", "/ok", FakeReply::text("fine"));
  server.on("GET", "/gone", FakeReply::dropConnection());
  resetServiceReportsForTesting();
  ::testing::internal::CaptureStdout();
  {
    std::vector<std::unique_ptr<Task<void>>> threads;
    for (int t = 0; t < 4; ++t) {
      threads.push_back(std::make_unique<Task<void>>([this] {
        for (int i = 0; i < 10; ++i) {
          EXPECT_THROW(client->send({.url = server.url("/gone")}), HttpError);
          EXPECT_EQ(client->send({.url = server.url("/ok")}).status, 200);
        }
      }));
    }
    for (auto& thread : threads) thread->get();
  }
  const std::string out = ::testing::internal::GetCapturedStdout();
  resetServiceReportsForTesting();
  EXPECT_EQ(out, "127.0.0.1:" + std::to_string(server.port()) + ": the server could not be reached\n");
}

// With TAVEK_DEBUG on, a picture (a transfer among many) is traced like any request: method,
// host and path, never the query.
TEST_F(HttpPlain, PictureTransfersAreTracedLikeRequests) {
  const ConfiguredHost configured(server.url("/configured-elsewhere"));
  server.on("GET", "/t/p/w342/poster.jpg", FakeReply::text("picture"));
  struct Restore {
    ~Restore() { setDebugLoggingForTesting(false); }
  } restore;
  setDebugLoggingForTesting(true);
  auto transfers = makeCurlHttpTransfers(server.clientOptions());
  Outcomes outcomes;
  ::testing::internal::CaptureStdout();
  transfers->start({.url = server.url("/t/p/w342/poster.jpg?api_key=k3y")}, {}, outcomes.completion("poster"));
  ASSERT_TRUE(outcomes.waitFor(1));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Request: GET http://127.0.0.1\n");
  EXPECT_EQ(outcomes.response("poster").body, "picture");
}

// Every test program fails the test during which a service's request leaves without the endpoint
// its path is written with, through a client or a transfer group, wherever its base came from: below
// a configured base, below none (a base a client's options or a reply gave), or at the base itself.
// The failure names the service, the method and the path by its segments' sizes (never the query),
// and what to set. A request that carries its endpoint, one marked as following a link a reply
// gave, and one no service owns (a download) pass.
TEST(HttpEndpointCheck, AServiceRequestWithoutItsEndpointFailsTheTest) {
  FakeServer server;
  for (const char* path : {"/api/items/7", "/api", "/elsewhere/7"}) server.on("GET", path, FakeReply::text("x"));
  Config config = Config::defaults();
  ServiceConfig fastshare;
  fastshare.baseUrl = server.url("/api");
  fastshare.allowPlainHttp = true;
  config.setService("fastshare", fastshare);
  Config::setShared(config);
  struct Restore {
    ~Restore() { Config::setShared(Config::defaults()); }
  } restore;
  auto client = makeCurlHttpClient();
  auto transfers = makeCurlHttpTransfers();
  const std::string advice =
      ". Set HttpRequest::endpoint where the client builds it, to the words of its path below the service's base "
      "(\"/video/{}\" for /video/<id>, \"/\" for the base itself), or to console::Endpoint::replyLink() where it "
      "follows a link a reply gave.";
  const HttpRequest bare{.url = server.url("/api/items/7?api_key=s3cret"), .service = "fastshare"};
  const std::string said = "a request of fastshare went out without its endpoint: GET "
                           "/[a segment of 3 bytes]/[a segment of 5 bytes]/[a segment of 1 bytes]" + advice;
  EXPECT_NONFATAL_FAILURE(client->send(bare), said);
  Outcomes outcomes;
  EXPECT_NONFATAL_FAILURE(transfers->start(bare, {}, outcomes.completion("bare")), said);
  ASSERT_TRUE(outcomes.waitFor(1));
  EXPECT_EQ(outcomes.response("bare").status, 200);
  const HttpRequest belowNoBase{.method = "POST", .url = server.url("/elsewhere/7"), .service = "fastshare"};
  EXPECT_NONFATAL_FAILURE(client->send(belowNoBase), "a request of fastshare went out without its endpoint: POST "
                                                     "/[a segment of 9 bytes]/[a segment of 1 bytes]" + advice);
  const HttpRequest theBase{.url = server.url("/api"), .service = "fastshare"};
  EXPECT_NONFATAL_FAILURE(client->send(theBase), "a request of fastshare went out without its endpoint: GET "
                                                 "/[a segment of 3 bytes]" + advice);

  const HttpRequest passing[] = {
      {.url = server.url("/api/items/7"), .service = "fastshare", .endpoint = "/items/{}"},
      {.url = server.url("/api"), .service = "fastshare", .endpoint = "/"},
      {.url = server.url("/api/items/7"), .service = "fastshare", .endpoint = console::Endpoint::replyLink()},
      {.url = server.url("/elsewhere/7"), .service = "fastshare", .endpoint = console::Endpoint::replyLink()},
      {.url = server.url("/api/items/7")},
      {.url = server.url("/elsewhere/7"), .purpose = "a download"},
  };
  for (const auto& request : passing) EXPECT_EQ(client->send(request).status, 200) << request.url;
  {
    const tavek::test::RequestsWithoutEndpoint wordless;
    EXPECT_EQ(client->send(bare).status, 200);
  }
  EXPECT_EQ(server.requestCount(), 11u);
}

// A server may put what it was sent (a typed password, a key) into the host of its redirect. No
// part of such a host reaches the console, with TAVEK_DEBUG or without, whether the hop it leads
// to fails or answers, over HTTP or HTTPS: a failing hop is told by the service's configured host
// and says that it followed a redirect to another host; the trace of a hop that went out says "a
// 302 to another host" (a hop whose connection could not be made sent nothing, and is not traced).
// A redirect to a host the configuration names still prints that host.
TEST(HttpRedirectHost, AHostAServerChoseNeverReachesTheConsole) {
  // Requests of no client: their paths print by their size.
  const tavek::test::RequestsWithoutEndpoint wordless;
  const std::string marker = "m4rker-p4ssw0rd";  // what the user typed; hosts are lower case
  // One certificate for the marker's host and for 127.0.0.1, so that a hop to that host can
  // succeed over HTTPS; the configured servers are asked by their address, never that name.
  const auto markerTls = TlsFixture::create({.host = marker + ".localhost"});
  FakeServer plainService;
  FakeServer tlsService{markerTls->serverTls()};
  FakeServer plainLanding;
  FakeServer tlsLanding{markerTls->serverTls()};
  FakeServer wrongCertificate{TlsFixture::localhost()->serverTls()};  // trusted by no one here
  FakeServer configuredElsewhere;
  for (FakeServer* landing : {&plainLanding, &tlsLanding, &configuredElsewhere})
    landing->on("GET", "/landing", FakeReply::json("{}"));
  // The closed port of a server that went.
  int closedPort = 0;
  {
    FakeServer gone;
    closedPort = gone.port();
  }
  struct Restore {
    ~Restore() {
      setDebugLoggingForTesting(false);
      resetServiceReportsForTesting();
      Config::setShared(Config::defaults());
    }
  } restore;
  const std::string plainBase = "http://127.0.0.1:" + std::to_string(plainService.port());
  const std::string tlsBase = "https://127.0.0.1:" + std::to_string(tlsService.port());
  Config config = Config::defaults();
  ServiceConfig fastshare;
  fastshare.baseUrl = plainBase + "/fs";
  fastshare.allowPlainHttp = true;
  config.setService("fastshare", fastshare);
  ServiceConfig hellspy;
  hellspy.baseUrl = tlsBase + "/hs";
  config.setService("hellspy", hellspy);
  ServiceConfig kra;
  kra.baseUrl = configuredElsewhere.url("/kra");
  kra.allowPlainHttp = true;
  config.setService("kra", kra);
  Config::setShared(config);

  // Each service echoes the user it was sent into the host of its redirect.
  const auto echo = [](const std::string& scheme, int port) {
    return [=](const tavek::test::RecordedRequest& request) {
      const std::string user = request.queryValue("user").value_or("");
      const std::string host = scheme == "kra" ? "127.0.0.1" : user + ".localhost";
      return FakeReply::redirect((scheme == "kra" ? std::string("http") : scheme) + "://" + host + ":" +
                                 std::to_string(port) + "/landing?echo=" + user);
    };
  };
  plainService.on("GET", "/fs/http-ok", echo("http", plainLanding.port()));
  plainService.on("GET", "/fs/https-ok", echo("https", tlsLanding.port()));
  plainService.on("GET", "/fs/http-refused", echo("http", closedPort));
  plainService.on("GET", "/fs/configured", echo("kra", configuredElsewhere.port()));
  tlsService.on("GET", "/hs/https-ok", echo("https", tlsLanding.port()));
  tlsService.on("GET", "/hs/https-refused", echo("https", closedPort));
  tlsService.on("GET", "/hs/https-untrusted", echo("https", wrongCertificate.port()));

  const std::string plainHost = "127.0.0.1:" + std::to_string(plainService.port());
  const std::string tlsHost = "127.0.0.1:" + std::to_string(tlsService.port());
  const struct {
    std::string service;
    std::string url;
    bool answers;
    std::string line;   // the service log's, for a hop that fails
    std::string trace;  // the redirect's trace, with TAVEK_DEBUG, where its hop went out
  } cases[] = {
      {"fastshare", plainBase + "/fs/http-ok", true, "", "Request: GET fastshare after a 302 to another host\n"},
      {"fastshare", plainBase + "/fs/https-ok", true, "", "Request: GET fastshare after a 302 to another host\n"},
      {"fastshare", plainBase + "/fs/http-refused", false,
       "fastshare (" + plainHost + ") after a redirect to another host: the server refused the connection\n", ""},
      {"hellspy", tlsBase + "/hs/https-ok", true, "", "Request: GET hellspy after a 302 to another host\n"},
      {"hellspy", tlsBase + "/hs/https-refused", false,
       "hellspy (" + tlsHost + ") after a redirect to another host: the server refused the connection\n", ""},
      {"hellspy", tlsBase + "/hs/https-untrusted", false,
       "hellspy (" + tlsHost + ") after a redirect to another host: a secure connection to the server could not be made\n",
       ""},
      // A host the configuration names (kra's) prints as ever.
      {"fastshare", plainBase + "/fs/configured", true, "", "Request: GET fastshare after a 302 to http://127.0.0.1\n"},
  };
  HttpClientOptions options;
  options.caFile = markerTls->caFile();
  auto client = makeCurlHttpClient(options);
  auto transfers = makeCurlHttpTransfers(options);
  for (const bool debug : {false, true}) {
    setDebugLoggingForTesting(debug);
    for (const auto& c : cases) {
      for (const bool many : {false, true}) {
        resetServiceReportsForTesting();
        const HttpRequest request{.url = c.url + "?user=" + marker, .service = c.service};
        ::testing::internal::CaptureStdout();
        std::exception_ptr error;
        int status = 0;
        if (many) {
          Outcomes outcomes;
          transfers->start(request, {}, outcomes.completion("one"));
          ASSERT_TRUE(outcomes.waitFor(1));
          try {
            status = outcomes.response("one").status;
          } catch (...) {
            error = std::current_exception();
          }
        } else {
          try {
            status = client->send(request).status;
          } catch (...) {
            error = std::current_exception();
          }
        }
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string what = c.url + (debug ? " traced" : "") + (many ? " among many" : "");
        EXPECT_EQ(out.find(marker), std::string::npos) << what << "\n" << out;
        EXPECT_EQ(static_cast<bool>(error), !c.answers) << what;
        if (c.answers) {
          EXPECT_EQ(status, 200) << what;
        }
        if (error) {
          EXPECT_TRUE(needsNoLine(error)) << what;
        }
        // The request names no endpoint: its path below the base prints by its size.
        const std::string first = "Request: GET " + c.service + " /[a segment of " +
                                  std::to_string(c.url.size() - c.url.rfind('/') - 1) + " bytes]\n";
        EXPECT_EQ(out, (debug ? first + c.trace : std::string()) + c.line) << what;
      }
    }
  }
}
