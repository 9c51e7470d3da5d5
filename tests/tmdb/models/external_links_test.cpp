/*
 * Decodes the outside identifiers of people, movies and series, and turns each usable one into a
 * link with a page address. The addresses are not part of the written form: encoding keeps the
 * identifiers, and decoding builds the links again. The three collections share most rules, so
 * they are tested with one person's reply, edited key by key through the shared helpers. Those
 * helpers also report where and how a decode fails.
 */
#include "tmdb/models/external_links.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

#include "decode_helpers.hpp"

namespace tavek::tmdb {
namespace {

using platform::Json;
using Kind = platform::DecodingError::Kind;
using testing::decodeFailure;
using testing::Failure;
using testing::missing;
using testing::with;

// Serves as the base for the other replies. It holds keys the collections do not keep, such as
// freebase_mid and tvrage_id, and a null instagram_id, so the tests also cover ignored and empty
// values.
Json personLinks() {
  return Json::parse(R"({"id": 819, "freebase_mid": "/m/01515w", "imdb_id": "nm0001570", "tvrage_id": 10898,
    "wikidata_id": "Q177311", "facebook_id": "EdwardNorton", "instagram_id": null, "tiktok_id": "edwardnorton",
    "twitter_id": "EdwardNorton"})");
}

TEST(ExternalLinks, PersonLinksBuildPageAddresses) {
  auto links = platform::decode<PersonExternalLinksCollection>(personLinks(), wireCoding);
  EXPECT_EQ(links.id, 819);
  EXPECT_EQ(links.imdb->id, "nm0001570");
  EXPECT_EQ(links.imdb->url.text(), "https://www.imdb.com/name/nm0001570/");
  EXPECT_EQ(links.wikiData->url.text(), "https://www.wikidata.org/wiki/Q177311");
  EXPECT_EQ(links.facebook->url.text(), "https://www.facebook.com/EdwardNorton");
  EXPECT_FALSE(links.instagram);
  EXPECT_EQ(links.twitter->url.text(), "https://twitter.com/EdwardNorton");
  EXPECT_EQ(links.tikTok->id, "edwardnorton");
  // The @ belongs to the page address and not to the identifier, which stays as delivered.
  EXPECT_EQ(links.tikTok->url.text(), "https://www.tiktok.com/@edwardnorton");

  // Only identifiers are written; reading them back forms the same addresses.
  auto written = platform::encode(links, wireCoding);
  // Comparing the whole text also fixes the order of the keys and the absence of the rest: the
  // ignored keys are gone, and the null Instagram entry is left out instead of written as null.
  EXPECT_EQ(written.dump(),
            R"({"id":819,"imdb_id":"nm0001570","wikidata_id":"Q177311","facebook_id":"EdwardNorton",)"
            R"("twitter_id":"EdwardNorton","tiktok_id":"edwardnorton"})");
  EXPECT_EQ(platform::decode<PersonExternalLinksCollection>(Json::parse(written.dump()), wireCoding), links);
}

TEST(ExternalLinks, TitlesUseTitlePagesAndIgnoreTikTok) {
  // Only the IMDb identifier is exchanged. A movie or series leads to a /title/ page, where a
  // person's identifier leads to /name/. The TikTok key is still in the input, but the movie type
  // does not keep it.
  auto movie = platform::decode<MovieExternalLinksCollection>(with(personLinks(), "imdb_id", "tt0137523"), wireCoding);
  EXPECT_EQ(movie.imdb->url.text(), "https://www.imdb.com/title/tt0137523/");
  EXPECT_FALSE(platform::encode(movie, wireCoding).contains("tiktok_id"));
  auto series = platform::decode<TVSeriesExternalLinksCollection>(with(personLinks(), "imdb_id", "tt0903747"), wireCoding);
  EXPECT_EQ(series.imdb->url.text(), "https://www.imdb.com/title/tt0903747/");

  // The id alone is enough for a valid collection, and the output then holds nothing else.
  auto onlyId = platform::decodeText<MovieExternalLinksCollection>(R"({"id": 550})", wireCoding);
  EXPECT_FALSE(onlyId.imdb || onlyId.wikiData || onlyId.facebook || onlyId.instagram || onlyId.twitter);
  EXPECT_EQ(platform::encodeText(onlyId, wireCoding), R"({"id":550})");

  auto otherTwitter = movie;
  otherTwitter.twitter = TwitterLink::fromTwitterID("someone");
  EXPECT_NE(otherTwitter, movie);
  // Both links are built from "EdwardNorton", so the set must recognise them as one, which takes
  // matching hashes as well as equality.
  std::unordered_set<TwitterLink> seen{*movie.twitter, *TwitterLink::fromTwitterID("EdwardNorton")};
  EXPECT_EQ(seen.size(), 1u);
}

TEST(ExternalLinks, IdentifierRules) {
  // An empty Failure stands for a successful decode, since decodeFailure returns the same default
  // when nothing is thrown. Empty, null and missing identifiers are therefore accepted, while a
  // number is not turned into text, nor the text "819" into an id.
  const std::pair<Json, Failure> cases[] = {
      {with(personLinks(), "imdb_id", ""), {}},
      {with(personLinks(), "twitter_id", nullptr), {}},
      {with(personLinks(), "twitter_id", missing()), {}},
      {with(personLinks(), "facebook_id", 12345), {"facebook_id", Kind::typeMismatch}},
      {with(personLinks(), "id", missing()), {"id", Kind::keyNotFound}},
      {with(personLinks(), "id", "819"), {"id", Kind::typeMismatch}},
  };
  for (const auto& [json, failure] : cases) {
    EXPECT_EQ(decodeFailure<PersonExternalLinksCollection>(json), failure) << json.dump();
    EXPECT_EQ(decodeFailure<MovieExternalLinksCollection>(json), failure) << json.dump();
  }
  // The empty identifier passes the table above, but it yields no link.
  EXPECT_FALSE(platform::decode<PersonExternalLinksCollection>(with(personLinks(), "imdb_id", ""), wireCoding).imdb);

  // An identifier cannot steer the address elsewhere: it stays one path segment.
  auto hostile = WikiDataLink::fromWikiDataID("../../evil.example/x?y#z");
  // The checks below dereference the link, so the test has to stop here if none was made.
  ASSERT_TRUE(hostile);
  EXPECT_EQ(hostile->id, "../../evil.example/x?y#z");
  EXPECT_EQ(hostile->url.host(), "www.wikidata.org");
  EXPECT_EQ(hostile->url.text().find('?'), std::string::npos);
  EXPECT_FALSE(TikTokLink::fromTikTokID(""));
  EXPECT_FALSE(TikTokLink::fromTikTokID(std::nullopt));
}

}  // namespace
}  // namespace tavek::tmdb
