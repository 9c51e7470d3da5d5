/*
 * Checks how one stream search is put together from several sources: which titles are asked, in
 * what order, how results are sorted and freed of duplicates, and what remains or is thrown when
 * sources fail. The scripted sources and the Sosac loopback handlers write to one shared call log,
 * so a single list pins the order of calls across sources. A test first sets its script (answers,
 * failing titles, the Wikidata label, a stored Sosac name), then searches, then compares the log
 * and the records. The ordering and record-building tests need no server, while the failure-text
 * tests partly run real searches against a loopback HellSpy.
 */
#include "playback/search_stream_service.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "accounts/keychain.hpp"
#include "platform/concurrency.hpp"
#include "platform/http.hpp"
#include "platform/localization.hpp"
#include "search_support.hpp"
#include "sources/fastshare/fastshare_api.hpp"
#include "sources/hellspy/hellspy_api.hpp"
#include "sources/hellspy/hellspy_service.hpp"
#include "sources/sosac/sosac_fixture.hpp"
#include "sources/sosac/sosac_service.hpp"
#include "sources/webshare/webshare_error.hpp"

namespace tavek::playback {
namespace {

using testing::CallLog;
using testing::FakeWikidata;
using testing::record;
using testing::ScriptedSource;

// The 64-bit type matters: 3 * GB, used below, is already beyond a signed 32-bit integer.
constexpr std::int64_t GB = 1'000'000'000;

// Keeps order and repeats, so comparing its result checks the sequence as well as the membership.
std::vector<std::string> ids(const std::vector<OmbexMovieStream>& records) {
  std::vector<std::string> out;
  for (const auto& r : records) out.push_back(r.id);
  return out;
}

// ---- order ---------------------------------------------------------------------------------

TEST(StreamOrder, KnownPairsComeInOrderWhicheverWayTheyArrive) {
  // The record in `first` must come out ahead of the one in `second`.
  struct Case {
    OmbexMovieStream first;
    OmbexMovieStream second;
  };
  // Two records that both have a quality compare by resolution, then by size, so 1080p with 2 GB
  // beats 720p with 8 GB. If either has none, size alone decides, so 9 GB without a quality beats
  // 2160p with 1 GB. The value `unknown` counts as a quality and ranks below SD, which is why SD
  // with 1 GB beats it at 5 GB.
  const Case cases[] = {
      {record("1080p-2GB", 2 * GB, StreamQuality::HD1080p), record("720p-8GB", 8 * GB, StreamQuality::HD720p)},
      {record("720p-8GB", 8 * GB, StreamQuality::HD720p), record("720p-2GB", 2 * GB, StreamQuality::HD720p)},
      {record("none-9GB", 9 * GB), record("2160p-1GB", 1 * GB, StreamQuality::UHD2160p)},
      {record("SD-1GB", 1 * GB, StreamQuality::SD), record("unknown-5GB", 5 * GB, StreamQuality::unknown)},
      {record("none-3GB", 3 * GB), record("none-1GB", 1 * GB)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first.id + " before " + c.second.id);
    // Each pair is sorted from both arrival orders, since a sort that merely kept its input would
    // pass one of the two.
    EXPECT_EQ(ids(sortedBestFirst({c.first, c.second})), (std::vector<std::string>{c.first.id, c.second.id}));
    EXPECT_EQ(ids(sortedBestFirst({c.second, c.first})), (std::vector<std::string>{c.first.id, c.second.id}));
  }
}

// Pairwise rules that form a cycle are not a strict weak ordering, and std::sort has undefined
// behaviour with such a comparator. This pins that the sort copes with the mix and loses nothing.
TEST(StreamOrder, TheCycleOfMixedRecordsStillGivesEveryRecordOnce) {
  // 1080p 1 GB before SD 3 GB (resolution), SD 3 GB before none 2 GB (size), none 2 GB before
  // 1080p 1 GB (size): no order satisfies all three.
  auto sorted = sortedBestFirst({record("none-2", 2 * GB), record("1080-1", 1 * GB, StreamQuality::HD1080p),
                                 record("sd-3", 3 * GB, StreamQuality::SD)});
  // Two of the three pairs hold here: none-2 before 1080-1 by size, and 1080-1 before sd-3 by
  // resolution. The pair sd-3 before none-2 gives way. The records that have a quality are still
  // in order among themselves.
  EXPECT_EQ(ids(sorted), (std::vector<std::string>{"none-2", "1080-1", "sd-3"}));
}

TEST(StreamOrder, RandomListsComeBackWholeWithBothKindsOrderedAndTiesInFoundOrder) {
  // A fixed seed makes a failing round come back on the next run with the same standard library;
  // the distributions may give other numbers under another one.
  std::mt19937 random(20240521);
  const std::optional<StreamQuality> qualities[] = {std::nullopt, StreamQuality::unknown, StreamQuality::SD,
                                                    StreamQuality::HD720p, StreamQuality::HD1080p,
                                                    StreamQuality::UHD2160p};
  for (int round = 0; round < 300; ++round) {
    std::vector<OmbexMovieStream> input;
    // Zero is in the range, so the empty list is covered too.
    const int count = std::uniform_int_distribution<int>(0, 40)(random);
    for (int i = 0; i < count; ++i) {
      // The id is the position in the input, which lets the check below tell found order. Only
      // five sizes and six quality choices are drawn, so lists of this length hold many ties.
      input.push_back(record(std::to_string(i), std::uniform_int_distribution<int>(0, 4)(random),
                             qualities[std::uniform_int_distribution<int>(0, 5)(random)]));
    }
    auto sorted = sortedBestFirst(input);
    // Equal length and, after sorting both id lists, equal contents together prove that no record
    // was dropped, doubled or swapped for another.
    ASSERT_EQ(sorted.size(), input.size());
    auto sortedIds = ids(sorted);
    auto inputIds = ids(input);
    std::sort(sortedIds.begin(), sortedIds.end());
    std::sort(inputIds.begin(), inputIds.end());
    ASSERT_EQ(sortedIds, inputIds);

    auto position = [](const OmbexMovieStream& r) { return std::stoi(r.id); };
    // Records with and without a quality are followed separately, because the cycle above means no
    // order can be promised between the two kinds.
    const OmbexMovieStream* lastWith = nullptr;
    const OmbexMovieStream* lastWithout = nullptr;
    for (const auto& r : sorted) {
      // A reference to the pointer, so that the assignment at the end of the loop updates
      // whichever of the two was chosen here.
      const OmbexMovieStream*& last = r.quality ? lastWith : lastWithout;
      if (last) {
        // Pairs compare by their first part and then by the second. Without a quality the first
        // part is the constant 0, which leaves size alone to decide.
        auto key = [](const OmbexMovieStream& x) {
          return std::pair(x.quality ? streams::resolution(*x.quality) : 0, x.size);
        };
        ASSERT_GE(key(*last), key(r));
        if (key(*last) == key(r)) {
          // On equal keys the earlier find must stay ahead: of two records without a quality and
          // of size 3, with ids 4 and 9, 4 comes first.
          ASSERT_LT(position(*last), position(r));
        }
      }
      last = &r;
    }
  }
}

// A duplicate is judged by id and file hash, not by name. Of the five records, `again` falls to
// `first` despite its other name and the second "b" falls to the first though neither has a hash,
// while the "a" with another hash stays.
TEST(StreamOrder, DuplicatesCollapseIntoTheFirstFound) {
  auto first = record("a", 1, std::nullopt, streams::StreamSource::webshare, "h");
  first.name = "first";
  auto again = first;
  again.name = "again";
  auto otherHash = record("a", 1, std::nullopt, streams::StreamSource::webshare, "other");
  auto merged = removingDuplicates({first, record("b", 1), again, otherHash, record("b", 1)});
  // An assertion that stops the test, since the lines after it index into the list.
  ASSERT_EQ(ids(merged), (std::vector<std::string>{"a", "b", "a"}));
  EXPECT_EQ(merged[0].name, "first");
  EXPECT_EQ(merged[2].fileHash, "other");
}

TEST(SosacQualityMap, EverySosacQualityHasItsStreamQuality) {
  using sosac::SosacQuality;
  EXPECT_EQ(streamQuality(std::nullopt), std::nullopt);
  // Rips map to `unknown` rather than to no quality, and the order treats the two differently:
  // `unknown` is ranked by resolution, a missing quality by size alone.
  EXPECT_EQ(streamQuality(SosacQuality::tvrip), StreamQuality::unknown);
  EXPECT_EQ(streamQuality(SosacQuality::kinorip), StreamQuality::unknown);
  EXPECT_EQ(streamQuality(SosacQuality::sd), StreamQuality::SD);
  EXPECT_EQ(streamQuality(SosacQuality::hd), StreamQuality::HD720p);
  EXPECT_EQ(streamQuality(SosacQuality::fhd), StreamQuality::HD1080p);
  EXPECT_EQ(streamQuality(SosacQuality::uhd), StreamQuality::UHD2160p);
}

// ---- searches --------------------------------------------------------------------------------

std::string videoLinks(const std::string& urls) {
  // `urls` is pasted in unescaped, so it must itself be a complete JSON value.
  return R"({"version":"1.0","action":"get-video-links","timestamp":1,"result":1,"URL":)" + urls + "}";
}

// Surrounds the search with scripted Webshare, FastShare and HellSpy sources, a loopback Wikidata,
// and a real Sosac service talking to loopback servers. The server handlers read the fixture's
// fields when a request arrives, so a test may change a reply or a failure flag between two
// searches.
class StreamSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::MainQueue::markMainThread();
    // The secrets live in memory and belong to this test alone. The keychain is also made the
    // shared one, so TearDown has to take it away again or the next test could find this one's
    // user name.
    keychain = std::make_shared<accounts::KeychainWrapper>("test.search", std::make_shared<accounts::MemorySecretStore>());
    accounts::KeychainWrapper::setShared(keychain);
    sosac.player.on("GET", "/json_api_player.php", [this](const test::RecordedRequest& request) {
      // Answered before anything is logged, so the account check does not show up in the expected
      // call lists.
      if (request.queryValue("action") == "check-user")
        return test::FakeReply::json(R"({"result":2,"expiration":"2030-01-01"})");
      // Logged before the failure flag is looked at, so a lookup that ends in a 500 still counts
      // as a call.
      log->add("sosac streams " + request.queryValue("link").value_or("?"));
      if (failingSosacStreams) return test::FakeReply::withStatus(500);
      return test::FakeReply::json(videoLinks(R"({"cz":{"HD":"https://cdn.example/h"}})"));
    });
    sosac.api.on("GET", "/movies/advanced-search", [this](const test::RecordedRequest& request) {
      log->add("sosac catalogue " + request.queryValue("k").value_or("?"));
      if (failingSosacCatalogue) return test::FakeReply::withStatus(500);
      // The whole scripted catalogue is returned whatever was asked, so dropping repeated ids and
      // ordering the movies is left to the service under test.
      return test::FakeReply::json(sosacMovies);
    });
  }
  void TearDown() override { accounts::KeychainWrapper::setShared(nullptr); }

  void storeSosacUser(const std::string& name) {
    keychain->set(name, sosac::SosacService::usernameKey, std::nullopt, accounts::KeychainStorageType::iCloud);
  }

  // The getters capture the fixture and read its members when called, so the returned service must
  // not outlive the test. Services made by repeated calls share the same sources and the same log.
  SearchStreamService service() {
    SearchStreamApp app;
    app.wikiData = [this] { return wikiClient; };
    app.webshareService = [this] { return webshare; };
    app.fastShareService = [this] { return fastshare; };
    app.hellSpyService = [this] { return hellspy; };
    app.sosacService = [this] {
      // Built at the first request and then kept. A test in which Sosac must not be asked relies
      // on this, because making the client already starts its discovery. Waiting here lets
      // discovery finish before the first lookup.
      if (!sosacService) {
        sosacService = std::make_shared<sosac::SosacService>(sosac.discoveringOptions());
        sosacService->api()->waitForDiscovery();
      }
      return sosacService;
    };
    return SearchStreamService(app);
  }

  std::vector<std::string> calls() { return log->snapshot(); }

  // Members are initialised in the order they are declared: the log must precede the scripted
  // sources that take it, and the Wikidata server the client made from it.
  std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
  std::shared_ptr<accounts::KeychainWrapper> keychain;
  FakeWikidata wikidataServer;
  std::shared_ptr<wikidata::WikiData> wikiClient = wikidataServer.client();
  std::shared_ptr<ScriptedSource> webshare = std::make_shared<ScriptedSource>("webshare", log);
  std::shared_ptr<ScriptedSource> fastshare = std::make_shared<ScriptedSource>("fastshare", log);
  std::shared_ptr<ScriptedSource> hellspy = std::make_shared<ScriptedSource>("hellspy", log);
  sosac::testing::SosacLoopback sosac;
  // Declared after the loopback, so it is destroyed first, while the servers it talks to still
  // exist.
  std::shared_ptr<sosac::SosacService> sosacService;
  std::string sosacMovies = "[]";
  bool failingSosacCatalogue = false;
  bool failingSosacStreams = false;
};

TEST_F(StreamSearchTest, AMovieWithoutImdbIdIsSearchedUnderTheQueryTitleThenSosac) {
  storeSosacUser("viewer");
  sosacMovies = R"([{"_id":7,"q":"hd","n":{"en":["Heat"]},"l":"s7","d":[]}])";
  webshare->found["heat"] = {record("w1", 2 * GB, StreamQuality::HD720p)};
  auto found = service().searchMovieStreams("Heat!", "1995", std::nullopt);

  // The query title is normalised to "heat" for every source, and the year is passed along. Sosac
  // comes last, with one catalogue search followed by a stream lookup for the movie it found.
  EXPECT_EQ(calls(), (std::vector<std::string>{"webshare movie heat 1995", "fastshare movie heat 1995",
                                               "hellspy movie heat 1995", "sosac catalogue heat", "sosac streams s7"}));
  // Without an IMDb id there is nothing to look up, so Wikidata gets no request at all.
  EXPECT_EQ(wikidataServer.server.requestCount(), 0u);
  // Both files are 720p, so resolution ties and the size decides.
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].source, streams::StreamSource::webshare);  // 2 GB before Sosac's 0 bytes
  EXPECT_EQ(found[1].source, streams::StreamSource::sosac);
  EXPECT_EQ(found[1].quality, StreamQuality::HD720p);
  EXPECT_EQ(found[1].url, "https://cdn.example/h");
}

TEST_F(StreamSearchTest, WikidataNamesAreVariantsAndTheQueryTitleIsAskedOnce) {
  // The label normalises to "pelisky", the same as the query, so the two variants become one and
  // each source is asked once.
  wikidataServer.label = "Pelíšky";
  service().searchMovieStreams("pelisky", std::nullopt, "tt0167331");
  EXPECT_EQ(calls(), (std::vector<std::string>{"webshare movie pelisky", "fastshare movie pelisky",
                                               "hellspy movie pelisky"}));

  log->calls.clear();
  wikidataServer.label = "Cosy Dens";
  service().searchMovieStreams("Pelíšky", std::nullopt, "tt0167331");
  // The Wikidata name goes first and the query title last, and all three sources are asked for one
  // variant before the next begins. Sosac is missing because no user name is stored.
  EXPECT_EQ(calls(), (std::vector<std::string>{"webshare movie cosy dens", "fastshare movie cosy dens",
                                               "hellspy movie cosy dens", "webshare movie pelisky",
                                               "fastshare movie pelisky", "hellspy movie pelisky"}));
}

TEST_F(StreamSearchTest, TheSameFileUnderTwoVariantsIsListedOnceAsFirstFound) {
  wikidataServer.label = "Cosy Dens";
  auto first = record("w1", GB, StreamQuality::HD1080p, streams::StreamSource::webshare, "h");
  first.name = "as cosy dens";
  auto again = first;
  again.name = "as pelisky";
  webshare->found["cosy dens"] = {first};
  webshare->found["pelisky"] = {again};
  // Both records have id "w1" and hash "h". The label's variant is searched before the query
  // title, so its record is the one kept.
  auto found = service().searchMovieStreams("Pelisky", std::nullopt, "tt1");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "as cosy dens");
}

TEST_F(StreamSearchTest, AnEpisodeWithoutWikidataNamesPassesTheTitleAsWritten) {
  service().searchEpisodeStreams("Doctor Who: Flux!", 13, 2, std::nullopt, "N/A");
  // With no names from Wikidata the title keeps its capitals and punctuation, and the year "N/A"
  // is passed on unchecked.
  EXPECT_EQ(calls(), (std::vector<std::string>{"webshare episode Doctor Who: Flux! 13x2 N/A",
                                               "fastshare episode Doctor Who: Flux! 13x2 N/A",
                                               "hellspy episode Doctor Who: Flux! 13x2 N/A"}));

  log->calls.clear();
  wikidataServer.label = "Doktor Who";
  storeSosacUser("viewer");  // an episode search never asks Sosac
  service().searchEpisodeStreams("Doctor Who: Flux!", 13, 2, "tt1", "2021");
  // Once there is a label, the query title becomes a second variant and is normalised as well:
  // "Doctor Who: Flux!" turns into "doctor who flux".
  EXPECT_EQ(calls(), (std::vector<std::string>{"webshare episode doktor who 13x2 2021",
                                               "fastshare episode doktor who 13x2 2021",
                                               "hellspy episode doktor who 13x2 2021",
                                               "webshare episode doctor who flux 13x2 2021",
                                               "fastshare episode doctor who flux 13x2 2021",
                                               "hellspy episode doctor who flux 13x2 2021"}));
}

TEST_F(StreamSearchTest, AFailingSourceIsSkippedAndOnlyAllFailingIsAnError) {
  wikidataServer.label = "Cosy Dens";
  webshare->found["cosy dens"] = {record("w1", GB)};
  fastshare->found["pelisky"] = {record("f1", GB, std::nullopt, streams::StreamSource::fastshare)};
  hellspy->failingTitles = {"pelisky"};  // the second variant
  ::testing::internal::CaptureStdout();
  auto found = service().searchMovieStreams("Pelisky", std::nullopt, "tt1");
  std::string console = ::testing::internal::GetCapturedStdout();
  // HellSpy's failure on the second variant costs neither Webshare's file from the first nor
  // FastShare's from the second. Both have the same size and no quality, so they stay in found
  // order.
  EXPECT_EQ(ids(found), (std::vector<std::string>{"w1", "f1"}));
  EXPECT_NE(console.find("HellSpy movie search failed, skipped: hellspy is down"), std::string::npos);

  for (auto* source : {webshare.get(), fastshare.get(), hellspy.get()}) source->failingTitles = {"pelisky"};
  wikidataServer.label = "";
  std::optional<std::string> error;
  ::testing::internal::CaptureStdout();
  // The capture is ended after the catch, on either path, because GoogleTest allows one stdout
  // capture at a time and the next search starts its own.
  try {
    service().searchEpisodeStreams("pelisky", 1, 1, std::nullopt, std::nullopt);
  } catch (const std::runtime_error& e) {
    error = e.what();
  }
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(error, "webshare is down");  // the first failure, in its own form for the console
  // The viewer's text depends on the interface language, so it is fixed before being compared.
  platform::setUiLanguage("en");
  try {
    ::testing::internal::CaptureStdout();
    service().searchEpisodeStreams("pelisky", 1, 1, std::nullopt, std::nullopt);
    ADD_FAILURE() << "every source failed";
  } catch (const StreamSearchFailed& failed) {
    EXPECT_EQ(failed.source(), "Webshare");
    EXPECT_EQ(failed.viewerText(), "Webshare could not be searched.");
  }
  ::testing::internal::GetCapturedStdout();
}

// How a real search ends when HellSpy, the only source it asks, answers its search with `reply`
// on the loopback.
std::exception_ptr failureOfASearchAnsweredWith(const test::FakeReply& reply) {
  // Also called from a test without the fixture, so the main thread has to be marked here.
  platform::MainQueue::markMainThread();
  test::FakeServer server;
  server.on("GET", "/gw/search", reply);
  hellspy::HellSpyAPI::Options options;
  options.http = platform::makeCurlHttpClient(server.clientOptions());
  options.baseUrl = server.url("/gw");
  auto hellSpy = std::make_shared<hellspy::HellSpyService>(options);
  SearchStreamApp app;
  app.hellSpyService = [hellSpy] { return hellSpy; };
  std::exception_ptr failure;
  ::testing::internal::CaptureStdout();
  try {
    SearchStreamService(app).searchMovieStreams("heat", std::nullopt, std::nullopt);
  } catch (...) {
    // The pointer keeps the exception alive after the server and the service of this function are
    // gone.
    failure = std::current_exception();
  }
  ::testing::internal::GetCapturedStdout();
  // Exactly one request is expected for either reply, so a 503 is not asked again.
  EXPECT_EQ(server.requestCount(), 1u);
  return failure;
}

// What a viewer reads for a search in which every source failed: what happened, in words, and
// which source it was; never the error's program form.
TEST(StreamSearchFailure, TheViewerReadsWhatHappenedToWhichSource) {
  platform::setUiLanguage("en");
  using Reason = platform::HttpError::Reason;
  auto http = [](Reason reason) { return std::make_exception_ptr(platform::HttpError(reason, "detail")); };
  // Wraps a cause as the search does, which puts the transport's reason two layers down in the
  // first rows: the failed search holds the source's error, which holds the HttpError. The text
  // must be found through both.
  auto failed = [](std::string source, std::exception_ptr cause) {
    return std::make_exception_ptr(StreamSearchFailed(std::move(source), std::move(cause), false));
  };
  struct Case {
    std::exception_ptr failure;
    std::string shown;
  };
  const auto late = hellspy::HellSpyError::networkError(http(Reason::timeout), "late");
  // Timeout, refusal and TLS failure each have their own sentence. An unreadable reply and an
  // error of no known kind share the general one. The two rows that call the helper run a whole
  // search while this table is being built.
  const std::vector<Case> cases{
      {failed("HellSpy", std::make_exception_ptr(late)), "HellSpy did not answer in time."},
      {failed("FastShare", std::make_exception_ptr(fastshare::APIError::networkError(http(Reason::refused), "refused"))),
       "No connection to FastShare."},
      {failed("Webshare", std::make_exception_ptr(webshare::WebShareError::networkError(http(Reason::tls), "tls"))),
       "A secure connection to Webshare could not be made."},
      // The server's own failure is known only from what the transport saw during the search.
      {failureOfASearchAnsweredWith(test::FakeReply::withStatus(503)), "HellSpy has a problem. Try again later."},
      {failureOfASearchAnsweredWith(test::FakeReply::json("not json")), "HellSpy could not be searched."},
      {failed("Sosac", std::make_exception_ptr(std::runtime_error("odd reply"))), "Sosac could not be searched."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    try {
      std::rethrow_exception(c.failure);
    } catch (const StreamSearchFailed& failure) {
      EXPECT_EQ(failure.viewerText(), c.shown);
    } catch (...) {
      ADD_FAILURE() << "not a failed search";
    }
    // The free function must agree with the exception's own text, for callers that hold only an
    // exception pointer.
    EXPECT_EQ(streamSearchFailureText(c.failure), c.shown);
  }
  const StreamSearchFailed lateSearch("HellSpy", std::make_exception_ptr(late), false);
  EXPECT_EQ(lateSearch.what(), platform::consoleText(late).str()) << "the console keeps the value's own form";
  // An error that is not a failed search is shown by its own message.
  EXPECT_EQ(streamSearchFailureText(std::make_exception_ptr(std::runtime_error("other"))), "other");
}

TEST_F(StreamSearchTest, SosacIsAskedOnlyWithAStoredUserNameEvenAnEmptyOne) {
  sosacMovies = R"([{"_id":7,"n":{"en":["Heat"]},"l":"s7","d":[]}])";
  auto search = service();
  EXPECT_TRUE(search.searchSosacMovieStreams("heat", std::nullopt).empty());
  // Counts both servers, so not even discovery may have run before a user name was stored.
  EXPECT_EQ(sosac.api.requestCount() + sosac.player.requestCount(), 0u);

  // The same service object is used again, which shows that the stored name is read at each search
  // and not once when the service is made. Its presence counts, not its content.
  storeSosacUser("");
  EXPECT_EQ(search.searchSosacMovieStreams("heat", std::nullopt).size(), 1u);
}

TEST_F(StreamSearchTest, SosacMoviesAreAskedOncePerIdBestQualityFirst) {
  storeSosacUser("viewer");
  // Id 1 appears twice. The first entry is kept even though the later one is of better quality, so
  // the order is 2 (uhd) and then 1 (sd), and "s1b" is never looked up.
  sosacMovies = R"([{"_id":1,"q":"sd","n":{"en":["A"]},"l":"s1","d":[]},
                   {"_id":2,"q":"uhd","n":{"en":["B"]},"l":"s2","d":[]},
                   {"_id":1,"q":"fhd","n":{"en":["A again"]},"l":"s1b","d":[]}])";
  auto movies = service().sosacMovies("a", std::nullopt);
  ASSERT_EQ(movies.size(), 2u);
  EXPECT_EQ(movies[0].id, 2);
  EXPECT_EQ(movies[1].id, 1);
  service().searchSosacMovieStreams("a", std::nullopt);
  auto log = calls();
  // Only the last three calls are compared, because the sosacMovies call above has already logged
  // a catalogue search of its own.
  EXPECT_EQ(std::vector<std::string>(log.end() - 3, log.end()),
            (std::vector<std::string>{"sosac catalogue a", "sosac streams s2", "sosac streams s1"}));
}

TEST_F(StreamSearchTest, SosacFailures) {
  // Without a stored name Sosac would not be asked, and neither failure below would happen.
  storeSosacUser("viewer");
  webshare->found["heat"] = {record("w1", GB)};
  sosacMovies = R"([{"_id":7,"n":{"en":["Heat"]},"l":"s7","d":[]}])";

  // A failing catalogue search prints its line; the other sources' files still come back.
  failingSosacCatalogue = true;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(ids(service().searchMovieStreams("Heat", std::nullopt, std::nullopt)), (std::vector<std::string>{"w1"}));
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("Error fetching Sosac movie streams: \""), std::string::npos);

  // A failing stream lookup is skipped in the search, but ends the Sosac pass on its own.
  failingSosacCatalogue = false;
  failingSosacStreams = true;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(ids(service().searchMovieStreams("Heat", std::nullopt, std::nullopt)), (std::vector<std::string>{"w1"}));
  EXPECT_ANY_THROW(service().searchSosacMovieStreams("heat", std::nullopt));
  ::testing::internal::GetCapturedStdout();
}

TEST_F(StreamSearchTest, LinksComeFromTheFilesOwnSource) {
  auto search = service();
  auto sosacFile = record("s1", 0, std::nullopt, streams::StreamSource::sosac);
  // For a Sosac file the link is the url the record already carries; no source is asked, as the
  // call list below shows.
  EXPECT_EQ(search.getDownloadLink(sosacFile), std::nullopt);
  sosacFile.url = "https://cdn.example/s1.mp4";
  EXPECT_EQ(search.getDownloadLink(sosacFile)->text(), "https://cdn.example/s1.mp4");

  hellspy->link = platform::Url::parse("https://hs.example/v.mp4");
  EXPECT_EQ(search.getDownloadLink(record("h1", 0, std::nullopt, streams::StreamSource::hellspy))->text(),
            "https://hs.example/v.mp4");
  // The record's source decides who is asked. FastShare is asked and has no link scripted, so the
  // answer is empty rather than an error.
  EXPECT_EQ(search.getDownloadLink(record("f1", 0, std::nullopt, streams::StreamSource::fastshare)), std::nullopt);
  EXPECT_EQ(calls(), (std::vector<std::string>{"hellspy link h1", "fastshare link f1"}));

  EXPECT_TRUE(search.searchSource("heat", std::nullopt, StreamProvider::sktorrent).empty());
  // The count is still two: this provider finds nothing and reaches none of the scripted sources.
  EXPECT_EQ(calls().size(), 2u);
}

TEST(SosacRecords, EpisodeAndMovieBuildersFillTheirOwnFields) {
  sosac::SosacMovie movie;
  movie.id = 3;
  movie.quailty = "fhd";
  movie.title = {{"en", {"Heat_1995.mkv"}}};
  movie.streamId = "m3";
  auto fromMovie = SearchStreamService::streamRecord(movie);
  EXPECT_EQ(fromMovie.id, "m3");
  EXPECT_EQ(fromMovie.name, "Heat_1995.mkv");
  // The extension is dropped and the underscore becomes a space, but the capital stays, unlike in
  // the normalised search titles.
  EXPECT_EQ(fromMovie.normalizedName, "Heat 1995");
  EXPECT_EQ(fromMovie.quality, StreamQuality::HD1080p);
  // A catalogue movie has only a stream id; the address comes from a later stream lookup.
  EXPECT_EQ(fromMovie.url, std::nullopt);

  sosac::StreamExtended stream;
  stream.streamId = "e1";
  stream.quality = sosac::SosacQuality::hd;
  stream.language = "cz";
  stream.url = platform::Url::parse("https://cdn.example/e1");
  stream.title = {{"en", {"Pilot"}}};
  sosac::SosacTVShowItem show;
  show.titles = {{"en", {"The Show"}}};
  auto episode = SearchStreamService::episodeStreamRecord(stream, show, 1, 2);
  // The name is the show's title, not the stream's own "Pilot".
  EXPECT_EQ(episode.name, "The Show");
  EXPECT_EQ(episode.type, streams::StreamType::makeEpisode(1, 2));
  EXPECT_EQ(episode.description, stream.streamDescription(1, 2));
  EXPECT_EQ(episode.url, "https://cdn.example/e1");
  EXPECT_EQ(episode.language, "cz");
  EXPECT_EQ(episode.quality, StreamQuality::HD720p);
}

}  // namespace
}  // namespace tavek::playback
