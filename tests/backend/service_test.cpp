/*
 * Runs the backend service, the probe client and the canned transport against replies held in the
 * test process. Most cases register replies on a local fake server, make a call, then compare the
 * recorded requests with the exact query text, headers or body expected. Failures are checked at
 * both levels: statistics calls turn them into false, while the other calls throw typed errors.
 * The configuration tests change a process-wide setting before making a service and put the
 * defaults back at the end. The canned transport also keeps its values in shared static state, so
 * the tests using it reset it before and after.
 */
#include <gtest/gtest.h>

#include "backend/ombex_api_service.hpp"
#include "backend/ombex_mock_transport.hpp"
#include "backend/probe_api.hpp"
#include "platform/config.hpp"
#include "support/fake_server.hpp"

namespace tavek::backend {
namespace {

using test::FakeReply;
using test::FakeServer;
using Kind = OmbexApiError::Kind;

// GoogleTest makes a new fixture object for each test, so every test has its own server with no
// replies or recorded requests left over.
class BackendService : public ::testing::Test {
 protected:
  // Each call makes a separate service pointed at the fixture's server. The device id comes from a
  // callback, and its fixed text lets a test recognise it in the request header.
  OmbexApiService service() {
    return OmbexApiService(std::make_shared<const OmbexApi>("key", std::nullopt, server.baseUrl(),
                                                            server.clientOptions()),
                           [] { return std::string("DEVICE-UUID"); });
  }
  FakeServer server;
};

// A complete statistics reply. It is also sent with status 500, so the false result there must
// come from the status and not from an unreadable body.
const char* kStats = R"({"success":true,"view_id":5,"internal_title_id":1,"external_id":550,"source":"tmdb",
                         "type":"movie","title":"T"})";

TEST_F(BackendService, StatisticsPostTheKindWithTheDeviceAndNeverFail) {
  server.on("POST", "/v1/stats/titles/external/550/view", FakeReply::json(kStats));
  server.on("POST", "/v1/stats/titles/external/550/watch", FakeReply::json(kStats, 500));
  auto s = service();
  // The outcome is a plain boolean: status 200 gives true and status 500 gives false, with no
  // exception reaching the caller.
  EXPECT_TRUE(s.postTitleView("550", "movie", "tmdb"));
  EXPECT_FALSE(s.postTitleWatch("550", "movie", "tmdb"));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].rawQuery, "type=movie&source=tmdb");
  EXPECT_EQ(requests[0].header("device-id"), "DEVICE-UUID");
  EXPECT_EQ(requests[1].path, "/v1/stats/titles/external/550/watch");

  // The port is noted while the server is running and used again after it has stopped. With
  // nothing listening there, the call meets a connection failure instead of an HTTP status, and
  // that too must end in false.
  int port = server.port();
  server.stop();
  OmbexApiService offline(std::make_shared<const OmbexApi>("k", std::nullopt, "http://127.0.0.1:" + std::to_string(port),
                                                           platform::HttpClientOptions{}),
                          [] { return std::string("D"); });
  EXPECT_FALSE(offline.postTitleView("550", "movie", "tmdb"));
}

TEST_F(BackendService, ListsSendTheirFixedValues) {
  // The two kinds of list have different shapes: top titles come as a bare array, the others as an
  // object with paging members. One reply for both would fail to decode in one of the calls.
  server.setFallback([](const test::RecordedRequest& r) {
    if (r.path == "/v1/stats/top-titles") return FakeReply::json("[]");
    return FakeReply::json(R"({"results":[],"total":0,"page":1,"limit":20,"total_pages":0})");
  });
  auto s = service();
  // The four calls differ in what the service adds by itself. Top titles gain a watch statistic
  // over 14 days; titles with streams, called without languages, ask for Slovak and Czech sorted
  // by date added.
  s.topTitles(ApiDataType::tv, {ApiLanguage::sk, ApiLanguage::cs}, 1, 20);
  s.titlesWithStreams(ApiDataType::tv, 1, 20);
  s.allTitlesWithStreams(ApiDataType::movie, 2, 10);
  s.titlesWithStreams(ApiDataType::movie, {ApiLanguage::en}, SortBy::imdbRating, 3, 5);
  auto r = server.requests();
  ASSERT_EQ(r.size(), 4u);
  // The raw query text is compared, so parameter order and the unescaped comma between languages
  // are part of the check.
  EXPECT_EQ(r[0].rawQuery, "limit=20&page=1&language=sk,cs&stat_type=watch&days=14&type=tv");
  EXPECT_EQ(r[1].rawQuery, "language=sk,cs&page=1&limit=20&type=tv&sort_by=date_added");
  // Asking for all titles still sends the `language` key, with an empty value, instead of leaving
  // the key out.
  EXPECT_EQ(r[2].rawQuery, "language=&page=2&limit=10&type=movie&sort_by=date_added");
  EXPECT_EQ(r[3].rawQuery, "language=en&page=3&limit=5&type=movie&sort_by=imdb_rating");
}

TEST_F(BackendService, StreamsMapEveryIndexedStreamAndTypeSeriesStreamsAsEpisodes) {
  // A format string with two gaps, the stream id and the video height. Both streams carry season
  // and episode numbers, which matters for the movie request further down.
  const char* stream = R"({"title_id":1,"provider_id":1,"source_stream_id":"%s","audio_languages":["cze","eng"],
      "video_height":%d,"video_width":1920,"video_codec":"h264","video_hdr":false,"video_3d":false,
      "subtitle_languages":[],"tags":[],"quality_score":70,"available":true,"file_size":123,
      "season_number":2,"episode_number":5})";
  // `snprintf` cuts off text that does not fit. If the template grows past these buffers, the
  // reply becomes broken JSON and the test fails while decoding.
  char a[1024], b[1024];
  std::snprintf(a, sizeof a, stream, "ws1", 1080);
  // A height of 0 does not make the stream disappear: the result must still hold two entries, in
  // the order of the reply.
  std::snprintf(b, sizeof b, stream, "ws2", 0);
  std::string reply = std::string(R"({"tmdb_id":1399,"type":"tv","title_id":1,"title":"Hry","stream_count":2,)") +
                      "\"streams\":[" + a + "," + b + "]}";
  server.on("GET", "/v1/streaming/tmdb/1399/streams", FakeReply::json(reply));
  auto s = service();

  auto series = s.streams("1399", ApiDataType::tv);
  ASSERT_EQ(series.size(), 2u);
  EXPECT_EQ(series[0].id, "ws1");
  EXPECT_EQ(series[0].name, "Hry");
  EXPECT_EQ(series[0].size, 123);
  EXPECT_EQ(series[0].videoHeight, 1080);
  // The season and episode come from the stream, while the name is the title of the whole reply.
  // The language text joins the list with commas, and the label is the one computed from 1920 by
  // 1080.
  EXPECT_TRUE(series[0].isEpisode);
  EXPECT_EQ(series[0].season, 2);
  EXPECT_EQ(series[0].episode, 5);
  EXPECT_EQ(series[0].language, "cze, eng");
  EXPECT_EQ(series[0].normalizedName, "Full HD Audio: cze, eng");
  EXPECT_EQ(series[1].id, "ws2");
  ASSERT_GE(server.requestCount(), 1u);
  EXPECT_EQ(server.requests()[0].rawQuery, "type=tv&limit=100");

  // The same reply, still marked as tv, is now requested as a movie. The requested type decides,
  // so the stream is not an episode and its season 2 is left out.
  auto movie = s.streams("1399", ApiDataType::movie);
  EXPECT_FALSE(movie[0].isEpisode);
  EXPECT_FALSE(movie[0].season);

  // Unlike the statistics calls, a stream lookup reports a failed status by throwing. The error
  // carries the status and the body, and both take part in the comparison.
  server.on("GET", "/v1/streaming/tmdb/1/streams", FakeReply::json("{}", 404));
  try {
    s.streams("1", ApiDataType::movie);
    FAIL();
  } catch (const OmbexApiError& e) {
    EXPECT_EQ(e, OmbexApiError::httpError(404, "{}"));
  }
}

TEST_F(BackendService, TitleLookupTakesTheFirstTitleInEnglishByTmdbId) {
  // Replies are used up in order: the first lookup sees two titles and takes the first, the second
  // sees an empty list. No match is an empty result, not an error.
  server.onSequence("GET", "/v1/external-ids/550",
                    {FakeReply::json(R"([{"id":1,"title":"A","original_title":"A","type":"movie"},
                                         {"id":2,"title":"B","original_title":"B","type":"movie"}])"),
                     FakeReply::json("[]")});
  auto s = service();
  EXPECT_EQ(s.titleByExternalId("550", "movie")->id, 1);
  EXPECT_FALSE(s.titleByExternalId("550", "movie"));
  ASSERT_GE(server.requestCount(), 1u);
  // The caller gives only the id and the content type. English and the tmdb id type are added by
  // the service.
  EXPECT_EQ(server.requests()[0].rawQuery, "language=en&content_type=movie&id_type=tmdb");
}

TEST(BackendServiceConfiguration, WithoutAddressOrKeyEveryCallSaysNotConfigured) {
  platform::Config config;
  // An address without a key is not enough to count as configured. The statistics call hides this
  // behind false, while the season call shows the reason.
  platform::ServiceConfig addressOnly;
  addressOnly.baseUrl = "https://api.backend.test";
  config.setService("backend", addressOnly);
  platform::Config::setShared(config);
  OmbexApiService s(false, [] { return std::string("D"); });
  EXPECT_FALSE(s.postTitleView("550", "movie", "tmdb"));
  try {
    s.seasons(1, "cs");
    FAIL();
  } catch (const OmbexApiError& e) {
    EXPECT_EQ(e.kind(), Kind::notConfigured);
  }

  // Address and key, but no pins: still not configured, and nothing is sent.
  test::FakeServer server;
  for (const char* name : {"backend", "backendTest"}) {
    SCOPED_TRACE(name);
    platform::Config unpinned;
    platform::ServiceConfig keyed;
    // The server is real and plain HTTP is allowed, so the absent certificate pins are the only
    // thing that can stop the call. A request that slipped through would be recorded and break the
    // count of 0 at the end.
    keyed.baseUrl = server.baseUrl();
    keyed.allowPlainHttp = true;
    keyed.apiKey = "k";
    unpinned.setService(name, keyed);
    platform::Config::setShared(unpinned);
    // The flag selects which configuration entry is used: true reads `backendTest`, false reads
    // `backend`. The error message must name the chosen one.
    OmbexApiService keyedService(std::string(name) == "backendTest", [] { return std::string("D"); });
    try {
      keyedService.seasons(1, "cs");
      ADD_FAILURE();
    } catch (const OmbexApiError& e) {
      EXPECT_EQ(e.kind(), Kind::notConfigured);
      EXPECT_EQ(std::string(e.what()), std::string(name) + " is not configured (no certificate pins)");
    }
  }
  EXPECT_EQ(server.requestCount(), 0u);
  // The shared configuration outlives the test, so the defaults are restored for tests that run
  // later in the same process.
  platform::Config::setShared(platform::Config::defaults());
}

// A backend that is not configured names which of the three settings it needs are absent, read
// from the configuration as the program reads it.
TEST(BackendServiceConfiguration, NotConfiguredNamesTheSettingsThatAreAbsent) {
  // The three flags say which settings are present, and `missing` lists the absent ones in a fixed
  // order: address, key, pins. With only the pins set, for example, the expected list is
  // `baseUrl`, `apiKey`.
  struct Case {
    bool baseUrl, apiKey, pins;
    std::vector<std::string> missing;
  };
  const Case cases[] = {
      {false, false, false, {"baseUrl", "apiKey", "pins"}}, {true, false, false, {"apiKey", "pins"}},
      {true, true, false, {"pins"}},   {false, true, true, {"baseUrl"}},
      {true, false, true, {"apiKey"}}, {false, false, true, {"baseUrl", "apiKey"}},
  };
  for (const auto& c : cases) {
    for (const char* name : {"backend", "backendTest"}) {
      SCOPED_TRACE(std::string(name) + ": " + ::testing::PrintToString(c.missing));
      platform::Config config;
      platform::ServiceConfig service;
      // Settings that are off keep their default value, so the service meets them as a program
      // would that never configured them.
      if (c.baseUrl) service.baseUrl = "https://api.backend.test";
      if (c.apiKey) service.apiKey = "k";
      if (c.pins) service.pins = {"pin"};
      config.setService(name, service);
      platform::Config::setShared(config);
      OmbexApiService s(std::string(name) == "backendTest", [] { return std::string("D"); });
      try {
        s.seasons(1, "cs");
        ADD_FAILURE();
      } catch (const OmbexApiError& e) {
        EXPECT_EQ(e.kind(), Kind::notConfigured);
        // The error keeps the name of the entry apart from the list of missing settings, so a
        // caller need not take the message text to pieces.
        EXPECT_EQ(e.underlying(), name);
        EXPECT_EQ(e.missing(), c.missing);
      }
    }
  }
  platform::Config::setShared(platform::Config::defaults());
}

// The texts are matched exactly in both directions. "SK" and "Movie" differ only in case from
// known values and still give no result.
TEST(BackendServiceEnums, RawValuesAreExact) {
  EXPECT_EQ(rawValue(SortBy::dateReleased), "date_released");
  EXPECT_EQ(rawValue(ApiDataType::tv), "tv");
  EXPECT_EQ(apiLanguageFromRaw("cs"), ApiLanguage::cs);
  EXPECT_FALSE(apiLanguageFromRaw("SK"));
  EXPECT_EQ(sortByFromRaw("tmdb_rating"), SortBy::tmdbRating);
  EXPECT_FALSE(apiDataTypeFromRaw("Movie"));
}

TEST(ProbeApiTest, ReturnsTheObjectOrAPlainDomainError) {
  FakeServer server;
  ProbeApi probe(server.baseUrl(), "probe-key", platform::makeCurlHttpClient(server.clientOptions()));
  // Four replies for four calls: the first answers the call just below, the other three the loop
  // over `expected`, in the same order. Adding a call in between would shift each expected error
  // by one.
  server.onSequence("POST", "/v1/video/analyze",
                    {FakeReply::json(R"({"streams":[]})", 201), FakeReply::json(R"({"x":1})", 404),
                     FakeReply::json("[1]"), FakeReply::json("")});
  // Status 201 counts as success just like 200, and the object is returned as it came.
  EXPECT_EQ(probe.probe("https://f/x", 120), Json::parse(R"({"streams":[]})"));
  ASSERT_GE(server.requestCount(), 1u);
  auto r = server.requests()[0];
  EXPECT_EQ(r.header("Accept"), "application/json");
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  EXPECT_EQ(r.header("API-Key"), "probe-key");
  EXPECT_EQ(Json::parse(r.body), Json::parse(R"({"url":"https://f/x","timeout":120})"));

  // A failed status gives its number both as the code and under `statusCode`. An array or an empty
  // body arrives with a good status but is not an object, so it is reported as invalid JSON with
  // code 0 and no details.
  struct Expected {
    std::string domain;
    int code;
    std::map<std::string, int> details;
  } expected[] = {{"HTTP Error", 404, {{"statusCode", 404}}}, {"Invalid JSON response", 0, {}},
                  {"Invalid JSON response", 0, {}}};
  for (const auto& e : expected) {
    try {
      probe.probe("https://f/x", 1);
      ADD_FAILURE() << e.domain;
    } catch (const ProbeError& error) {
      EXPECT_EQ(error.domain(), e.domain);
      EXPECT_EQ(error.code(), e.code);
      EXPECT_EQ(error.details(), e.details);
    }
  }
}

// The HTTP timeout has to outlast the analysis time sent in the request. 120 seconds gives 150,
// which is 30 more; 5 seconds gives 60 rather than 35, so short analyses get a minimum wait.
TEST(ProbeApiTest, TheRequestWaitsForTheWholeAnalysis) {
  OmbexMockURLProtocol::reset();
  OmbexMockURLProtocol::setData("{}");
  // The probe receives its own transport object, but canned values and the last request are
  // static, which is why they are set and read through the class.
  ProbeApi probe("https://backend.test", "probe-key", std::make_shared<OmbexMockURLProtocol>());
  probe.probe("https://f/x", 120);
  EXPECT_EQ(OmbexMockURLProtocol::lastRequest()->timeout, std::chrono::seconds(150));
  probe.probe("https://f/x", 5);
  EXPECT_EQ(OmbexMockURLProtocol::lastRequest()->timeout, std::chrono::seconds(60));
  OmbexMockURLProtocol::reset();
}

TEST(CannedTransport, AnswersFromTheSharedCannedValues) {
  OmbexMockURLProtocol::reset();
  OmbexMockURLProtocol transport;
  platform::HttpRequest request;
  request.url = "https://backend.test/v1/health";
  auto plain = transport.send(request);
  EXPECT_EQ(plain.status, 200);
  EXPECT_EQ(plain.body, "");
  EXPECT_EQ(OmbexMockURLProtocol::lastRequest()->url, request.url);

  // Changing the canned values affects a transport that already exists, because they are looked up
  // on each send instead of being copied when it is made.
  OmbexMockURLProtocol::setResponseStatusCode(404);
  OmbexMockURLProtocol::setData("missing");
  auto notFound = transport.send(request);
  EXPECT_EQ(notFound.status, 404);
  EXPECT_EQ(notFound.body, "missing");

  // The failure is stored as an exception pointer and has to surface with its original type, so
  // callers can catch `HttpError` as they would from a real connection.
  OmbexMockURLProtocol::setFailError(
      std::make_exception_ptr(platform::HttpError(platform::HttpError::Reason::refused, "down")));
  EXPECT_THROW(transport.send(request), platform::HttpError);
  EXPECT_THROW(transport.send(platform::HttpRequest{}), platform::HttpError);

  // A reset clears the recorded request, the stored error and the status 404, after which the same
  // transport answers with 200 again.
  OmbexMockURLProtocol::reset();
  EXPECT_FALSE(OmbexMockURLProtocol::lastRequest());
  EXPECT_EQ(transport.send(request).status, 200);
  OmbexMockURLProtocol::reset();
}

}  // namespace
}  // namespace tavek::backend
