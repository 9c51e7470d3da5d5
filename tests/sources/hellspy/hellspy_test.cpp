/*
 * Runs the Hellspy client against a local fake HTTP server and checks the requests it sends, the
 * records and streams it makes of replies, and how failures are thrown or printed. A test
 * registers a reply for a path, calls a service built for that call, then reads the result and the
 * server's recorded requests; registering a path again replaces its reply. Searches throw their
 * errors, a stream lookup prints them and gives an empty list, and a download link lookup throws
 * them. Tests about console lines capture stdout around the call.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "platform/config.hpp"
#include "platform/localization.hpp"
#include "platform/log.hpp"
#include "platform/service_log.hpp"
#include "sources/hellspy/hellspy_service.hpp"
#include "sources/webshare/webshare_file_model.hpp"
#include "support/fake_server.hpp"
#include "support/told_once.hpp"

namespace tavek::hellspy {
namespace {

using nlohmann::json;
using test::FakeReply;
using test::FakeServer;

// Makes one complete search hit. The decoder needs at least the thumbs list and a whole-number id,
// as SearchReplyTable shows by spoiling them one at a time; the size of 1500000000 is the one the
// episode test formats.
json hit(std::int64_t id, const std::string& title, const std::string& hash = "h") {
  return {{"structType", "video"}, {"objectType", "GWSearchVideo"}, {"id", id}, {"title", title},
          {"fileHash", hash}, {"size", 1500000000}, {"duration", 100}, {"thumbs", json::array({"t.jpg"})}};
}

// Offset and limit are written as text because the decoder refuses a number for the offset; a
// caller that wants a bad reply parses this one and changes a single value.
std::string searchReply(const std::vector<json>& hits) {
  return json{{"items", hits}, {"offset", "0"}, {"limit", "300"}, {"structType", "list"}}.dump();
}

// Holds the server and the ways to reach it. GoogleTest builds a new fixture object for each test,
// so routes and recorded requests start empty and requests()[0] is the test's own first request.
class HellSpyTest : public ::testing::Test {
 protected:
  // Seconds for every reply; only the test about a timeout passes a short limit.
  HellSpyService service(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    // The address ends in /gw, so a route must carry that prefix: a search arrives at /gw/search.
    // Each call builds a separate service, so nothing a service holds passes from one call to the
    // next.
    HellSpyAPI::Options options;
    options.http = platform::makeCurlHttpClient(server.clientOptions());
    options.baseUrl = server.url("/gw");
    options.timeout = timeout;
    return HellSpyService(options);
  }

  // Returns the error by value so a test can look at it after the catch. An exception of another
  // type is not caught here and fails the test. If nothing is thrown, the failure is recorded and
  // invalidURL is returned just to let the test go on to its next check.
  template <class F>
  HellSpyError errorOf(F&& call) {
    try {
      call();
    } catch (const HellSpyError& error) {
      return error;
    }
    ADD_FAILURE() << "no HellSpyError";
    return HellSpyError::invalidURL();
  }

  FakeServer server;
};

TEST_F(HellSpyTest, SearchSendsTheEncodedQueryWithItsFixedPage) {
  server.on("GET", "/gw/search", FakeReply::json(searchReply({hit(1, "a")})));
  auto reply = service().api().search("star wars 1977");
  ASSERT_EQ(reply.items.size(), 1u);
  EXPECT_EQ(reply.items[0].id, 1);
  EXPECT_EQ(server.requests()[0].rawQuery, "query=star%20wars%201977&offset=0&limit=300");
  // An ampersand cannot end the query item early.
  service().api().search("a&limit=1");
  EXPECT_EQ(server.requests()[1].rawQuery, "query=a%26limit%3D1&offset=0&limit=300");
  EXPECT_EQ(server.requests()[1].queryValue("query"), "a&limit=1");
}

TEST_F(HellSpyTest, SearchReplyTable) {
  json numberOffset = json::parse(searchReply({hit(1, "a")}));
  numberOffset["offset"] = 0;
  // The second hit alone loses its thumbs, yet the expected result is an error and not a list of
  // one: a single bad hit refuses the whole reply.
  json noThumbs = json::parse(searchReply({hit(1, "a"), hit(2, "b")}));
  noThumbs["items"][1].erase("thumbs");
  json fractionalId = json::parse(searchReply({hit(1, "a")}));
  fractionalId["items"][0]["id"] = 1.5;
  struct Case {
    const char* name;
    FakeReply reply;
    std::optional<std::size_t> hits;  // absent: networkError
  };
  // The last case has a body that would decode, so its error must come from the status 500.
  const std::vector<Case> cases = {
      {"empty list", FakeReply::json(searchReply({})), 0},
      {"offset as a number", FakeReply::json(numberOffset.dump()), std::nullopt},
      {"hit without thumbs", FakeReply::json(noThumbs.dump()), std::nullopt},
      {"fractional id", FakeReply::json(fractionalId.dump()), std::nullopt},
      {"HTML page", FakeReply::text("<html><body>Maintenance</body></html>"), std::nullopt},
      {"404 with HTML", FakeReply::text("<html>Not Found</html>", 404), std::nullopt},
      {"500 with a decodable body", FakeReply::json(searchReply({hit(1, "a")}), 500), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.on("GET", "/gw/search", c.reply);
    // This asks whether a count is present, not whether it is above zero: the empty list expects 0
    // and must take this branch.
    if (c.hits) {
      EXPECT_EQ(service().api().search("x").items.size(), *c.hits);
    } else {
      EXPECT_TRUE(errorOf([&] { service().api().search("x"); }).is<HellSpyError::NetworkError>());
    }
  }
}

TEST_F(HellSpyTest, ASlowGatewayTimesOutAsNetworkError) {
  server.on("GET", "/gw/search", FakeReply::json(searchReply({})).after(std::chrono::seconds(5)));
  auto error = errorOf([&] { service(std::chrono::milliseconds(300)).api().search("x"); });
  EXPECT_TRUE(error.is<HellSpyError::NetworkError>());
}

TEST_F(HellSpyTest, UnconfiguredGatewayReportsNotConfigured) {
  platform::Config::setShared(platform::Config::defaults());
  HellSpyService unconfigured;
  EXPECT_THROW(unconfigured.searchMovie("x", std::nullopt), platform::NotConfigured);
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(HellSpyTest, VideoRepliesBecomeStreamLists) {
  struct Case {
    const char* name;
    json reply;
    std::map<std::string, std::string> expected;  // url -> label
  };
  // A numeric key gets a p, so 720 becomes 720p. The download address appears, as original, when
  // there are no conversions and is left out when there is one, as the last case shows. The empty
  // cases use json::object() because a bare {} would be written as null.
  const std::vector<Case> cases = {
      {"two conversions", {{"title", "T"}, {"duration", 1}, {"conversions", {{"720", "https://c/A"}, {"1080", "https://c/B"}}}},
       {{"https://c/A", "720p"}, {"https://c/B", "1080p"}}},
      {"download only", {{"title", "T"}, {"duration", 1}, {"download", "https://c/D"}, {"conversions", json::object()}},
       {{"https://c/D", "original"}}},
      {"nothing", {{"title", "T"}, {"duration", 1}, {"download", nullptr}, {"conversions", json::object()}}, {}},
      {"conversions win over download",
       {{"title", "T"}, {"duration", 1}, {"download", "https://c/D"}, {"conversions", {{"360", "https://c/S"}}}},
       {{"https://c/S", "360p"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.on("GET", "/gw/video/42/ab+c", FakeReply::json(c.reply.dump()));
    auto list = service().api().streams(42, "ab+c");
    // Keyed by address, so the order of the list does not matter here; two entries with the same
    // address would fall together into one.
    std::map<std::string, std::string> got;
    for (const auto& entry : list) {
      EXPECT_EQ(entry.title, "T");
      got[entry.url] = entry.quality;
    }
    EXPECT_EQ(got, c.expected);
  }
  EXPECT_EQ(server.requests().back().path, "/gw/video/42/ab+c");
}

TEST_F(HellSpyTest, AFileHashOfDotsStaysInsideItsPathSegment) {
  // Sent as "..", the hash would climb to /gw/video/ and ask for another resource.
  server.on("GET", "/gw/video/7/..", FakeReply::json(R"({"title": "T", "duration": 1, "conversions": {}})"));
  EXPECT_TRUE(service().api().streams(7, "..").empty());
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].path, "/gw/video/7/..");
}

// Checks two lookups with different rules. streamQuality accepts the capitals in 4K and 1080P,
// while streamInfoQualityFromRaw wants the exact text and gives nothing for 360P. A label outside
// the known set, such as 2160p or 4kp, becomes unknown, which sorts below sd.
TEST(HellSpyQualityTest, LabelsAndOrder) {
  auto quality = [](const std::string& label) { return HellSpyAPI::StreamInfo{"u", label, "t"}.streamQuality(); };
  EXPECT_EQ(quality("4K"), StreamInfoQuality::ultraHD);
  EXPECT_EQ(quality("1080P"), StreamInfoQuality::fullHD);
  EXPECT_EQ(quality("4kp"), StreamInfoQuality::unknown);
  EXPECT_EQ(quality("original"), StreamInfoQuality::unknown);
  EXPECT_EQ(quality("2160p"), StreamInfoQuality::unknown);
  EXPECT_LT(StreamInfoQuality::unknown, StreamInfoQuality::sd);
  EXPECT_LT(StreamInfoQuality::fullHD, StreamInfoQuality::ultraHD);
  EXPECT_EQ(streamInfoQualityFromRaw("360p"), StreamInfoQuality::sd);
  EXPECT_EQ(streamInfoQualityFromRaw("360P"), std::nullopt);
}

// Heights are compared as numbers: as text, 1080 would sort before 720 and 2160 before 360. A
// label with no number, such as hq, loses to 360. The best entry is chosen before its address is
// checked, so an unusable address at 1080 gives no link, not the one at 720.
TEST_F(HellSpyTest, PlayableAddressPickTable) {
  struct Case {
    const char* name;
    json conversions;
    std::optional<std::string> download;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"1080 over 720", {{"720", "https://c/720"}, {"1080", "https://c/1080"}}, std::nullopt, "https://c/1080"},
      {"2160 over 360", {{"2160", "https://c/2160"}, {"360", "https://c/360"}}, std::nullopt, "https://c/2160"},
      {"480 over 360", {{"360", "https://c/360"}, {"480", "https://c/480"}}, std::nullopt, "https://c/480"},
      {"a height over an odd label", {{"360", "https://c/360"}, {"hq", "https://c/hq"}}, std::nullopt, "https://c/360"},
      {"original only", json::object(), "https://c/orig", "https://c/orig"},
      {"nothing", json::object(), std::nullopt, std::nullopt},
      {"best entry is no address", {{"1080", "not an address"}, {"720", "https://c/720"}}, std::nullopt, std::nullopt},
  };
  streams::OmbexMovieStream stream;
  stream.id = "42";
  stream.fileHash = "abc";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json reply = {{"title", "T"}, {"duration", 1}, {"conversions", c.conversions}};
    if (c.download) reply["download"] = *c.download;
    server.on("GET", "/gw/video/42/abc", FakeReply::json(reply.dump()));
    auto link = service().getDownloadLink(stream);
    EXPECT_EQ(link ? std::optional<std::string>(link->text()) : std::nullopt, c.expected);
  }
}

// An unusable stream gives no link and no request, while a failure of the gateway is thrown. The
// id is text and must read as a whole number; one leading plus is taken.
TEST_F(HellSpyTest, PlayableAddressNeedsHashAndNumericIdAndPassesErrorsOn) {
  streams::OmbexMovieStream stream;
  stream.id = "42";
  EXPECT_EQ(service().getDownloadLink(stream), std::nullopt);  // no hash
  stream.fileHash = "abc";
  for (const char* id : {"4x2", "+-42", "", "+"}) {
    stream.id = id;
    EXPECT_EQ(service().getDownloadLink(stream), std::nullopt) << id;
  }
  // Five calls so far, one without a hash and four with a bad id, and none reached the server.
  EXPECT_EQ(server.requestCount(), 0u);
  stream.id = "+42";
  server.on("GET", "/gw/video/42/abc", FakeReply::text("<html>gone</html>", 410));
  EXPECT_TRUE(errorOf([&] { service().getDownloadLink(stream); }).is<HellSpyError::NetworkError>());
  EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(HellSpyTest, MovieSearchFiltersByTitleWordsAndYear) {
  server.on("GET", "/gw/search",
            FakeReply::json(searchReply({hit(1, "The.Matrix.1999.1080p.mkv"), hit(2, "Matrix.Reloaded.2003.mkv"),
                                         hit(3, "matrix_cz_dabing.avi"), hit(4, "Matrix.S01E02.1999.mkv"),
                                         hit(5, "Something.Else.1999.mkv")})));
  // Hit 2 falls out by its year, 2003, and hit 5 because it lacks matrix. Hit 3 stays although it
  // names no year and lacks the article, and hit 4 stays although its name marks an episode.
  auto records = service().searchMovie("The Matrix", "1999");
  ASSERT_GE(server.requestCount(), 1u);
  EXPECT_EQ(server.requests()[0].queryValue("query"), "the matrix 1999");
  std::vector<std::string> ids;
  for (const auto& r : records) ids.push_back(r.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"1", "3", "4"}));
  for (const auto& r : records) {
    EXPECT_EQ(r.type, streams::StreamType::movie());
    EXPECT_EQ(r.source, streams::StreamSource::hellspy);
    // The quality stays unknown even for hit 1, whose name says 1080p; it is not read from the
    // title.
    EXPECT_EQ(r.quality, streams::StreamQuality::unknown);
    // The hash must travel with the record, since getDownloadLink needs it to look up the address
    // that is still missing here.
    EXPECT_EQ(r.fileHash, "h");
    EXPECT_EQ(r.url, std::nullopt);
  }
  // Dots and underscores become spaces. The ending .mkv is removed, while .avi stays as the word
  // avi.
  EXPECT_EQ(records[0].normalizedName, "The Matrix 1999 1080p");
  EXPECT_EQ(records[1].normalizedName, "matrix cz dabing avi");
  // A title of articles only keeps every hit that passes the year test.
  EXPECT_EQ(service().searchMovie("the a", "1999").size(), 4u);
}

TEST_F(HellSpyTest, EpisodeSearchKeepsTheAskedEpisodeTypedAsIt) {
  server.on("GET", "/gw/search",
            FakeReply::json(searchReply({hit(10, "Dark.S03E07.CZ.dabing.2020.mkv", "e1"),
                                         hit(11, "Dark.S03E08.mkv", "e2"), hit(12, "Dark.E07.mkv", "e3"),
                                         hit(13, "Light.S03E07.mkv", "e4")})));
  // Hit 11 is another episode, hit 12 gives no season and hit 13 has another title, so hit 10
  // alone remains.
  auto records = service().searchEpisode("Dark", 3, 7, std::nullopt);
  ASSERT_GE(server.requestCount(), 1u);
  EXPECT_EQ(server.requests()[0].queryValue("query"), "dark s03e07");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].id, "10");
  EXPECT_EQ(records[0].type, streams::StreamType::makeEpisode(3, 7));
  using platform::localized;
  EXPECT_EQ(records[0].description, localized("file_size") + webshare::formatFileSize(1500000000) + ",  MKV, " +
                                        localized("dubbed") + ", " + localized("season") + ": 3 " +
                                        localized("episode") + ": 7, " + localized("year") + ": 2020");
  EXPECT_TRUE(service().searchEpisode(" ?! ", 1, 1, std::nullopt).empty());
  // The title of marks alone returned before any request. The count of one also shows that the
  // first episode search sent a single query.
  EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(HellSpyTest, FailedSearchesPassTheErrorOn) {
  server.on("GET", "/gw/search", FakeReply::text("<html>oops</html>", 502));
  EXPECT_TRUE(errorOf([&] { service().searchMovie("x", std::nullopt); }).is<HellSpyError::NetworkError>());
  EXPECT_TRUE(errorOf([&] { service().searchEpisode("x", 1, 2, std::nullopt); }).is<HellSpyError::NetworkError>());
  HellSpyAPI::VideoItem item;
  item.id = 1;
  item.fileHash = "h";
  EXPECT_TRUE(service().streams(item).empty());  // printed, not thrown
  // Nor does a gateway that is not configured make it fail.
  HellSpyAPI::Options unconfigured;
  unconfigured.baseUrl = "";
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(HellSpyService(unconfigured).streams(item).empty());
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("is not configured"), std::string::npos);
}

// A transfer that failed is said by the transport alone, once for the service and its cause: the
// stream lookups that met it add nothing. A status the transport does not say is still printed.
TEST_F(HellSpyTest, AStreamLookupTheTransportFailedAddsNoLineToTheTransports) {
  // The record of what was already reported outlives a test, so a report left by an earlier one
  // would swallow the line counted here.
  platform::resetServiceReportsForTesting();
  server.on("GET", "/gw/video/1/h", [](const test::RecordedRequest&) { return FakeReply::dropConnection(); });
  HellSpyAPI::VideoItem item;
  item.id = 1;
  item.fileHash = "h";
  streams::OmbexMovieStream stream;
  stream.id = "1";
  stream.fileHash = "h";
  ::testing::internal::CaptureStdout();
  for (int call = 0; call < 2; ++call) {
    EXPECT_TRUE(service().streams(item).empty());
    EXPECT_TRUE(errorOf([&] { service().getDownloadLink(stream); }).is<HellSpyError::NetworkError>());
  }
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  EXPECT_EQ(out.find("Stream error"), std::string::npos) << out;

  server.on("GET", "/gw/video/1/h", FakeReply::text("<html>gone</html>", 410));
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(service().streams(item).empty());
  out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Stream error: hellspy: networkError(HTTP status 410) (17 bytes, text/plain)"), std::string::npos)
      << out;
  platform::resetServiceReportsForTesting();
}

// A reply's keys are the host's words, as are the gateway address's path (which may hold a token)
// and everything the reply holds: a failed lookup's line says where the reply failed to decode,
// with a key a map took from the reply by its place and size alone.
TEST_F(HellSpyTest, AStreamErrorNamesAReplysKeyByItsPlaceAndSizeAlone) {
  constexpr const char* marker = "M4RK3R";
  const std::string base = std::string("/hs/") + marker;
  const std::string key = std::string("GET ") + base + "/video/101/ session " + marker;
  // The number 720 where an address text belongs makes the decoding fail inside conversions, whose
  // one entry is key 0 in the message.
  server.on("GET", base + "/video/101/" + marker,
            FakeReply::json(
                json{{"title", marker}, {"duration", 1}, {marker, marker}, {"conversions", {{key, 720}}}}.dump()));
  HellSpyAPI::Options options;
  options.http = platform::makeCurlHttpClient(server.clientOptions());
  options.baseUrl = server.url(base);
  HellSpyService service(options);
  HellSpyAPI::VideoItem item;
  item.id = 101;
  item.fileHash = marker;
  streams::OmbexMovieStream stream;
  stream.id = "101";
  stream.fileHash = marker;

  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(service.streams(item).empty());
  const HellSpyError error = errorOf([&] { service.getDownloadLink(stream); });
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find(marker), std::string::npos) << out;
  // Built again just for its size. The library keeps object keys sorted, so the same content gives
  // the same bytes as the reply sent above.
  const std::string body =
      json{{"title", marker}, {"duration", 1}, {marker, marker}, {"conversions", {{key, 720}}}}.dump();
  const std::string line = "Stream error: hellspy: networkError(type mismatch at conversions[key 0: a key of " +
                           std::to_string(key.size()) + " bytes]: expected a string, found number) (status 200, " +
                           std::to_string(body.size()) + " bytes, application/json)\n";
  // Two lookups give two equal lines: a reply that does not decode is printed per lookup, unlike a
  // failed transfer, which is reported once.
  EXPECT_EQ(out, line + line);
  EXPECT_EQ(error.consoleText().str() + "\n", line.substr(std::string("Stream error: ").size()));
}

// A refused status and a reply that does not decode: the stream lookup's line and the error a
// download link's lookup passes on say the service and the reply's status, size and content type,
// each once, and nothing the reply held.
TEST_F(HellSpyTest, AFailedReplyIsToldByItsServiceAndFactsOnce) {
  constexpr const char* marker = "Mk9FailedReply";
  struct Case {
    const char* name;
    FakeReply reply;
    std::string words;  // the error's own words, which stay
  };
  const std::string page = std::string("<html>") + marker + "</html>";
  const std::string wrongType = json{{"title", marker}, {"duration", marker}, {"conversions", json::object()}}.dump();
  const Case cases[] = {
      {"refused with a page", FakeReply::text(page, 503), "networkError(HTTP status 503)"},
      {"refused with JSON", FakeReply::json(json{{"error", marker}}.dump(), 404), "networkError(HTTP status 404)"},
      {"a value of the wrong type", FakeReply::json(wrongType), "networkError(type mismatch at duration"},
      {"not JSON", FakeReply::text(marker), "networkError(data corrupted"},
  };
  HellSpyAPI::VideoItem item;
  item.id = 7;
  item.fileHash = "h";
  streams::OmbexMovieStream stream;
  stream.id = "7";
  stream.fileHash = "h";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.on("GET", "/gw/video/7/h", c.reply);
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(service().streams(item).empty());
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("Stream error: hellspy: " + c.words, 0), 0u) << out;
    EXPECT_TRUE(test::toldOnce(out, "hellspy", c.reply, marker));
    ::testing::internal::CaptureStdout();
    const HellSpyError error = errorOf([&] { service().getDownloadLink(stream); });
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(test::toldOnce(error.consoleText().str(), "hellspy", c.reply, marker));
  }
}

// The ending is matched in small letters: .mkv goes, .MKV stays as a word. Three underscores leave
// two spaces. The word dabing is not recognised with a capital, and 2999 is not taken as a year
// while 1984 is.
TEST(HellSpyModelTest, NameCleaningAndDubbingWord) {
  auto model = [](const std::string& title) {
    HellSpyAPI::VideoItem item;
    item.id = 7;
    item.fileHash = "x";
    item.title = title;
    return VideoItemFileModel(item);
  };
  EXPECT_EQ(model("a_b-c.d.mkv").normalizedName(), "a b c d");
  EXPECT_EQ(model("a___b.avi").normalizedName(), "a  b avi");
  EXPECT_EQ(model("Film.MKV").normalizedName(), "Film MKV");
  EXPECT_EQ(model("Film.Dabing.mkv").description().find(platform::localized("dubbed")), std::string::npos);
  EXPECT_EQ(model("Film 2999").year(), std::nullopt);
  EXPECT_EQ(model("Film 1984").year(), 1984);
}

}  // namespace
}  // namespace tavek::hellspy

namespace tavek::hellspy {
namespace {

// A file's hash is the search reply's text; the stream lookup puts it in its request's path. With
// the traces on, the request's line names the service and the endpoint's words, and the id and
// hash by their size, whatever their characters: letters only, digits only, or both.
TEST_F(HellSpyTest, ATracedStreamLookupKeepsTheReplysHashOutOfTheConsole) {
  platform::Config config = platform::Config::defaults();
  platform::ServiceConfig hellspy = config.service("hellspy");
  hellspy.baseUrl = server.url("/gw");
  config.setService("hellspy", hellspy);
  platform::Config::setShared(config);
  // A failed ASSERT returns from the test at once, so the clean-up sits in a destructor, which
  // runs on that way out too. Otherwise the traces and this configuration would stay on for later
  // tests.
  struct Restore {
    ~Restore() {
      platform::setDebugLoggingForTesting(false);
      platform::Config::setShared(platform::Config::defaults());
    }
  } restore;
  platform::setDebugLoggingForTesting(true);
  // The last value equals a word of the endpoint's own path; it must still be shown by its size
  // when it stands as the hash.
  for (const std::string marker : {"HqMarkerTsAbc", "90817263545", "Hq7MarkerTs2", "video"}) {
    server.on("GET", "/gw/search", FakeReply::json(searchReply({hit(101, "A title", marker)})));
    server.on("GET", "/gw/video/101/" + marker,
              FakeReply::json(R"({"title": "T", "duration": 1, "conversions": {"720": "https://c/A"}})"));
    ::testing::internal::CaptureStdout();
    const auto found = service().api().search("a title");
    ASSERT_EQ(found.items.size(), 1u);
    const auto streams = service().streams(found.items[0]);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(streams.size(), 1u) << marker;
    // The whole output is compared, so one more line would fail. The id 101 shows as 3 bytes and
    // the hash 90817263545 as 11.
    EXPECT_EQ(out,
              "Request: GET hellspy /search\n"
              "Request: GET hellspy /video/[a segment of 3 bytes]/[a segment of " + std::to_string(marker.size()) +
                  " bytes]\n")
        << marker;
  }
}

}  // namespace
}  // namespace tavek::hellspy
