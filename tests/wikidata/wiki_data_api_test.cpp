/*
 * Checks the Wikidata client from the query text it builds to the lines its example runner prints.
 * The first tests compare SPARQL strings and feed hand-written rows to the converters, with no
 * client object. The client tests then drive WikiDataApi through a scripted transport and a
 * controllable clock, so each wait between requests can be read back as an exact duration instead
 * of being measured. One test uses a local server and the real curl client, as it needs a status,
 * a size and a content type in the error. The example tests share a process-wide environment,
 * which has to be put back after it is changed.
 */
#include "wikidata/wiki_data_api.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>

#include "support/fake_clock.hpp"
#include "support/fake_server.hpp"
#include "wikidata/wiki_data_api_examples.hpp"

namespace tavek::wikidata {
namespace {

using namespace std::chrono_literals;

// The patterns that each kind of query carries between its own condition and the label service.
// The tests compare whole strings, so the order of the lines and even the space before the line
// break after ?publicationDate are part of what is expected.
const std::string kBody =
    "  ?item wdt:P31/wdt:P279* wd:Q11424 .\n"
    "  OPTIONAL { ?item wdt:P2529 ?csfdId . }\n"
    "  OPTIONAL { ?item wdt:P4947 ?tmdbId . }\n"
    "  OPTIONAL { ?item wdt:P345 ?imdbId . }\n"
    "  OPTIONAL { ?item wdt:P577 ?publicationDate . \n"
    "             BIND(YEAR(?publicationDate) AS ?year) }\n"
    "  OPTIONAL { ?item wdt:P136 ?genre . ?genre rdfs:label ?genreLabel . FILTER(LANG(?genreLabel) = \"en\") }\n"
    "  OPTIONAL { ?item wdt:P1657 ?mpaRatingItem . ?mpaRatingItem rdfs:label ?mpaRating . FILTER(LANG(?mpaRating) = \"en\") }\n"
    "  OPTIONAL { ?item wdt:P1874 ?netflixId . }\n"
    "  OPTIONAL { ?item wdt:P10894 ?disneyPlusId . }\n"
    "  OPTIONAL { ?item wdt:P9751 ?appleTvId . }\n"
    "  OPTIONAL { ?item wdt:P11893 ?paramountPlusId . }\n"
    "  OPTIONAL { ?item wdt:P8360 ?huluMovieId . }\n"
    "  OPTIONAL { ?item wdt:P8361 ?huluSeriesId . }\n"
    "  OPTIONAL { ?item wdt:P8895 ?amazonPrimeId . }\n"
    "  OPTIONAL { ?item wdt:P10301 ?maxId . }\n"
    "  OPTIONAL { ?item wdt:P8013 ?slug . }\n"
    "  OPTIONAL { ?item wdt:P12492 ?traktId . }\n"
    "  OPTIONAL { ?item wdt:P1258 ?rottenTomatoesId . }\n"
    "  OPTIONAL { ?item wdt:P2142 ?runtime . }\n"
    "  OPTIONAL { ?item schema:description ?description . FILTER(LANG(?description) = \"en\") }\n"
    "  OPTIONAL { ?item wdt:P364 ?originalLanguageItem . ?originalLanguageItem rdfs:label ?originalLanguage . FILTER(LANG(?originalLanguage) = \"en\") }\n"
    "  OPTIONAL { ?item wdt:P2363 ?adult . }\n";
// Follows the patterns and, in a title query, the year line too; the closing brace and the limit
// come right after it.
const std::string kLabel = "  SERVICE wikibase:label { bd:serviceParam wikibase:language \"cs,sk,en\" . }\n";
// The head shared by the TMDB and IMDb queries. The CSFD and title queries select no ?slug, and
// the CSFD one no ?csfdId either, so their tests spell out their own heads.
const std::string kSelectAll =
    "SELECT ?item ?itemLabel ?csfdId ?tmdbId ?imdbId ?year ?genreLabel ?adult ?mpaRating ?netflixId ?disneyPlusId "
    "?appleTvId ?paramountPlusId ?huluMovieId ?huluSeriesId ?amazonPrimeId ?maxId ?traktId ?slug ?rottenTomatoesId "
    "?runtime ?description ?originalLanguage WHERE {\n";

// Whole strings are compared, so a change to a selected variable, a pattern or the spacing of a
// query has to be made here as well.
TEST(WikiDataApiQueries, IdentifierQueriesAreExact) {
  EXPECT_EQ(WikiDataApi::tmdbQuery("603"),
            kSelectAll + "  ?item wdt:P4947 \"603\" .\n" + kBody + kLabel + "}\nLIMIT 20");
  EXPECT_EQ(WikiDataApi::imdbQuery("tt0133093"),
            kSelectAll + "  ?item wdt:P345 \"tt0133093\" .\n" + kBody + kLabel + "}\nLIMIT 20");

  std::string csfdBody = kBody;
  // The CSFD query has its P12492 line without the two leading spaces. Replacing two characters at
  // the place found by nothing drops just that indent and leaves the rest of the copy equal to
  // kBody.
  csfdBody.replace(csfdBody.find("  OPTIONAL { ?item wdt:P12492"), 2, "");
  EXPECT_EQ(WikiDataApi::csfdQuery("9499"),
            "SELECT ?item ?itemLabel ?tmdbId ?imdbId ?year ?genreLabel ?adult ?mpaRating ?netflixId ?disneyPlusId "
            "?appleTvId ?paramountPlusId ?huluMovieId ?huluSeriesId ?amazonPrimeId ?maxId ?traktId ?rottenTomatoesId "
            "?runtime ?description ?originalLanguage WHERE {\n  ?item wdt:P2529 \"9499\" .\n" +
                csfdBody + kLabel + "}\nLIMIT 20");
}

TEST(WikiDataApiQueries, TitleQueryYearAbsentEmptyAndGiven) {
  const std::string head =
      "SELECT ?item ?itemLabel ?csfdId ?tmdbId ?imdbId ?year ?genreLabel ?adult ?mpaRating ?netflixId ?disneyPlusId "
      "?appleTvId ?paramountPlusId ?huluMovieId ?huluSeriesId ?amazonPrimeId ?maxId ?traktId ?rottenTomatoesId "
      "?runtime ?description ?originalLanguage WHERE {\n"
      "  ?item rdfs:label ?itemLabel .\n"
      "  FILTER(LANG(?itemLabel) = \"cs\" || LANG(?itemLabel) = \"sk\" || LANG(?itemLabel) = \"en\")\n"
      "  FILTER(CONTAINS(LCASE(?itemLabel), LCASE(\"Matrix\")))\n";
  // A missing year and an empty one are different inputs: std::nullopt leaves a line of two spaces
  // where the filter would stand, while an empty string still gives a filter, one that compares
  // the year with "".
  const struct {
    std::optional<std::string> year;
    std::string yearLine;
  } cases[] = {{std::nullopt, "  \n"}, {std::string(""), "  FILTER(STR(?year) = \"\")\n"},
               {std::string("1999"), "  FILTER(STR(?year) = \"1999\")\n"}};
  for (const auto& c : cases) {
    EXPECT_EQ(WikiDataApi::titleQuery("Matrix", c.year), head + kBody + c.yearLine + kLabel + "}\nLIMIT 20");
  }
}

TEST(WikiDataApiQueries, TitlesAreEscapedAsStringLiterals) {
  // The title holds two quotes, a backslash and a real line break. In the query each quote and the
  // backslash gain a backslash, and the line break becomes the two characters backslash and n, so
  // the literal stays on one line and ends where it should.
  std::string query = WikiDataApi::titleQuery("Say \"Hi\"\\\n", std::nullopt);
  EXPECT_NE(query.find("LCASE(\"Say \\\"Hi\\\"\\\\\\n\")"), std::string::npos) << query;
}

// Spells a row as pairs of variable and value. A variable left out stands for one the reply did
// not bind.
SparqlRow row(std::initializer_list<std::pair<const std::string, std::string>> values) { return SparqlRow(values); }

// The same rows go through both converters because these differ on purpose-built input: "True"
// gives false from the lookup and no value from the search, and a missing CSFD id gives no value
// from the lookup and an empty string from the search. Code that reads the results has to know
// which of the two made them.
TEST(WikiDataApiRules, GenresAdultCsfdAndRuntime) {
  std::vector<SparqlRow> rows = {
      row({{"item", "Q1"}, {"itemLabel", "Film"}, {"genreLabel", "drama"}, {"adult", "True"}, {"runtime", "+136"},
           {"huluSeriesId", "hs"}}),
      row({{"item", "Q1"}, {"genreLabel", "drama"}}),
      row({{"item", "Q1"}, {"genreLabel", "action"}}),
      row({{"item", "Q1"}, {"genreLabel", "Drama"}}),
  };
  MovieIdentifiers lookup = identifiersFromLookup(rows);
  // Genres are gathered over all the rows, in order of first appearance and compared by exact
  // case: drama, drama, action, Drama leaves drama, action, Drama.
  EXPECT_EQ(lookup.genres, (std::vector<std::string>{"drama", "action", "Drama"}));
  EXPECT_EQ(lookup.isAdultContent, false);
  EXPECT_EQ(lookup.csfdId, std::nullopt);
  EXPECT_EQ(lookup.runtime, 136);
  EXPECT_EQ(lookup.huluId, "hs");
  EXPECT_EQ(lookup.title, "Film");

  auto search = convertToMovieIdentifiers(rows);
  ASSERT_TRUE(search);
  EXPECT_EQ(search->isAdultContent, std::nullopt);
  EXPECT_EQ(search->csfdId, "");
  // With no rows there is no film to describe, so the search converter returns an empty optional
  // and not a film with empty fields.
  EXPECT_FALSE(convertToMovieIdentifiers({}));

  // In lower case the value counts as true for both converters, unlike the "True" above.
  rows[0]["adult"] = "true";
  EXPECT_EQ(identifiersFromLookup(rows).isAdultContent, true);
  EXPECT_EQ(convertToMovieIdentifiers(rows)->isAdultContent, true);
}

// The whole text must be one integer with an optional sign. A fraction, a leading space, an
// exponent or a lone sign gives no value, and so does the number of twenty nines, which is beyond
// the 64-bit range, instead of being cut to fit.
TEST(WikiDataApiRules, RuntimeTable) {
  const std::pair<std::optional<std::string>, std::optional<std::int64_t>> cases[] = {
      {"136", 136}, {"+136", 136}, {"-5", -5}, {"136.5", std::nullopt}, {"", std::nullopt},
      {" 136", std::nullopt}, {"1e3", std::nullopt}, {"+", std::nullopt}, {"99999999999999999999", std::nullopt},
      {std::nullopt, std::nullopt}};
  for (const auto& [text, expected] : cases) EXPECT_EQ(parseRuntime(text), expected) << text.value_or("<none>");
}

// Network and decoding errors append the detail they were given to a fixed prefix; the other three
// kinds are built without one and have a fixed text.
TEST(WikiDataApiRules, ErrorTexts) {
  EXPECT_STREQ(WikiDataError(WikiDataError::Kind::networkError, "timed out").what(), "Network error: timed out");
  EXPECT_STREQ(WikiDataError(WikiDataError::Kind::decodingError, "bad").what(), "Decoding error: bad");
  EXPECT_STREQ(WikiDataError(WikiDataError::Kind::invalidURL).what(), "Invalid URL");
  EXPECT_STREQ(WikiDataError(WikiDataError::Kind::noData).what(), "No data received");
  EXPECT_STREQ(WikiDataError(WikiDataError::Kind::movieNotFound).what(), "Movie not found for given CSFD ID");
}

TEST(WikiDataApiRules, DecodingIsStrictOnReadVariablesOnly) {
  EXPECT_THROW(decodeWikiDataResponse("{}"), SparqlDecodingError);
  EXPECT_THROW(decodeWikiDataResponse("<html>"), SparqlDecodingError);
  EXPECT_THROW(decodeWikiDataResponse(R"({"results":{"bindings":[{"item":{"type":"uri"}}]}})"), SparqlDecodingError);
  EXPECT_THROW(decodeWikiDataResponse(R"({"results":{"bindings":[{"item":{"value":5}}]}})"), SparqlDecodingError);
  // A variable that is not read may hold anything, here the number 7, and a null year counts as
  // not bound. Neither fails the reply, and neither leaves an entry in the row.
  auto rows = decodeWikiDataResponse(
      R"({"head":{},"results":{"bindings":[{"item":{"value":"Q1"},"other":7,"year":null}]}})");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (SparqlRow{{"item", "Q1"}}));
}

// Scripted transport: records when each request went out on the fake clock.
class ScriptedSession : public platform::HttpClient {
 public:
  explicit ScriptedSession(std::shared_ptr<platform::Clock> clock) : clock_(std::move(clock)) {}
  // The time and the request are recorded before a reply is looked for, so a request that ends in
  // a refusal is counted too. The lock is there because one test sends from four threads at once.
  platform::HttpResponse send(const platform::HttpRequest& request, std::stop_token) override {
    std::lock_guard lock(mutex_);
    sentAt.push_back(clock_->now());
    requests.push_back(request);
    // An empty script acts as a server that refuses the connection. Tests get a transport failure
    // simply by queueing fewer replies than they send requests.
    if (replies.empty()) throw platform::HttpError(platform::HttpError::Reason::refused, "refused");
    platform::HttpResponse response = replies.front();
    replies.pop_front();
    return response;
  }
  // Held within send. The tests touch the lists directly, before their calls start or after they
  // have returned.
  std::mutex mutex_;
  std::deque<platform::HttpResponse> replies;
  std::vector<platform::HttpRequest> requests;
  std::vector<std::chrono::system_clock::time_point> sentAt;

 private:
  std::shared_ptr<platform::Clock> clock_;
};

platform::HttpResponse reply(const std::string& body, int status = 200) {
  platform::HttpResponse r;
  r.status = status;
  r.body = body;
  return r;
}

const char* kOneFilm =
    R"({"results":{"bindings":[{"item":{"value":"Q1"},"itemLabel":{"value":"Pelíšky"},"tmdbId":{"value":"1"}}]}})";
// A well-formed reply without rows: a title search returns an empty list for it, while a CSFD
// lookup reports that the film was not found.
const char* kNoRows = R"({"results":{"bindings":[]}})";

// Requests are let through 1100 ms apart. With the first at 0 and the clock moved on by 300 ms,
// the second waits 1100 - 300 = 800 ms. The third follows at once and waits the full 1100 ms.
TEST(WikiDataApiClient, SpacesRequestsAndCountsFailures) {
  auto clock = std::make_shared<test::FakeClock>();
  auto session = std::make_shared<ScriptedSession>(clock);
  WikiDataApi api(session, 60s, clock, "https://wikidata.test/sparql");

  session->replies = {reply(kOneFilm), reply("not json"), reply(kNoRows, 500), reply(kOneFilm)};
  EXPECT_EQ(api.searchByTMDBId("1").title, "Pelíšky");  // first goes out at once
  EXPECT_TRUE(clock->sleeps().empty());

  clock->advance(300ms);
  try {
    api.searchByTMDBId("1");
    FAIL();
  } catch (const WikiDataError& e) {
    EXPECT_EQ(e.kind(), WikiDataError::Kind::decodingError);
  }
  ASSERT_EQ(clock->sleeps().size(), 1u);
  EXPECT_EQ(clock->sleeps()[0], 800ms);

  // The failed lookup still counts for the next one; an error status whose body decodes is a reply.
  EXPECT_EQ(api.searchByTitle("x", std::nullopt).size(), 0u);
  EXPECT_EQ(clock->sleeps().back(), 1100ms);

  clock->advance(2s);
  api.searchByIMDBId("tt1");
  // The third request went out at 2200 ms, so the next slot is at 3300 ms. Two seconds later the
  // clock stands at 4200 ms, past that slot, and the count of waits stays at two.
  EXPECT_EQ(clock->sleeps().size(), 2u);  // 2 s after the last let-through: no wait

  ASSERT_EQ(session->requests.size(), 4u);
  const auto& first = session->requests[0];
  EXPECT_EQ(first.method, "POST");
  EXPECT_EQ(first.body, "query=" + platform::percentEncode(WikiDataApi::tmdbQuery("1")));
  EXPECT_EQ(first.timeout, 60s);
  // With a single timeout given, it limits the whole transfer and no idle limit is set.
  EXPECT_EQ(first.idleTimeout, std::nullopt);
}

// The second constructor argument changes its role when a last one is given: 30 s becomes the idle
// limit and the added 60 s limits the whole transfer.
TEST(WikiDataApiClient, ARequestAndAResourceTimeoutBecomeTheIdleAndWholeTransferLimits) {
  auto clock = std::make_shared<test::FakeClock>();
  auto session = std::make_shared<ScriptedSession>(clock);
  WikiDataApi api(session, 30s, clock, "https://wikidata.test/sparql", 60s);
  session->replies = {reply(kNoRows)};
  api.searchByTitle("a", std::nullopt);
  ASSERT_EQ(session->requests.size(), 1u);
  EXPECT_EQ(session->requests[0].idleTimeout, 30s);
  EXPECT_EQ(session->requests[0].timeout, 60s);
}

// Time stands still while callers wait, so every wait shows the slot its caller reserved.
class FrozenClock : public platform::Clock {
 public:
  std::chrono::system_clock::time_point now() const override { return std::chrono::system_clock::time_point(1000s); }
  // Returns at once and leaves now() unchanged. The method is const, as the interface asks, so the
  // list and its lock are mutable.
  void sleepFor(std::chrono::milliseconds duration) const override {
    std::lock_guard lock(mutex_);
    sleeps.push_back(duration);
  }
  mutable std::mutex mutex_;
  mutable std::vector<std::chrono::milliseconds> sleeps;
};

// All four calls see the same instant, so their slots are 0, 1100, 2200 and 3300 ms from it. The
// first needs no sleep, which leaves three. Two equal waits would mean that two callers had taken
// the same slot.
TEST(WikiDataApiClient, OverlappingCallsReserveDistinctSlots) {
  auto clock = std::make_shared<FrozenClock>();
  auto session = std::make_shared<ScriptedSession>(clock);
  WikiDataApi api(session, 60s, clock, "https://wikidata.test/sparql");
  for (int i = 0; i < 4; ++i) session->replies.push_back(reply(kNoRows));
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([&] { api.searchByTitle("a", std::nullopt); });
  for (auto& t : threads) t.join();
  // Read after the joins, so no lock is needed. The threads may record their waits in any order,
  // hence the sort.
  std::vector<std::chrono::milliseconds> sleeps = clock->sleeps;
  std::sort(sleeps.begin(), sleeps.end());
  EXPECT_EQ(sleeps, (std::vector<std::chrono::milliseconds>{1100ms, 2200ms, 3300ms}));
}

TEST(WikiDataApiClient, LookupOutcomes) {
  auto clock = std::make_shared<test::FakeClock>();
  auto session = std::make_shared<ScriptedSession>(clock);
  WikiDataApi api(session, 60s, clock, "https://wikidata.test/sparql");

  session->replies = {reply(kNoRows)};
  // The inner handler checks the kind and throws the error again, as EXPECT_THROW looks at the
  // type alone and has to see the exception leave the statement.
  EXPECT_THROW(
      try { api.searchByCSFDId("1"); } catch (const WikiDataError& e) {
        EXPECT_EQ(e.kind(), WikiDataError::Kind::movieNotFound);
        throw;
      },
      WikiDataError);
  // Transport failure.
  try {
    // The one scripted reply is used up, so the transport refuses this request.
    api.searchByCSFDId("2");
    FAIL();
  } catch (const WikiDataError& e) {
    EXPECT_EQ(e.kind(), WikiDataError::Kind::networkError);
  }
  // Malformed identifiers never reach the wire.
  std::size_t sent = session->requests.size();
  // Letters, an empty id, and a quote that would end the string literal inside the query are all
  // turned down before a request is made.
  for (const char* bad : {"nonexistent-id", "1\" . }", ""}) {
    EXPECT_THROW(api.searchByCSFDId(bad), WikiDataError);
    EXPECT_THROW(api.searchByTMDBId(bad), WikiDataError);
  }
  EXPECT_THROW(api.searchByIMDBId("tt12\""), WikiDataError);
  // Refused requests are recorded as well, so an equal count shows that nothing was even tried.
  EXPECT_EQ(session->requests.size(), sent);

  // Building the client with an unusable address succeeds; the error comes with the first search.
  WikiDataApi broken(session, 60s, clock, "not a url");
  try {
    broken.searchByTitle("a", std::nullopt);
    FAIL();
  } catch (const WikiDataError& e) {
    EXPECT_EQ(e.kind(), WikiDataError::Kind::invalidURL);
  }
}

TEST(WikiDataApiClient, TitleSearchGroupsRowsByItem) {
  auto clock = std::make_shared<test::FakeClock>();
  auto session = std::make_shared<ScriptedSession>(clock);
  WikiDataApi api(session, 60s, clock, "https://wikidata.test/sparql");
  // The raw string needs the delimiter j because the title "Matrix (cs)" contains a closing
  // bracket followed by a quote, which would end a plain raw string there.
  session->replies = {reply(R"j({"results":{"bindings":[
      {"item":{"value":"Q1"},"itemLabel":{"value":"Matrix"},"genreLabel":{"value":"action"}},
      {"item":{"value":"Q2"},"itemLabel":{"value":"Matrix 2"}},
      {"item":{"value":"Q1"},"itemLabel":{"value":"Matrix (cs)"},"genreLabel":{"value":"sci-fi"}},
      {"itemLabel":{"value":"orphan"}}]}})j")};
  auto results = api.searchByTitle("Matrix", std::nullopt);
  // Q1 comes first and third in the reply but gives one result, at the place and with the title of
  // its first row and the genres of both. A row without an item is kept as a result of its own.
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].title, "Matrix");
  EXPECT_EQ(results[0].genres, (std::vector<std::string>{"action", "sci-fi"}));
  EXPECT_EQ(results[1].title, "Matrix 2");
  EXPECT_EQ(results[2].title, "orphan");
}

// A reply that is no SPARQL document (an error page, a 404) is told by the service as config.json
// names it and the reply's facts, never by its text.
TEST(WikiDataErrorTest, AnUnreadableReplyIsToldByTheServiceAndTheReplysFacts) {
  // Valid JSON without SPARQL results; the other body is not JSON at all. Both hold the same
  // marker, so one search of the error text shows whether any of the reply leaked into it.
  const std::string json = R"({"error":"reply-marker-6630"})";
  const std::string html = "<html>reply-marker-6630</html>";
  struct Row {
    test::FakeReply reply;
    std::string facts;
  };
  const Row rows[] = {
      {test::FakeReply::json(json, 404), "(status 404, " + std::to_string(json.size()) + " bytes, application/json)"},
      {test::FakeReply::text(html, 500), "(status 500, " + std::to_string(html.size()) + " bytes, text/plain)"},
  };
  test::FakeServer server;
  WikiDataApi api(platform::makeCurlHttpClient(server.clientOptions()), 60s, nullptr, server.url("/sparql"));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.facts);
    // The second round registers the same path again, and its reply has to take the place of the
    // first.
    server.on("POST", "/sparql", row.reply);
    try {
      api.searchByCSFDId("123456");
      // Unlike FAIL, this does not leave the test, so the other row is still checked.
      ADD_FAILURE() << "no error";
    } catch (const WikiDataError& error) {
      const std::string text = platform::consoleText(error).str();
      EXPECT_EQ(text.rfind("wikidata: Decoding error: ", 0), 0u) << text;
      EXPECT_NE(text.find(row.facts), std::string::npos) << text;
      EXPECT_EQ(text.find("reply-marker"), std::string::npos) << text;
    }
  }
}

// The runner's own console sink writes an empty text as an empty line, which sets the next one
// apart ("\n🎯 Movie #1:").
TEST(WikiDataApiExamplesTest, TheConsoleSinkPrintsAnEmptyTextAsAnEmptyLine) {
  using platform::console::Text;
  // Needs the sink the environment starts with, so a test that swaps it has to put it back.
  const auto print = WikiDataApiExamples::environment().print;
  ::testing::internal::CaptureStdout();
  print(Text());
  print(Text("🎯 Movie #", 1, ":"));
  print(Text("plain"));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\n🎯 Movie #1:\nplain\n");
}

TEST(WikiDataApiExamplesTest, PrintsTheDocumentedLines) {
  auto clock = std::make_shared<test::FakeClock>();
  auto session = std::make_shared<ScriptedSession>(clock);
  WikiDataApi api(session, 60s, clock, "https://wikidata.test/sparql");
  auto& env = WikiDataApiExamples::environment();
  // The environment is shared by reference, and the functions set below capture locals of this
  // test. The copy lets the last line restore it before those locals are gone.
  auto saved = env;
  std::vector<std::string> lines;
  env.shared = [&]() -> WikiDataApi& { return api; };
  env.print = [&](const platform::console::Text& line) { lines.push_back(line.str()); };
  env.clock = clock;

  std::string longText(101, 'x');
  session->replies = {reply(R"({"results":{"bindings":[
      {"item":{"value":"Q1"},"itemLabel":{"value":"Avengers"},"runtime":{"value":"135"},
       "adult":{"value":"true"},"netflixId":{"value":"n"},"traktId":{"value":"t"},
       "description":{"value":")" + longText + R"("}},
      {"item":{"value":"Q2"},"itemLabel":{"value":"Other"}},
      {"item":{"value":"Q3"},"itemLabel":{"value":"Third"}}]}})")};
  WikiDataApiExamples::enhancedMovieInfoExample();
  // Wikidata's values are the reply's text: the console gives their size.
  const std::vector<std::string> expected = {
      "🎬 Enhanced Movie Information Example:",
      "=====================================",
      "",
      "🎯 Movie #1:",
      "   Title: a text of 8 bytes",
      "   Year: Unknown",
      "   🎭 Genres: Not specified",
      "   🔞 Adult Content: Yes",
      "   ⏱️ Runtime: 135 min (2h 15m)",
      "   📺 Available on: Netflix",
      "   🔗 Also tracked on: Trakt",
      "   📝 Description: a text of 101 bytes",
      "   🔗 IDs: CSFD(a text of 0 bytes) | TMDB(N/A) | IMDB(N/A)",
      "",
      "🎯 Movie #2:",
      "   Title: a text of 5 bytes",
      "   Year: Unknown",
      "   🎭 Genres: Not specified",
      "   📺 Streaming: Information not available",
      "   🔗 IDs: CSFD(a text of 0 bytes) | TMDB(N/A) | IMDB(N/A)",
  };
  // Two of the three films are printed. A CSFD id left out of the reply is an empty string, shown
  // as 0 bytes, while the other missing ids show N/A. The runtime splits as 135 = 2 * 60 + 15. The
  // second film has no runtime, adult flag or description, and those lines are left out.
  EXPECT_EQ(lines, expected);

  lines.clear();
  WikiDataApiExamples::errorHandlingExample();  // malformed id: not found, nothing sent
  EXPECT_EQ(lines, std::vector<std::string>{"🔍 Movie not found - this CSFD ID doesn't exist in Wikidata"});

  lines.clear();
  session->replies = {reply(kNoRows)};  // then the transport refuses the other two
  WikiDataApiExamples::batchProcessingExample();
  // One heading, then an empty line and a result for each of the three ids: 1 + 3 * 2 = 7.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "🔄 Processing 3 CSFD IDs...");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "❌ 1/3 - CSFD ID 123456 not found");
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4], "⚠️ 2/3 - Error for 789012: wikidata: Network error: The server refused the connection.");
  auto sleeps = clock->sleeps();
  // The pauses between ids and the waits for request slots land in the same list, so the pauses
  // are counted by length. A slot wait after such a pause is 1100 - 500 = 600 ms and is not
  // mistaken for one.
  EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 500ms), 3);
  env = saved;
}

}  // namespace
}  // namespace tavek::wikidata
