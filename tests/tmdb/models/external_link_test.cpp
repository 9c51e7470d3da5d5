/*
 * Builds links to outside pages from bare identifiers and checks the resulting addresses. The
 * factories return an optional, empty if there is no identifier; otherwise the link keeps the
 * identifier as given and puts an escaped form into its address.
 */
#include "tmdb/models/external_link.hpp"

#include <gtest/gtest.h>

namespace tavek::tmdb {
namespace {

// Checked at compile time, so a link type that stops meeting the concept breaks the build before
// any test runs.
static_assert(ExternalLink<FacebookLink> && ExternalLink<InstagramLink> && ExternalLink<IMDbLink>);

TEST(ExternalLinks, BuildAddressesFromIdentifiers) {
  EXPECT_EQ(FacebookLink::fromFacebookID("FightClub")->url.text(), "https://www.facebook.com/FightClub");
  EXPECT_EQ(InstagramLink::fromInstagramID("fightclub")->url.text(), "https://www.instagram.com/fightclub");
  auto title = IMDbLink::fromImdbTitleID("tt0137523");
  auto name = IMDbLink::fromImdbNameID("tt0137523");
  EXPECT_EQ(title->url.text(), "https://www.imdb.com/title/tt0137523/");
  EXPECT_EQ(name->url.text(), "https://www.imdb.com/name/tt0137523/");
  // The same identifier leads to different pages for a title and a name, so comparing links by id
  // alone would confuse them; equality tells them apart.
  EXPECT_EQ(title->id, name->id);
  EXPECT_NE(*title, *name);

  // A missing identifier and an empty one are treated alike, so no link points at a bare site
  // address.
  for (const std::optional<std::string>& none : {std::optional<std::string>(), std::optional<std::string>("")}) {
    EXPECT_FALSE(FacebookLink::fromFacebookID(none));
    EXPECT_FALSE(InstagramLink::fromInstagramID(none));
    EXPECT_FALSE(IMDbLink::fromImdbTitleID(none));
    EXPECT_FALSE(IMDbLink::fromImdbNameID(none));
  }
}

TEST(ExternalLinks, IdentifiersAreOnePathSegment) {
  auto blank = FacebookLink::fromFacebookID(" ");
  EXPECT_EQ(blank->id, " ");
  EXPECT_EQ(blank->url.text(), "https://www.facebook.com/%20");
  // Slashes, the question mark and the hash sign are escaped as %2F, %3F and %23, so they cannot
  // start a new segment, query or fragment. The id itself stays unescaped.
  auto hostile = IMDbLink::fromImdbTitleID("../../evil.com/x?y#z");
  EXPECT_EQ(hostile->id, "../../evil.com/x?y#z");
  EXPECT_EQ(hostile->url.text(), "https://www.imdb.com/title/..%2F..%2Fevil.com%2Fx%3Fy%23z/");
  EXPECT_EQ(hostile->url.host(), "www.imdb.com");
  // An id of dots alone must not open the page above the title's.
  EXPECT_EQ(IMDbLink::fromImdbTitleID("..")->url.text(), "https://www.imdb.com/title/%2E%2E/");
  EXPECT_EQ(InstagramLink::fromInstagramID("FightClub")->id, "FightClub");

  auto a = FacebookLink::fromFacebookID("x");
  auto b = FacebookLink::fromFacebookID("x");
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(std::hash<FacebookLink>{}(*a), std::hash<FacebookLink>{}(*b));
}

}  // namespace
}  // namespace tavek::tmdb
