// No reply text reaches the console. Every service of the loopback world (and Kra, DareDuRovudi
// and a Stremio add-on on servers of their own) answers every request with a reply that carries a
// marker: echoing the request line (whose query holds the configured keys), holding the marker in
// JSON, XML, HTML, form and header shapes, with error statuses, or as a success that does not
// decode. Every secret setting of config.json and every stored password holds the marker too. The
// whole app and every client are driven; the marker never shows on the console, with the debug
// traces on and off, while the lines still name the service, the status, the size and content
// type, and where a reply failed to decode.
#include <algorithm>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/content_view.hpp"
#include "backend/ombex_api_service.hpp"
#include "e2e_fixture.hpp"
#include "platform/http.hpp"
#include "platform/log.hpp"
#include "sources/daredurovudi/daredu_rovudi_service.hpp"
#include "sources/kra/kra_login_service.hpp"
#include "sources/stremio/stremio_addon.hpp"
#include "streams/media_search_api.hpp"
#include "trakt/trakt_service.hpp"
#include "trakt/trakt_tv_login_service.hpp"
#include "wikidata/wiki_data.hpp"

namespace tavek::app {
namespace {

// The tests run the app against servers that put a known word in their replies, then search the
// captured standard output for that word. shapes() supplies named reply functions, plantEverywhere
// installs one of them on the world's servers and the three extra ones, and consoleWith captures
// what driveEveryService makes the app print. Order matters: settings and stored passwords go in
// during SetUp, a reply is planted before the app is built, and the app is torn down before the
// capture ends. The first test looks for the marker's absence over all shapes, the second for the
// wording that replaces it.
constexpr const char* kMarker = "Zq8MarkerXv3";
// A std::string copy lets the shapes write marker + "text", which two char pointers would not
// allow. The marker is letters and digits only, so percent encoding and JSON or XML escaping leave
// it as it is and one plain search finds it in any of those forms.
const std::string marker = kMarker;

// Rebuilds the request without its headers or body. Method GET, path /a and query k=v give "GET
// /a?k=v"; with an empty query the question mark is left out too.
std::string requestLine(const test::RecordedRequest& r) {
  return r.method + " " + r.path + (r.rawQuery.empty() ? "" : "?" + r.rawQuery);
}

// The proxy address and the request line can hold characters such as & and =, which would split a
// form field if they were put in raw.
std::string formEncoded(const std::string& text) { return platform::percentEncode(text); }

// The name serves both as the trace text of a failing run and as the key that shapeNamed looks up,
// so renaming a shape means changing the second test too. The reply is a function, not a fixed
// value, because it is called for a request and may echo it.
struct Shape {
  const char* name;
  test::World::Planted reply;
};

// The replies every service gives, one shape at a time.
std::vector<Shape> shapes() {
  using test::FakeReply;
  using test::RecordedRequest;
  // The lambdas capture nothing and read only the global marker and their argument, so the list
  // can be rebuilt or copied freely and one function can answer on several servers.
  return {
      {"a JSON error that echoes the request, 500",
       [](const RecordedRequest& r) {
         // The marker sits under several field names used for error texts, so clients that read
         // different fields still pick it up. status_code and success keep a number and a boolean,
         // so those two fields can decode.
         nlohmann::json body = {{"status_code", 7},   {"status_message", marker + " refused"}, {"success", false},
                                {"error", marker},    {"msg", marker},                         {"message", marker},
                                {"code", marker},     {"request", requestLine(r)}};
         return FakeReply::json(body.dump(), 500);
       }},
      {"an HTML page that echoes the request, 502",
       [](const RecordedRequest& r) {
         return FakeReply::text("<html><body><h1>Bad Gateway</h1><p>" + requestLine(r) + "</p><p>" + marker +
                                    "</p></body></html>",
                                502)
             .withHeader("Content-Type", "text/html; charset=utf-8");
       }},
      {"an XML refusal, 200",
       [](const RecordedRequest& r) {
         // The HTTP status is a success here and only the body says FATAL, so a client has to
         // parse the XML to learn that it was refused. The marker stands in element text and in an
         // attribute.
         FakeReply reply = FakeReply::text("<?xml version=\"1.0\" encoding=\"UTF-8\"?><response><status>FATAL</status><code>" +
                                           marker + "</code><message>" + marker + " " + requestLine(r) +
                                           "</message><token password=\"" + marker + "\">" + marker +
                                           "</token></response>");
         reply.contentType = "text/xml; charset=UTF-8";
         return reply;
       }},
      {"a form that holds a proxy password, 400",
       [](const RecordedRequest& r) {
         FakeReply reply = FakeReply::text("error=" + marker + "&proxy=" +
                                               formEncoded("http://proxyuser:" + marker + "@10.0.0.1:3128") +
                                               "&request=" + formEncoded(requestLine(r)),
                                           400);
         reply.contentType = "application/x-www-form-urlencoded";
         return reply;
       }},
      {"JSON of the wrong values, 200",
       [](const RecordedRequest& r) {
         // Identifiers and dates are given as the marker, so a record that expects a number or a
         // date there fails with the offending text at hand.
         const nlohmann::json row = {{"id", marker},          {"_id", marker},          {"title", marker},
                                     {"name", marker},        {"release_date", marker}, {"poster_path", marker},
                                     {"url", marker},         {"q", marker},            {"n", marker},
                                     {"l", marker},           {"ident", marker},        {"filename", marker},
                                     {"type", marker},        {"first_air_date", marker}, {"created_at", marker}};
         // Braces around row make a list of one, so results, media, items and streams are lists,
         // while user, search and meta are the object itself. device_code and user_code go the
         // other way: they are numbers, because the marker would decode as a text there.
         nlohmann::json body = {{"page", marker},     {"results", {row}},   {"total_pages", marker},
                                {"media", {row}},     {"items", {row}},     {"user", row},
                                {"search", row},      {"success", marker},  {"error", marker},
                                {"device_code", 7},   {"user_code", 8},     {"verification_url", marker},
                                {"expires_in", marker}, {"access_token", marker}, {"streams", {row}},
                                {"meta", row},        {"id", marker},       {"resources", marker},
                                {"request", requestLine(r)}};
         return FakeReply::json(body.dump());
       }},
      {"a JSON list of the wrong values, 200",
       [](const RecordedRequest& r) {
         // The top level is a list instead of an object. The second test relies on this shape to
         // see a failure placed at [0], the first of the two equal rows.
         const nlohmann::json row = {{"_id", marker}, {"id", marker},  {"q", marker}, {"n", marker},
                                     {"l", marker},   {"url", marker}, {"request", requestLine(r)}};
         return FakeReply::json(nlohmann::json::array({row, row}).dump());
       }},
      {"values that decode where a text is due, 200",
       [](const RecordedRequest& r) {
         // The device fields have matching types here, a text for the codes and numbers for the
         // times, so requestDeviceCode has something it can decode. driveEveryService can then go
         // on to pollForToken with a code made of the marker.
         nlohmann::json body = {{"device_code", marker + "-device"},
                                {"user_code", marker},
                                {"verification_url", "https://trakt.tv/activate"},
                                {"expires_in", 600},
                                {"interval", 5},
                                {"success", false},
                                {"error", marker + " " + requestLine(r)},
                                {"status", marker},
                                {"msg", marker}};
         return FakeReply::json(body.dump());
       }},
      {"headers that echo the request, 500",
       [](const RecordedRequest& r) {
         // The body is the bare marker, so the request line travels only in the X-Request header.
         FakeReply reply = FakeReply::text(marker, 500).withHeader("X-Request", requestLine(r));
         // The content type itself holds the marker, so a log line that copies it as received
         // would show it. The second test expects the words "another content type" for this shape.
         reply.contentType = marker + "/html";
         // reply is a named local, so the move hands it to withHeader as an rvalue, as the chained
         // call on the fresh temporary above did.
         return std::move(reply).withHeader("WWW-Authenticate", "Bearer realm=\"" + marker + "\"");
       }},
      {"maps whose keys echo the request, 200",
       [](const RecordedRequest& r) {
         // A record that reads an object as a map takes its keys from the reply: each key here is
         // the request line, and each value the wrong type, so that decoding fails at the key.
         const nlohmann::json keyed = {{requestLine(r) + " session " + marker, 7}, {marker, 8}};
         // Here the value under the echoed key is a list holding 7, the wrong type for a title
         // text, while keyed holds plain numbers.
         const nlohmann::json titled = {{requestLine(r) + " " + marker, {7}}};
         const nlohmann::json row = {{"title", titled}, {"titles", titled}, {"conversions", keyed}, {"_id", "s1"},
                                     {"n", titled}, {"services", keyed}, {"URL", keyed}, {"subtitles", keyed}};
         // The title, duration and download address have ordinary values, so they need not be what
         // stops the decoding before it reaches a map. The maps appear both at the top level and
         // inside the rows, since records read them at different depths.
         nlohmann::json body = {{"title", "A title"}, {"duration", 10},      {"download", "https://cdn.example/v"},
                                {"conversions", keyed}, {"services", keyed},   {"results", {row}},
                                {"items", {row}},       {"titles", titled},    {"media", {row}}};
         return FakeReply::json(body.dump());
       }},
      {"a configuration naming hosts with user info, 200",
       [](const RecordedRequest& r) {
         const std::string address = "https://user:" + marker + "@sosac.example/" + marker + requestLine(r);
         nlohmann::json body = {{"domain", address},           {"domain_label", marker},
                                {"streaming_provider", address}, {"streaming_provider_label", marker},
                                {"news", marker}};
         return FakeReply::json(body.dump());
       }},
      {"a 301 to the request's path under /v2",
       [](const RecordedRequest& r) { return FakeReply::redirect("/v2" + r.path + "/" + marker, 301); }},
      {"a 302 to a path of the server's own",
       [](const RecordedRequest&) { return FakeReply::redirect("/redir/" + marker, 302); }},
      {"a 307 to an address with user info",
       [](const RecordedRequest& r) {
         // Taking the host from the request sends the redirect back to the server that was asked,
         // port included, so the client stays on the loopback world. A request without a Host
         // header falls back to 127.0.0.1.
         const std::string host = r.header("Host").value_or("127.0.0.1");
         // A 307 keeps the method and body, so a client that follows it repeats a POST as a POST.
         return FakeReply::redirect("http://viewer:" + marker + "@" + host + "/" + marker, 307);
       }},
      {"a reply closed half way", [](const RecordedRequest&) { return FakeReply::dropConnection(); }},
      {"text that is no JSON, 200",
       [](const RecordedRequest& r) {
         // The text starts with the marker and its brace is never closed. Parsers such as
         // nlohmann's quote what they last read in their error message, so passing that message on
         // would print the reply.
         return FakeReply::text(marker + " " + requestLine(r) + " {\"access_token\": \"" + marker + "\"");
       }},
  };
}

// The result refers into the vector passed in, so it must not outlive that vector; the second test
// keeps its list in a local for this.
const Shape& shapeNamed(const std::vector<Shape>& all, std::string_view name) {
  for (const auto& shape : all)
    if (shape.name == name) return shape;
  // An unknown name stops the test with an error instead of letting it run on some other shape.
  throw std::runtime_error("no such shape");
}

// GoogleTest builds one fixture per test, so the first test reuses a single world and a single set
// of servers for 30 runs, 15 shapes with traces off and again with them on. What must be fresh for
// a run, the planted reply, the request log and the app, is renewed by consoleWith and
// driveEveryService.
class ConsoleMarkerTest : public WorldTest {
 protected:
  void SetUp() override {
    // The base class comes first because the lines below use the world and the keychain.
    WorldTest::SetUp();
    // Every secret setting holds the marker; the services that the world has no server for get
    // one of their own.
    for (auto* extra : {&kra, &daredu, &stremio}) {
      *extra = std::make_unique<test::FakeServer>(test::TlsFixture::localhost()->serverTls());
      (*extra)->setFallback([this](const test::RecordedRequest& r) { return plantedReply(r); });
    }
    platform::Config config = world->config();
    // service is a copy, so a change counts only once setService writes it back. The callback
    // edits just the fields it names and leaves the service's others as the world configured them.
    auto set = [&](const std::string& name, auto change) {
      platform::ServiceConfig service = config.service(name);
      change(service);
      config.setService(name, service);
    };
    set("tmdb", [](auto& s) { s.apiKey = marker + "-tmdb-key"; });
    set("trakt", [](auto& s) {
      // The secrets share the marker but differ in their suffix, so a line printed by a failing
      // check tells which setting got out.
      s.clientId = marker + "-client-id";
      s.clientSecret = marker + "-client-secret";
    });
    set("backend", [](auto& s) { s.apiKey = marker + "-backend-key"; });
    // The legacy service's token is part of its base path.
    set("legacyStreams", [&](auto& s) { s.baseUrl = world->server("legacyStreams").baseUrl() + "/" + marker + "-token/legacy"; });
    // Sosac's base and a mirror share a host, with tokens in their paths.
    set("sosac", [&](auto& s) {
      s.extra["loginChecksumSalt"] = marker + "-salt";
      // Base and mirror have the same scheme, host and port and differ only in their path, which
      // holds a token. A log line therefore has to tell them apart by setting name, as the second
      // test checks with services.sosac.baseUrl and services.sosac.mirrors[0].
      const std::string base = world->server("sosac").baseUrl();
      s.baseUrl = base + "/" + marker + "-sosac-token";
      s.mirrors = {base + "/" + marker + "-mirror-token/config"};
    });
    set("hellspy", [&](auto& s) { s.baseUrl = world->server("hellspy").baseUrl() + "/hs/" + marker + "-hellspy-token"; });
    set("kra", [&](auto& s) { s.baseUrl = kra->baseUrl(); });
    set("daredurovudi", [&](auto& s) { s.baseUrl = daredu->baseUrl(); });
    set("stremio", [&](auto& s) { s.baseUrl = stremio->baseUrl() + "/" + marker + "-addon-token"; });
    // The edits go into a local copy until this call. It has to come before makeApp and before
    // driveEveryService reads the Stremio address from the shared configuration.
    platform::Config::setShared(config);

    auto store = [this](const char* key, const std::string& value) {
      // The keychain takes the value before the key, while store takes the key first; both are
      // texts, so a swap would compile.
      keychain->set(value, key, std::nullopt, accounts::KeychainStorageType::iCloud);
    };
    // User names carry no marker, so the tests make no claim about them.
    store(webshare::WebShareService::usernameKey, "viewer");
    store(webshare::WebShareService::passwordKey, marker + "-webshare-password");
    store(fastshare::FastShareService::userNameKey, "viewer");
    store(fastshare::FastShareService::passwordKey, marker + "-fastshare-password");
    store(fastshare::FastShareService::userHashKey, marker + "-hash");
    store(sosac::SosacService::usernameKey, "viewer");
    store(sosac::SosacService::passwordKey, marker + "-sosac-password");
  }

  void TearDown() override {
    // The trace switch is not part of the fixture and outlives it. Resetting it here, where it
    // also runs after a failed check, keeps traces from staying on for later tests.
    platform::setDebugLoggingForTesting(false);
    WorldTest::TearDown();
    // The fallbacks capture this and use plantedMutex and planted. Those members are declared
    // after the servers and so are destroyed before them; stopping here ends the serving while
    // they still exist.
    for (auto* extra : {&kra, &daredu, &stremio}) (*extra)->stop();
  }

  // Answers for the three extra servers. The lock is held while the reply is built, so the
  // function cannot be swapped in the middle of a request, and requests to these servers take
  // turns. Before the first plant the answer is a 404.
  test::FakeReply plantedReply(const test::RecordedRequest& request) {
    std::lock_guard lock(plantedMutex);
    return planted ? planted(request) : test::FakeReply::withStatus(404);
  }

  // The world's services take the reply through plant, the extra servers through the planted
  // member that their fallback reads. Both must be set, or the two groups would answer with
  // different shapes.
  void plantEverywhere(const test::World::Planted& reply) {
    for (const auto& name : test::World::serviceNames()) world->plant(name, reply);
    std::lock_guard lock(plantedMutex);
    planted = reply;
  }

  // Most shapes make calls throw, and only the console output counts here. Catching everything per
  // call lets the next ones still run; one escaping exception would skip the rest of the drive.
  template <class F>
  static void swallow(F&& call) {
    try {
      call();
    } catch (...) {
    }
  }

  // Every service's calls: the app's own roads (the home rows, a movie detail and its stream
  // search) and each client's calls that the app makes elsewhere.
  void driveEveryService() {
    // A new app for each run keeps sessions and cached results of an earlier shape out of this
    // one. The reply is already planted, so requests made at startup get it too.
    makeApp();
    {
      // The block ends the harness's life before the direct calls below and well before
      // app.reset().
      ui::Harness h;
      h.setRoot(std::make_shared<ContentView>(app));
      // Waits for a first request to both services, or for the limit of 30. Whether requests were
      // made is checked by the caller, not here.
      h.waitUntil([&] { return world->requestCount("tmdb") > 0 && world->requestCount("backend") > 0; }, 30);
      h.setRoot(app->makeMovieDetail(test::World::firstMovieId));
      h.waitUntil([&] {
        const auto texts = h.texts();
        // rfind with position 0 tests for a prefix, so the error text may go on with details. With
        // a shape that never leads to this message the wait runs to its limit.
        return std::any_of(texts.begin(), texts.end(),
                           [](const std::string& t) { return t.rfind("Error: Failed to load movie details", 0) == 0; });
      }, 30);
      // Lets go of the detail view while the app it came from still exists.
      h.setRoot(nullptr);
    }
    const streams::TraktIds ids{.trakt = 500001, .slug = std::string("movie-1001"), .imdb = std::string("tt0001001"),
                                .tmdb = 1001};
    swallow([&] { app->webshareService()->login("viewer", marker + "-typed-password"); });
    // The three services have different types, and a braced list needs one, so they are converted
    // to the shared protocol first.
    for (const auto& source : {std::shared_ptr<streams::SearchStreamServiceProtocol>(app->webshareService()),
                               std::shared_ptr<streams::SearchStreamServiceProtocol>(app->fastShareService()),
                               std::shared_ptr<streams::SearchStreamServiceProtocol>(app->hellSpyService())}) {
      swallow([&] { source->searchMovie("The Matrix", std::string("1999")); });
      swallow([&] { source->searchEpisode("The Matrix Files", 1, 2, std::string("2008")); });
    }
    swallow([&] { app->webshareService()->fileLink("ws1"); });
    {
      // The video is made by hand because a search under these shapes cannot be relied on to
      // return one.
      hellspy::HellSpyAPI::VideoItem video;
      video.id = 101;
      video.fileHash = "h101";
      swallow([&] { app->hellSpyService()->streams(video); });
    }
    swallow([&] { app->webshareService()->userData(); });
    swallow([&] { app->fastShareService()->login("viewer", marker + "-typed-password"); });
    swallow([&] { app->sosacService()->login("viewer", marker + "-typed-password"); });
    swallow([&] { app->searchService()->fetchSosacMovies("The Matrix", std::string("1999")); });
    swallow([&] { app->searchService()->findSosacShow("The Matrix Files", std::string("2008")); });
    swallow([&] { app->sosacService()->api()->apiRequestJSON("movies/lists/new", "/movies/lists/{}"); });
    swallow([&] { app->sosacService()->firstStreamURL("sosac7"); });
    swallow([&] { app->searchService()->backendMovieStreams(1001); });
    swallow([&] { app->wikiData()->fetchTitles(std::string("tt0001001")); });
    const auto& backend = app->ombexService();
    swallow([&] { backend->titlesWithStreams(backend::ApiDataType::movie, 1, 20); });
    swallow([&] { backend->streams("1001", backend::ApiDataType::movie); });
    swallow([&] { backend->titleByExternalId("tt0001001", "movie"); });
    swallow([&] { backend->seasons(1, "en"); });
    swallow([&] { backend->postTitleView("1001", "movie", "tmdb"); });
    swallow([&] { backend->saveStream(backend::MediaAssetInfo{}); });
    swallow([&] { backend->analyzeVideo("https://cdn.example/v.mkv", 10); });
    const auto& media = app->media();
    swallow([&] { media->searchMedia(ids, std::nullopt, "movie"); });
    swallow([&] { media->getMediaStreams(1, 20, 1, "movie"); });
    swallow([&] { media->existsIdent(std::string("ws1")); });
    swallow([&] { media->saveStream(backend::MediaAssetInfo{}); });
    swallow([&] { media->submitMediaEntry(streams::MediaEntry{}); });
    auto traktService = app->traktService();
    swallow([&] { traktService->getTrendingMovies(1, 20); });
    swallow([&] { traktService->getMovieSummary("tt0001001", true); });
    {
      trakt::TraktTVLoginService pairing(traktService);
      swallow([&] {
        // Polling needs the code, so both calls share one swallow: if the code does not decode,
        // the poll is skipped.
        const auto code = pairing.requestDeviceCode();
        pairing.pollForToken(code);
      });
    }
    swallow([&] { app->kraLoginService()->login("viewer", marker + "-kra-password"); });
    swallow([&] { app->kraLoginService()->readTokenFromKra(); });
    swallow([&] {
      auto daredurovudi = app->dareduRovudisService();
      // The token is set directly, so the call below has a marked secret to work with without a
      // login that succeeded.
      daredurovudi->setToken(marker + "-baron-token");
      daredurovudi->movieStreamInfo(std::string("tt0133093"), std::nullopt, std::nullopt, std::nullopt);
    });
    swallow([&] {
      // The outer swallow covers building the client as well. The first two fetches have their
      // own, so a failing manifest does not prevent the stream and meta requests.
      stremio::StremioAddonClient addon(platform::Config::shared().service("stremio").baseUrl);
      swallow([&] { addon.fetchManifest(); });
      swallow([&] { addon.fetchStreams("movie", "tt0133093"); });
      addon.fetchMeta("movie", "tt0133093");
    });
    // The order matters: the app goes first, then running background work is waited for, and then
    // what it left on the main queue is run. Lines printed late this way still fall inside the
    // capture of this shape instead of the next one's.
    app.reset();
    platform::joinBackgroundWork();
    platform::MainQueue::drain();
  }

  // What the console said while every service gave this shape of reply.
  std::string consoleWith(const Shape& shape) {
    plantEverywhere(shape.reply);
    // Clearing the log makes the request counts belong to this shape, both for the wait in
    // driveEveryService and for the checks in the first test.
    world->clearLog();
    ::testing::internal::CaptureStdout();
    driveEveryService();
    // This also ends the capture, which GoogleTest allows only one at a time, so the next shape
    // can start its own.
    return ::testing::internal::GetCapturedStdout();
  }

  // Keeps the lines that contain the text, each closed with a line break. It shortens failure
  // messages, and it also narrows a search: a phrase found in its result stood on a line of the
  // wanted kind.
  static std::string linesWith(const std::string& console, const std::string& text) {
    std::istringstream in(console);
    std::string out;
    for (std::string line; std::getline(in, line);)
      if (line.find(text) != std::string::npos) out += line + "\n";
    return out;
  }

  std::unique_ptr<test::FakeServer> kra, daredu, stremio;
  std::mutex plantedMutex;
  // Empty until the first plantEverywhere; read by the extra servers and written by the test, in
  // both cases under plantedMutex.
  test::World::Planted planted;
};

TEST_F(ConsoleMarkerTest, NoReplyTextOrSecretSettingReachesTheConsoleWithOrWithoutTraces) {
  for (const bool traces : {false, true}) {
    platform::setDebugLoggingForTesting(traces);
    for (const auto& shape : shapes()) {
      SCOPED_TRACE(std::string(shape.name) + (traces ? ", traces on" : ", traces off"));
      const std::string console = consoleWith(shape);
      // On failure only the lines that hold the marker are printed, not the whole console.
      EXPECT_EQ(console.find(marker), std::string::npos) << linesWith(console, marker);
      // A console without the marker proves nothing if no request was made, so these services must
      // have been asked at least once under the current shape.
      for (const char* service : {"trakt", "legacyStreams", "sosac", "sosacPlayer", "webshare", "backend", "tmdb"})
        EXPECT_GT(world->requestCount(service), 0u) << service << " was asked nothing";
      EXPECT_GT(kra->requests().size() + daredu->requests().size() + stremio->requests().size(), 0u);
    }
  }
}

// What a reader acts on still shows in place of the body: the service, the status, the size and
// content type, and where decoding failed.
TEST_F(ConsoleMarkerTest, TheLinesNameServiceStatusSizeContentTypeAndWhereDecodingFailed) {
  platform::setDebugLoggingForTesting(true);
  // Kept in a local because shapeNamed returns references into it.
  const auto all = shapes();
  std::string console = consoleWith(shapeNamed(all, "a JSON error that echoes the request, 500"));
  // The expected text stops before the size, since the body echoes the request line and its length
  // changes from request to request.
  EXPECT_NE(console.find("Response body: status 500, "), std::string::npos) << linesWith(console, "Response body");
  EXPECT_NE(console.find(" bytes, application/json"), std::string::npos) << linesWith(console, "Response body");

  console = consoleWith(shapeNamed(all, "text that is no JSON, 200"));
  EXPECT_NE(console.find("API Error Response: legacyStreams reply with status 200, "), std::string::npos)
      << linesWith(console, "API Error Response");
  // Searching within linesWith ties the content type and the reason to an API Error Response line;
  // the same words elsewhere on the console would not count.
  EXPECT_NE(linesWith(console, "API Error Response").find("text/plain does not decode: data corrupted: the text is not valid JSON"),
            std::string::npos)
      << linesWith(console, "API Error Response");
  EXPECT_NE(console.find("Sosac reply: status 200, "), std::string::npos) << linesWith(console, "Sosac");

  console = consoleWith(shapeNamed(all, "a JSON list of the wrong values, 200"));
  // The doubled backslash means the console shows a backslash and an n as two characters, not a
  // line break. The place and size checked next can therefore stand on the same line and be found
  // through linesWith.
  EXPECT_NE(console.find("JSONDecoder decode error: \\n"), std::string::npos) << linesWith(console, "JSONDecoder");
  EXPECT_NE(linesWith(console, "JSONDecoder").find("at [0]."), std::string::npos) << linesWith(console, "JSONDecoder");
  EXPECT_NE(linesWith(console, "JSONDecoder").find("bytes)"), std::string::npos) << linesWith(console, "JSONDecoder");

  console = consoleWith(shapeNamed(all, "headers that echo the request, 500"));
  // The failure message is cut to the first 4000 characters; a shorter console is printed whole.
  EXPECT_NE(console.find("another content type"), std::string::npos) << console.substr(0, 4000);

  // Of a configured address, the setting and its scheme and host: two on one host stay apart.
  console = consoleWith(shapeNamed(all, "a configuration naming hosts with user info, 200"));
  EXPECT_NE(console.find("Sosac: the configuration from services.sosac."), std::string::npos)
      << linesWith(console, "Sosac");
  // A redirect loop is no failure the transport tells: Sosac names each setting that failed, and why.
  console = consoleWith(shapeNamed(all, "a 302 to a path of the server's own"));
  // The same 302 answers every path, so following it leads to /redir/ again and again and no
  // configuration arrives. The text ends at "(http" because the port is not fixed.
  EXPECT_NE(console.find("Failed to load configuration from: services.sosac.baseUrl (http"), std::string::npos)
      << linesWith(console, "Failed to load");
  EXPECT_NE(console.find("Failed to load configuration from: services.sosac.mirrors[0] (http"), std::string::npos)
      << linesWith(console, "Failed to load");
  // A redirect by whose request it continues, its status and where it points.
  EXPECT_NE(console.find("Request: GET webshare after a 302 to https://localhost\n"), std::string::npos)
      << linesWith(console, "Request:");
  // A map's key by its place and size.
  console = consoleWith(shapeNamed(all, "maps whose keys echo the request, 200"));
  // The size is left out of the expected text as it depends on the request: for "GET /a" the key
  // has 6 + 9 + 12 = 27 characters, the request line, " session " and the marker.
  EXPECT_NE(console.find("conversions[key "), std::string::npos) << linesWith(console, "conversions");
}

}  // namespace
}  // namespace tavek::app
