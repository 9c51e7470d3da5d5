/*
 * Drives the accounts' request layer against a loopback HTTP server and checks what the server
 * receives, what the caller gets back and what is printed. A TestTarget holds the parts of one
 * request; the Provider forms the URL from it, sends it through the curl client and decodes the
 * reply into the type asked for. In the fixture's tests the reply is set before the request and
 * the server's record of it is read afterwards. Later tests do without the fixture and cover an
 * unusable CA file, URLs that cannot be formed, query encoding, method names and error texts.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "accounts/networking.hpp"
#include "platform/coding.hpp"
#include "platform/concurrency.hpp"
#include "platform/service_log.hpp"
#include "support/fake_server.hpp"

using namespace tavek::accounts;
using tavek::platform::HttpError;

namespace {

// Answers the request layer from plain members, so a test changes one part and leaves the others
// at their defaults: GET, no parameters, no headers and no service named.
struct TestTarget : TargetType {
  std::string base;
  std::string targetPath;
  Method targetMethod = Method::get;
  NetworkingTask targetTask = NetworkingTask::requestPlain();
  std::optional<std::map<std::string, std::string>> targetHeaders;
  std::optional<tavek::platform::console::Service> targetService;
  tavek::platform::console::Endpoint targetEndpoint = "/{}";

  std::string baseURL() const override { return base; }
  tavek::platform::console::Endpoint endpoint() const override { return targetEndpoint; }
  std::optional<tavek::platform::console::Service> service() const override { return targetService; }
  std::string path() const override { return targetPath; }
  Method method() const override { return targetMethod; }
  NetworkingTask task() const override { return targetTask; }
  std::optional<std::map<std::string, std::string>> headers() const override { return targetHeaders; }
};

// This encoding writes the parameters into the URL's query, for a POST just as for a GET.
NetworkingTask withParameters(Parameters parameters) {
  return NetworkingTask::requestParameters(std::move(parameters), URLEncoding::defaultEncoding());
}

// The replies spell the keys first_aired and aired_episodes, and decoding matches them to the
// camel-case members here. The defaulted comparison takes in all three members.
struct Show {
  std::string title;
  std::string firstAired;
  std::int64_t airedEpisodes = 0;
  bool operator==(const Show&) const = default;
  TAVEK_CODABLE(Show, title, firstAired, airedEpisodes)
};

// The loopback server answers every request with the status and body the test set last.
class RequestLayerTest : public testing::Test {
 protected:
  void SetUp() override {
    server_.setFallback([this](const tavek::test::RecordedRequest&) {
      // A test's thread is blocked in request() while the server answers, so this handler runs on
      // another thread. The lock keeps its copy of the reply whole if reply() is replacing it.
      std::lock_guard lock(mutex_);
      return reply_;
    });
  }

  void reply(int status, std::string body) {
    std::lock_guard lock(mutex_);
    reply_ = tavek::test::FakeReply::json(std::move(body), status);
  }
  // Gives an empty record when nothing has arrived, so a request that never went out shows up as
  // failed comparisons and not as a read past the end of the list.
  tavek::test::RecordedRequest last() const {
    auto all = server_.requests();
    return all.empty() ? tavek::test::RecordedRequest{} : all.back();
  }
  // The base has a path of its own, so the server should see "/shows/dark" as
  // "/api/v9/shows/dark". Tests that need another base overwrite it in the returned copy.
  TestTarget target(const std::string& path, Parameters parameters = {}) const {
    TestTarget t;
    t.base = server_.url("/api/v9");
    t.targetPath = path;
    t.targetTask = withParameters(std::move(parameters));
    return t;
  }

  tavek::test::FakeServer server_;
  // Must stay below server_: members are built in the order they are declared, and this
  // initialiser asks the server for its client options.
  Provider<TestTarget> provider_{tavek::platform::makeCurlHttpClient(server_.clientOptions())};
  std::mutex mutex_;
  tavek::test::FakeReply reply_ = tavek::test::FakeReply::json("{}");
};

TEST_F(RequestLayerTest, TargetPathGoesBelowTheBasePathAndParametersJoinTheQuery) {
  // Show has no member for extra_field; decoding passes over a key it does not know.
  reply(200, R"({"title": "Dark", "first_aired": "2017-12-01", "aired_episodes": 26, "extra_field": 1})");
  auto show = provider_.request<Show>(target("/shows/dark", {{"page", 2LL}}));
  EXPECT_EQ(show, (Show{"Dark", "2017-12-01", 26}));
  EXPECT_EQ(last().method, "GET");
  EXPECT_EQ(last().path, "/api/v9/shows/dark");
  EXPECT_EQ(last().rawQuery, "page=2");

  auto withQuery = target("/shows/dark", {{"page", 2LL}});
  // The target's path goes between the base's path and its query: "/kept?a=1" with "/shows/dark"
  // gives "/kept/shows/dark?a=1", and the parameter then joins with "&" because a query is already
  // there.
  withQuery.base = server_.url("/kept?a=1");
  provider_.request<Show>(withQuery);
  EXPECT_EQ(last().path, "/kept/shows/dark");
  EXPECT_EQ(last().rawQuery, "a=1&page=2");

  provider_.request<Show>(target("/shows/dark"));
  EXPECT_EQ(last().rawQuery, "") << "no parameters, no query";

  // Characters a path cannot hold are escaped, so an identifier cannot start a query.
  provider_.request<Show>(target("/shows/a b?x=1#f"));
  // The server records the path decoded, so the escaped blank, "?" and "#" come back as
  // themselves. Had they gone out unescaped, "x=1" would have turned up in the query.
  EXPECT_EQ(last().path, "/api/v9/shows/a b?x=1#f");
  EXPECT_EQ(last().rawQuery, "");
}

// Every request goes below the configured base address, its path included, as the server sees
// it: a base without a path asks as before, a trailing "/" adds no empty segment, and an escape
// in the base reaches the server once decoded, never encoded a second time.
TEST_F(RequestLayerTest, EveryBaseAddressKeepsItsPathOnce) {
  struct Case {
    std::string basePath;
    std::string targetPath;
    std::string seen;
  };
  // Both slashes at the end of "/a/b//" are dropped before the target's path is added, giving
  // "/a/b/shows/trending". An empty target path leaves "/trakt" as it is, with no slash added at
  // its end.
  const Case cases[] = {
      {"", "/movies/popular", "/movies/popular"},
      {"/", "/movies/popular", "/movies/popular"},
      {"/trakt", "/movies/popular", "/trakt/movies/popular"},
      {"/trakt/", "/movies/tt0137523", "/trakt/movies/tt0137523"},
      {"/a/b//", "/shows/trending", "/a/b/shows/trending"},
      {"/a%20b/", "/movies/trending", "/a b/movies/trending"},
      {"/trakt", "", "/trakt"},
  };
  for (const auto& c : cases) {
    auto t = target(c.targetPath);
    t.base = server_.url(c.basePath);
    provider_.request<tavek::platform::Json>(t);
    EXPECT_EQ(last().path, c.seen) << c.basePath << " + " << c.targetPath;
  }
  // An escape in the base is sent as written, an identifier's own "%" as text.
  auto t = target("/shows/100%");
  t.base = server_.url("/a%20b");
  // Checked on the formed URL without sending it, because the server's decoded path would not show
  // how each part was escaped. The base's "%20" stays, while the "%" of "100%" becomes "%25".
  EXPECT_EQ(provider_.makeRequest(t).url, server_.url("/a%20b/shows/100%25"));
}

TEST_F(RequestLayerTest, PostSendsParametersInTheQueryWithoutBodyAndTheTargetsHeaders) {
  auto t = target("/oauth/device", {{"query", std::string("a b&c=d+e")}, {"limit", 10LL}});
  t.targetMethod = Method::post;
  t.targetHeaders = std::map<std::string, std::string>{{"trakt-api-version", "2"}};
  provider_.request<tavek::platform::Json>(t);
  EXPECT_EQ(last().method, "POST");
  // The parameters come out in the order of their names, "limit" before "query", though they were
  // given the other way round. A blank is written "%20" and a real plus "%2B", so the server reads
  // the same text back.
  EXPECT_EQ(last().rawQuery, "limit=10&query=a%20b%26c%3Dd%2Be");
  EXPECT_EQ(last().queryValue("query"), "a b&c=d+e");
  EXPECT_EQ(last().body, "");
  EXPECT_EQ(last().header("trakt-api-version"), "2");
}

// The line and the error's console text name the service as config.json does and the reply's
// facts (status, size, content type), never its text nor the query.
TEST_F(RequestLayerTest, StatusOutside2xxIsAServerErrorAndIsReportedWithoutTheQuery) {
  struct Case {
    int status;
    bool ok;
  };
  // The body decodes as a Show, so at a 2xx status the request succeeds and the status alone
  // decides the outcome. The note is a marker that would give the body away if it were printed.
  const std::string body = R"({"title": "x", "first_aired": "", "aired_episodes": 1, "note": "reply-marker-7731"})";
  // 299 and 300 stand on either side of the border between success and error.
  for (auto [status, ok] : {Case{200, true}, Case{299, true}, Case{300, false}, Case{302, false}, Case{404, false},
                            Case{500, false}}) {
    reply(status, body);
    // The words give the status; the facts say it no second time.
    const std::string facts = " (" + std::to_string(body.size()) + " bytes, application/json)";
    auto t = target("/movies/x", {{"token", std::string("s3cr3t")}});
    t.targetService = tavek::platform::console::Service("trakt");
    testing::internal::CaptureStdout();
    try {
      provider_.request<Show>(t);
      EXPECT_TRUE(ok) << status;
    } catch (const TraktServiceError& error) {
      EXPECT_FALSE(ok) << status;
      // Equal although the caught error also carries the service's name and the reply's facts, as
      // its console text shows: the comparison leaves those out.
      EXPECT_EQ(error, TraktServiceError::serverError(status));
      EXPECT_EQ(error.consoleText().str(), "trakt: Server error with status code: " + std::to_string(status) + facts);
    }
    // Stands after the try block so that both outcomes end the capture. GoogleTest allows one
    // capture of stdout at a time, and the next round starts a new one.
    std::string out = testing::internal::GetCapturedStdout();
    if (ok) {
      EXPECT_EQ(out, "") << status;
    } else {
      EXPECT_EQ(out, "trakt: Network error: serverError(statusCode: " + std::to_string(status) + ")" + facts + "\n");
    }
    EXPECT_EQ(out.find("reply-marker"), std::string::npos) << out;
    EXPECT_EQ(out.find("s3cr3t"), std::string::npos) << out;
  }
  // A target that names no service is told by the error's words alone.
  reply(404, body);
  testing::internal::CaptureStdout();
  EXPECT_THROW(provider_.request<Show>(target("/movies/x")), TraktServiceError);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Network error: serverError(statusCode: 404) (" +
                                                         std::to_string(body.size()) + " bytes, application/json)\n");
}

TEST_F(RequestLayerTest, UndecodableRepliesAreDecodingErrorsThatNeverPrintTheBody) {
  struct Case {
    int status;
    std::string body;
  };
  // All the statuses are 2xx, so it is the decoding that fails: on an empty body, on JSON cut off
  // inside a string, on a number where the title needs text, and on text that is not JSON.
  for (const auto& [status, body] : {Case{204, ""}, Case{200, R"({"access_token": "s3cr3t-token)"},
                                     Case{200, R"({"title": 5, "access_token": "s3cr3t-token"})"},
                                     Case{200, "s3cr3t-token"}}) {
    reply(status, body);
    testing::internal::CaptureStdout();
    try {
      provider_.request<Show>(target("/shows/x"));
      ADD_FAILURE() << "decoded " << body;
    } catch (const TraktServiceError& error) {
      EXPECT_EQ(error.errorCase(), TraktServiceError::Case::decodingData);
      EXPECT_EQ(std::string(error.what()).find("s3cr3t"), std::string::npos) << error.what();
    }
    std::string out = testing::internal::GetCapturedStdout();
    // The reply is known: its facts follow each line.
    EXPECT_NE(out.find("(status " + std::to_string(status) + ", " + std::to_string(body.size()) + " bytes"),
              std::string::npos)
        << out;
    // Searching backwards from position 0 can match only at the start, so this asks that the
    // output begin with the decoding line. The network line has to follow on a line of its own.
    EXPECT_EQ(out.rfind("Decoding error: ", 0), 0u) << out;
    EXPECT_NE(out.find("\nNetwork error: decodingData(error: "), std::string::npos) << out;
    EXPECT_EQ(out.find("s3cr3t"), std::string::npos) << out;
  }
}

// The transport names the host it could not reach, once; the request layer adds no line of its own.
TEST_F(RequestLayerTest, TransportFailuresPassOnAndAreReportedWithoutTheQuery) {
  // Clears what earlier tests in the same process have reported. A failure that repeats is not
  // printed again, so a leftover report could swallow the line expected below.
  tavek::platform::resetServiceReportsForTesting();
  auto t = target("/x", {{"password", std::string("s3cr3t")}});
  server_.stop();
  testing::internal::CaptureStdout();
  EXPECT_THROW(provider_.request<Show>(t), HttpError);
  // Fails like the first request but adds no line, which is why the output holds just one.
  EXPECT_THROW(provider_.request<Show>(t), HttpError);
  std::string out = testing::internal::GetCapturedStdout();
  // No setting names the test server's host: a host the configuration does not name never prints.
  EXPECT_EQ(out, "another host: the server refused the connection\n");
}

// A request the program cancels (Ctrl-C while replies are pending) is no network error: it
// passes on as a cancellation and prints nothing.
TEST_F(RequestLayerTest, ACancelledRequestPrintsNothing) {
  server_.setFallback([](const tavek::test::RecordedRequest&) {
    // The long delay keeps the reply pending, so the cancellation meets a request that is still
    // running.
    return tavek::test::FakeReply::json("{}").after(std::chrono::seconds(60));
  });
  testing::internal::CaptureStdout();
  tavek::platform::Task<Show> task([&] { return provider_.request<Show>(target("/slow")); });
  // Waits until the request has reached the server; a cancellation before that might stop the task
  // before it had sent anything.
  ASSERT_TRUE(server_.waitForRequests(1));
  task.cancel();
  try {
    // Rethrows in this thread what the request threw inside the task.
    task.get();
    ADD_FAILURE() << "should have been cancelled";
  } catch (const HttpError& error) {
    EXPECT_EQ(error.reason(), HttpError::Reason::cancelled);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// While the CA file is unusable every request fails; the transport names the file and the host
// once, and the request layer adds no line of its own for each request.
TEST(RequestLayerTrustTest, AnUnusableCaFileGivesOneLineForTheServiceNotOneForEachRequest) {
  tavek::test::FakeServer server;
  // Nothing exists at this path, hence the "No such file or directory" in the expected line.
  const std::string file = "/nonexistent/tavek-request-layer-" + std::to_string(::getpid()) + ".pem";
  auto options = server.clientOptions(file);
  Provider<TestTarget> provider(tavek::platform::makeCurlHttpClient(options));
  TestTarget t;
  t.base = server.url("/api");
  t.targetPath = "/x";
  testing::internal::CaptureStdout();
  for (int i = 0; i < 3; ++i) EXPECT_THROW(provider.request<Show>(t), HttpError);
  const std::string out = testing::internal::GetCapturedStdout();
  // Three failed requests leave two lines: one names the file and what to do about it, the other
  // says what it means for the host. Neither is repeated.
  EXPECT_EQ(out, "The CA file " + file +
                     " cannot be read (No such file or directory): no request goes out, HTTPS or plain http, "
                     "until the file is mended or \"caFile\" is taken out of config.json\n"
                     "another host: no request goes out while the CA file " + file + " cannot be used\n");
  // The check on the file comes before any connection, so the server sees nothing at all.
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST(RequestLayerUrlTest, UnformableUrlsFailAsBadUrlWithoutAnyLine) {
  Provider<TestTarget> provider(tavek::platform::makeCurlHttpClient());
  TestTarget noSlash;
  noSlash.base = "https://api.example.org";
  noSlash.targetPath = "movies";
  TestTarget noBase;
  noBase.base = "not a url";
  noBase.targetPath = "/movies";
  for (const auto& t : {noSlash, noBase}) {
    testing::internal::CaptureStdout();
    try {
      provider.request<Show>(t);
      ADD_FAILURE() << t.base << t.targetPath;
    } catch (const HttpError& error) {
      EXPECT_EQ(error.reason(), HttpError::Reason::invalidUrl);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  }
}

TEST(URLEncodingTest, EscapesEverythingButUnreservedCharacters) {
  struct Case {
    std::string url;
    Parameters parameters;
    std::string expected;
  };
  // Names are escaped like values, and "é" goes out as its two UTF-8 bytes, "%C3%A9". "~-._" stay
  // as written. Without parameters the URL is unchanged, with no stray "?" or "&". A fragment
  // stays last: "p#frag" becomes "p?f=true&r=0.5#frag".
  const std::vector<Case> cases = {
      {"https://h.example/p", {{"page", 2LL}}, "https://h.example/p?page=2"},
      {"https://h.example/p?a=1", {{"page", 2LL}}, "https://h.example/p?a=1&page=2"},
      {"https://h.example/p?a=1", {}, "https://h.example/p?a=1"},
      {"https://h.example/p", {{"q", std::string("a b&c")}}, "https://h.example/p?q=a%20b%26c"},
      {"https://h.example/p", {{"q", std::string("x=y+z%~-._")}}, "https://h.example/p?q=x%3Dy%2Bz%25~-._"},
      {"https://h.example/p", {{"na me&", std::string("é")}}, "https://h.example/p?na%20me%26=%C3%A9"},
      {"https://h.example/p#frag", {{"f", true}, {"r", 0.5}}, "https://h.example/p?f=true&r=0.5#frag"},
  };
  for (const auto& c : cases) {
    tavek::platform::HttpRequest request;
    request.url = c.url;
    URLEncoding::defaultEncoding()->encode(request, c.parameters);
    EXPECT_EQ(request.url, c.expected);
  }
  tavek::platform::HttpRequest empty;
  // A request without a URL has nothing to carry the query, so encoding throws and does not make
  // up a URL from the parameters.
  EXPECT_THROW(URLEncoding().encode(empty, {{"a", 1LL}}), HttpError);
}

TEST(MethodTest, RawValuesRoundTripOnlyInUpperCase) {
  // The enumerator is delete_ because delete is a C++ keyword; its raw value has no underscore.
  for (auto m : {Method::get, Method::post, Method::put, Method::delete_}) EXPECT_EQ(methodFromRawValue(rawValue(m)), m);
  EXPECT_EQ(rawValue(Method::delete_), "DELETE");
  EXPECT_EQ(methodFromRawValue("get"), std::nullopt);
  // An upper-case name outside the four methods gives nullopt too, not a fallback such as GET.
  EXPECT_EQ(methodFromRawValue("PATCH"), std::nullopt);
}

// what() gives the words for a reader; the debug form is the one the request layer prints after
// "Network error: ", as in "serverError(statusCode: 404)". For an API error that form holds the
// message's length only, 4 bytes for "nope".
TEST(TraktServiceErrorTest, DescriptionsAndDebugForms) {
  struct Case {
    TraktServiceError error;
    std::string text;
    std::string debug;
  };
  const std::vector<Case> cases = {
      {TraktServiceError::decodingData(tavek::platform::DecodingError(tavek::platform::DecodingError::Kind::dataCorrupted, "bad")),
       "Decoding data error: data corrupted: bad", "decodingData(error: data corrupted: bad)"},
      {TraktServiceError::serverError(404), "Server error with status code: 404", "serverError(statusCode: 404)"},
      {TraktServiceError::apiError("nope"), "API error: nope", "apiError(message: a text of 4 bytes)"},
      {TraktServiceError::authenticationError(), "Authentication error", "authenticationError"},
      {TraktServiceError::tokenExpired(), "Token has expired", "tokenExpired"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.what(), c.text);
    EXPECT_EQ(c.error.debugDescription().str(), c.debug);
  }
  // The service's message is for the screen; the console names only its size.
  EXPECT_EQ(TraktServiceError::apiError("nope").consoleText().str(), "API error: a text of 4 bytes");
}

}  // namespace
