/*
 * Checks what OmbexApi puts on the wire and how it turns replies and failures into results or
 * OmbexApiError. A table of endpoint calls runs against a loopback FakeServer, which records the
 * request for comparison. The OmbexApiCanned tests use OmbexMockURLProtocol instead, whose reply,
 * failure and last request are static state and so are reset around each test. The configuration
 * tests swap the shared platform::Config and put the defaults back at the end. The last tests
 * return to real sockets for the console text of bad replies and for a server that is gone.
 */
#include <gtest/gtest.h>

#include <functional>

#include "backend/ombex_api.hpp"
#include "backend/ombex_mock_transport.hpp"
#include "platform/config.hpp"
#include "support/fake_server.hpp"

namespace tavek::backend {
namespace {

using test::FakeReply;
using test::FakeServer;
using test::Fields;
using Kind = OmbexApiError::Kind;

// Small replies that decode for the calls they are paired with. The 9 in kViews is also the number
// StatusTable expects back from viewStats.
const char* kUser = R"({"id":"1","username":"u","discriminator":"0","flags":0})";
const char* kRating = R"({"id":1,"user_id":2,"title_id":3,"value":4.5,"created_at":"2024-05-01T10:20:30Z"})";
const char* kViews = R"({"title_id":1,"views":9})";

// Runs the call and hands back the OmbexApiError it threw, so that a test can compare kind and
// payload. Another exception type is not caught and ends the test.
template <class F>
OmbexApiError errorOf(F&& f) {
  try {
    f();
  } catch (const OmbexApiError& e) {
    return e;
  }
  // With no error thrown the failure is recorded here, and the value returned only lets the caller
  // go on. The recorded failure matters where invalidResponse is itself the expected error, as for
  // status 0 in StatusTable.
  ADD_FAILURE() << "no OmbexApiError";
  return OmbexApiError::invalidResponse();
}

// One call and the request it must produce. The reply has to decode for that call, since an
// exception from it would end the whole table.
struct EndpointCase {
  const char* name;
  std::function<void(const OmbexApi&)> call;
  std::string method;
  std::string path;  // as the server decodes it
  // Compared undecoded, so parameter order and escaping both count: the search text "a b&c" must
  // arrive as q=a%20b%26c, while the comma in "sk,cs" stays as it is.
  std::string rawQuery;
  std::string reply;
  std::optional<std::string> body = std::nullopt;  // JSON the request carries
  // Without a value the device-id header must be absent, not merely empty.
  std::optional<std::string> deviceId = std::nullopt;
};

TEST(OmbexApiEndpoints, MethodPathQueryBodyAndHeaders) {
  MediaAssetInfo asset;
  asset.sourceStreamId = "abc";
  // The expected body of the "set" row comes from encodeBody itself, so that row checks that the
  // asset is sent as encodeBody writes it.
  const std::string assetJson = encodeBody(asset);
  // An argument given as nullopt leaves its parameter out of the query, whereas an empty string is
  // still sent: the "titlesWithStreams all" row passes "" and expects "language=". In the same way
  // updateUser sends only the bio, the one field that has a value.
  std::vector<EndpointCase> cases = {
      {"healthCheck", [](auto& a) { a.healthCheck(); }, "GET", "/v1/health", "", R"({"status":"ok","services":{}})"},
      {"registerUser", [](auto& a) { a.registerUser({"u", "e@x", "p"}); }, "POST", "/v1/users/register", "", kUser,
       R"({"username":"u","email":"e@x","password":"p"})"},
      {"login", [](auto& a) { a.login({"e@x", ""}); }, "POST", "/v1/users/login", "", kUser,
       R"({"email":"e@x","password":""})"},
      {"currentUser", [](auto& a) { a.currentUser(); }, "GET", "/v1/users/@me", "", kUser},
      {"updateUser", [](auto& a) { a.updateUser(7, UserUpdate{std::nullopt, "b", std::nullopt, std::nullopt}); },
       "PATCH", "/v1/users/7", "", kUser, R"({"bio":"b"})"},
      {"rating", [](auto& a) { a.rating(3); }, "GET", "/v1/ratings/3", "", kRating},
      {"createRating", [](auto& a) { a.createRating({3, 4.5}); }, "POST", "/v1/ratings", "", kRating,
       R"({"title_id":3,"value":4.5})"},
      {"updateRating", [](auto& a) { a.updateRating(-1, 4.5); }, "PATCH", "/v1/ratings/-1", "", kRating,
       R"({"value":4.5})"},
      {"deleteRating", [](auto& a) { EXPECT_FALSE(a.deleteRating(5)); }, "DELETE", "/v1/ratings/5", "", "false"},
      {"set", [&](auto& a) { a.set(asset); }, "POST", "/v1/streaming/streams", "", R"({"id":1,"message":"ok"})",
       assetJson},
      {"stream", [](auto& a) { a.stream("550", "movie", 100); }, "GET", "/v1/streaming/tmdb/550/streams",
       "type=movie&limit=100",
       R"({"tmdb_id":550,"type":"movie","title_id":1,"title":"T","stream_count":0,"streams":[]})"},
      {"streamProviders", [](auto& a) { a.streamProviders(std::nullopt); }, "GET", "/v1/streaming/providers", "", "[]"},
      {"streamProviders cc", [](auto& a) { a.streamProviders("CZ"); }, "GET", "/v1/streaming/providers",
       "country_code=CZ", "[]"},
      {"streamAvailability", [](auto& a) { a.streamAvailability(3, std::nullopt); }, "GET",
       "/v1/streaming/availability", "title_id=3", "[]"},
      {"search", [](auto& a) { a.search("a b&c", "cs", std::nullopt, 10, 20); }, "GET", "/v1/search",
       "q=a%20b%26c&lang=cs&limit=10&offset=20", R"({"results":[],"took":1,"total":0})"},
      {"search type", [](auto& a) { a.search("x", "cs", "tv", 10, 0); }, "GET", "/v1/search",
       "q=x&lang=cs&limit=10&offset=0&type=tv", R"({"results":[],"took":1,"total":0})"},
      {"searchByExternalId", [](auto& a) { a.searchByExternalId("imdb", "tt1", std::nullopt, "en"); }, "GET",
       "/v1/external-id/imdb/tt1", "language=en", "[]"},
      {"searchByAnyExternalId", [](auto& a) { a.searchByAnyExternalId("550", "movie", "tmdb", "en"); }, "GET",
       "/v1/external-ids/550", "language=en&content_type=movie&id_type=tmdb", "[]"},
      {"titlesWithStreams", [](auto& a) { a.titlesWithStreams(std::nullopt, "sk,cs", "tv", 1, 20); }, "GET",
       "/v1/titlesWithStreams", "language=sk,cs&page=1&limit=20&type=tv",
       R"({"results":[],"total":0,"page":1,"limit":20,"total_pages":0})"},
      {"titlesWithStreams all",
       [](auto& a) { a.titlesWithStreams("q", "", "movie", 2, 5, "CZ", 1, 70, "date_added", "desc"); }, "GET",
       "/v1/titlesWithStreams",
       "language=&page=2&limit=5&type=movie&q=q&country_code=CZ&provider_id=1&quality_min=70&sort_by=date_added&"
       "sort_order=desc",
       R"({"results":[],"total":0,"page":1,"limit":20,"total_pages":0})"},
      {"titleSeasons", [](auto& a) { a.titleSeasons(9, "cs"); }, "GET", "/v1/titles/9/seasons", "language=cs",
       R"({"seasons":[],"title_id":9,"title_name":"S","title_type":"tv"})"},
      {"analyzeVideo", [](auto& a) { a.analyzeVideo("https://f/x", 120); }, "POST", "/v1/video/analyze", "",
       R"({"url":"u","format":{"format_name":"m","duration":"1","nb_streams":0},"streams":[],"analysis_time":1,
           "ffprobe_version":"6"})",
       R"({"url":"https://f/x","timeout":120})"},
      {"viewStats", [](auto& a) { a.viewStats(1, std::nullopt); }, "GET", "/v1/stats/views", "title_id=1", kViews},
      {"viewStatsByTitleId", [](auto& a) { a.viewStatsByTitleId(1, std::nullopt); }, "GET", "/v1/stats/titles/1/views",
       "", kViews},
      {"viewStatsByTitleId days", [](auto& a) { a.viewStatsByTitleId(1, 7); }, "GET", "/v1/stats/titles/1/views",
       "period_days=7", kViews},
      {"viewStatsByExternalId", [](auto& a) { a.viewStatsByExternalId("tt1", "imdb", 7); }, "GET",
       "/v1/stats/titles/external/tt1/views", "id_type=imdb&period_days=7", kViews},
      {"recordTitleView", [](auto& a) { EXPECT_TRUE(a.recordTitleView(4, "movie", std::nullopt)); }, "POST",
       "/v1/stats/titles/4/view", "type=movie", "true"},
      {"recordTitleView device", [](auto& a) { a.recordTitleView(4, "movie", "DEV-1"); }, "POST",
       "/v1/stats/titles/4/view", "type=movie", "true", std::nullopt, "DEV-1"},
      {"recordTitleByExternalId",
       [](auto& a) { EXPECT_FALSE(a.recordTitleByExternalId("550", "movie", "tmdb", "DEV-1", "watch")); }, "POST",
       "/v1/stats/titles/external/550/watch", "type=movie&source=tmdb",
       R"({"success":false,"internal_title_id":1,"external_id":550,"source":"tmdb","type":"movie","title":"T"})",
       std::nullopt, "DEV-1"},
      {"topTitles", [](auto& a) { a.topTitles(14, std::nullopt, "sk,cs", "watch", 20, 1); }, "GET",
       "/v1/stats/top-titles", "limit=20&page=1&language=sk,cs&stat_type=watch&days=14", "[]"},
  };

  FakeServer server;
  OmbexApi api("key-1", std::nullopt, server.baseUrl(), server.clientOptions());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One server serves the whole table, so the earlier requests are dropped first; the count of
    // one below then belongs to this row alone.
    server.clearRequests();
    server.on(c.method, c.path, FakeReply::json(c.reply));
    c.call(api);
    auto requests = server.requests();
    // An assertion rather than an expectation, because the next line indexes the first request and
    // would read past the end if nothing had arrived.
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r.method, c.method);
    EXPECT_EQ(r.path, c.path);
    EXPECT_EQ(r.rawQuery, c.rawQuery);
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_EQ(r.header("API-Key"), "key-1");
    // Both sides are optionals, so a row without a device id fails if the header is sent at all.
    EXPECT_EQ(r.header("device-id"), c.deviceId);
    if (c.body) {
      // Both texts are parsed first, so key order and spacing do not matter, only the values.
      EXPECT_EQ(Json::parse(r.body), Json::parse(*c.body));
    } else {
      // A row without a body demands an empty one, which also covers POST calls such as
      // recordTitleView that put their arguments in the query.
      EXPECT_EQ(r.body, "");
    }
  }
}

class OmbexApiCanned : public ::testing::Test {
 protected:
  // The mock's state belongs to the class and not to an instance, so a reply or failure set by an
  // earlier test would otherwise still be in force.
  void SetUp() override { OmbexMockURLProtocol::reset(); }
  void TearDown() override { OmbexMockURLProtocol::reset(); }
  // Tests that build further OmbexApi objects with their own mock instance share the same canned
  // reply and last request as this one.
  OmbexApi api{"k", "https://backend.test", std::make_shared<OmbexMockURLProtocol>()};
};

TEST_F(OmbexApiCanned, StatusTable) {
  // The rows sit on the edges of the success range: 200 and 299 decode, 199 and 300 are HTTP
  // errors although their body is readable. 401 has a kind of its own and drops its body, while
  // 403 keeps it. The two bytes ff fe are not valid UTF-8, so that error carries no body text, and
  // status 0 counts as no valid response.
  struct Case {
    int status;
    std::string body;
    std::optional<OmbexApiError> error;  // none: decodes
  } cases[] = {
      {200, kViews, std::nullopt},
      {299, kViews, std::nullopt},
      {199, kViews, OmbexApiError::httpError(199, kViews)},
      {300, kViews, OmbexApiError::httpError(300, kViews)},
      {401, R"({"detail":"no"})", OmbexApiError::unauthorized()},
      {403, "forbidden", OmbexApiError::httpError(403, "forbidden")},
      {500, std::string("\xff\xfe", 2), OmbexApiError::httpError(500, std::nullopt)},
      {0, "", OmbexApiError::invalidResponse()},
  };
  for (const auto& c : cases) {
    OmbexMockURLProtocol::setResponseStatusCode(c.status);
    OmbexMockURLProtocol::setData(c.body);
    if (c.error) {
      EXPECT_EQ(errorOf([&] { api.viewStats(1, std::nullopt); }), *c.error) << c.status;
    } else {
      EXPECT_EQ(api.viewStats(1, std::nullopt).views, 9) << c.status;
    }
  }
  // Status 200 with a body that does not fit: empty, cut off, lacking "views", and 9.5 where a
  // whole number is needed. The last must be an error and not be rounded to 9.
  for (const char* body : {"", "{", R"({"title_id":1})", R"({"title_id":1,"views":9.5})"}) {
    OmbexMockURLProtocol::setResponseStatusCode(200);
    OmbexMockURLProtocol::setData(body);
    EXPECT_EQ(errorOf([&] { api.viewStats(1, std::nullopt); }).kind(), Kind::decodingError) << body;
  }
}

// No body is set, so the 204 reply is empty. For calls that return a flag this means true, while
// StatusTable shows that an empty reply to viewStats is a decoding error.
TEST_F(OmbexApiCanned, EmptySuccessRepliesOfFlagCallsCountAsSuccess) {
  OmbexMockURLProtocol::setResponseStatusCode(204);
  EXPECT_TRUE(api.deleteRating(1));
  EXPECT_TRUE(api.recordTitleView(1, "movie", std::nullopt));
  EXPECT_TRUE(api.recordTitleByExternalId("550", "movie", std::nullopt, std::nullopt, "view"));
  // Only an empty body gets that treatment: text that is not a JSON boolean still fails to decode,
  // even under a success status.
  OmbexMockURLProtocol::setData("maybe");
  EXPECT_EQ(errorOf([&] { api.deleteRating(1); }).kind(), Kind::decodingError);
}

TEST_F(OmbexApiCanned, ApiKeyHeaderAndTimeouts) {
  OmbexMockURLProtocol::setData("[]");
  // No key at all must leave the API-Key header out, while the empty key further down must send
  // the header with an empty value.
  OmbexApi noKey(std::nullopt, "https://backend.test", std::make_shared<OmbexMockURLProtocol>());
  noKey.streamProviders(std::nullopt);
  auto request = OmbexMockURLProtocol::lastRequest();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->timeout, std::chrono::seconds(60));
  for (const auto& [name, value] : request->headers) EXPECT_NE(name, "API-Key");

  OmbexApi emptyKey("", "https://backend.test", std::make_shared<OmbexMockURLProtocol>());
  emptyKey.streamProviders(std::nullopt);
  auto headers = OmbexMockURLProtocol::lastRequest()->headers;
  // A count of exactly one shows both that the empty header is present and that it is not added
  // twice.
  EXPECT_EQ(std::count(headers.begin(), headers.end(), std::pair<std::string, std::string>("API-Key", "")), 1);

  // The analysis may take its whole time on the server before the reply starts.
  OmbexMockURLProtocol::setData("{}");
  // "{}" lacks the fields of an analysis, so the call throws, but only after its request has gone
  // out. The timeout can therefore still be read from the last request.
  EXPECT_THROW(api.analyzeVideo("https://f/x", 120), OmbexApiError);
  // A server-side limit of 120 seconds gives the request 150, thirty more than the analysis may
  // take. With a limit of 5 the request keeps the 60 seconds of an ordinary call, so a short limit
  // never lowers it.
  EXPECT_EQ(OmbexMockURLProtocol::lastRequest()->timeout, std::chrono::seconds(150));
  EXPECT_THROW(api.analyzeVideo("https://f/x", 5), OmbexApiError);
  EXPECT_EQ(OmbexMockURLProtocol::lastRequest()->timeout, std::chrono::seconds(60));
}

TEST_F(OmbexApiCanned, OutsideIdsArePercentEncodedInPaths) {
  OmbexMockURLProtocol::setData("[]");
  // The id must stay one path segment. Slash becomes %2F, @ becomes %40, and ?, = and # become
  // %3F, %3D and %23, so nothing in it can start a query or fragment. The dots stay bare here
  // because the id holds more than dots.
  api.searchByExternalId("imdb", "../../users/@me?x=1#", std::nullopt, "en");
  EXPECT_EQ(OmbexMockURLProtocol::lastRequest()->url,
            "https://backend.test/v1/external-id/imdb/..%2F..%2Fusers%2F%40me%3Fx%3D1%23?language=en");
  // A whole id of dots would climb out of its segment once the address is normalised.
  api.searchByExternalId("..", ".", std::nullopt, "en");
  EXPECT_EQ(OmbexMockURLProtocol::lastRequest()->url, "https://backend.test/v1/external-id/%2E%2E/%2E?language=en");
  // A caller-built path that would smuggle a query or blanks into the address is refused.
  EXPECT_FALSE(api.makeRequest("/a b", "GET", std::nullopt, std::nullopt));
  EXPECT_FALSE(api.makeRequest("/a?b=1", "GET", std::nullopt, std::nullopt));
  // A path must begin with a slash; without it the text would run straight on from the "/v1" of
  // the base address.
  EXPECT_FALSE(api.makeRequest("health", "GET", std::nullopt, std::nullopt));
}

TEST_F(OmbexApiCanned, TransportFailuresAndEncodingErrors) {
  using platform::HttpError;
  // Expected network errors are written with an empty message, because only their kind is compared
  // with this table; the message is checked separately against the transport error's own text.
  struct Case {
    HttpError error;
    OmbexApiError expected;
  } cases[] = {
      {HttpError(HttpError::Reason::refused, "refused"), OmbexApiError::networkError("")},
      {HttpError(HttpError::Reason::timeout, "timed out"), OmbexApiError::networkError("")},
      {HttpError(HttpError::Reason::cancelled, "cancelled"), OmbexApiError::networkError("")},
      {HttpError(HttpError::Reason::tls, "certificate"), OmbexApiError::networkError("")},
      {HttpError(HttpError::Reason::invalidUrl, "bad"), OmbexApiError::invalidURL()},
  };
  for (const auto& c : cases) {
    // Handed over as an exception pointer, so the mock can raise the real HttpError from inside
    // the call and OmbexApi has to translate it.
    OmbexMockURLProtocol::setFailError(std::make_exception_ptr(c.error));
    auto error = errorOf([&] { api.healthCheck(); });
    EXPECT_EQ(error.kind(), c.expected.kind()) << c.error.what();
    if (error.kind() == Kind::networkError) {
      // The reason, such as refused or timeout, is not a kind of its own; it survives only in the
      // message, which must be carried over unchanged.
      EXPECT_EQ(error, OmbexApiError::networkError(c.error.what()));
    }
  }
  // Clears the failure set by the loop and also the last request, without which the final check in
  // this test would find an old one.
  OmbexMockURLProtocol::reset();
  // JSON has no form for infinity or NaN, so encoding fails before the transport is reached. The
  // caller sees the EncodingError itself, not an OmbexApiError.
  EXPECT_THROW(api.createRating({1, std::numeric_limits<double>::infinity()}), platform::EncodingError);
  EXPECT_THROW(api.updateRating(1, std::numeric_limits<double>::quiet_NaN()), platform::EncodingError);
  EXPECT_FALSE(OmbexMockURLProtocol::lastRequest());  // nothing was sent
}

// Equality covers the kind and what it carries. A missing body differs from a present one, and
// unauthorized differs from an HTTP error with status 401, so code that tests for a refused log-in
// must use the former.
TEST(OmbexApiErrors, Equality) {
  using E = OmbexApiError;
  EXPECT_EQ(E::httpError(404, "x"), E::httpError(404, "x"));
  EXPECT_NE(E::httpError(404, "x"), E::httpError(404, std::nullopt));
  EXPECT_NE(E::httpError(404, "x"), E::httpError(500, "x"));
  EXPECT_NE(E::unauthorized(), E::httpError(401, std::nullopt));
  EXPECT_EQ(E::networkError("offline"), E::networkError("offline"));
  EXPECT_NE(E::networkError("offline"), E::decodingError("offline"));
  EXPECT_EQ(E::sslPinningFailed(), E::sslPinningFailed());
  // The user text names the status but never carries the reply body.
  EXPECT_EQ(std::string(E::httpError(500, "secret body").what()).find("secret"), std::string::npos);
}

TEST(OmbexApiConfiguration, ReadsHostAndTestHostFromConfigAndFailsClearlyWithout) {
  platform::Config config;
  platform::ServiceConfig production;
  // The trailing slash must not double up: the base address below is expected to end in
  // ".test/v1".
  production.baseUrl = "https://api.backend.test/";
  platform::ServiceConfig development;
  development.baseUrl = "https://dev.backend.test:8443";
  config.setService("backend", production);
  config.setService("backendTest", development);
  platform::Config::setShared(config);
  // The last argument picks the configured service: false reads "backend", true reads
  // "backendTest".
  EXPECT_EQ(OmbexApi("k", std::vector<std::string>{"pin"}, false).baseURL(), "https://api.backend.test/v1");
  // The same pin is given twice on purpose; the manager keeps one copy, as the size check below
  // shows.
  OmbexApi pinnedTest("k", std::vector<std::string>{"pin", "pin"}, true);
  EXPECT_EQ(pinnedTest.baseURL(), "https://dev.backend.test:8443/v1");
  ASSERT_TRUE(pinnedTest.sessionManager()->sslPinningManager());
  // The pinning host is the bare name, without the port 8443 that the base address keeps.
  EXPECT_EQ(pinnedTest.sessionManager()->sslPinningManager()->host(), "dev.backend.test");
  EXPECT_EQ(pinnedTest.sessionManager()->sslPinningManager()->pinnedHashes().size(), 1u);

  // A configured address without pins is never reached unpinned.
  const std::pair<std::optional<std::vector<std::string>>, bool> unpinned[] = {
      {std::nullopt, false}, {std::vector<std::string>{}, false}, {std::nullopt, true}};
  // An absent pin list and an empty one are treated alike, for both services.
  for (const auto& [pins, useTestApi] : unpinned) {
    // Construction succeeds even without pins. The error appears at the first call, so an app can
    // be set up without a usable backend and still start.
    OmbexApi api("k", pins, useTestApi);
    auto error = errorOf([&] { api.healthCheck(); });
    EXPECT_EQ(error.kind(), Kind::notConfigured);
    EXPECT_STREQ(error.what(), useTestApi ? "backendTest is not configured (no certificate pins)"
                                          : "backend is not configured (no certificate pins)");
  }

  // An empty configuration has no address at all, which gives the same kind of error as an address
  // without pins.
  platform::Config::setShared(platform::Config());
  OmbexApi unconfigured("k", std::nullopt, false);
  auto error = errorOf([&] { unconfigured.healthCheck(); });
  EXPECT_EQ(error.kind(), Kind::notConfigured);
  EXPECT_NE(std::string(error.what()).find("not configured"), std::string::npos);
  // The shared configuration outlives the test, so the defaults are put back for those that
  // follow.
  platform::Config::setShared(platform::Config::defaults());
}

// A refused or unreadable reply is told by the service as config.json names it and the reply's
// facts (status, size, content type), in the line and in the error's console text; never by its
// text.
TEST(OmbexApiNetwork, ARefusedReplyIsToldByTheServiceAndTheReplysFacts) {
  // The marker stands in both bodies, so a single search shows whether reply text has leaked into
  // the output.
  const std::string json = R"({"detail":"reply-marker-9021"})";
  const std::string html = "<html>reply-marker-9021</html>";
  // Both texts are expected beginnings, not whole strings: the unreadable reply's message goes on
  // with the parser's own words, which the row leaves open.
  struct Row {
    FakeReply reply;
    std::string error;
    std::string line;
  };
  // Sizes are taken from the bodies, so changing a body keeps the expected byte counts right. Only
  // the row with status 200 reaches the decoder, and so only it logs a second line.
  const Row rows[] = {
      {FakeReply::json(json, 404),
       "backend: The backend answered with status 404 (" + std::to_string(json.size()) +
           " bytes, application/json)",
       "Backend reply: status 404, " + std::to_string(json.size()) + " bytes, application/json\n"},
      {FakeReply::text(html, 500),
       "backend: The backend answered with status 500 (" + std::to_string(html.size()) +
           " bytes, text/plain)",
       "Backend reply: status 500, " + std::to_string(html.size()) + " bytes, text/plain\n"},
      {FakeReply::text(html, 200),
       "backend: The backend's reply could not be read: data corrupted: the text is not valid JSON: ",
       "Backend reply: status 200, " + std::to_string(html.size()) + " bytes, text/plain\n"
       "Backend reply could not be decoded (backend, status 200, " + std::to_string(html.size()) +
           " bytes, text/plain): \"data corrupted: the text is not valid JSON: "},
  };
  FakeServer server;
  OmbexApi api("key-1", std::nullopt, server.baseUrl(), server.clientOptions());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.error);
    // Registered again for the same path in each round, so the latest reply has to be the one
    // served.
    server.on("GET", "/v1/health", row.reply);
    ::testing::internal::CaptureStdout();
    const auto error = errorOf([&] { api.healthCheck(); });
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string text = platform::consoleText(error).str();
    // rfind with position 0 can match only at the start, so a result of 0 means the text begins
    // with the expected words.
    EXPECT_EQ(text.rfind(row.error, 0), 0u) << text;
    EXPECT_EQ(out.rfind(row.line, 0), 0u) << out;
    EXPECT_EQ(text.find("reply-marker"), std::string::npos) << text;
    EXPECT_EQ(out.find("reply-marker"), std::string::npos) << out;
  }
}

TEST(OmbexApiNetwork, UnreachableServerIsANetworkError) {
  int port;
  {
    // The server lives only in this block. It is given a port and then shut down, which leaves a
    // port number that very likely has no listener when the call is made.
    FakeServer server;
    port = server.port();
  }
  OmbexApi api("k", std::nullopt, "http://127.0.0.1:" + std::to_string(port), {});
  EXPECT_EQ(errorOf([&] { api.healthCheck(); }).kind(), Kind::networkError);
}

}  // namespace
}  // namespace tavek::backend
