/*
 * Checks that parsing a URL either fails or yields a stored text with unsuitable characters
 * percent-encoded, and that path components and query items can then be added to it. The additions
 * are compared as whole texts, which shows where each part lands relative to the query and
 * fragment.
 */
#include "platform/url.hpp"

#include <gtest/gtest.h>

namespace tavek::platform {
namespace {

TEST(Url, ParsesAbsoluteAndRelativeReferences) {
  struct Case {
    const char* text;
    const char* stored;  // nullptr: does not parse
  };
  // Valid escapes such as %20 are kept, while a lone % becomes %25 and a second # becomes %23.
  // Non-ASCII letters are encoded byte by byte in UTF-8, so č gives %C4%8D.
  const Case cases[] = {
      {"https://image.tmdb.org/t/p/", "https://image.tmdb.org/t/p/"},
      {"/kqjL17yufvn9OVLyXYpvtyrFfak.jpg", "/kqjL17yufvn9OVLyXYpvtyrFfak.jpg"},
      {"/a b/č.jpg", "/a%20b/%C4%8D.jpg"},
      {"https://x.org/a%20b?q=1#f#g", "https://x.org/a%20b?q=1#f%23g"},
      {"https://x.org/100%", "https://x.org/100%25"},
      {"https://[::1]:8080/x", "https://[::1]:8080/x"},
      {"", nullptr},
      {"https://host:port/", nullptr},
      {"https://[::1/", nullptr},
      {"https://ho st/", nullptr},
      {"http://h:p:80/f", nullptr},
      {"http://h:80:80/f", nullptr},
  };
  for (const auto& c : cases) {
    auto url = Url::parse(c.text);
    if (!c.stored) {
      EXPECT_FALSE(url) << c.text;
    } else {
      ASSERT_TRUE(url) << c.text;
      EXPECT_EQ(url->text(), c.stored);
    }
  }
  // The host comes without the user and port, and the path without the query.
  auto absolute = *Url::parse("https://user@www.imdb.com:443/title/tt1/?x");
  EXPECT_EQ(absolute.scheme(), "https");
  EXPECT_EQ(absolute.host(), "www.imdb.com");
  EXPECT_EQ(absolute.path(), "/title/tt1/");
  EXPECT_FALSE(Url::parse("/p.jpg")->isAbsolute());
}

TEST(Url, AppendsOnePathComponentWithOneSlash) {
  auto base = *Url::parse("https://image.tmdb.org/t/p/");
  EXPECT_EQ(base.appendingPathComponent("w500").appendingPathComponent("/x.jpg").text(),
            "https://image.tmdb.org/t/p/w500/x.jpg");
  EXPECT_EQ(base.appendingPathComponent("original").appendingPathComponent("x.jpg").text(),
            "https://image.tmdb.org/t/p/original/x.jpg");
  // The component goes before the query, with a slash added for the empty path. Its own question
  // mark is encoded, so it cannot start a query.
  EXPECT_EQ(Url::parse("https://h.org?q=1")->appendingPathComponent("a?b").text(), "https://h.org/a%3Fb?q=1");
}

TEST(Url, AddsQueryItemsBeforeTheFragment) {
  struct Case {
    const char* text;
    const char* added;
  };
  // An ampersand is added only after a query that is neither empty nor already ends in one. A
  // question mark behind the # belongs to the fragment and does not count as a query.
  const Case cases[] = {
      {"https://h.org", "https://h.org/?a=1&b"},
      {"https://h.org#f", "https://h.org/?a=1&b#f"},
      {"https://h.org/p", "https://h.org/p?a=1&b"},
      {"https://h.org/p?", "https://h.org/p?a=1&b"},
      {"https://h.org/p?x=1", "https://h.org/p?x=1&a=1&b"},
      {"https://h.org/p?x=1&", "https://h.org/p?x=1&a=1&b"},
      {"https://h.org/p?x=1#f?g", "https://h.org/p?x=1&a=1&b#f?g"},
      {"/p#f", "/p?a=1&b#f"},
  };
  for (const auto& c : cases) EXPECT_EQ(Url::parse(c.text)->appendingQueryItems("a=1&b").text(), c.added) << c.text;
  // The = and & of the added text stay as they are, so a value that contains them must be encoded
  // beforehand.
  EXPECT_EQ(Url::parse("https://h.org/p")->appendingQueryItems("a=#1 ?").text(), "https://h.org/p?a=%231%20%3F");
}

}  // namespace
}  // namespace tavek::platform
