/*
 * Checks how one row is turned into saved stream records, by calling importRow directly against a
 * loopback server that stands in for Webshare, Trakt, TMDb and both save services. The chain is a
 * file link, a Trakt search, a TMDb lookup, an analysis of the file, a title search and two saves,
 * with early steps feeding ids or data to later ones. Tests replace single replies, run the row,
 * then look at what was thrown and at the recorded requests. The keychain, config and Trakt client
 * data are process-wide, so SetUp installs its own and TearDown takes them out again.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "accounts/keychain.hpp"
#include "backend/ombex_api_error.hpp"
#include "backend/ombex_api_service.hpp"
#include "import/csv_import_view_model.hpp"
#include "platform/config.hpp"
#include "platform/http.hpp"
#include "sources/webshare/webshare_service.hpp"
#include "streams/media_search_api.hpp"
#include "support/fake_server.hpp"
#include "tmdb/client/client.hpp"
#include "tmdb/client/http_client.hpp"
#include "tmdb/client/login_service.hpp"
#include "trakt/trakt_api.hpp"
#include "trakt/trakt_service.hpp"

namespace tavek::csvimport {
namespace {

using test::FakeReply;
using VM = CSVImportViewModel;

// A link that does not match comes back unchanged, which is also how a bare ident such as 5k3c9x
// passes. A match needs the lower-case webshare.cz, then /#/file/ in either case, then a non-empty
// ident that ends at the next slash.
TEST(WebshareIdentTest, IdentComesFromTheFileLinkOnly) {
  struct Case {
    const char* link;
    const char* ident;
  } cases[] = {
      {"https://webshare.cz/#/file/5k3c9x/Film.2020.mkv", "5k3c9x"},
      {"https://webshare.cz/#/file/5k3c9x", "5k3c9x"},
      {"https://WEBSHARE.CZ/#/FILE/abc/x", "https://WEBSHARE.CZ/#/FILE/abc/x"},  // no lower-case host
      {"https://www.webshare.cz/#/FILE/abc", "abc"},                             // the pattern ignores case
      {"5k3c9x", "5k3c9x"},
      {"https://other.example/#/file/abc", "https://other.example/#/file/abc"},
      {"https://webshare.cz/file/abc", "https://webshare.cz/file/abc"},
      {"https://webshare.cz/#/file/", "https://webshare.cz/#/file/"},
  };
  for (const auto& c : cases) EXPECT_EQ(VM::extractWebshareIdent(c.link), c.ident) << c.link;
}

FakeReply xml(std::string body) {
  FakeReply reply = FakeReply::text(std::move(body));
  reply.contentType = "text/xml";
  return reply;
}

constexpr const char* kLink = "https://webshare.cz/#/file/abc/Film.mkv";
// Trakt's tmdb id here is 603, while the TMDb find reply gives 604. As the two differ,
// source_movie_id in a saved record shows which service the id came from.
constexpr const char* kMatrix = R"({"title":"The Matrix","ids":{"trakt":481,"slug":"the-matrix-1999","imdb":"tt0133093","tmdb":603}})";
constexpr const char* kAnalysis = R"({"url":"u","format":{"format_name":"matroska","duration":"1","nb_streams":2,
    "tags":{"encoder":"x","title":"Film"}},"streams":[
    {"index":0,"codec_type":"video","codec_name":"hevc","width":3840,"height":2160},
    {"index":1,"codec_type":"audio","codec_name":"eac3","channels":6,"tags":{"language":"cze"}}],
    "analysis_time":1,"ffprobe_version":"6"})";

// Every service of one row over one loopback server.
class OneRowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    accounts::KeychainWrapper::setShared(std::make_shared<accounts::KeychainWrapper>(
        "test.import", std::make_shared<accounts::MemorySecretStore>()));
    auto config = platform::Config::defaults();
    // Both services share one server and are told apart by path: Trakt sits at the root, so its
    // search is /search/..., and TMDb sits under /3. Plain http has to be allowed because that is
    // how the fake server is reached.
    for (auto [name, base] : {std::pair<const char*, std::string>{"trakt", server.baseUrl()}, {"tmdb", server.url("/3")}}) {
      platform::ServiceConfig service;
      service.baseUrl = base;
      service.allowPlainHttp = true;
      service.clientId = "client";
      service.apiKey = "k";
      config.setService(name, service);
    }
    platform::Config::setShared(config);
    trakt::TraktClientInfo::resetForTesting();
    // Without a client id every Trakt feature reports that Trakt is not configured.
    trakt::TraktClientInfo::setClientCredentials("import-client-id", "import-client-secret");

    auto http = platform::makeCurlHttpClient(server.clientOptions());
    webshare::WebShareService::Options ws;
    ws.http = http;
    ws.baseUrl = server.url("/api");
    // paths() lists every request, so a sign-in made at construction would show up ahead of the
    // file link that the tests expect first.
    ws.signInAgainAtStart = false;
    auto webshareService = std::make_shared<webshare::WebShareService>(std::move(ws));
    auto traktService = std::make_shared<trakt::TraktService>(http);
    auto tmdbApi = std::make_shared<tmdb::TMDbClient>("k", std::make_shared<tmdb::URLSessionHTTPClientAdapter>(http));
    auto tmdbService = std::make_shared<tmdb::TMDbService>(tmdbApi);
    auto ombex = std::make_shared<backend::OmbexApiService>(
        std::make_shared<const backend::OmbexApi>("key", std::nullopt, server.baseUrl(), server.clientOptions()),
        [] { return std::string("DEVICE"); });
    auto media = std::make_shared<streams::MediaSearchAPI>(server.url("/tavek/"), http);
    // Each getter holds its own copy of the shared pointer, so the services outlive SetUp's
    // locals. The last one supplies the user name that ends up in both records.
    services = ImportServices{[=] { return webshareService; }, [=] { return traktService; },
                              [=] { return tmdbService; },     [=] { return tmdbApi; },
                              [=] { return ombex; },           [=] { return media; },
                              [] { return std::optional<std::string>("viewer"); }};
    defaultReplies();
  }
  // The successful path; cases replace what they change.
  void defaultReplies() {
    server.on("POST", "/api/file_link/",
              xml("<response><status>OK</status><link>http://127.0.0.1:9/dl/abc/Film.mkv</link></response>"));
    server.on("GET", "/search/imdb/tt0133093", FakeReply::json(std::string("[{\"type\":\"movie\",\"movie\":") + kMatrix + "}]"));
    server.on("GET", "/search/tmdb/603", FakeReply::json(std::string("[{\"type\":\"movie\",\"movie\":") + kMatrix + "}]"));
    server.on("GET", "/3/find/tt0133093", FakeReply::json(R"({"movie_results":[{"id":604,"genre_ids":[]}],
        "person_results":[],"tv_results":[],"tv_episode_results":[],"tv_season_results":[]})"));
    server.on("GET", "/3/movie/604", FakeReply::json(R"({"id":604,"title":"The Matrix","adult":false})"));
    server.on("GET", "/3/movie/603", FakeReply::json(R"({"id":603,"title":"The Matrix","adult":false})"));
    server.on("POST", "/v1/video/analyze", FakeReply::json(kAnalysis));
    // 77 is the backend's title id for movie 604 and goes into the REST record; 603 has no entry.
    // The title search below answers 42, which goes into the legacy record.
    server.on("GET", "/v1/external-ids/604", FakeReply::json(R"([{"id":77,"title":"M","original_title":"M","type":"movie"}])"));
    server.on("GET", "/v1/external-ids/603", FakeReply::json("[]"));
    server.on("POST", "/tavek/ombex_api_search_medias.php", FakeReply::json(R"({"success":true,"id":42})"));
    server.on("POST", "/tavek/ombex_api_stream.php", FakeReply::json(R"({"success":true,"stream_id":9})"));
    server.on("POST", "/v1/streaming/streams", FakeReply::json(R"({"id":5,"message":"saved"})"));
  }
  void TearDown() override {
    trakt::TraktClientInfo::resetForTesting();
    accounts::KeychainWrapper::setShared(nullptr);
    platform::Config::setShared(platform::Config::defaults());
  }

  // The thrown text, or "" when the row was imported.
  std::string import(const CSVMediaItem& item) {
    titles.clear();
    try {
      importRow(services.resolve(), item, [this](const std::optional<std::string>& title) { titles.push_back(title); });
      return "";
    } catch (const std::exception& error) {
      return error.what();
    }
  }
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) out.push_back(r.method + " " + r.path);
    return out;
  }
  nlohmann::json body(const std::string& path) const {
    // Exactly one POST is expected; with none, the failure is recorded here and a null value is
    // returned, since back() on an empty list is undefined.
    auto found = server.requests("POST", path);
    EXPECT_EQ(found.size(), 1u) << path;
    return found.empty() ? nlohmann::json() : nlohmann::json::parse(found.back().body);
  }
  static CSVMediaItem row(std::optional<std::string> imdb, std::optional<std::int64_t> tmdb) {
    return CSVMediaItem(std::move(imdb), tmdb, std::nullopt, std::nullopt, kLink, std::nullopt, false, std::nullopt,
                        false, std::nullopt);
  }

  test::FakeServer server;
  ImportServices services;
  std::vector<std::optional<std::string>> titles;
};

TEST_F(OneRowTest, ImdbAndTmdbSavesBothRecords) {
  // Follows the ids through the chain: the row's own 999 is not asked for, because the IMDb id
  // leads the search and the find reply then gives 604. That id is used for the movie details, the
  // external-ids lookup and both saved records.
  ASSERT_EQ(import(row("tt0133093", 999)), "");
  // The full list must match, so an extra, missing or reordered request fails the test.
  EXPECT_EQ(paths(), (std::vector<std::string>{
                         "POST /api/file_link/", "GET /search/imdb/tt0133093", "GET /3/find/tt0133093",
                         "GET /3/movie/604", "POST /v1/video/analyze", "GET /v1/external-ids/604",
                         "POST /tavek/ombex_api_search_medias.php", "POST /tavek/ombex_api_stream.php",
                         "POST /v1/streaming/streams"}));
  EXPECT_EQ(server.requests("POST", "/api/file_link/")[0].formValue("ident"), "abc");
  EXPECT_EQ(server.requests("GET", "/3/movie/604")[0].queryValue("language"), "en");
  EXPECT_EQ(body("/v1/video/analyze")["url"], "http://127.0.0.1:9/dl/abc/Film.mkv");
  EXPECT_EQ(body("/v1/video/analyze")["timeout"], 120);
  EXPECT_EQ(titles, (std::vector<std::optional<std::string>>{"The Matrix"}));

  auto legacy = body("/tavek/ombex_api_stream.php");
  auto rest = body("/v1/streaming/streams");
  EXPECT_EQ(legacy["title_id"], 42);
  EXPECT_EQ(rest["title_id"], 77);
  for (const auto* record : {&legacy, &rest}) {
    const auto& r = *record;
    EXPECT_EQ(r["provider_id"], 1);
    EXPECT_EQ(r["source_stream_id"], "abc");
    EXPECT_EQ(r["source_movie_id"], "604");
    EXPECT_EQ(r["file_size"], 1);  // the analysis gave none
    EXPECT_EQ(r["video_height"], 2160);
    EXPECT_EQ(r["audio_codec"], "eac3");
    EXPECT_EQ(r["audio_format"], "eac3");
    EXPECT_EQ(r["tags"], nlohmann::json::parse(R"(["encoder: x","title: Film"])"));
    EXPECT_EQ(r["available"], true);
    EXPECT_EQ(r["video_3d"], false);
    EXPECT_EQ(r["user"], "viewer");
    EXPECT_FALSE(r.contains("episode_id"));
  }
  ASSERT_TRUE(legacy.contains("ffprobe_data"));
  // The probe data is a string holding JSON, so it is parsed a second time; only the legacy record
  // has it.
  EXPECT_EQ(nlohmann::json::parse(legacy["ffprobe_data"].get<std::string>())["format"]["format_name"], "matroska");
  EXPECT_FALSE(rest.contains("ffprobe_data"));
}

TEST_F(OneRowTest, PathTable) {
  struct Case {
    const char* what;
    std::optional<std::string> imdb;
    std::optional<std::int64_t> tmdb;
    std::function<void(test::FakeServer&)> change;
    std::string error;
    std::vector<std::string> absent;  // requests that must not be made
    std::optional<std::string> movieId;  // source_movie_id of the saved record
  };
  // In the first case Trakt is searched by 603, its hit supplies tt0133093, and the find for that
  // gives 604, so the saved id is not the row's. When both TMDb requests fail with 503, the import
  // goes on with Trakt's 603 and skips the adult test. Adult and wrong-type rows stop before the
  // analysis.
  const Case cases[] = {
      {"tmdb only, Trakt brings the IMDb id", std::nullopt, 603, nullptr, "", {"GET /search/imdb/tt0133093"}, "604"},
      {"Trakt hit is a show", "tt0133093", std::nullopt,
       [](test::FakeServer& s) {
         s.on("GET", "/search/imdb/tt0133093", FakeReply::json(R"([{"type":"show","show":{"title":"S","ids":{}}}])"));
       },
       "Unsuported type", {"GET /3/find/tt0133093", "POST /v1/video/analyze"}, std::nullopt},
      {"no Trakt hit", std::nullopt, 603,
       [](test::FakeServer& s) { s.on("GET", "/search/tmdb/603", FakeReply::json("[]")); },
       "Unsuported type", {"POST /v1/video/analyze"}, std::nullopt},
      {"TMDb down: no adult test, Trakt's id", "tt0133093", std::nullopt,
       [](test::FakeServer& s) {
         s.on("GET", "/3/find/tt0133093", FakeReply::withStatus(503));
         s.on("GET", "/3/movie/603", FakeReply::withStatus(503));
       },
       "", {}, "603"},
      {"adult movie", "tt0133093", std::nullopt,
       [](test::FakeServer& s) { s.on("GET", "/3/movie/604", FakeReply::json(R"({"id":604,"title":"X","adult":true})")); },
       "Ignored ID for adult content", {"POST /v1/video/analyze"}, std::nullopt},
      {"backend title lookup fails: legacy title id kept", "tt0133093", std::nullopt,
       [](test::FakeServer& s) { s.on("GET", "/v1/external-ids/604", FakeReply::withStatus(500)); }, "", {}, "604"},
  };
  for (const auto& c : cases) {
    // Replies set by the previous case stay on the server, so every turn starts from the defaults
    // again.
    defaultReplies();
    if (c.change) c.change(server);
    server.clearRequests();
    EXPECT_EQ(import(row(c.imdb, c.tmdb)), c.error) << c.what;
    auto made = paths();
    for (const auto& path : c.absent) {
      EXPECT_EQ(std::count(made.begin(), made.end(), path), 0) << c.what << ": " << path;
    }
    auto saves = server.requests("POST", "/v1/streaming/streams");
    EXPECT_EQ(saves.size(), c.movieId ? 1u : 0u) << c.what;
    if (c.movieId && !saves.empty()) {
      auto saved = nlohmann::json::parse(saves[0].body);
      EXPECT_EQ(saved["source_movie_id"], *c.movieId) << c.what;
      // The title id is checked for one case only, picked by the start of its what text, so the
      // two must change together. The failed lookup leaves no backend id, and the legacy 42 fills
      // in.
      if (std::string(c.what).rfind("backend title", 0) == 0) {
        EXPECT_EQ(saved["title_id"], 42) << c.what;
      }
    }
  }
}

// A legacy error must not cut the import short: it is held while the backend save runs, and is
// thrown only if that save succeeds. Hence "legacy" for the first case and "backend" for the other
// two.
TEST_F(OneRowTest, LaterSaveErrorWinsAndBothSavesAreTried) {
  struct Case {
    const char* what;
    bool legacyFails, backendFails;
    const char* thrown;  // "legacy", "backend" or ""
  } cases[] = {
      {"legacy fails", true, false, "legacy"},
      {"backend fails", false, true, "backend"},
      {"both fail", true, true, "backend"},
  };
  for (const auto& c : cases) {
    // Both replies are set again in every turn, so none is left from the case before. The legacy
    // service signals failure in the body of its reply, the backend with status 500.
    server.on("POST", "/tavek/ombex_api_stream.php",
              c.legacyFails ? FakeReply::json(R"({"success":false,"error":"duplicate"})")
                            : FakeReply::json(R"({"success":true,"stream_id":9})"));
    server.on("POST", "/v1/streaming/streams",
              c.backendFails ? FakeReply::json("{}", 500) : FakeReply::json(R"({"id":5,"message":"saved"})"));
    server.clearRequests();
    std::string thrown;
    try {
      // Called without the import helper, which keeps only the text: here the exception's type
      // tells the two saves apart. A null title callback is accepted.
      importRow(services.resolve(), row("tt0133093", std::nullopt), nullptr);
    } catch (const streams::MyStreamAPIError&) {
      thrown = "legacy";
    } catch (const backend::OmbexApiError&) {
      thrown = "backend";
    }
    EXPECT_EQ(thrown, c.thrown) << c.what;
    EXPECT_EQ(server.requests("POST", "/tavek/ombex_api_stream.php").size(), 1u) << c.what;
    EXPECT_EQ(server.requests("POST", "/v1/streaming/streams").size(), 1u) << c.what;
  }
}

TEST_F(OneRowTest, WebshareFailureStopsBeforeAnyLookup) {
  server.on("POST", "/api/file_link/",
            xml("<response><status>FATAL</status><code>FILE_LINK_FATAL_1</code><message>File not found</message></response>"));
  // The text joins the code and message of the reply. Since the file link comes first, a row whose
  // file is gone costs one request and leaves no record.
  EXPECT_EQ(import(row("tt0133093", 1)), "API error (code: FILE_LINK_FATAL_1): File not found");
  EXPECT_EQ(paths(), (std::vector<std::string>{"POST /api/file_link/"}));
}

}  // namespace
}  // namespace tavek::csvimport
