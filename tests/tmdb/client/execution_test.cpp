// One exchange end to end: statuses and bodies to errors and console lines, the address, the key.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/defaults.hpp"
#include "platform/service_log.hpp"
#include "support/refusing_secret_store.hpp"
#include "tmdb/client/fixture.hpp"

namespace tavek::tmdb::testing {
namespace {

using Kind = TMDbAPIError::Kind;

// An empty page that still decodes. The page number 1 is what the success row reads back through
// the service, so a change here has to be followed there.
const char* kPage = R"({"page":1,"results":[],"total_results":0,"total_pages":1})";

// One reply and what it must become at two levels: the error the API client throws, and the error
// the service makes of it for its callers.
struct StatusRow {
  const char* name;
  test::FakeReply reply;
  std::optional<Kind> apiError;             // nullopt: the call succeeds
  // Compared even when empty, so a row without a message asserts that the error carries none.
  std::optional<std::string> apiMessage;
  std::optional<TMDbError> serviceError;
  // Only the start of the line is compared, which leaves the rest of a diagnostic free to vary. An
  // empty value asks for a completely silent console.
  std::string consoleStart;                 // "" = nothing printed
};

// Adds nothing to the fixture. gtest builds a new object for each test, so replies, request counts
// and stored keys do not carry over through it.
class Execution : public TMDbFixture {};

// Each reply is fetched twice, by the API client and then by the service. The API client tells the
// statuses apart in finer detail; the service keeps only 401 and 404 as kinds of their own here
// and turns the other failures into unknown. The 401 row whose body has status_message but not the
// other fields of the record shows that a partial record gives no message.
TEST_F(Execution, StatusesAndBodiesBecomeTheirErrorsAndConsoleLines) {
  const StatusRow rows[] = {
      {"200 valid", test::FakeReply::json(kPage), std::nullopt, std::nullopt, std::nullopt, ""},
      {"200 missing key", test::FakeReply::json(R"({"results":[{"title":"x"}]})"), Kind::decode, std::nullopt,
       TMDbError::unknown(), "Chyba: Kľúč 'id' nebol nájdený v [results[0]]"},
      {"200 null for a required value", test::FakeReply::json(R"({"results":null})"), Kind::decode, std::nullopt,
       TMDbError::unknown(), "Chyba: Hodnota pre 'Array' nebola nájdená v [results]"},
      {"200 wrong type", test::FakeReply::json(R"({"results":[],"page":"1"})"), Kind::decode, std::nullopt,
       TMDbError::unknown(), "Chyba: Nesúlad typov pre 'Int64' v [page]"},
      {"200 empty", test::FakeReply::json(""), Kind::decode, std::nullopt, TMDbError::unknown(),
       "Chyba: Dáta sú poškodené. "},
      {"200 not JSON", test::FakeReply::text("<html>"), Kind::decode, std::nullopt, TMDbError::unknown(),
       "Chyba: Dáta sú poškodené. "},
      {"204 empty", test::FakeReply::text("", 204), Kind::decode, std::nullopt, TMDbError::unknown(),
       "Chyba: Dáta sú poškodené. "},
      {"401 with message",
       test::FakeReply::json(R"({"success":false,"status_code":7,"status_message":"Invalid API key"})", 401),
       Kind::unauthorised, "Invalid API key", TMDbError::unauthorised("Invalid API key"), ""},
      {"401 without a status record", test::FakeReply::json(R"({"status_message":"x"})", 401), Kind::unauthorised,
       std::nullopt, TMDbError::unauthorised(), ""},
      {"404 not JSON", test::FakeReply::text("<html>Not here</html>", 404), Kind::notFound, std::nullopt,
       TMDbError::notFound(), ""},
      {"418", test::FakeReply::withStatus(418), Kind::unknown, std::nullopt, TMDbError::unknown(), ""},
      {"429", test::FakeReply::json(R"({"success":false,"status_code":25,"status_message":"slow down"})", 429),
       Kind::tooManyRequests, "slow down", TMDbError::unknown(), ""},
      {"500", test::FakeReply::withStatus(500), Kind::internalServerError, std::nullopt, TMDbError::unknown(), ""},
      {"503 with message", test::FakeReply::json(R"({"success":false,"status_code":9,"status_message":"down"})", 503),
       Kind::serviceUnavailable, "down", TMDbError::unknown(), ""},
      {"300", test::FakeReply::withStatus(300), Kind::unknown, std::nullopt, TMDbError::unknown(), ""},
  };
  auto apiClient = TMDbFactory::makeAPIClient("k", transport());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The path is the same for every row, so this reply has to take the place of the one the
    // previous row left.
    server.on("GET", "/3/movie/popular", row.reply);
    ::testing::internal::CaptureStdout();
    // The error is copied out of the catch block so that the capture ends before anything is
    // asserted. ASSERT_TRUE leaves the test, and gtest allows only one stdout capture at a time.
    std::optional<TMDbAPIError> thrown;
    try {
      apiClient->perform(PopularMoviesRequest(std::nullopt, std::nullopt, std::nullopt));
    } catch (const TMDbAPIError& error) {
      thrown = error;
    }
    std::string console = ::testing::internal::GetCapturedStdout();
    if (row.apiError) {
      ASSERT_TRUE(thrown);
      EXPECT_EQ(thrown->kind(), *row.apiError);
      EXPECT_EQ(thrown->message(), row.apiMessage);
    } else {
      EXPECT_FALSE(thrown);
    }
    if (row.consoleStart.empty()) {
      EXPECT_EQ(console, "");
    } else {
      // rfind with position 0 can match only at the very start, so this is a starts-with check.
      // The newline count below then holds the whole diagnostic to a single line.
      EXPECT_EQ(console.rfind(row.consoleStart, 0), 0u) << console;
      EXPECT_EQ(std::count(console.begin(), console.end(), '\n'), 1) << console;
    }
    ::testing::internal::CaptureStdout();
    // The second exchange goes through the service. Its output is captured only to keep it out of
    // the test's own output; the console text was judged on the first exchange.
    if (row.serviceError) {
      EXPECT_EQ(tmdbErrorOf([&] { client->movies()->popular(); }), *row.serviceError);
    } else {
      EXPECT_EQ(client->movies()->popular().page, 1);
    }
    ::testing::internal::GetCapturedStdout();
  }
}

// A refused request's console text names TMDb as config.json does and the reply's facts
// (status, size, content type) through the service's error too; the reply's text never.
TEST_F(Execution, ARefusalsConsoleTextNamesTheServiceAndTheReplysFactsNotItsText) {
  // The marker appears in both bodies and in none of the expected texts, so finding it in a
  // console text can only mean that the reply's body got through.
  const std::string page = R"({"success":false,"status_code":34,"status_message":"reply-marker-5512"})";
  const std::string html = "<html>reply-marker-5512</html>";
  struct Row {
    test::FakeReply reply;
    std::string api;
    std::string service;
  };
  // The sizes are taken from the bodies, so the expected texts follow when a body is edited. The
  // HTML body is 30 bytes long, which gives \"(30 bytes, text/plain)\" at both levels.
  const Row rows[] = {
      {test::FakeReply::json(page, 404),
       "tmdb: TMDb has no such resource (404) (" + std::to_string(page.size()) +
           " bytes, application/json)",
       "tmdb: Not found (status 404, " + std::to_string(page.size()) + " bytes, application/json)"},
      {test::FakeReply::text(html, 500),
       "tmdb: TMDb failed internally (500) (" + std::to_string(html.size()) + " bytes, text/plain)",
       "tmdb: The server had a problem (500). Try again later. (" + std::to_string(html.size()) +
           " bytes, text/plain)"},
  };
  auto apiClient = TMDbFactory::makeAPIClient("k", transport());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.api);
    server.on("GET", "/3/movie/popular", row.reply);
    try {
      apiClient->perform(PopularMoviesRequest(std::nullopt, std::nullopt, std::nullopt));
      ADD_FAILURE() << "no error";
    } catch (const TMDbAPIError& error) {
      EXPECT_EQ(error.consoleText().str(), row.api);
      // The general helper must agree with the error's own text, so a line reads the same
      // whichever of the two a caller prints.
      EXPECT_EQ(platform::consoleText(error).str(), row.api);
    }
    const auto error = tmdbErrorOf([&] { client->movies()->popular(); });
    EXPECT_EQ(error.consoleText().str(), row.service);
    // The equality above already implies this, but here the rule stands by itself and still holds
    // the text to it when the expected wording is changed.
    EXPECT_EQ(error.consoleText().str().find("reply-marker"), std::string::npos);
  }
}

// The transport names the service it could not reach, once; the client adds no line of its own.
TEST_F(Execution, ATransportFailureIsANetworkErrorAndOnlyTheTransportSaysSo) {
  server.on("GET", "/3/movie/popular", test::FakeReply::dropConnection());
  // Clears the record of services already reported. Otherwise a failure in an earlier test could
  // use up the one line this test counts.
  platform::resetServiceReportsForTesting();
  ::testing::internal::CaptureStdout();
  // Two calls fail inside one capture and only one newline may come out of it, so the second
  // failure has to be silent. The first call's error is kept for the checks below.
  auto error = tmdbErrorOf([&] { client->movies()->popular(); });
  (void)tmdbErrorOf([&] { client->movies()->popular(); });
  const std::string console = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::count(console.begin(), console.end(), '\n'), 1) << console;
  EXPECT_NE(console.find(": the server could not be reached"), std::string::npos) << console;
  EXPECT_EQ(error.kind(), TMDbError::Kind::network);
  // The error keeps the underlying failure as its cause, while what() stays a short sentence
  // without any transport detail.
  EXPECT_TRUE(error.cause());
  EXPECT_STREQ(error.what(), "No connection to TMDb.");
}

// urlRequest only builds the request, so address, headers and body can be compared without an
// exchange.
TEST_F(Execution, TheAddressKeepsTheBasePortAndPathAndTheKeyReplacesAnyOfTheRequest) {
  // A request that brings an api_key of its own next to an ordinary parameter, to show which of
  // the two survives.
  struct KeyedRequest : DecodableAPIRequest<SuccessResult> {
    KeyedRequest() : DecodableAPIRequest("/movie/550", "/movie/{}", QueryItems().add("api_key", "theirs").add("language", "cs")) {}
  };
  auto apiClient = TMDbFactory::makeAPIClient("k", transport());
  HTTPRequest request = apiClient->urlRequest(KeyedRequest());
  // The value \"theirs\" is gone rather than sent beside the client's key, and language=cs is
  // kept. The expected address comes from the server's own, so it includes the port the server
  // listens on and the /3 of the base path.
  EXPECT_EQ(request.url, server.url("/3/movie/550?api_key=k&language=cs"));
  EXPECT_EQ(request.method, HTTPRequest::Method::get);
  // The whole map is compared, so any additional header on a request without a body fails here.
  EXPECT_EQ(request.headers, (std::map<std::string, std::string>{{"Accept", "application/json"}}));
  EXPECT_EQ(request.body, std::nullopt);
  // An empty key is still a key.
  EXPECT_EQ(TMDbFactory::makeAPIClient("", transport())->urlRequest(ValidateKeyRequest()).url,
            server.url("/3/authentication?api_key="));
}

// The path is checked while the request is being built, so a bad one ends as invalidURL and not as
// a network error or a 404.
TEST_F(Execution, APathThatIsNoURLIsRefusedBeforeAnythingIsSent) {
  struct BadRequest : DecodableAPIRequest<SuccessResult> {
    explicit BadRequest(std::string path) : DecodableAPIRequest(std::move(path), "/{}") {}
  };
  auto apiClient = TMDbFactory::makeAPIClient("k", transport());
  // In turn: no leading slash, a raw space, a double slash that would make the next part a host
  // name, a # that would begin a fragment, and unescaped UTF-8 bytes. The error must hand back
  // each path exactly as it was given.
  for (std::string path : {"movie/550", "/a b", "//evil.example/x", "/x#y", "/\xC3\xA9"}) {
    SCOPED_TRACE(path);
    try {
      apiClient->perform(BadRequest(path));
      ADD_FAILURE() << "sent";
    } catch (const TMDbAPIError& error) {
      EXPECT_EQ(error.kind(), Kind::invalidURL);
      EXPECT_EQ(error.path(), path);
    }
  }
  // Counted once after the loop, so it covers all the paths together.
  EXPECT_EQ(server.requestCount(), 0u);
}

// Walks down the order of precedence: the viewer's key, then the configured one, then none at all.
TEST_F(Execution, TheKeyIsTheViewersWhenSetElseTheConfiguredOneElseTMDbIsNotConfigured) {
  pointConfigurationAtServer("configured");
  EXPECT_EQ(TMDbClient::applicationAPIKey(), "configured");
  // An empty key saved for the viewer counts as no key, so the configured one stays in force
  // instead of being hidden by an empty string.
  TMDbClient::saveUserAPIKey("");
  EXPECT_EQ(TMDbClient::applicationAPIKey(), "configured");
  TMDbClient::saveUserAPIKey("mine");
  EXPECT_EQ(TMDbClient::applicationAPIKey(), "mine");

  // Both sources have to go before the answer can be nullopt: the viewer's key leaves the
  // keychain, and then the configuration is set again without one.
  keychain->deleteItem(TMDbClient::userAPIKeyKey, accounts::KeychainStorageType::local);
  pointConfigurationAtServer(std::nullopt);
  EXPECT_EQ(TMDbClient::applicationAPIKey(), std::nullopt);

  // A client without a key throws NotConfigured from an ordinary call, but its key check just
  // answers false. Neither sends a request. This differs from an empty key given to makeAPIClient,
  // which does go into the address.
  auto unkeyed = makeClient(std::nullopt);
  EXPECT_THROW(unkeyed->movies()->popular(), platform::NotConfigured);
  EXPECT_FALSE(unkeyed->authentication()->validateKey());
  EXPECT_EQ(server.requestCount(), 0u);
}

// The key is a secret: a typed key goes where the passwords go, never to the defaults file, and
// replaces a copy an earlier build left there once a secret store that outlives the run holds it.
// A store for this run only removes nothing: the stored key stays for the next start.
TEST_F(Execution, ATypedKeyGoesToTheSecretStoreAndNeverToTheDefaultsFile) {
  auto& defaults = platform::DefaultsStore::shared();
  const auto local = accounts::KeychainStorageType::local;
  // Reads through a second store opened on the same path, so the answer comes from the file and
  // not from the shared store's memory. The flush has to come first, or the file could still hold
  // the previous state.
  const auto onDisk = [&] {
    EXPECT_TRUE(defaults.flush());  // written on the store's writer thread
    return platform::DefaultsStore(defaults.path()).string(TMDbClient::userAPIKeyKey);
  };
  struct Case {
    const char* name;
    // Whether the store outlives the run. It picks the store and decides which of the two outcomes
    // below is expected.
    bool persistent;
  };
  for (const Case c : {Case{"secrets file", true}, Case{"memory for the run", false}}) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<accounts::SecretStore> store = std::make_shared<accounts::MemorySecretStore>();
    // Each case gets a folder of its own.
    if (c.persistent) store = std::make_shared<accounts::FileSecretStore>((folder / c.name / "secrets.json").string());
    keychain = std::make_shared<accounts::KeychainWrapper>("test.tmdb", store);
    // saveUserAPIKey and userAPIKey are static and reach the keychain through the shared instance,
    // so it has to be replaced before the key is saved.
    accounts::KeychainWrapper::setShared(keychain);
    defaults.set(TMDbClient::userAPIKeyKey, "older");
    ASSERT_TRUE(defaults.synchronize());

    // The spaces around the key are deliberate: it must be stored and read back as typed,
    // untrimmed.
    TMDbClient::saveUserAPIKey("  typed key ");
    EXPECT_EQ(keychain->load(TMDbClient::userAPIKeyKey, local), "  typed key ");
    if (c.persistent) {
      EXPECT_EQ(TMDbClient::userAPIKey(), "  typed key ");
      // The old copy must be gone from the store in memory as well as from the file; a copy left
      // in memory could be written out again later.
      EXPECT_EQ(defaults.value(TMDbClient::userAPIKeyKey), std::nullopt);
      EXPECT_EQ(onDisk(), std::nullopt);
    } else {
      // The stored key stays in force; the typed one would be gone before the next start, the
      // first that would use it.
      EXPECT_EQ(TMDbClient::userAPIKey(), "older");
      EXPECT_EQ(onDisk(), "older");
      // What a restart finds.
      accounts::KeychainWrapper::setShared(
          std::make_shared<accounts::KeychainWrapper>("test.tmdb", std::make_shared<accounts::MemorySecretStore>()));
      EXPECT_EQ(TMDbClient::userAPIKey(), "older");
    }
  }

  // A store that refuses the key keeps nothing, and the key from before stays where it was.
  defaults.set(TMDbClient::userAPIKeyKey, "older");
  // With this store the save itself fails. saveUserAPIKey must not throw, and the copy in the
  // defaults has to survive, since it is then the only key left.
  accounts::KeychainWrapper::setShared(
      std::make_shared<accounts::KeychainWrapper>("test.tmdb", std::make_shared<test::RefusingSecretStore>()));
  ::testing::internal::CaptureStdout();
  TMDbClient::saveUserAPIKey("refused");
  const std::string console = ::testing::internal::GetCapturedStdout();
  // The key's value is the word looked for here. A line about the failure may be printed, but it
  // must not contain the key.
  EXPECT_EQ(console.find("refused"), std::string::npos) << console;
  EXPECT_EQ(TMDbClient::userAPIKey(), "older");
  EXPECT_EQ(onDisk(), "older");
}

// A key an earlier build kept in the defaults file moves to a secret store that keeps it across
// runs, and leaves the file only once that store holds it; a store that cannot keep it costs
// nothing.
TEST_F(Execution, AKeyInTheDefaultsFileMovesToTheSecretStoreWithoutEverBeingLost) {
  auto& defaults = platform::DefaultsStore::shared();
  const auto local = accounts::KeychainStorageType::local;
  // An ordinary file used as if it were a folder. Nothing can be created beneath it, whatever
  // rights the test runs with, so writing the secrets file fails reliably.
  const auto blocker = folder / "a file";
  std::ofstream(blocker) << "x";
  struct Case {
    const char* name;
    std::shared_ptr<accounts::SecretStore> store;
    // True only for a store that both accepts the key and keeps it across runs. For the other two
    // the copy in the defaults file must stay.
    bool moves;
  };
  const Case cases[] = {
      {"secrets file", std::make_shared<accounts::FileSecretStore>((folder / "secrets" / "secrets.json").string()),
       true},
      {"secrets file that cannot be written",
       std::make_shared<accounts::FileSecretStore>((blocker / "secrets.json").string()), false},
      {"memory for the run", std::make_shared<accounts::MemorySecretStore>(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    keychain = std::make_shared<accounts::KeychainWrapper>("test.tmdb", c.store);
    accounts::KeychainWrapper::setShared(keychain);
    try {
      // Plants a different value in the keychain first. Every case then expects \"older\", which
      // shows that a key in the defaults file wins over the keychain's copy.
      keychain->save(TMDbClient::userAPIKeyKey, "stale copy of an older build", local);
    } catch (const accounts::KeychainError&) {
      // the file that cannot be written keeps no copy
    }
    defaults.set(TMDbClient::userAPIKeyKey, "older");
    ASSERT_TRUE(defaults.synchronize());

    ::testing::internal::CaptureStdout();
    // Reading the key is what sets off the move; nothing else is called between planting the key
    // and looking at the disk.
    EXPECT_EQ(TMDbClient::userAPIKey(), "older");
    EXPECT_EQ(TMDbClient::userAPIKey(), "older");  // the second read finds it where the first left it
    const std::string console = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(console.find("older"), std::string::npos) << console;
    ASSERT_TRUE(defaults.flush());
    const auto onDisk = platform::DefaultsStore(defaults.path()).string(TMDbClient::userAPIKeyKey);
    if (c.moves) {
      // The move overwrites the stale value planted above, so the two copies cannot disagree
      // afterwards.
      EXPECT_EQ(keychain->load(TMDbClient::userAPIKeyKey, local), "older");
      EXPECT_EQ(onDisk, std::nullopt);
      // What a restart finds.
      EXPECT_EQ(accounts::FileSecretStore((folder / "secrets" / "secrets.json").string())
                    .load({"test.tmdb", TMDbClient::userAPIKeyKey, local}),
                "older");
    } else {
      EXPECT_EQ(onDisk, "older");
    }
  }
}

// validateKey reports a refused key and a dropped connection alike as false and lets no exception
// out. A caller therefore cannot tell a wrong key from a missing connection by its answer.
TEST_F(Execution, TheKeyCheckAnswersFalseOnEveryFailure) {
  server.on("GET", "/3/authentication", test::FakeReply::json(R"({"success":true})"));
  EXPECT_TRUE(client->authentication()->validateKey());
  server.on("GET", "/3/authentication", test::FakeReply::json(R"({"success":false,"status_code":7,"status_message":"x"})", 401));
  EXPECT_FALSE(client->authentication()->validateKey());
  server.on("GET", "/3/authentication", test::FakeReply::dropConnection());
  EXPECT_FALSE(client->authentication()->validateKey());
}

// Country codes are matched case-sensitively, and a code that is not in the reply gives an empty
// result rather than an error.
TEST_F(Execution, OneCountrysWatchProvidersAndContentRatingArePickedByExactCode) {
  server.on("GET", "/3/movie/1/watch/providers",
            test::FakeReply::json(R"({"id":1,"results":{"CZ":{"link":"l"},"SK":{"link":"m"}}})"));
  EXPECT_TRUE(client->movies()->watchProviders(1, "CZ"));
  EXPECT_FALSE(client->movies()->watchProviders(1, "cz"));
  server.on("GET", "/3/tv/2/content_ratings", test::FakeReply::json(R"({"id":2,"results":[
      {"descriptors":[],"iso_3166_1":"US","rating":"TV-14"},{"descriptors":[],"iso_3166_1":"US","rating":"TV-MA"}]})"));
  // The reply lists US twice, and the first entry wins: TV-14, not TV-MA.
  EXPECT_EQ(client->tvSeries()->contentRatings(2, "US")->rating, "TV-14");
  EXPECT_EQ(client->tvSeries()->contentRatings(2, "us"), std::nullopt);
}

// The first reply is a 200 that decodes well, so the status alone does not decide the outcome:
// success false in the body has to become an error too. The account id 7 appears in the path.
TEST_F(Execution, MarkingThatTMDbDidNotTakeIsAnError) {
  server.on("POST", "/3/account/7/favorite", test::FakeReply::json(R"({"success":false})"));
  EXPECT_EQ(tmdbErrorOf([&] { client->account()->addFavouriteMovie(550, 7, Session{true, "S"}); }), TMDbError::unknown());
  server.on("POST", "/3/account/7/favorite", test::FakeReply::json(R"({"success":true,"status_code":1})"));
  EXPECT_NO_THROW(client->account()->addFavouriteMovie(550, 7, Session{true, "S"}));
}

// The approval page lies outside the API's /3 prefix. The redirect is percent-encoded whole, so
// its own ?x=1 stays part of the redirect_to value instead of becoming a parameter of the approval
// page.
TEST_F(Execution, TheApprovalAddressIsOnTheWebRoot) {
  Token token{true, "abc", {}};
  EXPECT_EQ(client->authentication()->authenticateURL(token), server.url("/authenticate/abc"));
  EXPECT_EQ(client->authentication()->authenticateURL(token, "tavek://done?x=1"),
            server.url("/authenticate/abc?redirect_to=tavek%3A%2F%2Fdone%3Fx%3D1"));
}

// Status 418 has no kind of its own, so even with a text it equals unknown(). Network errors are
// equal with or without a cause, which lets a test compare against network(nullptr).
TEST(APIErrors, EqualityComparesCaseAndTextButNotTheCarriedErrors) {
  EXPECT_EQ(TMDbAPIError::forStatusCode(401, "a"), TMDbAPIError::forStatusCode(401, "a"));
  EXPECT_NE(TMDbAPIError::forStatusCode(401, "a"), TMDbAPIError::forStatusCode(401, std::nullopt));
  EXPECT_NE(TMDbAPIError::forStatusCode(401, "a"), TMDbAPIError::forStatusCode(403, "a"));
  EXPECT_EQ(TMDbAPIError::forStatusCode(418, "a"), TMDbAPIError::unknown());
  EXPECT_EQ(TMDbAPIError::network(std::make_exception_ptr(std::runtime_error("x"))), TMDbAPIError::network(nullptr));
  EXPECT_NE(TMDbAPIError::invalidURL("/a b"), TMDbAPIError::invalidURL("/c d"));
}

// Image languages lose everything from the hyphen on. \"en-US\" becomes en, while \"\" and \"-\"
// have nothing left and are dropped. Duplicates that the cut creates are kept, as in pt,pt. Video
// languages keep their region and get no closing null.
TEST(LanguageFilters, ImageLanguagesAreCutAtTheRegionAndEndWithNull) {
  EXPECT_EQ(imageLanguagesText({"en-US", "cs", "", "-"}), "en,cs,null");
  EXPECT_EQ(imageLanguagesText({"pt-BR", "pt"}), "pt,pt,null");
  EXPECT_EQ(imageLanguagesText({}), "null");
  EXPECT_EQ(videoLanguagesText({"en-US", "cs"}), "en-US,cs");
  EXPECT_EQ(videoLanguagesText({}), "");
}

// 720.5 must be refused and not cut to 720. The path in the message counts list entries from zero,
// so the first video is results[0].
TEST(DecodingDiagnostic, AFractionInAVideoSizeIsATypeMismatch) {
  try {
    platform::decodeText<VideoCollection>(
        R"({"id":1,"results":[{"id":"v","name":"n","site":"s","key":"k","type":"Clip","size":720.5}]})", wireCoding);
    FAIL() << "decoded";
  } catch (const platform::DecodingError& error) {
    EXPECT_EQ(decodingDiagnostic(error).str(), "Chyba: Nesúlad typov pre 'Int64' v [results[0].size]");
  }
}

// Two requests built from the same arguments get different identifiers yet compare equal; changing
// one argument from 2 to 3 makes them differ. The raw-value lookups at the end match exact case,
// so \"Day\" and \"get\" give nothing.
TEST(Requests, EqualityIgnoresTheIdentifier) {
  FavouriteMoviesRequest a(FavouriteSort::createdAt(true), 2, 7, "S");
  FavouriteMoviesRequest b(FavouriteSort::createdAt(true), 2, 7, "S");
  EXPECT_EQ(a, b);
  EXPECT_NE(a.id(), b.id());
  EXPECT_NE(a, FavouriteMoviesRequest(FavouriteSort::createdAt(true), 3, 7, "S"));
  // A given identifier is kept as it is, and still takes no part in equality.
  DecodableAPIRequest<AccountDetails> given(RequestID("6f1c3c1e-9a47-4d2b-8c1e-2f4b6a8d0e11"), "/account",
                                            "/account", QueryItems().add("session_id", std::string("S")));
  EXPECT_EQ(given.id(), "6f1c3c1e-9a47-4d2b-8c1e-2f4b6a8d0e11");
  EXPECT_EQ(given, DecodableAPIRequest<AccountDetails>("/account", "/account", QueryItems().add("session_id", std::string("S"))));
  EXPECT_EQ(platform::encodeText(EmptyBody{}), "{}");
  EXPECT_EQ(trendingTimeWindowFromRawValue("week"), TrendingTimeWindowFilterType::week);
  EXPECT_EQ(trendingTimeWindowFromRawValue("Day"), std::nullopt);
  EXPECT_EQ(methodFromRawValue("get"), std::nullopt);
  EXPECT_EQ(methodFromRawValue("DELETE"), HTTPRequest::Method::delete_);
}

}  // namespace
}  // namespace tavek::tmdb::testing
