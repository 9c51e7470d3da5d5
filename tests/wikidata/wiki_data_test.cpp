/*
 * Runs the Wikidata title lookup through a curl HTTP client against a fake server. A lookup test
 * builds a Fixture, scripts replies per label language with answer(), calls fetchTitles and checks
 * the record, the recorded requests or the captured output. One successful lookup sends three
 * queries, for Czech, English and Slovak labels, and merges the answers into one record. The
 * record's helpers are checked on a hand-filled object.
 */
#include "wikidata/wiki_data.hpp"

#include <gtest/gtest.h>

#include "support/fake_server.hpp"
#include "support/told_once.hpp"

namespace tavek::wikidata {
namespace {

// Builds a reply with a single row. The extra text lands inside that row after filmLabel, so it
// must start with a comma and hold whole JSON members; neither argument is escaped.
std::string labelReply(const std::string& label, const std::string& extra = "") {
  return R"({"head":{"vars":[]},"results":{"bindings":[{"filmLabel":{"xml:lang":"cs","type":"literal","value":")" +
         label + "\"}" + extra + "}]}}";
}

// The server is declared before the client, so it exists when its URL is needed and is destroyed
// after the client.
struct Fixture {
  test::FakeServer server;
  std::unique_ptr<WikiData> client;
  Fixture() {
    client = std::make_unique<WikiData>(platform::makeCurlHttpClient(server.clientOptions()),
                                        server.url("/sparql"));
  }
  // Answers by the label language named in the query.
  void answer(std::map<std::string, test::FakeReply> byLanguage) {
    // The replies are captured by value because the handler runs after answer() has returned.
    server.on("GET", "/sparql", [byLanguage](const test::RecordedRequest& request) {
      std::string query = request.queryValue("query").value_or("");
      for (const auto& [language, reply] : byLanguage) {
        // The closing quote is part of the search, so "cs" matches only that exact language code.
        if (query.find("wikibase:language \"" + language + "\"") != std::string::npos) return reply;
      }
      // A language without a scripted reply fails instead of passing unnoticed.
      return test::FakeReply::withStatus(500);
    });
  }
};

TEST(WikiDataTitles, BilingualFilm) {
  Fixture f;
  f.answer({{"cs", test::FakeReply::json(labelReply("Pelíšky", R"(,"publicationDate":{"value":"1999-03-31T00:00:00Z"},"instanceLabel":{"value":"film"})"))},
            {"en", test::FakeReply::json(labelReply("Cosy Dens", R"(,"originalTitle":{"value":"Pelíšky"})"))},
            {"sk", test::FakeReply::json(labelReply("Pelíšky"))}});
  auto object = f.client->fetchTitles(std::string("tt0167331"));
  ASSERT_TRUE(object);
  // Czech and Slovak titles are stored normalized, in lower case without diacritics, while the
  // English and original titles keep their spelling.
  EXPECT_EQ(object->czTitle, "pelisky");
  EXPECT_EQ(object->skTitle, "pelisky");
  EXPECT_EQ(object->enTitle, "Cosy Dens");
  EXPECT_EQ(object->originalTitle, "Pelíšky");  // from the English row when the Czech one has none
  EXPECT_EQ(object->year, "1999");
  EXPECT_EQ(object->type, "film");
  auto titles = object->uniqueNormalizedTitles();
  // Sorted so that the check doesn't depend on order. Four stored titles shrink to two, as both
  // "Pelíšky" and "pelisky" normalize to "pelisky".
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(titles, (std::vector<std::string>{"cosy dens", "pelisky"}));

  auto requests = f.server.requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.header("Accept"), "application/sparql-results+json");
    EXPECT_NE(r.queryValue("query").value_or("").find("?film wdt:P345 \"tt0167331\"."), std::string::npos);
  }
}

// Wikidata's label service gives the item's identifier when it has no label in the language, so
// such a value must leave the title unset.
TEST(WikiDataTitles, ItemIdentifiersAreNoLabelsButQTitlesAre) {
  Fixture f;
  f.answer({{"cs", test::FakeReply::json(labelReply("Quo vadis"))},
            {"en", test::FakeReply::json(labelReply("Q123456"))},
            {"sk", test::FakeReply::json(labelReply("Q42"))}});
  auto object = f.client->fetchTitles(std::string("tt1"));
  ASSERT_TRUE(object);
  EXPECT_EQ(object->czTitle, "quo vadis");
  EXPECT_EQ(object->enTitle, std::nullopt);
  EXPECT_EQ(object->skTitle, std::nullopt);

  // An identifier is a capital Q followed by one or more digits and nothing else.
  const std::pair<const char*, bool> labels[] = {{"Q1", true}, {"Q123456", true}, {"Q", false}, {"Quo vadis", false},
                                                 {"Q12a", false}, {"q12", false}, {"", false}};
  for (const auto& [label, isId] : labels) EXPECT_EQ(isItemIdentifier(label), isId) << label;
}

TEST(WikiDataTitles, OneBadReplyOrNothingKnownGivesNoRecord) {
  Fixture f;
  f.answer({{"cs", test::FakeReply::json(labelReply("Pelíšky"))},
            {"en", test::FakeReply::text("<html>busy</html>", 503)},
            {"sk", test::FakeReply::json(labelReply("Pelíšky"))}});
  // The good Czech and Slovak replies don't rescue the lookup: one failed language discards the
  // whole record.
  EXPECT_FALSE(f.client->fetchTitles(std::string("tt2")));

  const std::string empty = R"({"results":{"bindings":[]}})";
  f.answer({{"cs", test::FakeReply::json(empty)}, {"en", test::FakeReply::json(empty)},
            {"sk", test::FakeReply::json(empty)}});
  EXPECT_FALSE(f.client->fetchTitles(std::string("tt3")));
}

// The lookup's line names Wikidata and the failed reply's status, size and content type once,
// and nothing the reply held.
TEST(WikiDataTitles, AFailedReplyIsToldByItsServiceAndFactsOnce) {
  constexpr const char* marker = "Mk8WikidataReply";
  // One reply fails by its status, the other is valid JSON whose results member is a string
  // instead of an object.
  const test::FakeReply replies[] = {
      test::FakeReply::text(std::string("<html>") + marker + "</html>", 503),
      test::FakeReply::json(std::string(R"({"results":")") + marker + "\"}"),
  };
  for (const auto& reply : replies) {
    SCOPED_TRACE(reply.status);
    Fixture f;
    f.answer({{"cs", reply}, {"en", reply}, {"sk", reply}});
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(f.client->fetchTitles(std::string("tt4")));
    const std::string out = ::testing::internal::GetCapturedStdout();
    const auto at = out.find("\"Error fetching title information for ");
    ASSERT_NE(at, std::string::npos) << out;
    // Only the text from the message's opening quote to the end of its line is checked, so other
    // output doesn't count.
    EXPECT_TRUE(test::toldOnce(out.substr(at, out.find('\n', at) - at), "wikidata", reply, marker));
  }
}

TEST(WikiDataTitles, NoRequestWithoutAWellFormedIdentifier) {
  Fixture f;
  // Missing, empty, containing a quote that would end the SPARQL literal, and wrongly prefixed.
  for (const std::optional<std::string>& id :
       {std::optional<std::string>{}, std::optional<std::string>{""}, std::optional<std::string>{"tt1\" . }"},
        std::optional<std::string>{"nm123"}}) {
    EXPECT_FALSE(f.client->fetchTitles(id));
  }
  // A failed request would give no record either, so the count is what proves that nothing was
  // sent.
  EXPECT_EQ(f.server.requestCount(), 0u);
}

TEST(WikiDataTitles, RecordHelpers) {
  WikiDataObject object;
  object.year = "1999";
  object.type = "film";
  // Year and type don't count as titles.
  EXPECT_TRUE(object.hasNoTitles());
  object.enTitle = "Cosy Dens";
  object.originalTitle = "Pelíšky";
  EXPECT_FALSE(object.hasNoTitles());
  EXPECT_TRUE(object.containsTitle("cosy"));
  EXPECT_TRUE(object.containsTitle("PELÍŠ"));
  // Case is ignored but diacritics are not: "PELÍŠ" is found in "Pelíšky", "pelis" isn't.
  EXPECT_FALSE(object.containsTitle("pelis"));
  EXPECT_TRUE(object.matchesTitle("cosy dens"));
  // Unlike containsTitle, a match needs the whole title.
  EXPECT_FALSE(object.matchesTitle("cosy"));
}

}  // namespace
}  // namespace tavek::wikidata
