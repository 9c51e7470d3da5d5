/*
 * Drives the FastShare client and the service above it against a fake HTTPS server, from sign-in
 * through searches to the link handed to a player. FastShareAPI holds the session hash and makes
 * the requests; FastShareService adds the account kept in the keychain, filters what a search
 * returns and turns it into stream records. A sign-in writes name, password and hash to the
 * keychain and the hash to the client, so tests that need an account seed the keychain before they
 * build a service. Sign-ins can overlap, and the tests about that control when replies arrive, to
 * show that the viewer's latest action wins. Failures come as kinds of APIError, apart from
 * NeedsHttps and Cancelled, which are exception types of the platform layer.
 */
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>

#include <nlohmann/json.hpp>

#include "accounts/keychain.hpp"
#include "platform/config.hpp"
#include "platform/localization.hpp"
#include "platform/text.hpp"
#include "sources/fastshare/fastshare_service.hpp"
#include "sources/webshare/webshare_file_model.hpp"
#include "support/fake_server.hpp"
#include "support/told_once.hpp"
#include "support/tls_fixtures.hpp"

namespace tavek::fastshare {
namespace {

using nlohmann::json;
using test::FakeReply;
using test::FakeServer;

const char* const kApi = "/api/api_kodi.php";

// The ids, byte counts and durations travel as text, and a numeric id makes the whole reply fail
// to decode (SearchReplyTable). The download address already has a query, so a link built from it
// must go on with & and not with a second question mark.
json file(const std::string& id, const std::string& name, const std::string& resolution = "1920x1080",
          const std::string& bytes = "1000000") {
  return {{"id", id}, {"position", "1"}, {"filename", name}, {"data", {{"unit", "B"}, {"value", bytes}}},
          {"download_url", "https://dl.example/f/" + id + "?x=1"}, {"resolution", resolution},
          {"uploaded_date", "2020-01-01"}, {"duration_f", "1:00"}, {"duration", {{"unit", "s"}, {"value", "60"}}},
          {"thumbnail", "t.jpg"}};
}

// The envelope that search, top files and history have in common. files({}) is a valid reply that
// holds no files.
std::string files(const std::vector<json>& list) { return json{{"search", {{"file", list}}}}.dump(); }

// A discarded value leaves the hash key out, while nullptr writes it as null. Together with empty
// text this gives the three ways in which a reply can lack a usable hash.
std::string loginReply(const json& hash) {
  json user = {{"id", "7"}, {"email", "e@x"}, {"unlimited", false}, {"data", {{"unit", "GB"}, {"value", "1"}}}};
  if (!hash.is_discarded()) user["hash"] = hash;
  return json{{"user", user}}.dump();
}

// The server's address is handed over through Options and not through the shared configuration, so
// the keychain is the only shared state that has to be put back.
class FastShareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    keychain = std::make_shared<accounts::KeychainWrapper>("test.fastshare",
                                                           std::make_shared<accounts::MemorySecretStore>());
    // options() hands the service no keychain; what it stores shows up in this shared one. The
    // member is kept so that store and stored work on the same object.
    accounts::KeychainWrapper::setShared(keychain);
  }
  void TearDown() override { accounts::KeychainWrapper::setShared(nullptr); }

  // Seconds for every reply; only the test about a timeout passes a short limit.
  FastShareService::Options options(bool signInAgain = false,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    FastShareService::Options o;
    o.api.http = platform::makeCurlHttpClient(server.clientOptions(tls->caFile()));
    o.api.baseUrl = server.baseUrl();
    o.api.timeout = timeout;
    // Off unless a test asks for it: building a service then sends nothing, and the first request
    // the server records is the test's own.
    o.signInAgainAtStart = signInAgain;
    return o;
  }
  std::unique_ptr<FastShareService> make(bool signInAgain = false) {
    return std::make_unique<FastShareService>(options(signInAgain));
  }
  // Writes under the iCloud storage type, as stored() reads. The service keeps its account values
  // under that type too, so both helpers have to follow if it changes.
  void store(const std::string& key, const std::string& value) {
    keychain->set(value, key, std::nullopt, accounts::KeychainStorageType::iCloud);
  }
  std::optional<std::string> stored(const std::string& key) {
    return keychain->string(key, accounts::KeychainStorageType::iCloud);
  }
  // Leaves the keychain as an earlier sign-in would, without a request. No password is stored, so
  // the calls that follow rest on the name and the hash H1 alone. Call it before the service is
  // built.
  void signIn() {
    store(FastShareService::userNameKey, "viewer");
    store(FastShareService::userHashKey, "H1");
  }

  // Returns the caught error by value so that the caller can ask for its kind; an exception of
  // another type passes through and fails the test. When nothing is thrown, the invalidURL at the
  // end is only a filler, and ADD_FAILURE still fails a test that expected exactly that kind.
  template <class F>
  APIError errorOf(F&& call) {
    try {
      call();
    } catch (const APIError& error) {
      return error;
    }
    ADD_FAILURE() << "no APIError";
    return APIError::invalidURL();
  }

  // Declared before server, whose initialiser reads it, and so also destroyed after it.
  std::shared_ptr<const test::TlsFixture> tls = test::TlsFixture::localhost();
  FakeServer server{tls->serverTls()};
  std::shared_ptr<accounts::KeychainWrapper> keychain;
};

TEST_F(FastShareTest, LogInStoresTheAccountAndReturnsTheHash) {
  server.on("GET", kApi, FakeReply::json(loginReply("HASH")));
  auto service = make();
  EXPECT_EQ(service->login("viewer", "p&ss word"), "HASH");
  ASSERT_GE(server.requestCount(), 1u);
  const auto sent = server.requests()[0];
  EXPECT_EQ(sent.queryValue("process"), "login");
  EXPECT_EQ(sent.queryValue("login"), "viewer");
  // The ampersand and the space come through whole only if the value is escaped in the query; a
  // bare & would end the password after its first letter.
  EXPECT_EQ(sent.queryValue("password"), "p&ss word");
  EXPECT_EQ(stored(FastShareService::userNameKey), "viewer");
  EXPECT_EQ(stored(FastShareService::passwordKey), "p&ss word");
  EXPECT_EQ(stored(FastShareService::userHashKey), "HASH");
  EXPECT_EQ(service->api().userHash(), "HASH");
  EXPECT_EQ(service->username(), "viewer");

  // The hash lives in two places, the keychain and the client. A log-out that cleared only one
  // would leave the viewer signed in now or after the next start.
  service->logout();
  EXPECT_EQ(stored(FastShareService::userNameKey), std::nullopt);
  EXPECT_EQ(stored(FastShareService::passwordKey), std::nullopt);
  EXPECT_EQ(stored(FastShareService::userHashKey), std::nullopt);
  EXPECT_EQ(service->api().userHash(), std::nullopt);
}

TEST_F(FastShareTest, RefusedLogInsStoreNothingAndKeepTheOldHash) {
  // This marks the absent key for loginReply; a plain null would be written out as hash: null,
  // which is the next row.
  json noHash = json::value_t::discarded;
  enum class Kind { credentials, decoding, status };
  struct Case {
    const char* name;
    FakeReply reply;
    Kind kind;
  };
  // The first three rows decode and fail for want of a hash. In the last one the hash x is there,
  // but the numeric id stops the decoding before it counts.
  const std::vector<Case> cases = {
      {"no hash", FakeReply::json(loginReply(noHash)), Kind::credentials},
      {"null hash", FakeReply::json(loginReply(nullptr)), Kind::credentials},
      {"empty hash", FakeReply::json(loginReply("")), Kind::credentials},
      // The host refused: its status says so, whatever page came with it.
      {"HTML page", FakeReply::text("<html>login</html>", 403), Kind::status},
      {"HTML page with 200", FakeReply::text("<html>login</html>"), Kind::decoding},
      {"user id as a number", FakeReply::json(R"({"user":{"id":7,"email":"e","unlimited":true,"data":{"unit":"B","value":"1"},"hash":"x"}})"), Kind::decoding},
  };
  // Stored before each service is built, so every round starts with OLD in the client and a
  // refused sign-in has something to spoil.
  store(FastShareService::userHashKey, "OLD");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Registering the same method and path again replaces the earlier reply, and the tables in
    // this suite rely on that.
    server.on("GET", kApi, c.reply);
    auto service = make();
    auto error = errorOf([&] { service->login("viewer", "pw"); });
    EXPECT_EQ(error.is<APIError::InvalidCredentials>(), c.kind == Kind::credentials);
    EXPECT_EQ(error.is<APIError::DecodingError>(), c.kind == Kind::decoding);
    if (c.kind == Kind::status) {
      ASSERT_TRUE(error.is<APIError::HttpStatus>());
      EXPECT_EQ(error.as<APIError::HttpStatus>()->status, 403);
    }
    EXPECT_EQ(service->api().userHash(), "OLD");
    EXPECT_EQ(stored(FastShareService::userNameKey), std::nullopt);
  }
}

// Both ways to sign in answer InvalidURL here, while the calls that carry a session hash throw
// NeedsHttps in the next test; a caller has to expect both.
TEST_F(FastShareTest, PasswordsNeverGoOverPlainHttp) {
  FakeServer plain;
  FastShareAPI::Options o;
  o.http = platform::makeCurlHttpClient(plain.clientOptions());
  o.baseUrl = plain.baseUrl();
  FastShareAPI api(std::nullopt, o);
  EXPECT_TRUE(errorOf([&] { api.login("u", "secret"); }).is<APIError::InvalidURL>());
  EXPECT_TRUE(errorOf([&] { api.webLogin("u", "secret"); }).is<APIError::InvalidURL>());
  EXPECT_EQ(plain.requestCount(), 0u);
}

// The session hash signs the viewer in as the password does: no call that carries it reaches a
// plain http host, whether the address came from the configuration's allowPlainHttp or not.
TEST_F(FastShareTest, TheSessionHashNeverGoesOverPlainHttp) {
  FakeServer plain;
  // Answers whatever arrives, so a request that got out would not look like one that was held
  // back: a search would return normally and reach ADD_FAILURE.
  plain.setFallback([](const test::RecordedRequest&) { return FakeReply::json(files({})); });
  FastShareAPI::Options o;
  o.http = platform::makeCurlHttpClient(plain.clientOptions());
  o.baseUrl = plain.baseUrl();
  FastShareAPI api("SESSION-HASH-SECRET", o);
  // Nothing finds new calls by itself, so a method added to the client that sends the hash needs
  // its own row here.
  const std::pair<const char*, std::function<void()>> calls[] = {
      {"search", [&] { api.search("matrix"); }},
      {"topFiles", [&] { api.topFiles(); }},
      {"topSearches", [&] { api.topSearches(false); }},
      {"history", [&] { api.history(); }},
      {"suggestions", [&] { api.suggestions("mat"); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    try {
      call();
      ADD_FAILURE() << "sent";
    } catch (const platform::NeedsHttps& error) {
      // The exact text is checked: it names the service and what it needs, and holds no part of
      // the hash.
      EXPECT_STREQ(error.what(), "FastShare needs https to sign in");
    }
  }
  // Through the service's searches too, as the stream search calls them.
  store(FastShareService::userNameKey, "viewer");
  FastShareService::Options serviceOptions;
  serviceOptions.api = o;
  serviceOptions.signInAgainAtStart = false;
  FastShareService service(serviceOptions);
  // No hash was in the keychain when the service was built, so the client gets it here. The user
  // name had to be stored as well: without one a search returns an empty list before it asks the
  // client, and no exception would be seen.
  service.api().setUserHash("SESSION-HASH-SECRET");
  EXPECT_THROW(service.searchMovie("Matrix", "1999"), platform::NeedsHttps);
  EXPECT_THROW(service.searchEpisode("Matrix", 1, 2, std::nullopt), platform::NeedsHttps);
  EXPECT_EQ(plain.requestCount(), 0u);
}

TEST_F(FastShareTest, SearchesNeedAStoredUserName) {
  // The reply would match both the title and the missing year, so the empty results below come
  // from the absent user name and not from the filter. A hash alone is not enough.
  server.on("GET", kApi, FakeReply::json(files({file("1", "Matrix.mkv")})));
  auto service = make();
  service->api().setUserHash("H1");
  EXPECT_TRUE(service->searchMovie("Matrix", std::nullopt).empty());
  EXPECT_TRUE(service->searchEpisode("Matrix", 1, 1, std::nullopt).empty());
  EXPECT_EQ(server.requestCount(), 0u);
  // The client itself answers an empty list without a hash, and the lists fail.
  FastShareAPI bare(std::nullopt, options().api);
  EXPECT_TRUE(bare.search("x").empty());
  EXPECT_TRUE(errorOf([&] { bare.history(); }).is<APIError::NotLoggedIn>());
  EXPECT_TRUE(errorOf([&] { bare.suggestions("x"); }).is<APIError::NotLoggedIn>());
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(FastShareTest, MovieSearchSendsTheTermAndFiltersByWordsAndYear) {
  signIn();
  server.on("GET", kApi,
            FakeReply::json(files({file("1", "The.Matrix.1999.CZ.dabing.mkv"), file("2", "Matrix.2003.mkv"),
                                   file("3", "matrix-remastered.avi"), file("4", "Other.1999.mkv")})));
  // File 1 has the word and the year, and file 3 names no year at all; both are kept. File 2 goes
  // because it names another year, 2003, and file 4 because matrix is missing. File 3 also lacks
  // The, so the article is not required of a name.
  auto records = make()->searchMovie("The Matrix", "1999");
  ASSERT_GE(server.requestCount(), 1u);
  const auto sent = server.requests()[0];
  EXPECT_EQ(sent.queryValue("process"), "search");
  EXPECT_EQ(sent.queryValue("term"), "The Matrix 1999");
  EXPECT_EQ(sent.queryValue("pagination"), "400");
  EXPECT_EQ(sent.queryValue("adult"), "0");
  EXPECT_EQ(sent.queryValue("hash"), "H1");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].id, "1");
  EXPECT_EQ(records[1].id, "3");
  EXPECT_EQ(records[0].type, streams::StreamType::movie());
  // Stays unknown although the file says 1920x1080. The quality worked out from resolution and
  // name is checked on FastShareFileModel in DerivedValues.
  EXPECT_EQ(records[0].quality, streams::StreamQuality::unknown);
  EXPECT_EQ(records[0].source, streams::StreamSource::fastshare);
  EXPECT_EQ(records[0].url, "https://dl.example/f/1?x=1");
  EXPECT_EQ(records[0].normalizedName, platform::normalizedTitle("The.Matrix.1999.CZ.dabing.mkv"));
  // The mark comes from dabing in the file name and is shown in the viewer's language, so the
  // expected word is looked up and not written out.
  EXPECT_NE(records[0].description.find(", " + platform::localized("dubbed")), std::string::npos);
}

TEST_F(FastShareTest, EpisodeSearchKeepsTheEpisodeAndTypesItSo) {
  signIn();
  server.on("GET", kApi,
            FakeReply::json(files({file("1", "Dark.S02E03.mkv"), file("2", "Dark.S02E04.mkv"),
                                   file("3", "Dark.trailer.S02E03.mkv"), file("4", "Darker.S02E03.mkv")})));
  // File 2 is episode 4 and file 3 calls itself a trailer, so both are left out although their
  // titles match.
  auto records = make()->searchEpisode("Dark", 2, 3, std::nullopt);
  ASSERT_GE(server.requestCount(), 1u);
  // Unlike the movie term, which keeps its capitals, the title is put in lower case here, and
  // season 2 and episode 3 are padded to two digits.
  EXPECT_EQ(server.requests()[0].queryValue("term"), "dark s02e03");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].id, "1");
  EXPECT_EQ(records[1].id, "4");  // the title words are a substring test
  EXPECT_EQ(records[0].type, streams::StreamType::makeEpisode(2, 3));
  EXPECT_NE(records[0].description.find(platform::localized("season") + ": 2 " + platform::localized("episode") + ": 3"),
            std::string::npos);
}

TEST_F(FastShareTest, SearchReplyTable) {
  signIn();
  // The marker is in every reply: a failure's console text says whose reply and what it was,
  // never what it held.
  constexpr const char* marker = "Mk3FastShareReply";
  // files() returns text, so it is parsed again to alter one field. Each bad reply differs from a
  // good one in that field alone.
  json numericId = json::parse(files({file("1", std::string(marker) + ".mkv")}));
  numericId["search"]["file"][0]["id"] = 1;
  json noThumbnail = json::parse(files({file("1", std::string(marker) + ".mkv")}));
  noThumbnail["search"]["file"][0].erase("thumbnail");
  enum class Kind { files, decoding, status };
  struct Case {
    const char* name;
    FakeReply reply;
    Kind kind;
  };
  const std::vector<Case> cases = {
      {"empty list", FakeReply::json(files({})), Kind::files},
      {"id as a number", FakeReply::json(numericId.dump()), Kind::decoding},
      {"no thumbnail", FakeReply::json(noThumbnail.dump()), Kind::decoding},
      // A server error's page is told by its status, not as a reply that did not decode.
      {"HTML body", FakeReply::text(std::string("<html>") + marker + "</html>", 500), Kind::status},
      {"HTML body, 200", FakeReply::text(std::string("<html>") + marker + "</html>"), Kind::decoding},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.on("GET", kApi, c.reply);
    // A list without files is a result and not a failure, so this row ends here; the rows after it
    // must throw.
    if (c.kind == Kind::files) {
      EXPECT_TRUE(make()->searchMovie("a", std::nullopt).empty());
      continue;
    }
    const auto failed = errorOf([&] { make()->searchMovie("a", std::nullopt); });
    EXPECT_EQ(failed.is<APIError::DecodingError>(), c.kind == Kind::decoding);
    EXPECT_TRUE(test::toldOnce(failed.consoleText().str(), "fastshare", c.reply, marker));
    if (c.kind == Kind::status) {
      ASSERT_TRUE(failed.is<APIError::HttpStatus>());
      EXPECT_EQ(failed.as<APIError::HttpStatus>()->status, 500);
    }
  }
}

// Every call, every status, through the transport: the body decides what a reply means whatever
// status came with it (a search that answers 404 with no files found none; wrong credentials
// answered with 401 are wrong credentials, never a server's failure), and only a body that does
// not decode is told by its status (with 2xx, as a reply that could not be read).
TEST_F(FastShareTest, TheBodyDecidesWhateverTheStatus) {
  // Writes a count and its unit as text, such as 1 files. Calls with different result types can
  // then share one table with the error kinds.
  const auto count = [](std::size_t n, const char* what) { return std::to_string(n) + " " + what; };
  struct Call {
    const char* name;
    const char* path;
    std::string body;      // one that decodes into the call's record
    std::string returned;  // what the call gives for it
    std::function<std::string(FastShareAPI&)> run;
  };
  const std::vector<Call> calls = {
      {"login", kApi, loginReply("HASH"), "hash HASH",
       [](FastShareAPI& api) { return "hash " + api.login("viewer", "pw").user.hash.value_or(""); }},
      {"search", kApi, files({file("1", "Heat.mkv")}), "1 files",
       [&](FastShareAPI& api) { return count(api.search("heat").size(), "files"); }},
      {"top", kApi, files({file("1", "Heat.mkv")}), "1 files",
       [&](FastShareAPI& api) { return count(api.topFiles().size(), "files"); }},
      {"top searches", kApi, R"({"words":["heat","alien"]})", "2 words",
       [&](FastShareAPI& api) { return count(api.topSearches(false).size(), "words"); }},
      {"history", kApi, files({file("1", "Heat.mkv")}), "1 files",
       [&](FastShareAPI& api) { return count(api.history().size(), "files"); }},
      {"suggestions", "/search.php", R"(["heat","heaven"])", "2 words",
       [&](FastShareAPI& api) { return count(api.suggestions("hea").size(), "words"); }},
  };
  // Brings a result or an error down to one text, so that each case is a single comparison. A
  // status keeps its number, and the kinds not named here go by what(), which is how
  // invalidCredentials gets into the table.
  const auto outcome = [&](const Call& call) -> std::string {
    // A fresh client for each case, since a log-in changes the hash it holds. H1 is given because
    // without a hash a search returns an empty list, and history and suggestions throw, before
    // anything is sent.
    FastShareAPI api("H1", options().api);
    try {
      return call.run(api);
    } catch (const APIError& error) {
      if (error.is<APIError::DecodingError>()) return "decodingError";
      if (const auto* status = error.as<APIError::HttpStatus>()) return "status " + std::to_string(status->status);
      return error.what();
    }
  };
  // Six calls, seven statuses and two bodies, plus the empty hash of the log-in at each status,
  // make 91 cases.
  for (const auto& call : calls) {
    for (const int status : {200, 302, 401, 403, 404, 500, 503}) {
      struct Body {
        const char* name;
        FakeReply reply;
        std::string expected;
      };
      auto html = FakeReply::text("<html><body>Not here</body></html>", status);
      html.contentType = "text/html";
      std::vector<Body> bodies = {
          {"decodes", FakeReply::json(call.body, status), call.returned},
          {"HTML", html, status == 200 ? "decodingError" : "status " + std::to_string(status)},
      };
      // Wrapping the literal in std::string compares the text; two const char pointers would be
      // compared by address. An empty hash decodes, so it means wrong credentials at every status,
      // 200 and 500 alike.
      if (call.name == std::string("login"))
        bodies.push_back({"empty hash", FakeReply::json(loginReply(""), status), "invalidCredentials"});
      for (const auto& body : bodies) {
        SCOPED_TRACE(std::string(call.name) + " / " + std::to_string(status) + " / " + body.name);
        server.on("GET", call.path, body.reply);
        EXPECT_EQ(outcome(call), body.expected);
      }
    }
  }
}

TEST_F(FastShareTest, ASlowHostTimesOutAsNetworkError) {
  signIn();
  // The host answers after 5 seconds and the client gives up after 300 milliseconds. The wide gap
  // keeps a slow machine from turning the result round.
  server.on("GET", kApi, FakeReply::json(files({})).after(std::chrono::seconds(5)));
  auto impatient = std::make_unique<FastShareService>(options(false, std::chrono::milliseconds(300)));
  EXPECT_TRUE(errorOf([&] { impatient->searchMovie("a", std::nullopt); }).is<APIError::NetworkError>());
}

TEST_F(FastShareTest, StreamLinkEncodesHashAndName) {
  FastShareAPI api("h/1", options().api);
  auto url = platform::Url::parse("https://dl.example/f/1?x=1");
  // The slash in h/1 becomes %2F, and the space, & and = of the name become %20, %26 and %3D. The
  // name is a bare item with no key, so an unescaped & or = in it would read as further
  // parameters.
  EXPECT_EQ(api.streamLink(url, "Film & Co=1.mkv"),
            "https://dl.example/f/1?x=1&stream=1&session=h%2F1&Film%20%26%20Co%3D1.mkv");
  // A missing address and a missing hash give the same kind, so a caller cannot tell the two apart
  // by it.
  EXPECT_TRUE(errorOf([&] { api.streamLink(std::nullopt, "n"); }).is<APIError::NotLoggedIn>());
  api.setUserHash(std::nullopt);
  EXPECT_TRUE(errorOf([&] { api.streamLink(url, "n"); }).is<APIError::NotLoggedIn>());
}

// The session hash signs the viewer in: a player gets it only inside an https address, whatever
// scheme the host gave the download address, unless plain http is allowed for FastShare, and
// always in the address's query. Any other address is no playable link, says so on the console
// and sends the hash nowhere, whether it comes with a search reply or with a stored record.
TEST_F(FastShareTest, ThePlayersLinkCarriesTheSessionOverHttpsOnly) {
  signIn();
  struct Case {
    const char* download;
    bool allowPlainHttp;
    const char* link;  // nullptr: no playable link
  };
  // When http is raised to https, port 80 is dropped, because it is the default of the old scheme
  // and would send the player to the plain port. A port such as 8080 stays. A fragment stays last:
  // the items go in before #t=5, since what follows # is not sent to the host.
  const Case cases[] = {
      {"http://dl.fastshare.test/f/1?x=1", false, "https://dl.fastshare.test/f/1?x=1&stream=1&session=H1&Film.mkv"},
      {"https://dl.fastshare.test/f/1?x=1", false, "https://dl.fastshare.test/f/1?x=1&stream=1&session=H1&Film.mkv"},
      {"http://dl.fastshare.test:80/f/1?x=1", false, "https://dl.fastshare.test/f/1?x=1&stream=1&session=H1&Film.mkv"},
      {"http://dl.fastshare.test:8080/f/1?x=1", false,
       "https://dl.fastshare.test:8080/f/1?x=1&stream=1&session=H1&Film.mkv"},
      {"http://dl.fastshare.test/f/1?x=1", true, "http://dl.fastshare.test/f/1?x=1&stream=1&session=H1&Film.mkv"},
      // The items go into the query, wherever it starts and whatever follows it.
      {"https://dl.fastshare.test", false, "https://dl.fastshare.test/?stream=1&session=H1&Film.mkv"},
      {"http://dl.fastshare.test:80", false, "https://dl.fastshare.test/?stream=1&session=H1&Film.mkv"},
      {"https://dl.fastshare.test/f/1", false, "https://dl.fastshare.test/f/1?stream=1&session=H1&Film.mkv"},
      {"https://dl.fastshare.test/f/1?", false, "https://dl.fastshare.test/f/1?stream=1&session=H1&Film.mkv"},
      {"https://dl.fastshare.test/f/1?x=1#t=5", false,
       "https://dl.fastshare.test/f/1?x=1&stream=1&session=H1&Film.mkv#t=5"},
      {"https://dl.fastshare.test#top", false, "https://dl.fastshare.test/?stream=1&session=H1&Film.mkv#top"},
      // Every other scheme, and what has no host or does not parse.
      {"ftp://dl.fastshare.test/f/1", false, nullptr},
      {"rtsp://dl.fastshare.test/f/1", false, nullptr},
      {"rtmp://dl.fastshare.test/f/1", true, nullptr},
      {"mms://dl.fastshare.test/f/1", false, nullptr},
      {"ws://dl.fastshare.test/f/1", true, nullptr},
      {"wss://dl.fastshare.test/f/1", false, nullptr},
      {"file:///home/viewer/f", false, nullptr},
      {"javascript:alert(1)", false, nullptr},
      {"//dl.fastshare.test/f/1", false, nullptr},
      {"/f/1?x=1", false, nullptr},
      {"https:///f/1", false, nullptr},
      {"http://h:p:80/f", false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.download) + (c.allowPlainHttp ? " (plain http allowed)" : ""));
    json found = file("1", "Film.mkv");
    found["download_url"] = c.download;
    server.on("GET", kApi, FakeReply::json(files({found})));
    // allowPlainHttp is an option given at construction, so each row needs a service of its own.
    auto o = options();
    o.api.allowPlainHttp = c.allowPlainHttp;
    FastShareService service(o);
    const auto records = service.searchMovie("Film", std::nullopt);
    ASSERT_EQ(records.size(), 1u);
    // The search has already checked the address of records[0]. This copy gets the raw one back,
    // so that getDownloadLink has to apply the rule by itself.
    streams::OmbexMovieStream stored = records[0];
    stored.url = c.download;  // a record kept from before, whose address was never checked
    const auto parsed = platform::Url::parse(c.download);
    ::testing::internal::CaptureStdout();
    const auto text = [](const std::optional<platform::Url>& link) { return link ? link->text() : "(none)"; };
    // Only EXPECT checks stand between here and the end of the capture: an ASSERT would leave
    // early with the capture still open, and gtest allows one stdout capture at a time.
    if (c.link) {
      EXPECT_EQ(text(service.getDownloadLink(records[0])), c.link);
      EXPECT_EQ(text(service.getDownloadLink(stored)), c.link);
      EXPECT_EQ(service.streamURL(parsed, records[0].name).text(), c.link);
      EXPECT_TRUE(platform::Url::parse(c.link));
      // A link that can be played is made silently; console output belongs to the refusals alone.
      EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    } else {
      // The search keeps the file as a record but drops its address, so a viewer can see a record
      // that cannot be played.
      EXPECT_EQ(records[0].url, std::nullopt);
      EXPECT_EQ(service.getDownloadLink(records[0]), std::nullopt);
      EXPECT_EQ(service.getDownloadLink(stored), std::nullopt);
      // Text that does not parse cannot be handed over as a Url, so streamURL is tried only with
      // the others, such as the ftp row. It throws where getDownloadLink returns nullopt.
      if (parsed) {
        EXPECT_TRUE(errorOf([&] { service.streamURL(parsed, records[0].name); }).is<APIError::InvalidURL>());
      }
      const std::string out = ::testing::internal::GetCapturedStdout();
      EXPECT_NE(out.find("no playable link"), std::string::npos) << out;
      // H1 is the session hash from signIn(), and the message about the refused address must not
      // show it.
      EXPECT_EQ(out.find("H1"), std::string::npos) << out;
    }
  }
}

TEST_F(FastShareTest, PlayableAddressOfARecord) {
  signIn();
  auto service = make();
  streams::OmbexMovieStream stream;
  stream.name = "a b.mkv";
  EXPECT_EQ(service->getDownloadLink(stream), std::nullopt);  // no address: nothing to play
  stream.url = "https://dl.example/f/1?x=1";
  EXPECT_EQ(service->getDownloadLink(stream)->text(), "https://dl.example/f/1?x=1&stream=1&session=H1&a%20b.mkv");
  service->logout();
  // The address is still there, but the hash went with the log-out. That is an error and not the
  // nullopt of a record without an address, so a caller can ask the viewer to sign in.
  EXPECT_TRUE(errorOf([&] { service->getDownloadLink(stream); }).is<APIError::NotLoggedIn>());
  // A download address that does not parse gives a record without one.
  json broken = file("9", "x.mkv");
  broken["download_url"] = "not an address";
  EXPECT_EQ(FastShareService::streamRecord(platform::decode<File>(broken), streams::StreamType::movie()).url,
            std::nullopt);
}

TEST_F(FastShareTest, StartUpSignsInAgainWithStoredCredentials) {
  store(FastShareService::userNameKey, "viewer");
  store(FastShareService::passwordKey, "pw");
  store(FastShareService::userHashKey, "OLD");
  server.on("GET", kApi, FakeReply::json(loginReply("NEW")));
  auto service = make(true);
  // The sign-in started by the constructor runs beside the test. Waiting for it here keeps the
  // checks below from reading OLD before the reply has come.
  service->waitForSignInAgain();
  ASSERT_GE(server.requestCount(), 1u);
  EXPECT_EQ(server.requests()[0].queryValue("password"), "pw");
  EXPECT_EQ(service->api().userHash(), "NEW");
  EXPECT_EQ(stored(FastShareService::userHashKey), "NEW");
}

// The sign-in at start is held back by 300 milliseconds, which leaves the viewer's action time to
// overtake it. Its reply carries OLD, so a late write would show up as that value.
TEST_F(FastShareTest, ALogOutOrLogInDuringTheStartUpSignInIsNotUndoneByIt) {
  store(FastShareService::userNameKey, "viewer");
  store(FastShareService::passwordKey, "pw");
  server.on("GET", kApi, [](const test::RecordedRequest& request) {
    // The start-up sign-in answers late; the viewer's own log-in at once.
    auto reply = FakeReply::json(loginReply(request.queryValue("login") == "viewer" ? "OLD" : "NEW"));
    return request.queryValue("login") == "viewer" ? std::move(reply).after(std::chrono::milliseconds(300)) : reply;
  });
  {
    auto service = make(true);
    service->logout();
    // The wait has to come before the checks: read earlier, the entries would be empty simply
    // because the late reply had not arrived yet.
    service->waitForSignInAgain();
    EXPECT_EQ(stored(FastShareService::userNameKey), std::nullopt);
    EXPECT_EQ(stored(FastShareService::passwordKey), std::nullopt);
    EXPECT_EQ(stored(FastShareService::userHashKey), std::nullopt);
    EXPECT_EQ(service->api().userHash(), std::nullopt);
  }
  // The log-out in the block above removed both entries, and without them the next service would
  // have no credentials to sign in with.
  store(FastShareService::userNameKey, "viewer");
  store(FastShareService::passwordKey, "pw");
  auto service = make(true);
  // The viewer's log-in returns NEW while the reply for the stored account is still under way.
  // When that one arrives it must leave the name other and the hash NEW alone.
  EXPECT_EQ(service->login("other", "pw2"), "NEW");
  service->waitForSignInAgain();
  EXPECT_EQ(stored(FastShareService::userNameKey), "other");
  EXPECT_EQ(stored(FastShareService::userHashKey), "NEW");
  EXPECT_EQ(service->api().userHash(), "NEW");
}

// A log-in the viewer started may answer after a log-out or a newer log-in: it keeps nothing.
TEST_F(FastShareTest, ALogInThatAnswersLateNeverUndoesALaterLogOutOrLogIn) {
  for (bool logInAsAnother : {false, true}) {
    SCOPED_TRACE(logInAsAnother ? "log-in as another" : "log-out");
    // A gate in place of a delay makes the order certain: the slow request arrives, the viewer
    // acts, and only then is the slow reply let go. A promise can be set only once, so each round
    // has its own.
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    // The gate is captured by value because the handler stays registered with the server after
    // this round's variables are gone. The slow request waits inside the handler, so the fast one
    // can be answered only if the server handles both at once.
    server.on("GET", kApi, [gate](const test::RecordedRequest& request) {
      if (request.queryValue("login") == "slow") gate.wait();
      return FakeReply::json(loginReply(request.queryValue("login") == "slow" ? "SLOW" : "FAST"));
    });
    auto o = options();
    // Far longer than the reply is held, so that the slow log-in ends with Cancelled and not with
    // a timeout.
    o.api.timeout = std::chrono::seconds(30);
    auto service = std::make_unique<FastShareService>(std::move(o));
    server.clearRequests();
    // The check sits inside the thread function because an exception that leaves it would end the
    // whole process.
    std::thread first([&] { EXPECT_THROW(service->login("slow", "pw"), platform::Cancelled); });
    // Without this wait the log-out or the fast log-in could run before the slow one had started,
    // and the slow one would then rightly be the latest. The recorded requests were cleared above,
    // so the 1 counts this round only.
    ASSERT_TRUE(server.waitForRequests(1));

    if (logInAsAnother) {
      EXPECT_EQ(service->login("fast", "pw2"), "FAST");
    } else {
      service->logout();
    }
    // The gate must open before the join: the thread ends only when its request has been answered.
    release.set_value();
    first.join();

    // After a log-out nothing may be stored, and after the second log-in only its own values; SLOW
    // must not appear in either round.
    const auto name = logInAsAnother ? std::optional<std::string>("fast") : std::nullopt;
    const auto hash = logInAsAnother ? std::optional<std::string>("FAST") : std::nullopt;
    EXPECT_EQ(stored(FastShareService::userNameKey), name);
    EXPECT_EQ(stored(FastShareService::userHashKey), hash);
    EXPECT_EQ(service->api().userHash(), hash);
  }
}

TEST_F(FastShareTest, WebLogInReadsTheCookie) {
  FastShareAPI api(std::nullopt, options().api);
  // The hash is the value of the FASTSHARE cookie up to the first semicolon, so Path and HttpOnly
  // are not part of it.
  server.on("POST", "/login",
            FakeReply::redirect("/").withHeader("Set-Cookie", "FASTSHARE=c00kie; Path=/; HttpOnly"));
  EXPECT_EQ(api.webLogin("viewer", "p w"), "c00kie");
  EXPECT_EQ(api.userHash(), "c00kie");
  ASSERT_GE(server.requestCount(), 1u);
  const auto sent = server.requests()[0];
  // The credentials travel as form fields in the body here, while login() puts them into the
  // query.
  EXPECT_EQ(sent.formValue("login"), "viewer");
  EXPECT_EQ(sent.formValue("password"), "p w");
  EXPECT_NE(sent.header("User-Agent")->find("AppleWebKit/537.36"), std::string::npos);

  // The page for a wrong password comes with status 200, so what tells it apart is that the only
  // cookie has another name.
  server.on("POST", "/login", FakeReply::text("<html>wrong</html>").withHeader("Set-Cookie", "OTHER=1"));
  auto error = errorOf([&] { api.webLogin("viewer", "bad"); });
  // webLogin wraps the refusal: InvalidCredentials is the underlying exception of a NetworkError,
  // whereas login() throws it directly. A caller that wants the reason has to rethrow the inner
  // one.
  ASSERT_TRUE(error.is<APIError::NetworkError>());
  try {
    std::rethrow_exception(error.as<APIError::NetworkError>()->underlying);
  } catch (const APIError& inner) {
    EXPECT_TRUE(inner.is<APIError::InvalidCredentials>());
  }
  // The failed attempt leaves the hash of the earlier one in place.
  EXPECT_EQ(api.userHash(), "c00kie");
}

TEST(FastShareFileTest, DerivedValues) {
  auto model = [](const std::string& name, const std::string& resolution, const std::string& bytes = "1000") {
    return FastShareFileModel(platform::decode<File>(file("1", name, resolution, bytes)));
  };
  EXPECT_EQ(model("a.mkv", "1280x720").quality(), streams::StreamQuality::HD720p);
  EXPECT_EQ(model("a.2160p.mkv", "").quality(), streams::StreamQuality::UHD2160p);
  // The resolution is taken whole or not at all: 1280 alone would mean 720p, but 1280xabc is no
  // resolution, so the 1080p in the name decides.
  EXPECT_EQ(model("a.1080p.mkv", "1280xabc").quality(), streams::StreamQuality::HD1080p);
  // Text that is not a plain byte count gives 0 and not the 12 it begins with, and the description
  // below then shows the size of 0 bytes.
  EXPECT_EQ(model("a.mkv", "", "12 GB").size(), 0);
  EXPECT_EQ(model("a.mkv", "", "12 GB").description().rfind(platform::localized("file_size") +
                                                               webshare::formatFileSize(0) + ",  MKV", 0),
            0u);
  // The extension is dropped and the dot between the words becomes a space.
  EXPECT_EQ(model("Film.dabing.avi", "").normalizedName(), "Film dabing");
  // The dubbed mark depends on the case: Dabing with a capital gives none, while dabing in the
  // movie search does.
  EXPECT_EQ(model("Film.Dabing.avi", "").description().find(platform::localized("dubbed")), std::string::npos);
  struct Case {
    const char* name;
    const char* extension;
  };
  // The extension is what follows the last dot, and a name without a dot is its own extension. An
  // empty name or one made of dots only falls back to mkv.
  for (const auto& c : std::vector<Case>{{"a.b.c.mp4", "mp4"}, {"noext", "noext"}, {"", "mkv"}, {"...", "mkv"}}) {
    File f;
    f.filename = c.name;
    EXPECT_EQ(f.fileExtension(), c.extension) << c.name;
  }
}

}  // namespace
}  // namespace tavek::fastshare
