/*
 * Checks the Stremio add-on client, its manager and its records: how addresses are built, how
 * replies become values or errors, and which JSON shapes are accepted. The address tests need no
 * server; the others run over a local fake server whose reply for a path is replaced between
 * calls. The client turns an add-on address into resource URLs, fetches and decodes them. The
 * manager adds a remembered manifest, which answers support questions without a new request.
 * Address and status failures surface as StremioError, while transport and decoding failures keep
 * the platform's own types.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/coding.hpp"
#include "platform/config.hpp"
#include "sources/stremio/stremio_addon.hpp"
#include "support/fake_server.hpp"
#include "support/told_once.hpp"

namespace tavek::stremio {
namespace {

using nlohmann::json;
using test::FakeReply;
using test::FakeServer;

// Declares the resources "catalog" and "stream" and the single type "movie", which the manager
// test relies on for both its positive and negative answers.
const std::string kManifest =
    R"({"id":"org.x","version":"1.0","name":"X","description":"D","resources":["catalog","stream"],"types":["movie"],)"
    R"("catalogs":[{"type":"movie","id":"top","name":"Top","extra":[{"name":"search","isRequired":false}]}],"behaviorHints":{}})";

class StremioTest : public ::testing::Test {
 protected:
  // Seconds for every reply; only the test about a timeout passes a short limit.
  StremioClientOptions options(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    StremioClientOptions o;
    // The HTTP client is built from the server's own options, so the test must use this helper or
    // the default options knowingly.
    o.http = platform::makeCurlHttpClient(server.clientOptions());
    o.timeout = timeout;
    return o;
  }
  // Builds a new client on each call, so no state carries over from one table row to the next.
  StremioAddonClient client(const std::string& path = "/addon/manifest.json") {
    return StremioAddonClient(server.url(path), options());
  }
  FakeServer server;
};

TEST(StremioBaseTest, BaseAddressTable) {
  struct Case {
    std::string addon;
    std::string manifest;
    std::string catalog;  // for type movie, id top, no extras
  };
  // A trailing "/manifest.json" is cut to get the base, and only in this exact case:
  // "/x/MANIFEST.json" counts as a folder. A query such as "?token=ab%20c&lang=cs" moves behind
  // each built address unchanged, and a fragment is dropped.
  const std::vector<Case> cases = {
      {"https://a.example/x/manifest.json", "https://a.example/x/manifest.json", "https://a.example/x/catalog/movie/top.json"},
      {"https://a.example/x", "https://a.example/x/manifest.json", "https://a.example/x/catalog/movie/top.json"},
      {"https://a.example/x/", "https://a.example/x/manifest.json", "https://a.example/x/catalog/movie/top.json"},
      {"https://a.example/manifest.json", "https://a.example/manifest.json", "https://a.example/catalog/movie/top.json"},
      {"https://a.example/x/MANIFEST.json", "https://a.example/x/MANIFEST.json/manifest.json",
       "https://a.example/x/MANIFEST.json/catalog/movie/top.json"},
      {"https://a.example/k=1/manifest.json?token=ab%20c&lang=cs", "https://a.example/k=1/manifest.json?token=ab%20c&lang=cs",
       "https://a.example/k=1/catalog/movie/top.json?token=ab%20c&lang=cs"},
      {"https://a.example/x/manifest.json#frag", "https://a.example/x/manifest.json",
       "https://a.example/x/catalog/movie/top.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.addon);
    StremioAddonClient client(c.addon);
    EXPECT_EQ(client.manifestURL(), c.manifest);
    EXPECT_EQ(client.catalogURL("movie", "top", {}), c.catalog);
  }
  // No address at all is a matter of configuration and has its own exception type; a text that is
  // no address gives a StremioError instead.
  EXPECT_THROW(StremioAddonClient(std::nullopt).manifestURL(), platform::NotConfigured);
  try {
    StremioAddonClient("not an address").manifestURL();
    // Reached only when nothing was thrown, which would otherwise let the test pass unnoticed.
    ADD_FAILURE();
  } catch (const StremioError& error) {
    EXPECT_EQ(error.errorCase(), StremioError::Case::invalidURL);
    EXPECT_STREQ(error.what(), "Neplatná URL adresa");
  }
}

TEST(StremioBaseTest, IdsAreOnePathSegmentAndExtrasAQuery) {
  StremioAddonClient client("https://a.example/x/manifest.json?t=1");
  // The id is escaped as one segment, so "tt1:1:2" becomes "tt1%3A1%3A2". The ".json" comes after
  // it and the add-on's own query last.
  EXPECT_EQ(client.streamsURL("series", "tt1:1:2"), "https://a.example/x/stream/series/tt1%3A1%3A2.json?t=1");
  // The slash is escaped, so "../a" can no longer act as a parent step and its dots may stay as
  // they are.
  EXPECT_EQ(client.metaURL("movie", "../a b?c"), "https://a.example/x/meta/movie/..%2Fa%20b%3Fc.json?t=1");
  // A whole ".." type would climb out of the resource's folder.
  EXPECT_EQ(client.catalogURL("..", "top", {}), "https://a.example/x/catalog/%2E%2E/top.json?t=1");
  // A segment that is just "." would be removed when a URL is normalised, so it is escaped like
  // "..".
  EXPECT_EQ(client.streamsURL(".", "tt1"), "https://a.example/x/stream/%2E/tt1.json?t=1");
  struct Case {
    std::map<std::string, std::string> extra;
    std::string query;
  };
  StremioAddonClient plain("https://a.example/x");
  // An empty value still gives "?search=", unlike an absent key. The map keeps its keys sorted, so
  // genre comes before search, and "&" and "=" inside values are escaped to keep the pairs apart.
  const std::vector<Case> cases = {
      {{}, ""},
      {{{"search", "star wars"}}, "?search=star%20wars"},
      {{{"search", ""}}, "?search="},
      {{{"genre", "Sci&Fi"}, {"search", "x=y"}}, "?genre=Sci%26Fi&search=x%3Dy"},
  };
  for (const auto& c : cases) EXPECT_EQ(plain.catalogURL("movie", "top", c.extra), "https://a.example/x/catalog/movie/top.json" + c.query);
}

TEST_F(StremioTest, ManagerCatalogExtrasOnTheWire) {
  server.on("GET", "/addon/catalog/movie/top.json", FakeReply::json(R"({"metas":[{"id":"tt1","type":"movie","name":"A"}]})"));
  StremioAddonManager manager(server.url("/addon/manifest.json"), options());
  // With both extras absent the request has no query at all.
  EXPECT_EQ(manager.fetchCatalog("movie", "top", std::nullopt, std::nullopt).metas.at(0).id, "tt1");
  EXPECT_EQ(server.requests().back().rawQuery, "");
  // An empty search is a value, not an absence, so "search=" is sent; the manager must not fold
  // the two together.
  manager.fetchCatalog("movie", "top", std::string(), std::nullopt);
  EXPECT_EQ(server.requests().back().rawQuery, "search=");
  manager.fetchCatalog("movie", "top", std::string("a b"), std::string("Drama"));
  EXPECT_EQ(server.requests().back().queryValue("search"), "a b");
  EXPECT_EQ(server.requests().back().queryValue("genre"), "Drama");
}

TEST_F(StremioTest, StatusAndBodyTable) {
  struct Case {
    const char* name;
    FakeReply reply;
    const char* outcome;  // "ok", "network", "decoding"
  };
  // A failure's console text names the add-on's service and the reply's facts once, never what
  // the reply held.
  constexpr const char* marker = "Mk5StremioReply";
  FakeReply noContent = FakeReply::withStatus(204);
  noContent.contentType.clear();  // a reply without a body has no content type either
  // The status is judged before the body: the 404 row holds a valid streams list and still counts
  // as a network error. Only successful replies with a body get as far as decoding, where HTML and
  // a wrong value type fail alike.
  const std::vector<Case> cases = {
      {"200", FakeReply::json(R"({"streams":[{}]})"), "ok"},
      {"204", noContent, "network"},
      {"404 with a body", FakeReply::json(std::string(R"({"streams":[],"note":")") + marker + "\"}", 404), "network"},
      {"500", FakeReply::text(marker, 500), "network"},
      {"200 HTML", FakeReply::text(std::string("<html>") + marker + "</html>"), "decoding"},
      {"200 with a wrong value", FakeReply::json(std::string(R"({"streams":")") + marker + "\"}"), "decoding"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Registers the row's reply on the same path, so each pass replaces the one before.
    server.on("GET", "/addon/stream/movie/tt1.json", c.reply);
    std::string outcome;
    try {
      auto reply = client().fetchStreams("movie", "tt1");
      EXPECT_EQ(reply.streams.size(), 1u);
      outcome = "ok";
    } catch (const StremioError& error) {
      EXPECT_EQ(error.errorCase(), StremioError::Case::networkError);
      // The marker is planted in the bodies of the failing rows, so finding it in the console text
      // would mean that reply content leaked.
      EXPECT_TRUE(test::toldOnce(platform::consoleText(error).str(), "stremio", c.reply, marker));
      outcome = "network";
    } catch (const platform::DecodingError& error) {
      EXPECT_TRUE(test::toldOnce(platform::consoleText(error).str(), "stremio", c.reply, marker));
      outcome = "decoding";
    }
    EXPECT_EQ(outcome, c.outcome);
  }
  // The reply is due after 5 seconds and the limit is 300 milliseconds, so the client gives up
  // first. No status was received, hence HttpError and not StremioError.
  server.on("GET", "/addon/stream/movie/tt1.json", FakeReply::json(R"({"streams":[]})").after(std::chrono::seconds(5)));
  EXPECT_THROW(StremioAddonClient(server.url("/addon/manifest.json"), options(std::chrono::milliseconds(300)))
                   .fetchStreams("movie", "tt1"),
               platform::HttpError);
  FakeServer gone;
  // The address is taken while the server runs, then the server is stopped, so the request goes to
  // a port that no longer answers.
  auto url = gone.url("/a/manifest.json");
  gone.stop();
  EXPECT_THROW(StremioAddonClient(url).fetchManifest(), platform::HttpError);
}

TEST_F(StremioTest, MetaAcceptsBothReplyShapes) {
  const json item = {{"id", "tt1"}, {"type", "movie"}, {"name", "A"}, {"year", "2010"}};
  // The item comes once wrapped in "meta" and once bare, and both must give the same record.
  server.on("GET", "/addon/meta/movie/tt1.json", FakeReply::json(json{{"meta", item}}.dump()));
  EXPECT_EQ(client().fetchMeta("movie", "tt1").year, "2010");
  server.on("GET", "/addon/meta/movie/tt1.json", FakeReply::json(item.dump()));
  EXPECT_EQ(client().fetchMeta("movie", "tt1").name, "A");
  server.on("GET", "/addon/meta/movie/tt1.json", FakeReply::json(R"({"meta":{"id":"tt1","type":"movie"}})"));
  try {
    client().fetchMeta("movie", "tt1");
    ADD_FAILURE();
  } catch (const platform::DecodingError& error) {
    // The wrapped item lacks its name. The path has to point inside "meta"; a report from trying
    // the bare shape would hide the real cause.
    EXPECT_EQ(error.path(), "meta.name");
  }
}

TEST_F(StremioTest, ManagerKeepsItsManifestAcrossAFailedReload) {
  StremioAddonManager manager(server.url("/addon/manifest.json"), options());
  // Before the first load the manager answers no and gives an empty list instead of throwing.
  EXPECT_FALSE(manager.supportsResource("catalog"));
  EXPECT_TRUE(manager.availableCatalogs().empty());
  server.on("GET", "/addon/manifest.json", FakeReply::json(kManifest));
  manager.loadManifest();
  EXPECT_TRUE(manager.supportsResource("catalog"));
  // Resource names are compared with their case.
  EXPECT_FALSE(manager.supportsResource("Catalog"));
  EXPECT_TRUE(manager.supportsType("movie"));
  EXPECT_FALSE(manager.supportsType("series"));
  ASSERT_EQ(manager.availableCatalogs().size(), 1u);
  EXPECT_EQ(manager.availableCatalogs()[0].extra->at(0).isRequired, false);
  server.on("GET", "/addon/manifest.json", FakeReply::text("down", 503));
  // The failed reload throws, but the earlier manifest must survive it: the new one may replace
  // the old only after a complete fetch and decoding.
  EXPECT_THROW(manager.loadManifest(), StremioError);
  EXPECT_TRUE(manager.supportsResource("stream"));
  EXPECT_EQ(manager.manifest()->name, "X");
}

TEST(StremioRecordTest, DecodeTable) {
  // The first argument serves only to name the type to decode. Other exceptions than DecodingError
  // pass through and fail the test, so they are not mistaken for a refusal.
  auto decodes = [](auto tag, const std::string& text) {
    using T = decltype(tag);
    try {
      platform::decodeText<T>(text);
      return true;
    } catch (const platform::DecodingError&) {
      return false;
    }
  };
  // An open fragment without braces and without "resources", which each use adds; left out, the
  // manifest would fail for that reason instead of the one under test.
  const std::string base = R"("id":"a","version":"1","name":"n","description":"d","types":["movie"])";
  EXPECT_TRUE(decodes(StreamResponse{}, R"({"streams":[]})"));
  EXPECT_FALSE(decodes(StreamResponse{}, R"({})"));
  EXPECT_FALSE(decodes(StreamResponse{}, R"({"streams":null})"));
  // A resource must be a plain text; one object among them fails the whole manifest.
  EXPECT_FALSE(decodes(StremioManifest{}, "{" + base + R"(,"resources":["catalog",{"name":"meta"}]})"));
  // The year is a text in this record, so the number 2010 is refused, while "2010" decodes in the
  // meta test.
  EXPECT_FALSE(decodes(MetaResponse{}, R"({"metas":[{"id":"a","type":"movie","name":"n","year":2010}]})"));
  EXPECT_FALSE(decodes(StreamResponse{}, R"({"streams":[{"fileIdx":1.5}]})"));
  EXPECT_FALSE(decodes(CatalogExtra{}, R"({"name":"genre","isRequired":"yes"})"));

  auto empty = platform::decodeText<StreamResponse>(R"({"streams":[{}]})");
  ASSERT_EQ(empty.streams.size(), 1u);
  EXPECT_EQ(empty.streams[0], StreamSource{});
  auto noCatalogs = platform::decodeText<StremioManifest>("{" + base + R"(,"resources":["stream"]})");
  // Absent catalogs stay nullopt and an empty list stays an empty list, so a caller can tell the
  // two apart.
  EXPECT_EQ(noCatalogs.catalogs, std::nullopt);
  auto emptyCatalogs = platform::decodeText<StremioManifest>("{" + base + R"(,"resources":[],"catalogs":[]})");
  EXPECT_EQ(emptyCatalogs.catalogs, std::vector<StremioCatalog>{});
  auto stream = platform::decodeText<StreamSource>(
      R"({"fileIdx":2,"ytid":"x","behaviorHints":{"videoSize":9223372036854775807},"extra":1})");
  EXPECT_EQ(stream.fileIdx, 2);
  // The key "ytid" differs in case from the expected one, so it is ignored like the unknown
  // "extra" and the field stays unset.
  EXPECT_EQ(stream.ytId, std::nullopt);
  // The largest 64-bit value must arrive exactly; passing through a double would round it up to
  // 9223372036854775808, out of range.
  EXPECT_EQ(stream.behaviorHints->videoSize, INT64_MAX);
  StreamSource onlyUrl;
  onlyUrl.url = "https://v/1.mp4";
  // Unset fields are left out instead of being written as null, so the text holds the one field
  // that was set.
  EXPECT_EQ(platform::encodeText(onlyUrl), R"({"url":"https://v/1.mp4"})");
}

}  // namespace
}  // namespace tavek::stremio
