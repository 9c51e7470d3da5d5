/*
 * Exercises MediaSearchAPI over real HTTP against a local fake server: title lookup, existence
 * check, listing, saving a stream and submitting a form entry. Each test registers a canned reply
 * for a path, makes the call, then inspects either the result or the request the server recorded.
 * Much of it concerns how failures are sorted, since the operations differ in whether the status,
 * the body or the transport decides which error type comes out. The last two tests build the
 * object without an address and from the shared configuration.
 */
#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "platform/config.hpp"
#include "platform/http.hpp"
#include "streams/media_search_api.hpp"
#include "support/fake_server.hpp"

namespace tavek::streams {
namespace {

using test::FakeReply;
using test::FakeServer;

constexpr const char* kSearch = "/tavek/ombex_api_search_medias.php";
constexpr const char* kCheck = "/tavek/ombex_api_check_stream_exists.php";
constexpr const char* kSave = "/tavek/ombex_api_stream.php";
constexpr const char* kList = "/tavek/ombex_api_get_media_streams.php";
constexpr const char* kSubmit = "/tavek/ombex_api_req.php";

class MediaSearchAPITest : public ::testing::Test {
 protected:
  FakeServer server;
  // Members are initialised in the order they are declared, and this one asks the server for its
  // address and client options, so server has to stay above it.
  MediaSearchAPI api{server.url("/tavek/"), platform::makeCurlHttpClient(server.clientOptions())};

  // back() needs at least one recorded request, so this may be called only after an operation that
  // reached the server.
  nlohmann::json lastJsonBody() const { return nlohmann::json::parse(server.requests().back().body); }

  template <class F>
  MyStreamAPIError::Case streamErrorOf(F&& call) {
    try {
      call();
    } catch (const MyStreamAPIError& e) {
      return e.errorCase();
    }
    ADD_FAILURE() << "no MyStreamAPIError";
    // The return value is a filler after the failure is recorded. A test that goes on to read
    // another case from it with std::get gets an exception, not a wrong value.
    return MyStreamAPIError::InvalidResponse{};
  }
  template <class F>
  std::optional<APIError::Case> apiErrorOf(F&& call) {
    try {
      call();
    } catch (const APIError& e) {
      return e.errorCase();
    }
    // Unlike streamErrorOf, no failure is recorded here: nullopt never equals the case the caller
    // compares with, so that comparison reports it.
    return std::nullopt;
  }
};

// A refused reply's console text names the service as config.json does and the reply's facts
// (status, size, content type), after the words the error always had; the reply's text only by
// its size.
TEST_F(MediaSearchAPITest, ARefusalsConsoleTextNamesTheServiceAndTheReplysFacts) {
  // Both bodies carry a marker text, which lets the end of the loop prove that nothing of the
  // reply's content reaches the console.
  const std::string json = R"({"success": false, "error": "reply-marker-4410"})";
  const std::string html = "<html>reply-marker-4410</html>";
  struct Row {
    const char* path;
    FakeReply reply;
    std::function<void(MediaSearchAPI&)> call;
    std::string text;
    std::string end;  // when given, `text` is how the console text starts and this how it ends
  };
  const auto search = [](MediaSearchAPI& a) {
    TraktIds ids;
    ids.tmdb = 550;
    a.searchMedia(ids, std::nullopt, "movie");
  };
  // The last row's body has no id, which a decoded lookup reply requires, yet at status 404 its
  // error member still gives an API error. The console text shows that message by length alone:
  // "reply-marker-4410" has 17 bytes.
  const Row rows[] = {
      {kList, FakeReply::text(html, 500), [](MediaSearchAPI& a) { a.getMediaStreams(1, 20, 1, "movie"); },
       "legacyStreams: HTTP error: 500 (" + std::to_string(html.size()) + " bytes, text/plain)", ""},
      {kList, FakeReply::json(json, 404), [](MediaSearchAPI& a) { a.getMediaStreams(1, 20, 1, "movie"); },
       "legacyStreams: HTTP error: 404 (" + std::to_string(json.size()) + " bytes, application/json)", ""},
      // A reply that does not decode: the decoder's words, the service and the facts.
      {kList, FakeReply::text(html), [](MediaSearchAPI& a) { a.getMediaStreams(1, 20, 1, "movie"); },
       "legacyStreams: data corrupted: the text is not valid JSON",
       " (status 200, " + std::to_string(html.size()) + " bytes, text/plain)"},
      {kCheck, FakeReply::json(json), [](MediaSearchAPI& a) { a.existsIdent("abc"); },
       "legacyStreams: key not found at exists", " (status 200, " + std::to_string(json.size()) + " bytes, application/json)"},
      {kSearch, FakeReply::json(json, 404), search,
       "legacyStreams: API error: a text of 17 bytes (status 404, " + std::to_string(json.size()) +
           " bytes, application/json)",
       ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    // This compares pointers, not characters. It works because the rows use the constants
    // themselves; a path written out as a literal in a row could be registered under the wrong
    // method.
    server.on(row.path == kSearch ? "POST" : "GET", row.path, row.reply);
    try {
      row.call(api);
      ADD_FAILURE() << "no error";
    } catch (const std::exception& error) {
      const std::string text = platform::consoleText(error).str();
      if (row.end.empty()) {
        EXPECT_EQ(text, row.text);
      } else {
        // The decoder's own wording in the middle is left open. The fixed start is tested with
        // rfind at position 0, the fixed end by comparing the tail.
        EXPECT_EQ(text.rfind(row.text, 0), 0u) << text;
        EXPECT_TRUE(text.size() >= row.end.size() && text.compare(text.size() - row.end.size(), row.end.size(), row.end) == 0)
            << text;
      }
      EXPECT_EQ(text.find("reply-marker"), std::string::npos) << text;
    }
  }
}

backend::ExternalIdSearchResult externalRecord() {
  backend::ExternalIdSearchResult external;
  external.imdbId = "tt0137523";
  external.tmdbId = 550;
  external.traktId = 432;
  external.traktSlug = "fight-club-1999";
  return external;
}

TEST_F(MediaSearchAPITest, SearchWithoutIdentifiersSendsNothing) {
  // The backend record holds four usable identifiers, but it merely fills gaps. Without a TraktIds
  // value the call is refused before a request is made.
  EXPECT_EQ(apiErrorOf([&] { api.searchMedia(std::nullopt, externalRecord(), "movie"); }),
            APIError::Case::invalidIDs);
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(MediaSearchAPITest, SearchBodyTakesTheCallersIdentifiersFirst) {
  server.on("POST", kSearch, FakeReply::json(R"({"success": true, "id": 42, "action": "found"})"));
  struct Case {
    const char* what;
    TraktIds ids;
    std::optional<backend::ExternalIdSearchResult> external;
    const char* type;
    nlohmann::json body;
  };
  // Precedence is settled field by field. In the second row csfd comes from the caller, while
  // imdb, tmdb and trakt are filled from the record; the record's slug is not used, so the body
  // has none. Numbers are sent as texts, 550 as "550".
  const Case cases[] = {
      {"tmdb only", TraktIds{.tmdb = 550}, std::nullopt, "movie", {{"tmdb", "550"}, {"type", "movie"}}},
      {"fallbacks from the backend record", TraktIds{.csfd = 9499}, externalRecord(), "tvShow",
       {{"imdb", "tt0137523"}, {"csfd", "9499"}, {"tmdb", "550"}, {"trakt", "432"}, {"type", "tvShow"}}},
      {"an empty text still wins", TraktIds{.slug = "", .imdb = "", .tmdb = 7}, externalRecord(), "movie",
       {{"imdb", ""}, {"tmdb", "7"}, {"trakt", "432"}, {"slug", ""}, {"type", "movie"}}},
      {"tvdb and slug only from the identifiers", TraktIds{.trakt = 1, .slug = "s", .tvdb = 81189}, std::nullopt,
       "tvShow", {{"tvdb", "81189"}, {"trakt", "1"}, {"slug", "s"}, {"type", "tvShow"}}},
  };
  for (const auto& c : cases) {
    const auto reply = api.searchMedia(c.ids, c.external, c.type);
    EXPECT_EQ(reply.id, 42) << c.what;
    const auto request = server.requests().back();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, kSearch);
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    // Comparing parsed JSON ignores member order but not extra members, so an absent identifier
    // sent as null would fail here.
    EXPECT_EQ(lastJsonBody(), c.body) << c.what << ": " << request.body;
  }
}

TEST_F(MediaSearchAPITest, LookupFailuresDoNotHandBackAnIdentifier) {
  const TraktIds ids{.tmdb = 550};
  // The reply has an id of 0 and status 200. Without a look at the success flag, the caller would
  // get 0 as the title's identifier.
  server.on("POST", kSearch, FakeReply::json(R"({"success": false, "id": 0, "error": "not found"})"));
  auto failure = streamErrorOf([&] { api.searchMedia(ids, std::nullopt, "movie"); });
  ASSERT_TRUE(std::holds_alternative<MyStreamAPIError::ApiError>(failure));
  EXPECT_EQ(std::get<MyStreamAPIError::ApiError>(failure).message, "not found");

  server.on("POST", kSearch, FakeReply::json(R"({"success": false, "id": 0})"));
  failure = streamErrorOf([&] { api.searchMedia(ids, std::nullopt, "movie"); });
  // std::get throws if another case is held, so this line checks the kind of error along with its
  // text.
  EXPECT_EQ(std::get<MyStreamAPIError::ApiError>(failure).message, "Unknown error");

  // The status overrules the body: success is true and an id is present, but a 500 still fails,
  // with the server's message kept.
  server.on("POST", kSearch, FakeReply::json(R"({"success": true, "id": 3, "error": "database down"})", 500));
  failure = streamErrorOf([&] { api.searchMedia(ids, std::nullopt, "movie"); });
  EXPECT_EQ(std::get<MyStreamAPIError::ApiError>(failure).message, "database down");

  // With a body that is not JSON there is no message to pass on, so the status becomes the error.
  server.on("POST", kSearch, FakeReply::text("Bad gateway", 502));
  failure = streamErrorOf([&] { api.searchMedia(ids, std::nullopt, "movie"); });
  EXPECT_EQ(std::get<MyStreamAPIError::HttpError>(failure).statusCode, 502);

  // An empty body at 200 is reported as noData and does not reach the decoder.
  server.on("POST", kSearch, FakeReply::json("", 200));
  EXPECT_EQ(apiErrorOf([&] { api.searchMedia(ids, std::nullopt, "movie"); }), APIError::Case::noData);

  // At an accepted status a body of the wrong shape surfaces as the decoder's own exception, not
  // wrapped in a MyStreamAPIError.
  server.on("POST", kSearch, FakeReply::json(R"({"success": true, "id": "42"})"));
  EXPECT_THROW(api.searchMedia(ids, std::nullopt, "movie"), platform::DecodingError);
}

TEST_F(MediaSearchAPITest, ExistsIdent) {
  // Without an identifier the answer is false straight away, and no request goes out.
  EXPECT_FALSE(api.existsIdent(std::nullopt));
  EXPECT_EQ(server.requestCount(), 0u);

  // The check does not look at the status: a body that decodes is the answer.
  server.on("GET", kCheck, FakeReply::json(R"({"exists": true, "stream": {"id": 7}})", 500));
  // The identifier contains "&" and "=", which would split an unescaped query. Reading it back
  // whole, as the single parameter, shows that it was encoded.
  EXPECT_TRUE(api.existsIdent("a b&c=d/é"));
  const auto request = server.requests().back();
  EXPECT_EQ(request.queryValue("source_stream_id"), "a b&c=d/é");
  EXPECT_EQ(request.query.size(), 1u);
  EXPECT_EQ(request.header("Content-Type"), "application/json");

  server.on("GET", kCheck, FakeReply::json(R"({"exists": false})"));
  EXPECT_FALSE(api.existsIdent("x"));
  server.on("GET", kCheck, FakeReply::json(""));
  EXPECT_EQ(apiErrorOf([&] { api.existsIdent("x"); }), APIError::Case::noData);
}

TEST_F(MediaSearchAPITest, ListingQueryOrderAndStatuses) {
  server.on("GET", kList, FakeReply::json(R"({"media": [{"id": 3, "streams": [], "tmdb_id": "550"}],
      "pagination": {"total": 41, "page": 2, "per_page": 20, "total_pages": 3}})"));
  const auto page = api.getMediaStreams(2, 20, 1, "movie");
  EXPECT_EQ(page.media.at(0).tmdbId, "550");
  EXPECT_EQ(page.pagination.totalPages, 3);
  const auto request = server.requests().back();
  EXPECT_EQ(request.method, "GET");
  // The raw text pins the parameter order, which the parsed query could not show.
  EXPECT_EQ(request.rawQuery, "page=2&per_page=20&provider_id=1&type=movie");
  // The listing sends no content type, while the existence check sends one although it is a GET as
  // well.
  EXPECT_EQ(request.header("Content-Type"), std::nullopt);

  api.getMediaStreams(1, 10, 5, "tv show&x=1");
  EXPECT_EQ(server.requests().back().queryValue("type"), "tv show&x=1");
  EXPECT_EQ(server.requests().back().query.size(), 4u);

  // Here the status is judged first: the body holds an error text, but the result is a plain
  // HttpError. The lookup would have turned the same body into an API error.
  server.on("GET", kList, FakeReply::json(R"({"error": "missing"})", 404));
  auto failure = streamErrorOf([&] { api.getMediaStreams(2, 20, 1, "movie"); });
  EXPECT_EQ(std::get<MyStreamAPIError::HttpError>(failure).statusCode, 404);

  server.on("GET", kList, FakeReply::json(""));
  EXPECT_EQ(apiErrorOf([&] { api.getMediaStreams(2, 20, 1, "movie"); }), APIError::Case::noData);

  // The pagination lacks three members, and that fails the whole page even though the list itself
  // is valid.
  server.on("GET", kList, FakeReply::json(R"({"media": [], "pagination": {"total": 0}})"));
  EXPECT_THROW(api.getMediaStreams(2, 20, 1, "movie"), platform::DecodingError);
}

backend::MediaAssetInfo assetInfo() {
  backend::MediaAssetInfo info;
  info.titleId = 42;
  // The record stores the plain number, which for webshare is 1, as the check of the sent body
  // confirms.
  info.providerId = rawValue(StreamProvider::webshare);
  info.sourceStreamId = "Xy12ab";
  info.audioLanguages = {"cze", "eng"};
  info.videoHeight = 1080;
  info.videoWidth = 1920;
  info.videoCodec = "hevc";
  info.fileSize = 123456789;
  return info;
}

TEST_F(MediaSearchAPITest, SaveStreamStatusTable) {
  struct Case {
    const char* what;
    FakeReply reply;
    std::optional<std::int64_t> savedId;  // success
    std::optional<std::string> apiError;
    std::optional<int> httpError;
    bool networkError;
  };
  // Success takes both an accepted status, 200 or 201 here, and a true success flag. A reply that
  // decodes gives an API error when either is missing, so a 503 claiming success ends as "Unknown
  // error". One that does not decode gives the HTTP error at 500 but a network error at 200.
  const Case cases[] = {
      {"200 ok", FakeReply::json(R"({"success": true, "stream_id": 9, "action": "created"})"), 9, {}, {}, false},
      {"200 success false", FakeReply::json(R"({"success": false, "error": "duplicate"})"), {}, "duplicate", {}, false},
      {"201 success true", FakeReply::json(R"({"success": true, "stream_id": 10})", 201), 10, {}, {}, false},
      {"500 not JSON", FakeReply::text("<html>Internal error</html>", 500), {}, {}, 500, false},
      {"500 with a reply", FakeReply::json(R"({"success": false})", 500), {}, "Unknown error", {}, false},
      {"503 says success", FakeReply::json(R"({"success": true})", 503), {}, "Unknown error", {}, false},
      {"empty 200", FakeReply::json(""), {}, {}, {}, true},
      {"200 not JSON", FakeReply::text("ok"), {}, {}, {}, true},
  };
  for (const auto& c : cases) {
    server.on("POST", kSave, c.reply);
    // Just MyStreamAPIError is caught, so a decoder exception that escaped unwrapped would fail
    // the test. That is the difference from the lookup, which lets it through.
    try {
      const auto reply = api.saveStream(assetInfo());
      EXPECT_EQ(reply.streamId, c.savedId) << c.what;
      // A reply accepted by mistake may have no stream_id and would then equal the empty savedId
      // above; this line is what catches it.
      EXPECT_TRUE(c.savedId.has_value()) << c.what << " succeeded";
    } catch (const MyStreamAPIError& e) {
      EXPECT_FALSE(c.savedId.has_value()) << c.what << " failed: " << e.what();
      const auto& failure = e.errorCase();
      if (c.apiError) {
        ASSERT_TRUE(std::holds_alternative<MyStreamAPIError::ApiError>(failure)) << c.what << ": " << e.what();
        EXPECT_EQ(std::get<MyStreamAPIError::ApiError>(failure).message, *c.apiError) << c.what;
      }
      if (c.httpError) {
        ASSERT_TRUE(std::holds_alternative<MyStreamAPIError::HttpError>(failure)) << c.what << ": " << e.what();
        EXPECT_EQ(std::get<MyStreamAPIError::HttpError>(failure).statusCode, *c.httpError) << c.what;
      }
      // Checked for every failure, so a network error showing up in a row that expects another
      // kind is noticed too.
      EXPECT_EQ(std::holds_alternative<MyStreamAPIError::NetworkError>(failure), c.networkError) << c.what;
    }
  }
  // The last request stands for all of them, because each row sends the same record.
  const auto request = server.requests().back();
  EXPECT_EQ(request.path, kSave);
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  const auto body = lastJsonBody();
  EXPECT_EQ(body["title_id"], 42);
  EXPECT_EQ(body["provider_id"], 1);
  EXPECT_EQ(body["source_stream_id"], "Xy12ab");
}

TEST_F(MediaSearchAPITest, SaveStreamWrapsTransportFailures) {
  // Stopping the server first leaves nothing listening at the address, so the call fails in
  // transport, without any status.
  server.stop();
  const auto failure = streamErrorOf([&] { api.saveStream(assetInfo()); });
  ASSERT_TRUE(std::holds_alternative<MyStreamAPIError::NetworkError>(failure));
  const auto& network = std::get<MyStreamAPIError::NetworkError>(failure);
  // The wrapped exception has to be rethrown to see its type; the wrapper keeps it as an
  // exception_ptr.
  EXPECT_THROW(std::rethrow_exception(network.underlying), platform::HttpError);
  // The lookups pass transport failures on unchanged.
  EXPECT_THROW(api.existsIdent("x"), platform::HttpError);
}

TEST_F(MediaSearchAPITest, SubmitMediaEntryEncodesEachFieldOnItsOwn) {
  MediaEntry entry;
  entry.imdb = "tt0137523";
  entry.type = MediaEntryType::episode;
  entry.season = 1;
  entry.episode = 2;
  // The address has its own "&" and "=". Sent as it is, the receiver would cut it after "a=1" and
  // see a separate field "b".
  entry.providerUrl = "https://host/file?a=1&b=2";
  entry.providerId = "Xy 12";
  entry.username = "viewer=me";
  server.on("POST", kSubmit, FakeReply::json(R"({"success": "saved"})"));
  EXPECT_EQ(api.submitMediaEntry(entry), "saved");

  const auto request = server.requests().back();
  EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(request.formValue("provider_url"), "https://host/file?a=1&b=2");
  EXPECT_EQ(request.formValue("username"), "viewer=me");
  EXPECT_EQ(request.formValue("season"), "1");
  EXPECT_EQ(request.formValue("provider_numeric_id"), "1");
  // Seven fields are set above, and the provider number is the eighth: it has a default and is
  // sent without being set.
  EXPECT_EQ(request.formFields().size(), 8u);
  // Looking at the raw body settles what the parsed form hides: a space is written as %20, not as
  // a plus sign.
  EXPECT_NE(request.body.find("provider_id=Xy%2012"), std::string::npos) << request.body;
  EXPECT_NE(request.body.find("%26b%3D2"), std::string::npos) << request.body;

  struct Case {
    const char* what;
    FakeReply reply;
    std::string domain;
    int code;
    std::optional<int> statusCode;
  };
  // The domain says what went wrong and code carries the HTTP status, or 0 for an empty body.
  // statusCode is filled just for a refused status. An error text sent with 202 becomes the domain
  // itself, and a success member that is not a text counts as a failed parse.
  const Case cases[] = {
      {"success is not a text", FakeReply::json(R"({"success": true})"), "JSONSerialization failed", 200, {}},
      {"error text", FakeReply::json(R"({"error": "Title exists"})", 202), "Title exists", 202, {}},
      {"not an object", FakeReply::json(R"(["saved"])"), "JSONSerialization failed", 200, {}},
      {"refused", FakeReply::json(R"({"success": "saved"})", 500), "HTTP Error", 500, 500},
      {"empty", FakeReply::json(""), "No data received", 0, {}},
  };
  for (const auto& c : cases) {
    server.on("POST", kSubmit, c.reply);
    try {
      api.submitMediaEntry(entry);
      ADD_FAILURE() << c.what << " succeeded";
    } catch (const FormSubmissionError& e) {
      EXPECT_EQ(e.domain(), c.domain) << c.what;
      EXPECT_EQ(e.code(), c.code) << c.what;
      EXPECT_EQ(e.statusCode(), c.statusCode) << c.what;
    }
  }
  server.on("POST", kSubmit, FakeReply::text("<html>"));
  // Text that is not JSON at all leaves as a DecodingError, so callers have two exception types to
  // handle.
  EXPECT_THROW(api.submitMediaEntry(entry), platform::DecodingError);
}

TEST(MediaSearchAPIConfiguration, WithoutAnAddressEveryOperationReportsNotConfigured) {
  // The client is null as well, so the missing address has to be noticed before the client is
  // used.
  MediaSearchAPI api(std::nullopt, nullptr);
  // An identifier is passed here, and below in existsIdent, because without one these calls end
  // early for another reason.
  EXPECT_THROW(api.searchMedia(TraktIds{.tmdb = 1}, std::nullopt, "movie"), platform::NotConfigured);
  EXPECT_THROW(api.existsIdent("x"), platform::NotConfigured);
  // Saving wraps transport failures in its own error type, but a missing address must come through
  // unwrapped.
  EXPECT_THROW(api.saveStream(backend::MediaAssetInfo{}), platform::NotConfigured);
  EXPECT_THROW(api.getMediaStreams(1, 20, 1, "movie"), platform::NotConfigured);
  EXPECT_THROW(api.submitMediaEntry(MediaEntry{}), platform::NotConfigured);
  // EXPECT_THROW discards the exception, so a second call is caught by hand to read the service
  // name.
  try {
    api.existsIdent("x");
  } catch (const platform::NotConfigured& e) {
    EXPECT_EQ(e.service(), "legacyStreams");
  }
}

TEST(MediaSearchAPIConfiguration, TakesTheAddressFromTheConfiguration) {
  FakeServer server;
  server.on("GET", kCheck, FakeReply::json(R"({"exists": true})"));
  platform::Config config = platform::Config::defaults();
  platform::ServiceConfig legacy;
  legacy.baseUrl = server.url("/tavek");  // the final slash is added
  legacy.allowPlainHttp = true;
  // The second address comes from the extra settings and is exposed as baseURL2, independent of
  // the main one.
  legacy.extra["testBaseUrl"] = server.url("/test/");
  config.setService("legacyStreams", legacy);
  platform::Config::setShared(config);
  // A client of the test's own, so that no kept-alive connection outlives the server.
  platform::setDefaultHttpClient(platform::makeCurlHttpClient(server.clientOptions()));

  // The default constructor takes its address from the shared configuration, so that has to be in
  // place before this line.
  MediaSearchAPI api;
  EXPECT_EQ(api.baseURL(), server.url("/tavek/"));
  EXPECT_EQ(api.baseURL2(), server.url("/test/"));
  EXPECT_TRUE(api.existsIdent("x"));
  EXPECT_EQ(server.requests().back().path, kCheck);

  platform::setDefaultHttpClient(nullptr);
  platform::Config::setShared(platform::Config::defaults());
  // With the defaults restored, a newly built object has no address, which also proves that the
  // reset took effect.
  EXPECT_THROW(MediaSearchAPI().existsIdent("x"), platform::NotConfigured);
}

}  // namespace
}  // namespace tavek::streams
