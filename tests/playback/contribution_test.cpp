/*
 * Follows a Webshare file from the typed ident to a saved stream record: the ident is checked, a
 * link is requested, the file behind it is analysed, the title is looked up and the record goes to
 * the legacy service and, for a title the backend knows, to the backend too. One fake server
 * answers for all of these, so the tests judge a run by the requests received and by the notice on
 * the view. A run needs the main queue drained to finish, and it pauses while the audio language
 * editor is open, until that is saved or cancelled. The last tests cover how the view follows
 * download notifications.
 */
#include "playback/contribution.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "backend/ombex_api_service.hpp"
#include "platform/localization.hpp"
#include "playback/background_download_delegate.hpp"
#include "sources/webshare/webshare_service.hpp"
#include "streams/media_search_api.hpp"
#include "support/fake_server.hpp"

namespace tavek::playback {
namespace {

using nlohmann::json;
using streams::StreamProvider;
using test::FakeReply;
using WC = WebshareContribution;

// Surrounding blanks go first. Then host and path are matched without regard to case, while the
// ident keeps its own: "/#/FILE/AbC1/x" gives "AbC1". Any other address comes back whole instead
// of as an error, and it is left to isValidIdent to refuse it.
TEST(ContributionIdentTest, IdentComesFromAWebshareFileAddress) {
  struct Case {
    const char* text;
    const char* ident;
  } cases[] = {
      {"abc123", "abc123"},
      {"  abc123 ", "abc123"},
      {"https://webshare.cz/#/file/abc123/Film.2020.mkv", "abc123"},
      {"https://webshare.cz/#/file/abc123", "abc123"},
      {" https://WEBSHARE.CZ/#/FILE/AbC1/x\n", "AbC1"},
      {"https://webshare.cz/files/abc123", "https://webshare.cz/files/abc123"},
      {"https://webshare.cz/#/file/", "https://webshare.cz/#/file/"},
      {"https://other.example/#/file/abc", "https://other.example/#/file/abc"},
  };
  for (const auto& c : cases) EXPECT_EQ(WC::extractIdent(c.text), c.ident) << c.text;

  for (const char* good : {"abc123", "X"}) EXPECT_TRUE(WC::isValidIdent(good)) << good;
  // Slashes, blanks, signs with a meaning in an address and letters outside ASCII all make an
  // ident invalid, and so does an empty one.
  for (const char* bad : {"", "abc 123", "../x", "a?b=1", "https://webshare.cz/files/abc", "čau"})
    EXPECT_FALSE(WC::isValidIdent(bad)) << bad;
}

TEST(ContributionIdentTest, TypedCsfdIdReplacesTheTitlesOnlyWhenItIsANumber) {
  const streams::TraktIds title{.imdb = "tt1", .csfd = 777};
  struct Case {
    std::optional<std::string> typed;
    std::optional<std::int64_t> csfd;
  } cases[] = {{"12345", 12345}, {"  42 \n", 42}, {"abc", 777}, {"", 777}, {"-5", 777}, {std::nullopt, 777}};
  // Only a plain number counts once the blanks are trimmed: "  42 \n" gives 42, while "-5" and
  // "abc" leave the title's 777. The other identifiers stay as they were.
  for (const auto& c : cases) {
    auto ids = titleIdentifiers(title, c.typed);
    ASSERT_TRUE(ids);
    EXPECT_EQ(ids->csfd, c.csfd) << c.typed.value_or("<none>");
    EXPECT_EQ(ids->imdb, "tt1");
  }
  // A typed number cannot stand in for a title that has no identifiers at all.
  EXPECT_FALSE(titleIdentifiers(std::nullopt, "12345"));
}

// An analysis whose audio tracks have these languages (a video stream of 1080p always).
std::string analysis(const std::vector<std::string>& languages, bool withSizeAndTags = true) {
  json streams = json::array({{{"index", 0}, {"codec_type", "video"}, {"codec_name", "h264"}, {"width", 1920}, {"height", 1080}}});
  for (const auto& language : languages) {
    streams.push_back({{"codec_type", "audio"}, {"codec_name", "ac3"},
                       {"audio_metadata", {{"language", language}, {"channels", 6}, {"channel_layout", "5.1"}, {"format_type", "ac3"}}}});
  }
  // Counted after the audio tracks were added, so two languages give three streams with the video.
  json format = {{"format_name", "matroska"}, {"duration", "1"}, {"nb_streams", streams.size()}};
  json body = {{"url", "u"}, {"streams", streams}, {"analysis_time", 1}, {"ffprobe_version", "6"}};
  // Without these the record has to fall back on its own values, which LegacyAndRemoteRecords
  // checks.
  if (withSizeAndTags) {
    format["tags"] = {{"title", "Film"}};
    body["file_size"] = 4000;
  }
  // Put in last because the assignment copies it: tags added to format afterwards would not reach
  // the body.
  body["format"] = format;
  return body.dump();
}

FakeReply xml(std::string body) {
  FakeReply reply = FakeReply::text(std::move(body));
  reply.contentType = "text/xml";
  return reply;
}

class ContributionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The thread that runs the test is also the one that drains the queue in waitIdle().
    platform::MainQueue::markMainThread();
    platform::setUiLanguage("en");
    auto http = platform::makeCurlHttpClient(server.clientOptions());
    webshare::WebShareService::Options ws;
    ws.http = http;
    ws.baseUrl = server.url("/api");
    // Keeps the service from making a request of its own, so the tests can count requests and even
    // expect none.
    ws.signInAgainAtStart = false;
    auto webshareService = std::make_shared<webshare::WebShareService>(std::move(ws));
    auto ombex = std::make_shared<backend::OmbexApiService>(
        std::make_shared<const backend::OmbexApi>("key", std::nullopt, server.baseUrl(), server.clientOptions()),
        [] { return std::string("DEVICE"); });
    auto media = std::make_shared<streams::MediaSearchAPI>(server.url("/legacy/"), http);
    ContributionApp app;
    app.webshareService = [=] { return webshareService; };
    app.ombexService = [=] { return ombex; };
    app.media = [=] { return media; };
    app.tmdbUsername = [] { return std::optional<std::string>("viewer"); };
    app.selectedLanguage = [] { return std::string("sk"); };
    // Runs inside the contribution but writes to the fixture. It keeps the record and only the
    // number of streams known before.
    app.addRewards = [this](const MediaAssetInfo& record, const std::vector<OmbexMovieStream>& known) {
      rewarded.push_back(record);
      rewardedAgainst = known.size();
    };
    contribution = WC::make(std::move(app));

    // These replies let a run succeed, and a test replaces the ones it cares about. The link's
    // host matters: with a free host in place of the vip one, the first test below stops before
    // the analysis.
    server.on("POST", "/api/file_link/",
              xml("<response><status>OK</status><link>https://vip.example/dl/abc123/Film.mkv</link></response>"));
    server.on("POST", "/v1/video/analyze", FakeReply::json(analysis({"cze", "eng"})));
    // An empty list means that the backend does not know the title. The record is then saved by
    // the legacy service only.
    server.on("GET", "/v1/external-ids/603", FakeReply::json("[]"));
    server.on("POST", "/legacy/ombex_api_search_medias.php", FakeReply::json(R"({"success":true,"id":42})"));
    server.on("POST", "/legacy/ombex_api_stream.php", FakeReply::json(R"({"success":true,"stream_id":9})"));
    server.on("POST", "/v1/streaming/streams", FakeReply::json(R"({"id":5,"message":"saved"})"));
  }
  void TearDown() override {
    // Gives a run still in progress the chance to end while the server and the view exist.
    waitIdle();
    platform::setUiLanguage("");
  }

  void makeView(streams::MediaEntryType type = streams::MediaEntryType::movie, std::optional<streams::TraktIds> ids =
                                                                                   streams::TraktIds{.imdb = "tt0133093", .tmdb = 603, .csfd = 777}) {
    WebShareResultsInput input;
    input.movieTitle = "The Matrix";
    input.movieID = 603;
    input.traktIDs = ids;
    input.type = type;
    // Season 1, episode 2 is what EpisodeFindsItsBackendEpisode looks for in the backend's
    // seasons.
    if (type == streams::MediaEntryType::episode) {
      input.seasonNumber = 1;
      input.episodeNumber = 2;
    }
    OmbexMovieStream known;
    known.id = "known";
    // The one stream already known for the title, hence the 1 expected in rewardedAgainst.
    input.ombexResults = {known};
    view = std::make_shared<WebShareResultsView>(std::move(input));
  }
  // Drains the main queue until the run has ended or waits for the editor (generous deadline).
  bool waitIdle() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      platform::MainQueue::drain();
      // An open editor counts as idle, because the run cannot go on until the test answers it.
      // Waiting for the end alone would use up the whole 20 seconds.
      if (!contribution->isRunning() || (view && view->showingAudioLanguageEditor)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  // Starts a run that must be accepted and returns the notice it leaves, or an empty string. The
  // view is made only if there is none, so later runs in a test meet the state left by earlier
  // ones. When the editor opens, this returns with the run still active.
  std::string run(const std::string& ident = "abc123", StreamProvider provider = StreamProvider::webshare,
                  std::optional<std::string> csfd = std::nullopt) {
    if (!view) makeView();
    EXPECT_TRUE(contribution->processWebshareLink(*view, ident, provider, csfd));
    EXPECT_TRUE(waitIdle());
    return view->downloadMessage().value_or("");
  }
  std::size_t count(const std::string& method, const std::string& path) const { return server.requests(method, path).size(); }
  json lastBody(const std::string& path) const {
    auto found = server.requests("POST", path);
    // Null when nothing was posted there, so a comparison with an expected value fails instead of
    // an absent body being parsed.
    return found.empty() ? json() : json::parse(found.back().body);
  }

  test::FakeServer server;
  std::shared_ptr<WC> contribution;
  std::shared_ptr<WebShareResultsView> view;
  std::vector<MediaAssetInfo> rewarded;
  std::size_t rewardedAgainst = 0;
};

TEST_F(ContributionTest, StopsBeforeTheAnalysisWithoutAUsableLink) {
  server.on("POST", "/api/file_link/",
            xml("<response><status>OK</status><link>https://free.example/dl/abc123/Film.mkv</link></response>"));
  EXPECT_EQ(run(), "Failed to get Webshare login");
  EXPECT_EQ(count("POST", "/v1/video/analyze"), 0u);

  // A file of another provider is turned away before any link is requested, so the count below
  // stays at 1.
  EXPECT_EQ(run("abc123", StreamProvider::hellspy), "Failed to get Webshare download URL");
  EXPECT_EQ(count("POST", "/api/file_link/"), 1u);  // only the first run asked

  server.on("POST", "/api/file_link/", xml("<response><status>FATAL</status><message>File not found</message></response>"));
  // The notice begins with the common failure text; what follows it is left open here.
  EXPECT_EQ(run().rfind(WC::kFailurePrefix, 0), 0u);
  EXPECT_EQ(count("POST", "/v1/video/analyze"), 0u);
  // The view keeps the ident of the last run even though that run failed.
  EXPECT_EQ(view->currentIdent, "abc123");
}

TEST_F(ContributionTest, HostileIdentNeverReachesWebshare) {
  makeView();
  for (const char* ident : {"../../file_info", "abc&password=x", ""}) {
    // Refused within the call itself: the notice is there at once, without draining the queue, and
    // no run is left active.
    EXPECT_FALSE(contribution->processWebshareLink(*view, ident, StreamProvider::webshare, std::nullopt));
    EXPECT_EQ(view->downloadMessage(), WC::kInvalidIdentNotice);
  }
  EXPECT_FALSE(contribution->isRunning());
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ContributionTest, KnownLanguagesAreSavedAtOnceAnUndefinedOneOpensTheEditor) {
  EXPECT_EQ(run(), WC::kSuccessNotice);
  EXPECT_EQ(lastBody("/legacy/ombex_api_stream.php")["audio_languages"], json({"cze", "eng"}));
  EXPECT_FALSE(view->showingAudioLanguageEditor);

  // "UND" in capitals is undefined too, and one such track among known ones is enough to open the
  // editor.
  server.on("POST", "/v1/video/analyze", FakeReply::json(analysis({"cze", "UND"})));
  run();
  EXPECT_TRUE(view->showingAudioLanguageEditor);
  EXPECT_TRUE(contribution->isRunning());
  ASSERT_TRUE(contribution->audioStreamsToEdit());
  // The editor gets both tracks, not just the undefined one, so the list handed back replaces the
  // whole set.
  ASSERT_EQ(contribution->audioStreamsToEdit()->size(), 2u);
  EXPECT_EQ(count("POST", "/legacy/ombex_api_stream.php"), 1u);  // nothing saved while the editor waits

  auto edited = *contribution->audioStreamsToEdit();
  // Index 1 is the undefined track; the Czech one before it is handed back unchanged.
  edited[1].audioLanguage = "slo";
  // Closes the editor at once and lets the run go on to the save, which ends later and therefore
  // needs waitIdle().
  contribution->editorSaved(*view, edited);
  EXPECT_FALSE(view->showingAudioLanguageEditor);
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(view->downloadMessage(), WC::kSuccessNotice);
  const json body = lastBody("/legacy/ombex_api_stream.php");
  EXPECT_EQ(body["audio_languages"], json({"cze", "slo"}));
  EXPECT_EQ(body["audio_streams"][1]["audio_language"], "slo");

  // No audio at all: saved at once with no tracks, the analysis's first language standing in.
  server.on("POST", "/v1/video/analyze", FakeReply::json(analysis({})));
  EXPECT_EQ(run(), WC::kSuccessNotice);
  EXPECT_EQ(lastBody("/legacy/ombex_api_stream.php")["audio_streams"], json::array());
}

TEST_F(ContributionTest, SecondRunIsRefusedWhileOneIsActive) {
  server.on("POST", "/v1/video/analyze", FakeReply::json(analysis({"und"})));
  // The undefined language holds this run at the editor, which keeps it active for the attempt
  // below.
  run("first1");
  ASSERT_TRUE(view->showingAudioLanguageEditor);
  const std::size_t before = server.requests().size();

  EXPECT_FALSE(contribution->processWebshareLink(*view, "second2", StreamProvider::webshare, "99"));
  EXPECT_EQ(view->downloadMessage(), WC::kBusyNotice);
  EXPECT_EQ(view->currentIdent, "first1");
  // The refused attempt sent nothing, and the view still names the first file.
  EXPECT_EQ(server.requests().size(), before);

  // The first run keeps its own identifier whatever the screen shows meanwhile.
  view->currentIdent = "changed";
  contribution->editorSaved(*view, *contribution->audioStreamsToEdit());
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(lastBody("/legacy/ombex_api_stream.php")["source_stream_id"], "first1");

  // The analysis still reports "und", so this run stops at the editor as well. Cancelling ends it
  // without a save, and the count stays at the one from the first run.
  run("third3");
  contribution->editorCancelled(*view);
  EXPECT_FALSE(contribution->isRunning());
  EXPECT_EQ(count("POST", "/legacy/ombex_api_stream.php"), 1u);
}

TEST_F(ContributionTest, SaveOutcomes) {
  // One row sets what each service replies and what must come of it. The two saves do not depend
  // on each other: when the legacy save fails for a title the backend knows, the remote one is
  // still sent, yet the notice reports the failure and no reward is given. A rejected legacy
  // search ends the run before either save.
  struct Case {
    const char* name;
    FakeReply search;
    FakeReply legacySave;
    bool backendKnows;
    FakeReply remoteSave;
    std::string notice;  // "" for the success notice, else the start of the failure text
    std::size_t remoteSaves;
  };
  const FakeReply searchOk = FakeReply::json(R"({"success":true,"id":42})");
  const FakeReply saveOk = FakeReply::json(R"({"success":true,"stream_id":9})");
  const FakeReply remoteOk = FakeReply::json(R"({"id":5,"message":"saved"})");
  const std::vector<Case> cases = {
      {"legacy only", searchOk, saveOk, false, remoteOk, "", 0},
      {"legacy fails, unknown title", searchOk, FakeReply::withStatus(500), false, remoteOk, WC::kFailurePrefix, 0},
      {"both saved", searchOk, saveOk, true, remoteOk, "", 1},
      {"legacy fails, remote saved", searchOk, FakeReply::withStatus(500), true, remoteOk, WC::kFailurePrefix, 1},
      {"remote fails", searchOk, saveOk, true, FakeReply::withStatus(500), WC::kFailurePrefix, 1},
      {"legacy rejects the save", searchOk, FakeReply::json(R"({"success":false,"error":"duplicate"})"), false, remoteOk,
       std::string(WC::kFailurePrefix) + "API error: duplicate", 0},
      {"legacy search rejects", FakeReply::json(R"({"success":false,"id":42,"error":"unknown title"})"), saveOk, true,
       remoteOk, std::string(WC::kFailurePrefix) + "API error: unknown title", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture, so the rewards of the previous case have to go.
    rewarded.clear();
    // The server keeps counting across the cases, so only the difference belongs to this one.
    const std::size_t remoteBefore = count("POST", "/v1/streaming/streams");
    server.on("POST", "/legacy/ombex_api_search_medias.php", c.search);
    server.on("POST", "/legacy/ombex_api_stream.php", c.legacySave);
    server.on("POST", "/v1/streaming/streams", c.remoteSave);
    server.on("GET", "/v1/external-ids/603",
              FakeReply::json(c.backendKnows ? R"([{"id":77,"title":"M","original_title":"M","type":"movie"}])" : "[]"));
    const std::string notice = run();
    if (c.notice.empty()) {
      EXPECT_EQ(notice, WC::kSuccessNotice);
      ASSERT_EQ(rewarded.size(), 1u);
      EXPECT_EQ(rewarded[0].sourceStreamId, "abc123");
      // The remote save comes second and puts the backend's id into the record: 77 when the
      // backend knows the title, otherwise the 42 from the legacy search.
      EXPECT_EQ(rewarded[0].titleId, c.backendKnows ? 77 : 42);  // the record as last sent
      EXPECT_EQ(rewardedAgainst, 1u);
    } else {
      EXPECT_EQ(notice.rfind(c.notice, 0), 0u) << notice;
      EXPECT_TRUE(rewarded.empty());
    }
    EXPECT_EQ(count("POST", "/v1/streaming/streams") - remoteBefore, c.remoteSaves);
  }
}

TEST_F(ContributionTest, LegacyAndRemoteRecords) {
  server.on("GET", "/v1/external-ids/603", FakeReply::json(R"([{"id":77,"title":"M","original_title":"M","type":"movie"}])"));
  // A blank language is not an undefined one: the track is left out of the languages and the
  // editor stays closed, so the run still ends with the success notice.
  server.on("POST", "/v1/video/analyze", FakeReply::json(analysis({"cze", " ", "eng"}, false)));
  makeView(streams::MediaEntryType::movie);
  EXPECT_EQ(run("abc123", StreamProvider::webshare, "12345"), WC::kSuccessNotice);

  EXPECT_EQ(lastBody("/legacy/ombex_api_search_medias.php")["csfd"], "12345");
  EXPECT_EQ(lastBody("/legacy/ombex_api_search_medias.php")["type"], "movie");
  const json legacy = lastBody("/legacy/ombex_api_stream.php");
  const json remote = lastBody("/v1/streaming/streams");
  // Each service gets the title under its own id, 42 from the legacy search and 77 from the
  // backend.
  EXPECT_EQ(legacy["title_id"], 42);
  EXPECT_EQ(remote["title_id"], 77);
  // The raw analysis goes to the legacy service alone, as text and not as nested JSON. For the
  // remote record, leaving the field out and sending null are both accepted.
  EXPECT_TRUE(legacy["ffprobe_data"].is_string());
  EXPECT_TRUE(!remote.contains("ffprobe_data") || remote["ffprobe_data"].is_null());
  for (const json& record : {legacy, remote}) {
    EXPECT_EQ(record["provider_id"], 1);
    EXPECT_EQ(record["source_movie_id"], "603");
    EXPECT_EQ(record["audio_languages"], json({"cze", "eng"}));
    EXPECT_EQ(record["audio_language"], "cze");
    // The analysis gave no size, so the record carries 1, and its tags are an empty list, not
    // null.
    EXPECT_EQ(record["file_size"], 1);
    EXPECT_EQ(record["tags"], json::array());
    EXPECT_EQ(record["available"], true);
    EXPECT_EQ(record["video_3d"], false);
    EXPECT_TRUE(!record.contains("password") || record["password"].is_null());
    EXPECT_EQ(record["user"], "viewer");
  }
  EXPECT_EQ(view->currentCSFDID, "12345");

  // Letters keep the title's own CSFD id; without the title's identifiers nothing is saved.
  run("abc123", StreamProvider::webshare, "abc");
  EXPECT_EQ(lastBody("/legacy/ombex_api_search_medias.php")["csfd"], "777");
  makeView(streams::MediaEntryType::movie, std::nullopt);
  // This run fails before saving, so the count below stays at the two records from the runs before
  // it.
  EXPECT_EQ(run().rfind(WC::kFailurePrefix, 0), 0u);
  EXPECT_EQ(count("POST", "/legacy/ombex_api_stream.php"), 2u);
}

TEST_F(ContributionTest, EpisodeFindsItsBackendEpisode) {
  server.on("GET", "/v1/external-ids/603", FakeReply::json(R"([{"id":77,"title":"S","original_title":"S","type":"tv"}])"));
  struct Case {
    std::string seasons;
    std::optional<int> episodeID;
  } cases[] = {
      {R"({"title_id":77,"title_name":"S","title_type":"tv","seasons":[{"id":1,"name":"S1","season_number":1,
          "episodes":[{"id":501,"name":"E2","episode_number":2}]}]})", 501},
      {R"({"title_id":77,"title_name":"S","title_type":"tv","seasons":[{"id":1,"name":"S3","season_number":3,"episodes":[]}]})",
       std::nullopt},
  };
  makeView(streams::MediaEntryType::episode);
  // In the first case season 1, episode 2 is found as 501. In the second only season 3 exists, so
  // the record goes out without an episode id, still with both numbers, and the run succeeds.
  for (const auto& c : cases) {
    server.on("GET", "/v1/titles/77/seasons", FakeReply::json(c.seasons));
    EXPECT_EQ(run(), WC::kSuccessNotice);
    const json record = lastBody("/legacy/ombex_api_stream.php");
    if (c.episodeID) EXPECT_EQ(record["episode_id"], *c.episodeID);
    else EXPECT_TRUE(!record.contains("episode_id") || record["episode_id"].is_null());
    EXPECT_EQ(record["season_number"], 1);
    EXPECT_EQ(record["episode_number"], 2);
    EXPECT_EQ(lastBody("/legacy/ombex_api_search_medias.php")["type"], "tvShow");
  }
  // The type may be left out of the query, but if it is sent it has to be "tv".
  EXPECT_EQ(server.requests("GET", "/v1/external-ids/603").back().queryValue("type").value_or("tv"), "tv");
  // The language comes from selectedLanguage, "sk", not from the interface, which is English here.
  EXPECT_EQ(server.requests("GET", "/v1/titles/77/seasons").back().queryValue("language"), "sk");
}

TEST(DownloadNotificationsTest, HandlersFollowOnlyWellFormedNotifications) {
  auto makeView = [] {
    auto view = std::make_shared<WebShareResultsView>(WebShareResultsInput{});
    view->downloadingFiles = {"f1", "f2"};
    view->downloadProgress = {{"f1", 0.5f}};
    return view;
  };
  // The values sit in std::any, which matches types exactly: the number 1 is no bool, so that case
  // below must change nothing.
  auto completed = [](DownloadUserInfo info) { return platform::Notification{"FileDownloadCompleted", std::any(info)}; };
  struct Case {
    const char* name;
    platform::Notification notification;
    bool changes;
    std::optional<std::string> notice;
  } cases[] = {
      {"success", completed({{"fileIdent", std::string("f1")}, {"success", true}}), true,
       "File downloaded to Downloads folder"},
      {"failure with text", completed({{"fileIdent", std::string("f1")}, {"success", false}, {"error", std::string("disk full")}}),
       true, "Download failed: disk full"},
      {"failure without text", completed({{"fileIdent", std::string("f1")}, {"success", false}}), true, "Download failed"},
      {"success missing", completed({{"fileIdent", std::string("f1")}}), false, std::nullopt},
      {"success of another type", completed({{"fileIdent", std::string("f1")}, {"success", 1}}), false, std::nullopt},
      {"ident missing", completed({{"success", true}}), false, std::nullopt},
      {"no user information", platform::Notification{"FileDownloadCompleted", {}}, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new view, so a notice or a removed download cannot carry over to the next.
    auto view = makeView();
    WC::handleDownloadCompleted(*view, c.notification);
    EXPECT_EQ(view->downloadingFiles.count("f1"), c.changes ? 0u : 1u);
    EXPECT_EQ(view->downloadProgress.count("f1"), c.changes ? 0u : 1u);
    // The other download stays listed whatever happens to f1.
    EXPECT_EQ(view->downloadingFiles.count("f2"), 1u);
    EXPECT_EQ(view->downloadMessage(), c.notice);
  }

  auto view = makeView();
  auto progress = [](DownloadUserInfo info) { return platform::Notification{"FileDownloadProgress", std::any(info)}; };
  WC::handleDownloadProgress(*view, progress({{"fileIdent", std::string("other")}, {"progress", 0.25f}}));
  // Progress above 1 is cut to it, so 7.0 is kept as 1.0.
  WC::handleDownloadProgress(*view, progress({{"fileIdent", std::string("f1")}, {"progress", 7.0f}}));
  WC::handleDownloadProgress(*view, progress({{"fileIdent", std::string("f2")}, {"progress", 0.5}}));  // a double
  // An ident the view is not downloading still has its progress stored, without joining the
  // downloads. The double for f2 is ignored, so f2 has no entry.
  EXPECT_EQ(view->downloadProgress, (std::map<std::string, float>{{"f1", 1.0f}, {"other", 0.25f}}));
  EXPECT_FALSE(view->downloadingFiles.count("other"));
}

TEST(DownloadNotificationsTest, ScreenFollowsDownloadsOnlyWhileShown) {
  platform::MainQueue::markMainThread();
  auto contribution = WC::make({});
  auto view = std::make_shared<WebShareResultsView>(WebShareResultsInput{}, Players::system(), contribution->actions());
  auto post = [](const std::string& ident) {
    platform::NotificationCenter::shared().post(
        "FileDownloadProgress", std::any(DownloadUserInfo{{"fileIdent", ident}, {"progress", 0.5f}}));
    // The view is reached through the main queue, so without this a post would show no effect yet.
    platform::MainQueue::drain();
  };
  view->onAppear();
  view->onDisappear();
  // Appearing a second time has to bring the updates back after the first departure ended them.
  view->onAppear();
  post("shown");
  view->onDisappear();
  post("hidden");
  EXPECT_EQ(view->downloadProgress, (std::map<std::string, float>{{"shown", 0.5f}}));

  // The seam leaves the actions no control may start unavailable.
  const auto actions = contribution->actions();
  EXPECT_FALSE(actions.download);
  EXPECT_FALSE(actions.markAsCorrect);
  EXPECT_FALSE(actions.addLink);
}

}  // namespace
}  // namespace tavek::playback
