/*
 * Exercises the Sosac client end to end against loopback servers: one stands in for the catalogue,
 * the other for the player, and each test registers canned replies before it calls the client.
 * Checks then look at three places: the value or error the call gave, the requests the server
 * recorded, and the console text captured around the call. Tests built on the fixture get fresh
 * servers and a fresh client, while the interface language and the shared configuration belong to
 * the whole process and have to be put back by the tests that change them.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/digest.hpp"
#include "platform/localization.hpp"
#include "sosac_fixture.hpp"
#include "support/told_once.hpp"

namespace tavek::sosac {
namespace {

using testing::consoleOf;
using testing::SosacLoopback;
using testing::sosacErrorOf;
using Case = SosacError::Case;

// Builds one catalogue entry as JSON text. Nothing is escaped, so a title must not hold a quote or
// backslash, and extra is pasted before the closing brace and must bring its own leading comma, as
// in ,"y":"1999".
std::string movie(int id, const std::string& title, const std::string& extra = "") {
  return R"({"_id":)" + std::to_string(id) + R"(,"n":{"en":[")" + title + R"("]},"d":["cz"])" + extra + "}";
}

// Wraps a player reply that counts as successful (result 1). The urls argument is pasted as a raw
// JSON value, so callers can pass an object, null or a list to try each shape; extra needs its own
// leading comma here too.
std::string videoLinks(const std::string& urls, const std::string& extra = "") {
  return R"({"version":"1.0","action":"get-video-links","timestamp":1700000000,"result":1,"URL":)" + urls + extra + "}";
}

// Keeps the fields in the order they were recorded, so comparing the result with a list checks the
// order of query parameters as well as their presence.
std::vector<std::string> names(const test::Fields& fields) {
  std::vector<std::string> out;
  for (const auto& [name, value] : fields) out.push_back(name);
  return out;
}

class SosacApiTest : public ::testing::Test {
 protected:
  // Sosac's failures read in the interface language; these read the English ones.
  void SetUp() override {
    // The language is set before the client exists, so everything the client does in a test, its
    // discovery included, runs under the same language.
    platform::setUiLanguage("en");
    client = sosac.discoveredClient();
  }
  // The language is set through a free function and outlives the fixture, so leaving it at English
  // would leak into tests that run later in the same process.
  void TearDown() override { platform::setUiLanguage(""); }

  // Declared before the client on purpose to keep: members are destroyed in reverse order, so the
  // fixture lets go of its client before the servers it talks to disappear.
  SosacLoopback sosac;
  std::shared_ptr<SosacAPI> client;
};

// ---- Catalogue transport -------------------------------------------------------------------------

TEST_F(SosacApiTest, CatalogueAddressesAndCredentials) {
  // The base ends in a slash and paths are appended as given. A path with its own leading slash
  // therefore yields a double slash, which is why the serial tests below register their replies
  // under //serials. The question mark stays even when there are no parameters.
  const std::string base = "https://" + testing::hostOf(sosac.api) + "/";
  EXPECT_EQ(client->catalogueURL("movies/x", {}), base + "movies/x?");
  EXPECT_EQ(client->catalogueURL("/serials/x", {}), base + "/serials/x?");
  // Path and query values are both percent-encoded, a space as %20 and not as a plus. An unescaped
  // ampersand in the value would split it into two parameters.
  EXPECT_EQ(client->catalogueURL("a b", {{"k", "Top Gun & co"}}), base + "a%20b?k=Top%20Gun%20%26%20co");

  client->setUsername("user");
  EXPECT_EQ(client->catalogueURL("p", {{"k", "v"}}), base + "p?k=v");  // only both credentials count
  client->setPassword("pw");
  // The credentials go in front of the caller's own parameters; the queue test depends on the same
  // order.
  EXPECT_EQ(client->catalogueURL("p", {{"k", "v"}}), base + "p?username=user&password=pw&k=v");
}

TEST_F(SosacApiTest, CatalogueReplies) {
  sosac.api.on("GET", "/r/500", test::FakeReply::withStatus(500));
  sosac.api.on("GET", "/r/401", test::FakeReply::withStatus(401));
  sosac.api.on("GET", "/r/bad", test::FakeReply::json(R"({"unexpected":true})"));
  // A refused status is turned into an error before any decoding. 401 has a case of its own, while
  // another status such as 500 is carried as a number inside unexpectedStatusCode.
  EXPECT_EQ(sosacErrorOf([&] { client->apiRequest<std::vector<SosacMovie>>("r/500", "/r/{}"); }),
            SosacError::unexpectedStatusCode(500));
  EXPECT_EQ(sosacErrorOf([&] { client->apiRequest<std::vector<SosacMovie>>("r/401", "/r/{}"); }).errorCase(), Case::unauthorized);
  std::string console = consoleOf([&] {
    EXPECT_THROW(client->apiRequest<std::vector<SosacMovie>>("r/bad", "/r/{}"), platform::DecodingError);
  });
  // The line says where the reply failed and how large it was, never what it holds.
  EXPECT_NE(console.find("\"JSONDecoder decode error: \\ntype mismatch: expected an array, found object \\n(a reply of 19 bytes)\""),
            std::string::npos)
      << console;
  EXPECT_EQ(console.find("unexpected"), std::string::npos) << console;
  // Puts a long string where the id belongs, so decoding fails inside the first element and the
  // message must give the position [0]. The size is 10 characters before the filler, 100000 of
  // filler and 3 after it, hence 100013 bytes. The failure output is cut to 300 characters so that
  // a broken check does not print the whole body.
  sosac.api.on("GET", "/r/huge", test::FakeReply::json("[{\"_id\": \"" + std::string(100000, 'x') + "\"}]"));
  console = consoleOf([&] { EXPECT_THROW(client->apiRequest<std::vector<SosacMovie>>("r/huge", "/r/{}"), platform::DecodingError); });
  EXPECT_NE(console.find("JSONDecoder decode error: \\n"), std::string::npos) << console.substr(0, 300);
  EXPECT_NE(console.find(" at [0]."), std::string::npos) << console.substr(0, 300);
  EXPECT_NE(console.find(" \\n(a reply of 100013 bytes)\""), std::string::npos) << console.substr(0, 300);
  EXPECT_EQ(console.find("xxxx"), std::string::npos) << console.substr(0, 300);

  // Transfer failures pass unchanged.
  sosac.api.on("GET", "/r/drop", test::FakeReply::dropConnection());
  EXPECT_THROW(client->apiRequest<std::vector<SosacMovie>>("r/drop", "/r/{}"), platform::HttpError);

  // Any JSON document is an empty reply.
  sosac.api.on("GET", "/r/any", test::FakeReply::json("42"));
  client->apiRequest<EmptyResponse>("r/any", "/r/{}");

  sosac.api.on("GET", "/r/object", test::FakeReply::json(R"({"a":1})"));
  sosac.api.on("GET", "/r/list", test::FakeReply::json(R"([{"a":1},{"b":2}])"));
  std::vector<platform::Json> objects;
  // An object where a list is expected is not an error for apiRequestJSON: the result is empty and
  // the console gets a line of facts, here 7 bytes for {"a":1}.
  console = consoleOf([&] { objects = client->apiRequestJSON("r/object", "/r/object"); });
  EXPECT_TRUE(objects.empty());
  EXPECT_NE(console.find(R"("Sosac reply: status 200, 7 bytes, application/json")"), std::string::npos) << console;
  // The console writes quotes with a backslash, so the body is searched for in that escaped form;
  // the plain form would not be found even if the body had been printed.
  EXPECT_EQ(console.find(R"({\"a\":1})"), std::string::npos) << console;
  EXPECT_EQ(client->apiRequestJSON("r/list", "/r/list").size(), 2u);
}

// A catalogue or player reply refused or not decoding: the error's console text keeps its words
// and names the service and the reply's status, size and content type once each, never what the
// reply held.
TEST_F(SosacApiTest, AFailedReplyIsToldByItsServiceAndFactsOnce) {
  // The marker sits in both the HTML page and the JSON key, so whichever kind of reply a row uses,
  // a leak of its body into the error text can be recognised.
  constexpr const char* marker = "Mk9SosacReply";
  const std::string page = std::string("<html>") + marker + "</html>";
  // One way for a reply to fail: the server and path that give it, the call that meets it, and the
  // service name the error text has to carry.
  struct Row {
    const char* name;
    test::FakeServer* server;
    const char* path;
    test::FakeReply reply;
    std::function<void()> call;
    const char* service;
  };
  const Row rows[] = {
      {"catalogue refused", &sosac.api, "/r/x", test::FakeReply::text(page, 503),
       [&] { client->apiRequest<std::vector<SosacMovie>>("r/x", "/r/x"); }, "sosac"},
      {"catalogue unauthorised", &sosac.api, "/r/x", test::FakeReply::text(page, 401),
       [&] { client->apiRequest<std::vector<SosacMovie>>("r/x", "/r/x"); }, "sosac"},
      {"catalogue not decoding", &sosac.api, "/r/x", test::FakeReply::json(std::string(R"({")") + marker + R"(":1})"),
       [&] { client->apiRequest<std::vector<SosacMovie>>("r/x", "/r/x"); }, "sosac"},
      {"catalogue list not JSON", &sosac.api, "/r/x", test::FakeReply::text(page),
       [&] { client->apiRequestJSON("r/x", "/r/x"); }, "sosac"},
      {"player refused", &sosac.player, "/json_api_player.php", test::FakeReply::text(page, 502),
       [&] { client->getStreams("1"); }, "sosacPlayer"},
  };
  // Several rows share a path, so each one registers its reply just before its call and relies on
  // the latest registration being the one that answers.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    row.server->on("GET", row.path, row.reply);
    std::string text;
    // Only the error's own text is wanted here; consoleOf is used to capture what the call prints,
    // and its result is dropped. The catch takes std::exception because the rows raise different
    // types, SosacError for refusals and DecodingError for bodies that do not decode.
    consoleOf([&] {
      try {
        row.call();
        ADD_FAILURE() << "no error";
      } catch (const std::exception& error) {
        text = platform::consoleText(error).str();
      }
    });
    EXPECT_TRUE(test::toldOnce(text, row.service, row.reply, marker));
  }
}

// ---- Catalogue operations ------------------------------------------------------------------------

TEST_F(SosacApiTest, MovieSearchFiltersThePage) {
  sosac.api.on("GET", "/movies/advanced-search",
               test::FakeReply::json("[" + movie(1, "The Matrix", R"(,"y":"1999")") + "," +
                                     movie(2, "Matrix Reloaded", R"(,"y":"2003")") + "," + movie(3, "Matrix: Resurrections") +
                                     "," + movie(4, "Heat", R"(,"y":"1999")") + "," + movie(5, "Amélie") + "]"));
  auto ids = [](const std::vector<SosacMovie>& movies) {
    std::vector<std::int64_t> out;
    for (const auto& m : movies) out.push_back(m.id);
    return out;
  };
  EXPECT_EQ(ids(client->searchMovies("the MATRIX", std::nullopt, 1)), (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_EQ(ids(client->searchMovies("Matrix", "1999", 1)), (std::vector<std::int64_t>{1, 3}));  // no year passes
  // Words match inside other words: "a" is found in Matrix, Heat and Amelie. Movie 2 contains it
  // too but drops out because its year is 2003.
  EXPECT_EQ(ids(client->searchMovies("the a", "1999", 1)), (std::vector<std::int64_t>{1, 3, 4, 5}));
  EXPECT_EQ(ids(client->searchMovies("amelie", std::nullopt, 1)), (std::vector<std::int64_t>{5}));
  EXPECT_TRUE(client->searchMovies("amélie", std::nullopt, 1).empty());  // the title lost its accent
  // Punctuation is taken out of the title but not out of the query, so "matrix:" misses even the
  // movie whose title was sent with that colon.
  EXPECT_TRUE(client->searchMovies("matrix:", std::nullopt, 1).empty());

  // The last request belongs to the "matrix:" search, which had no year, so no y parameter may
  // appear. Index 1 below is the second search, the one made with 1999.
  auto request = sosac.api.requests().back();
  EXPECT_EQ(request.queryValue("pocet"), "400");
  EXPECT_EQ(request.queryValue("stranka"), "1");
  EXPECT_EQ(request.queryValue("k"), "matrix:");
  EXPECT_FALSE(request.queryValue("y"));
  ASSERT_GE(sosac.api.requestCount(), 2u);
  EXPECT_EQ(sosac.api.requests()[1].queryValue("y"), "1999");
}

// Unlike apiRequest, which reports the status itself, searchMovies turns failures into
// streamingError and keeps the original message as its text. A caller that wants to tell a refused
// status from a bad reply can't do so by the case.
TEST_F(SosacApiTest, MovieSearchWrapsEveryFailure) {
  sosac.api.on("GET", "/movies/advanced-search", test::FakeReply::withStatus(500));
  // The starting value is a placeholder that differs from the expected case, so the check below
  // can pass only if the lambda really assigned an error.
  SosacError error = SosacError::invalidResponse();
  std::string console = consoleOf([&] { error = sosacErrorOf([&] { client->searchMovies("x", std::nullopt, 1); }); });
  EXPECT_EQ(error.errorCase(), Case::streamingError);
  EXPECT_EQ(error.text(), SosacError::unexpectedStatusCode(500).what());
  EXPECT_NE(console.find("\"Error searching movies: "), std::string::npos);

  // An entry with nothing but an id does not decode as a movie, which shows that decoding failures
  // are wrapped in the same way as refused statuses.
  sosac.api.on("GET", "/movies/advanced-search", test::FakeReply::json(R"([{"_id":1}])"));
  EXPECT_EQ(sosacErrorOf([&] { client->searchMovies("x", std::nullopt, 1); }).errorCase(), Case::streamingError);
}

TEST_F(SosacApiTest, ListsBecomeCatalogueItems) {
  sosac.api.on("GET", "/movies/lists/news",
               test::FakeReply::json("[" + movie(7, "Seven", R"(,"i":"https://img.example/7.jpg")") + "]"));
  // The name is given only in Czech and the list d is empty; the entry must still become an item,
  // named from the language that is there.
  sosac.api.on("GET", "/serials/lists/popular", test::FakeReply::json(R"([{"_id":8,"n":{"cs":["Osm"]},"d":[]}])"));
  sosac.api.on("GET", "/tvshows/simple-search", test::FakeReply::json("[" + movie(9, "Nine") + "]"));

  auto movies = client->movieList("news", 2, "cz", "drama", 2001, "hd");
  ASSERT_EQ(movies.size(), 1u);
  EXPECT_EQ(movies[0], streams::MovieItem(7, "Seven", platform::Url::parse("https://img.example/7.jpg"), std::nullopt));
  auto request = sosac.api.requests().back();
  // The call names the page, 2, but not the page size: 400 is supplied by the client. The
  // parameter q carries the quality here, while simpleSearch below uses the same name for the
  // search text.
  for (auto [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"pocet", "400"}, {"stranka", "2"}, {"l", "cz"}, {"g", "drama"}, {"y", "2001"}, {"q", "hd"}})
    EXPECT_EQ(request.queryValue(name), value) << name;

  auto series = client->seriesList("popular", 1);
  ASSERT_EQ(series.size(), 1u);
  EXPECT_EQ(series[0].name, "Osm");
  EXPECT_EQ(names(sosac.api.requests().back().query).size(), 2u);  // page parameters only

  auto found = client->simpleSearch("tvshows", "nine", 3);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].id, 9);
  EXPECT_EQ(sosac.api.requests().back().queryValue("q"), "nine");
}

TEST_F(SosacApiTest, OutsideTextStaysInsideItsPathSegment) {
  // The fallback answers whatever path arrives, so a path that was built wrongly is still recorded
  // and fails in the checks below instead of as an unknown address.
  sosac.api.setFallback([](const test::RecordedRequest&) { return test::FakeReply::json("[]"); });
  client->movieList("a/../../admin?x=1", 1);
  client->movieList("..", 1);
  auto requests = sosac.api.requests();
  EXPECT_EQ(requests[0].path, "/movies/lists/a/../../admin?x=1");  // one segment, decoded by the server
  // Had the question mark not been escaped, x=1 would have ended up in the query. The second call
  // covers a segment of two dots, which must arrive as it is and not be folded into the parent
  // path.
  EXPECT_EQ(requests[0].rawQuery.find("x=1"), std::string::npos);
  EXPECT_EQ(requests[1].path, "/movies/lists/..");
}

// The longer title comes first in the reply, so taking the first entry, or one that merely
// contains the query, would give id 1. The match ignores case and looks past the Czech title to
// the English one; "wire" alone equals no title and gives nothing.
TEST_F(SosacApiTest, SerialSearchMatchesWholeTitles) {
  const std::string shows =
      R"([{"_id":1,"b":"b","n":{"en":["The Wire Extra"]}},{"_id":2,"b":"b","n":{"cs":["Drát"],"en":["The Wire"]}}])";
  sosac.api.on("GET", "//serials/advanced-search", test::FakeReply::json(shows));
  auto show = client->searchSerials("the wire", "2002");
  ASSERT_TRUE(show);
  EXPECT_EQ(show->id, 2);
  EXPECT_FALSE(client->searchSerials("wire", std::nullopt));
  ASSERT_GE(sosac.api.requestCount(), 1u);
  // The first request is the one to look at, because the search for "wire" came after it and had
  // no year.
  auto request = sosac.api.requests().front();
  EXPECT_EQ(request.path, "//serials/advanced-search");
  EXPECT_EQ(request.queryValue("k"), "the wire");
  EXPECT_EQ(request.queryValue("y"), "2002");
}

TEST_F(SosacApiTest, EpisodeStreams) {
  const std::string show = R"({"_id":100,"b":"b","n":{"en":["Show"]}})";
  // Seasons and episodes are objects keyed by their numbers, beside an info entry that is not a
  // season. Episode 5 carries l, the identifier the player is asked for, and episode 6 lacks it.
  sosac.api.on("GET", "//serials/100",
               test::FakeReply::json(R"({"info":)" + show + R"(,"2":{"5":{"_id":1,"n":{},"d":[],"l":"ep25"},
                                        "6":{"_id":2,"n":{},"d":[]}}})"));
  sosac.player.on("GET", "/json_api_player.php",
                  test::FakeReply::json(videoLinks(R"({"cz":{"HD":"https://cdn.example/h","SD":"https://cdn.example/s",
                                                      "UHD":"https://cdn.example/u"}})")));
  auto item = platform::decodeText<SosacTVShowItem>(show);

  // The player lists HD, SD and UHD, but the streams come back from the lowest quality up. They
  // are numbered from 1 after that sorting, so SD ends in 1 and UHD, the third, has id 103.
  // Changing the sort order would change which id belongs to which quality.
  auto streams = client->episodeStreams(item, 2, 5);
  ASSERT_EQ(streams.size(), 3u);
  EXPECT_EQ(streams[0].streamId, "1001");
  EXPECT_EQ(streams[0].quality, SosacQuality::sd);
  EXPECT_EQ(streams[1].streamId, "1002");
  EXPECT_EQ(streams[2].id, 103);
  EXPECT_EQ(streams[2].url->text(), "https://cdn.example/u");
  EXPECT_EQ(sosac.player.requests()[0].queryValue("link"), "ep25");

  // No such episode, no stream identifier, no season: nothing, and no player request.
  EXPECT_TRUE(client->episodeStreams(item, 2, 6).empty());
  EXPECT_TRUE(client->episodeStreams(item, 2, 7).empty());
  EXPECT_TRUE(client->episodeStreams(item, 3, 5).empty());
  EXPECT_EQ(sosac.player.requestCount(), 1u);
}

TEST_F(SosacApiTest, QueueReportsNeedCatalogueCredentials) {
  sosac.api.setFallback([](const test::RecordedRequest&) { return test::FakeReply::json("{}"); });
  // Without credentials the call has to fail before it sends anything; the request count of zero
  // is what proves this, since the fallback would have answered.
  EXPECT_EQ(sosacErrorOf([&] { client->addToQueue("movies", "5"); }).errorCase(), Case::unauthorized);
  EXPECT_EQ(sosacErrorOf([&] { client->reportWatchingTime("movies", "5"); }).errorCase(), Case::unauthorized);
  EXPECT_EQ(sosac.api.requestCount(), 0u);

  client->setUsername("u");
  client->setPassword("p");
  client->addToQueue("movies", "5");
  client->removeFromQueue("movies", "5");
  client->reportWatchingTime("movies", "5");
  auto requests = sosac.api.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].path, "/movies/5/into-queue");
  EXPECT_EQ(requests[1].path, "/movies/5/off-queue");
  EXPECT_EQ(requests[2].path, "/movies/5/watching-time");
  // The credentials come first and the call's own parameter after them. The test passes no time,
  // so the 15 is the client's default.
  EXPECT_EQ(names(requests[2].query), (std::vector<std::string>{"username", "password", "d"}));
  EXPECT_EQ(requests[2].queryValue("d"), "15");
}

// Plain http (allowed for a test server) serves the public catalogue, never the account: the
// catalogue credentials and the player's log-in are refused over it and nothing is sent.
TEST(SosacPlainHttp, CredentialsAreNeverSentOverPlainHttp) {
  test::FakeServer catalogue;
  test::FakeServer player;
  catalogue.setFallback([](const test::RecordedRequest&) { return test::FakeReply::json("[]"); });
  player.setFallback([](const test::RecordedRequest&) { return test::FakeReply::json(R"({"result":2})"); });
  SosacAPI::Options options;
  options.http = platform::makeCurlHttpClient(catalogue.clientOptions());
  platform::ServiceConfig service;
  service.baseUrl = catalogue.baseUrl();
  service.allowPlainHttp = true;
  platform::ServiceConfig streaming;
  streaming.baseUrl = player.baseUrl();
  streaming.allowPlainHttp = true;
  options.service = service;
  options.player = streaming;
  options.clock = std::make_shared<test::FakeClock>();
  SosacAPI client(std::move(options));
  // Requests for settings carry no account and may be made, so they are left out of the count. The
  // comparison is added as 0 or 1.
  auto sentWithoutSettings = [](const test::FakeServer& server) {
    std::size_t count = 0;
    for (const auto& request : server.requests()) count += request.path.find("settings") == std::string::npos;
    return count;
  };

  // Both catalogue credentials are set first; otherwise addToQueue would stop at unauthorized and
  // the check for https would not be reached.
  client.setUsername("user");
  client.setPassword("pw");
  for (const auto& [what, call] : std::vector<std::pair<const char*, std::function<void()>>>{
           {"queue", [&] { client.addToQueue("movies", "5"); }},
           {"player log-in", [&] { client.checkStreamingLogin("viewer", "secret"); }},
       }) {
    SCOPED_TRACE(what);
    auto error = sosacErrorOf(call);
    EXPECT_EQ(error.errorCase(), Case::needsHttps);
    // The expected text goes through localized because this test does not set the interface
    // language as the fixture does.
    EXPECT_EQ(error.what(), platform::localized("Sosac needs https to sign in"));
  }
  EXPECT_EQ(sentWithoutSettings(catalogue), 0u);
  EXPECT_EQ(sentWithoutSettings(player), 0u);
  EXPECT_FALSE(client.streamingUsername());
}

// ---- Player --------------------------------------------------------------------------------------

TEST_F(SosacApiTest, AccountCheck) {
  sosac.player.on("GET", "/json_api_player.php", test::FakeReply::json(R"({"result":2,"expiration":"2030-01-01"})"));
  // The password is hashed before use: the MD5 text is what is sent, flagged by passwordinmd5, and
  // also what streamingPassword returns afterwards, never the typed password.
  EXPECT_EQ(client->checkStreamingLogin("viewer", "secret"), "viewer");
  EXPECT_EQ(client->streamingUsername(), "viewer");
  EXPECT_EQ(client->streamingPassword(), platform::md5Hex("secret"));
  EXPECT_EQ(client->expiration(), "2030-01-01");
  auto request = sosac.player.requests().back();
  EXPECT_EQ(names(request.query), (std::vector<std::string>{"action", "login", "password", "passwordinmd5"}));
  EXPECT_EQ(request.queryValue("action"), "check-user");
  EXPECT_EQ(request.queryValue("password"), platform::md5Hex("secret"));
  EXPECT_EQ(request.header("User-Agent"), SosacAPI::defaultUserAgent);

  // Failed checks leave the account the client had.
  struct FailCase {
    const char* reply;
    Case error;
  } cases[] = {{R"({"result":0})", Case::invalidCredentials},
               {R"({"result":1,"errormessage":"no"})", Case::noAccess},
               {R"({"result":3})", Case::invalidResponse}};
  for (const auto& c : cases) {
    sosac.player.on("GET", "/json_api_player.php", test::FakeReply::json(c.reply));
    EXPECT_EQ(sosacErrorOf([&] { client->checkStreamingLogin("other", "pw"); }).errorCase(), c.error) << c.reply;
    EXPECT_EQ(client->streamingUsername(), "viewer");
    EXPECT_EQ(client->streamingPassword(), platform::md5Hex("secret"));
  }
  // With no result field the reply does not decode. That error is logged and passed on as
  // DecodingError, not turned into a SosacError case, and the stored account stays.
  sosac.player.on("GET", "/json_api_player.php", test::FakeReply::json(R"({"expiration":"x"})"));
  std::string console = consoleOf([&] { EXPECT_THROW(client->checkStreamingLogin("other", "pw"), platform::DecodingError); });
  EXPECT_NE(console.find("\"Failed to decode response: "), std::string::npos);
  EXPECT_EQ(client->streamingUsername(), "viewer");

  // An empty password or a missing name is refused locally, so the number of player requests must
  // not move.
  const std::size_t sent = sosac.player.requestCount();
  EXPECT_EQ(sosacErrorOf([&] { client->checkStreamingLogin("viewer", ""); }).errorCase(), Case::invalidCredentials);
  EXPECT_EQ(sosacErrorOf([&] { client->checkStreamingLogin(std::nullopt, "pw"); }).errorCase(), Case::invalidCredentials);
  EXPECT_EQ(sosac.player.requestCount(), sent);

  // Without an expiry the stored one goes.
  sosac.player.on("GET", "/json_api_player.php", test::FakeReply::json(R"({"result":2})"));
  EXPECT_EQ(client->checkStreamingLogin("third", "pw3"), "third");
  EXPECT_FALSE(client->expiration());
}

TEST_F(SosacApiTest, VideoLinks) {
  // The subtitles object and the null FHD entry are not links and are skipped, so "de" adds
  // nothing and three links remain of the three languages' entries.
  sosac.player.on("GET", "/json_api_player.php",
                  test::FakeReply::json(videoLinks(R"({"cz":{"HD":"https://cdn.example/h","TVRIP":"http://cdn.example/t",
                    "subtitles":{"cz":"https://cdn.example/sub"}},"en":{"SD":"https://cdn.example/s","FHD":null},
                    "de":{"subtitles":{}}})")));
  auto links = client->getStreams("A 7");
  ASSERT_EQ(links.size(), 3u);
  // Links are sorted by quality across languages, not grouped by language: TVRIP from cz, then SD
  // from en, then HD from cz.
  EXPECT_EQ(links[0].url, "http://cdn.example/t");
  EXPECT_EQ(links[0].quality, SosacQuality::tvrip);
  EXPECT_EQ(links[0].language, "cz");
  EXPECT_EQ(links[1].url, "https://cdn.example/s");
  EXPECT_EQ(links[1].language, "en");
  EXPECT_EQ(links[2].url, "https://cdn.example/h");
  EXPECT_EQ(links[2].quality, SosacQuality::hd);

  auto request = sosac.player.requests().back();
  EXPECT_EQ(request.query.front().first, "action");
  EXPECT_EQ(request.queryValue("action"), "get-video-links");
  EXPECT_EQ(request.queryValue("link"), "A 7");
  EXPECT_EQ(request.queryValue("location"), "1");
  EXPECT_EQ(request.queryValue("d"), "15");
  EXPECT_FALSE(request.queryValue("login"));

  // The account check and the link request share one path, so the reply has to be swapped between
  // them. From then on the stored account travels with link requests, placed between action and d.
  sosac.player.on("GET", "/json_api_player.php", test::FakeReply::json(R"({"result":2})"));
  client->checkStreamingLogin("viewer", "secret");
  sosac.player.on("GET", "/json_api_player.php", test::FakeReply::json(videoLinks("null")));
  EXPECT_TRUE(client->getStreams("x").empty());
  EXPECT_EQ(names(sosac.player.requests().back().query),
            (std::vector<std::string>{"action", "login", "password", "passwordinmd5", "d", "link", "location"}));
}

TEST_F(SosacApiTest, VideoLinkFailuresAndRefusedLinks) {
  auto reply = [&](const std::string& body) { sosac.player.on("GET", "/json_api_player.php", test::FakeReply::json(body)); };
  // Result 0 outranks the contents: a usable link is present, yet the call reports invalid
  // credentials.
  reply(R"({"version":"1","action":"a","timestamp":1,"result":0,"URL":{"cz":{"SD":"https://cdn.example/s"}}})");
  EXPECT_EQ(sosacErrorOf([&] { client->getStreams("x"); }).errorCase(), Case::invalidCredentials);
  // An errormessage field makes the reply a failure even with result 1 and a link in it, and its
  // text is handed on unchanged.
  reply(videoLinks(R"({"cz":{"SD":"https://cdn.example/s"}})", R"(,"errormessage":"")"));
  EXPECT_EQ(sosacErrorOf([&] { client->getStreams("x"); }), SosacError::streamingError(""));
  // A missing URL means no links, as null does in the test above, whereas a list in its place or a
  // timestamp sent as text is a decoding error.
  reply(R"({"version":"1","action":"a","timestamp":1,"result":1})");
  EXPECT_TRUE(client->getStreams("x").empty());
  reply(videoLinks("[]"));
  EXPECT_THROW(client->getStreams("x"), platform::DecodingError);
  reply(R"({"version":"1","action":"a","timestamp":"1","result":1})");
  EXPECT_THROW(client->getStreams("x"), platform::DecodingError);
  sosac.player.on("GET", "/json_api_player.php", test::FakeReply::withStatus(401));
  EXPECT_EQ(sosacErrorOf([&] { client->getStreams("x"); }).errorCase(), Case::unauthorized);
  sosac.player.on("GET", "/json_api_player.php", test::FakeReply::withStatus(502));
  EXPECT_EQ(sosacErrorOf([&] { client->getStreams("x"); }), SosacError::unexpectedStatusCode(502));

  // Only web addresses are handed on.
  reply(videoLinks(R"J({"cz":{"SD":"javascript:alert(1)","HD":"","FHD":"file:///etc/passwd","UHD":"https://cdn.example/u",
                    "KINORIP":"/relative"}})J"));
  auto links = client->getStreams("x");
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].url, "https://cdn.example/u");
}

TEST(SosacDigests, Md5AndChecksum) {
  EXPECT_EQ(md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(md5Hex("secret").size(), 32u);
  // The checksum is MD5 over the hex digest of "u:p" followed by the salt; hashing name, password
  // and salt in one pass would give a different value.
  EXPECT_EQ(loginChecksum("u", "p", "salt"), md5Hex(md5Hex("u:p") + "salt"));

  // The salt is a setting, not a constant of the code.
  platform::Config config = platform::Config::defaults();
  // The two-argument form of loginChecksum takes its salt from the shared configuration. The
  // defaults hold none, so it must refuse with notConfigured and not hash without a salt.
  platform::Config::setShared(config);
  EXPECT_EQ(sosacErrorOf([] { loginChecksum("u", "p"); }).errorCase(), Case::notConfigured);
  platform::ServiceConfig sosac;
  sosac.extra["loginChecksumSalt"] = "pepper";
  config.setService("sosac", sosac);
  platform::Config::setShared(config);
  EXPECT_EQ(loginChecksum("u", "p"), loginChecksum("u", "p", "pepper"));
  // The configuration is shared by the whole process, so the test salt has to be removed or later
  // tests would run with it.
  platform::Config::setShared(platform::Config::defaults());
}

}  // namespace
}  // namespace tavek::sosac
