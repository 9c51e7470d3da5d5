/*
 * Runs the stream lookup service against a fake HTTPS server and checks both directions: the query
 * and headers it sends, and the record, stream choice or error it makes of the reply. The fixture
 * points the process-wide configuration at that server and swaps in a keychain held in memory, so
 * a service has to be built after this set-up. A test first registers the reply for the lookup
 * path, then calls the service, then reads back what the server recorded. Two further suites need
 * no server: they check how records decode, and which streams are picked from a decoded record.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "accounts/keychain.hpp"
#include "accounts/trakt_service_error.hpp"
#include "platform/config.hpp"
#include "sources/daredurovudi/daredu_rovudi_service.hpp"
#include "support/fake_server.hpp"
#include "support/told_once.hpp"
#include "support/tls_fixtures.hpp"

namespace tavek::daredurovudi {
namespace {

using nlohmann::json;
using test::FakeReply;
using test::FakeServer;

// The ids have different offsets, so a match on the wrong field would show: title(2, 222) has csfd
// 12, imdb 222, tmdb 22 and trakt 32. The imdb id is a number here although a request carries it
// as text such as tt0000222.
json title(std::int64_t id, std::int64_t imdb, const json& streams = json::array()) {
  return {{"id", id}, {"csfd", 10 + id}, {"imdb", imdb}, {"tmdb", 20 + id}, {"trakt", 30 + id}, {"type", "movie"},
          {"name", "N" + std::to_string(id)}, {"name_en", "E"}, {"name_sk", "S"}, {"strms", streams}};
}

// A width or height that is not given leaves its key out, which is a different input from a key
// holding null. The three flags are written in every case, because a video object without isHLG
// does not decode (see FailureTable).
json video(std::optional<int> width, std::optional<int> height, bool hdr = false, bool dovi = false) {
  json v = {{"isHdr", hdr}, {"isHLG", false}, {"isDoVi", dovi}};
  if (width) v["width"] = *width;
  if (height) v["height"] = *height;
  return v;
}

// The configuration and the keychain replaced here belong to the whole process, so two of these
// tests must not run at the same time inside one process.
class DareduRovudiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::Config config = platform::Config::defaults();
    platform::ServiceConfig site;
    site.baseUrl = server.baseUrl();
    config.setService("daredurovudi", site);
    platform::Config::setShared(config);
    // Whatever goes through the shared wrapper during a test lands in this store and is gone with
    // it, not in the machine's own secret storage.
    accounts::KeychainWrapper::setShared(
        std::make_shared<accounts::KeychainWrapper>("test.dr", std::make_shared<accounts::MemorySecretStore>()));
  }
  // Both shared values outlive the fixture. Left in place, they would hand later tests the address
  // of a server that no longer runs.
  void TearDown() override {
    accounts::KeychainWrapper::setShared(nullptr);
    platform::Config::setShared(platform::Config::defaults());
  }
  // The client gets the fixture's CA file so that it accepts the certificate the fake server
  // presents. With withToken false, setToken is not called at all, which is the state the token
  // test needs.
  std::shared_ptr<DareduRovudiService> service(bool withToken = true) {
    auto s = std::make_shared<DareduRovudiService>(platform::makeCurlHttpClient(server.clientOptions(tls->caFile())));
    if (withToken) s->setToken("KRA-TOKEN");
    return s;
  }

  // Has to stay above server: members are initialised in declaration order, and the initialiser of
  // server reads tls.
  std::shared_ptr<const test::TlsFixture> tls = test::TlsFixture::localhost();
  FakeServer server{tls->serverTls()};
};

TEST_F(DareduRovudiTest, MovieLookupSendsItsQueryAndHeaders) {
  // 133093 is tt0133093 without its prefix and leading zero, the form in which a record holds the
  // id.
  server.on("GET", "/kodi/Filter/service", FakeReply::json(json{{"x", title(1, 133093)}}.dump()));
  auto info = service()->movieStreamInfo("tt0133093", std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(info.name, "N1");
  EXPECT_EQ(info.nameEn, "E");
  EXPECT_EQ(info.nameSk, "S");
  ASSERT_GE(server.requestCount(), 1u);
  const auto sent = server.requests()[0];
  std::map<std::string, std::string> query(sent.query.begin(), sent.query.end());
  const std::string uid = DeviceIdentifier::current();
  // Comparing the whole map also proves that the three arguments passed as nullopt add no key of
  // their own. A repeated key would not show, as the map keeps one value for each.
  EXPECT_EQ(query, (std::map<std::string, std::string>{
                       {"type", "movie"}, {"ver", "2.0"}, {"uid", uid}, {"imdb", "tt0133093"}}));
  EXPECT_EQ(sent.header("X-AUTH-TOKEN"), "KRA-TOKEN");
  EXPECT_EQ(sent.header("X-Uuid"), uid);  // one persistent identifier for both
  EXPECT_EQ(DeviceIdentifier::current(), uid);
  // Searching backwards from position 0 can match only at the very start, so this is a starts-with
  // test that leaves the rest of the header open.
  EXPECT_EQ(sent.header("User-Agent")->rfind("REZ-tvos", 0), 0u);
  EXPECT_EQ(sent.header("Content-Type"), "application/json");
}

// The configured base address keeps its path: the lookup asks below it (and at the root when
// the base has none).
TEST_F(DareduRovudiTest, TheLookupAsksBelowTheConfiguredBasePath) {
  for (const std::string basePath : {"/dr", "/a%20b", ""}) {
    SCOPED_TRACE(basePath);
    platform::Config config = platform::Config::sharedSnapshot();
    platform::ServiceConfig site;
    site.baseUrl = server.url(basePath);
    config.setService("daredurovudi", site);
    platform::Config::setShared(config);
    // Drops the requests of the rounds before, so that the count of 1 and requests()[0] speak of
    // this base path only.
    server.clearRequests();
    // The fake server matches and records paths in decoded form: the base /a%20b arrives as /a b,
    // and the expected path becomes /a b/kodi/Filter/service.
    const std::string seen = basePath == "/a%20b" ? "/a b" : basePath;
    server.on("GET", seen + "/kodi/Filter/service", FakeReply::json(json{{"x", title(1, 133093)}}.dump()));
    EXPECT_EQ(service()->movieStreamInfo("tt0133093", std::nullopt, std::nullopt, std::nullopt).name, "N1");
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.requests()[0].path, seen + "/kodi/Filter/service");
  }
}

TEST_F(DareduRovudiTest, EpisodeAndTitleLookupsSendTheirKind) {
  server.on("GET", "/kodi/Filter/service", FakeReply::json(json{{"x", title(1, 1)}}.dump()));
  auto s = service();
  s->episodeStreamInfo(1, 10, std::nullopt, "", std::nullopt, std::nullopt);
  // The server keeps every request of the test, so the latest is read from the back.
  auto sent = server.requests().back();
  EXPECT_EQ(sent.queryValue("type"), "tvshow");
  EXPECT_EQ(sent.queryValue("s"), "1");
  EXPECT_EQ(sent.queryValue("e"), "10");
  EXPECT_EQ(sent.queryValue("csfd"), "");  // present but empty is still sent
  EXPECT_EQ(sent.queryValue("imdb"), std::nullopt);
  // An unknown type is looked up as a movie, and the season 3 and episode 4 passed along are
  // dropped. The same numbers with DRType::episode are sent as s and e.
  s->titleStreamInfo(DRType::unknown, 3, 4, "tt1", std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(server.requests().back().queryValue("type"), "movie");
  EXPECT_EQ(server.requests().back().queryValue("s"), std::nullopt);
  s->titleStreamInfo(DRType::episode, 3, 4, "tt1", std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(server.requests().back().queryValue("s"), "3");
  EXPECT_EQ(server.requests().back().queryValue("e"), "4");
}

// The body is joined as text because nlohmann::json keeps object keys sorted: dumping one object
// with both records would put aa before zz.
TEST_F(DareduRovudiTest, ThePickedRecordMatchesTheRequestElseComesFirst) {
  // Keys out of alphabetical order: document order is what counts.
  const std::string body = R"({"zz":)" + title(1, 111).dump() + R"(,"aa":)" + title(2, 222).dump() + "}";
  server.on("GET", "/kodi/Filter/service", FakeReply::json(body));
  auto s = service();
  // The text tt0000222 finds the record whose imdb is the number 222, so the prefix and the
  // leading zeros play no part in the match.
  EXPECT_EQ(s->movieStreamInfo("tt0000222", std::nullopt, std::nullopt, std::nullopt).id, 2);
  EXPECT_EQ(s->movieStreamInfo(std::nullopt, std::nullopt, std::nullopt, "22").id, 2);  // tmdb 20 + 2
  // No record has 999, so the first one in the document is the answer: id 1 under zz. Alphabetical
  // order would give id 2.
  EXPECT_EQ(s->movieStreamInfo("tt0000999", std::nullopt, std::nullopt, std::nullopt).id, 1);
}

TEST_F(DareduRovudiTest, FailureTable) {
  // Each altered record differs from a good one in a single point, so nothing else can explain its
  // failure.
  json noNameSk = title(1, 1);
  noNameSk.erase("name_sk");
  json imdbText = title(1, 1);
  imdbText["imdb"] = "tt1";
  json videoWithoutHlg = title(1, 1, json::array({{{"ident", "a"}, {"video", {{"isHdr", true}, {"isDoVi", false}}}}}));
  // Every key of the reply is the marker: a failure names the service and the reply's facts
  // once, and nothing of what the reply held.
  constexpr const char* marker = "Mk7DareduReply";
  struct Case {
    const char* name;
    FakeReply reply;
    std::optional<accounts::TraktServiceError::Case> layer;  // absent: decodingData of the service
  };
  // The empty object is readable and gives a map without records, which the service itself
  // reports. In the other rows the request layer fails first. The body of the 500 row would
  // decode, so there the status alone makes the failure.
  const std::vector<Case> cases = {
      {"empty object", FakeReply::json("{}"), std::nullopt},
      {"no name_sk", FakeReply::json(json{{marker, noNameSk}}.dump()), accounts::TraktServiceError::Case::decodingData},
      {"imdb as text", FakeReply::json(json{{marker, imdbText}}.dump()), accounts::TraktServiceError::Case::decodingData},
      {"video without isHLG", FakeReply::json(json{{marker, videoWithoutHlg}}.dump()),
       accounts::TraktServiceError::Case::decodingData},
      {"HTML", FakeReply::text(std::string("<html>") + marker + "</html>"), accounts::TraktServiceError::Case::decodingData},
      {"server error", FakeReply::json(json{{marker, title(1, 1)}}.dump(), 500),
       accounts::TraktServiceError::Case::serverError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.on("GET", "/kodi/Filter/service", c.reply);
    try {
      service()->movieStreamInfo("tt1", std::nullopt, std::nullopt, std::nullopt);
      ADD_FAILURE() << "no error";
    } catch (const DareduRovudiBaronServiceError& error) {
      EXPECT_FALSE(c.layer);
      EXPECT_EQ(error.errorCase(), DareduRovudiBaronServiceError::Case::decodingData);
    } catch (const accounts::TraktServiceError& error) {
      // An absent layer never equals an error case, so the empty object cannot pass by way of this
      // branch.
      EXPECT_EQ(c.layer, error.errorCase());
      EXPECT_TRUE(test::toldOnce(error.consoleText().str(), "daredurovudi", c.reply, marker));
    }
  }
}

TEST_F(DareduRovudiTest, NoTokenOrNoSiteSendsNothing) {
  try {
    service(false)->movieStreamInfo("tt1", std::nullopt, std::nullopt, std::nullopt);
    ADD_FAILURE();
  } catch (const DareduRovudiBaronServiceError& error) {
    EXPECT_EQ(error.errorCase(), DareduRovudiBaronServiceError::Case::tokenNotFound);
    EXPECT_STREQ(error.what(), "Token not found");
  }
  // Now there is a token but no address: the defaults hold no site for this service, and the
  // lookup throws before it asks anyone.
  platform::Config::setShared(platform::Config::defaults());
  EXPECT_THROW(service()->movieStreamInfo("tt1", std::nullopt, std::nullopt, std::nullopt), platform::NotConfigured);

  // The token never goes over plain http, even to a host the configuration allows it for.
  FakeServer plain;
  platform::Config config = platform::Config::defaults();
  platform::ServiceConfig site;
  site.baseUrl = plain.baseUrl();
  site.allowPlainHttp = true;
  config.setService("daredurovudi", site);
  platform::Config::setShared(config);
  // service() cannot be used here, as it builds its client for the TLS server of the fixture.
  auto overPlain = std::make_shared<DareduRovudiService>(platform::makeCurlHttpClient(plain.clientOptions()));
  overPlain->setToken("KRA-TOKEN");
  // The refusal is the same NotConfigured as for a missing address, so allowPlainHttp changes
  // nothing for this service.
  EXPECT_THROW(overPlain->movieStreamInfo("tt1", std::nullopt, std::nullopt, std::nullopt), platform::NotConfigured);
  EXPECT_EQ(plain.requestCount(), 0u);
  EXPECT_EQ(server.requestCount(), 0u);

  testing::internal::CaptureStdout();
  // The self-test prints its failure and does not throw it. The tokens set above belong to other
  // service objects and do not reach it.
  DareduRovudiService::runSelfTest();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: Token not found\n");
}

TEST(DareduRovudiRecordTest, StreamsAndTypes) {
  // With no video object at all, the flags read as false and the bitrate as nullopt.
  auto stream = platform::decode<DRStream>(json{{"ident", "a"}});
  EXPECT_FALSE(stream.isHdr());
  EXPECT_FALSE(stream.isHLG());
  EXPECT_FALSE(stream.isDoVi());
  EXPECT_EQ(stream.bitrate(), std::nullopt);
  // A null width counts as an absent one, and camel-case keys such as isHdr are still found under
  // the snake-case coding.
  auto withNullWidth = platform::decode<DRStream>(json{{"ident", "a"}, {"video", {{"width", nullptr}, {"isHdr", true}, {"isHLG", false}, {"isDoVi", false}}}},
                                                  platform::snakeCaseCoding);
  EXPECT_EQ(withNullWidth.video->width, std::nullopt);
  EXPECT_TRUE(withNullWidth.isHdr());
  auto written = platform::encode(platform::decode<DRMovieStreamInfo>(title(1, 2)), platform::snakeCaseCoding);
  EXPECT_TRUE(written.contains("name_en"));
  EXPECT_TRUE(written.contains("strms"));

  // Decoding accepts MOVIE in capitals and turns text it does not know into unknown; a number
  // throws. drTypeFromRaw is exact, so MOVIE gives nullopt there.
  EXPECT_EQ(platform::decode<DRType>(json("MOVIE")), DRType::movie);
  EXPECT_EQ(platform::decode<DRType>(json("show")), DRType::unknown);
  EXPECT_THROW(platform::decode<DRType>(json(3)), platform::DecodingError);
  EXPECT_EQ(drTypeFromRaw("MOVIE"), std::nullopt);
  EXPECT_EQ(drTypeFromRaw("tvshow"), DRType::tvshow);
  // For unknown the numbers 2 and 3 are dropped; a season keeps both and is asked for as a tvshow.
  EXPECT_EQ(DareduRovudiBaronRequestType::make(DRType::unknown, 2, 3), DareduRovudiBaronRequestType::movie());
  EXPECT_EQ(DareduRovudiBaronRequestType::make(DRType::season, 2, 3), DareduRovudiBaronRequestType::tvshow(2, 3));
  EXPECT_EQ(AudioLanguage().code, "en");

  // The whole reply is a request-layer reply type whose placeholder is the empty map.
  static_assert(accounts::Model<DRMovieStreamInfoMap>);
  EXPECT_TRUE(accounts::emptyModel<DRMovieStreamInfoMap>().empty());
}

TEST(DareduRovudiPickTest, BestStreamAndFilters) {
  // Streams are named by position, s0, s1 and so on, so an expected ident says which one was
  // picked. A null entry makes a stream without a video object.
  auto info = [](const std::vector<json>& streams) {
    json list = json::array();
    int n = 0;
    for (const auto& v : streams) {
      json s = {{"ident", "s" + std::to_string(n++)}};
      if (!v.is_null()) s["video"] = v;
      list.push_back(s);
    }
    return platform::decode<DRMovieStreamInfo>(title(1, 1, list));
  };
  struct Case {
    const char* name;
    std::vector<json> streams;
    std::optional<std::string> best;
  };
  // Widths are looked at across the whole list before any height: in the fourth row s0 is 2160
  // high but has no width, and the later s1 wins with 3840. In the first row the 4096 wide stream
  // loses to the 3840 wide one ahead of it.
  const std::vector<Case> cases = {
      {"first 3840 wide", {video(1920, 1080), video(3840, 2160), video(4096, 2160)}, "s1"},
      {"1080 high after no facts", {nullptr, video(1920, 1080)}, "s1"},
      {"neither: the first", {video(1280, 720), video(1024, 576)}, "s0"},
      {"height only counts in the second pass", {video(std::nullopt, 2160), video(3840, 1600)}, "s1"},
      {"empty", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto best = DareduRovudiService::bestStream(info(c.streams));
    EXPECT_EQ(best ? std::optional<std::string>(best->ident) : std::nullopt, c.best);
  }
  // s0 is HDR only, s1 has no video facts and s2 is Dolby Vision only, so each filter has one
  // stream to find and must pass over s1.
  auto mixed = info({video(1, 1, true, false), nullptr, video(1, 1, false, true)});
  ASSERT_EQ(DareduRovudiService::hdrStreams(mixed).size(), 1u);
  EXPECT_EQ(DareduRovudiService::hdrStreams(mixed)[0].ident, "s0");
  EXPECT_EQ(DareduRovudiService::dolbyVisionStreams(mixed).at(0).ident, "s2");
  // These streams carry nothing but an ident and video facts, so a filter by language leaves none.
  EXPECT_TRUE(DareduRovudiService::streams(mixed, "en").empty());
}

}  // namespace
}  // namespace tavek::daredurovudi
