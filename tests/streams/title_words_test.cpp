/*
 * Covers the text helpers for matching file names against a searched title: splitting into words,
 * dropping articles, normalizing a name, and testing whether it holds the words, a dubbing mark or
 * the right year. Each helper is called directly on literal text, and the rows concentrate on
 * repeated blanks, letter case and empty input.
 */
#include <gtest/gtest.h>

#include "streams/title_words.hpp"

namespace tavek::streams {
namespace {

using Words = std::vector<std::string>;

TEST(TitleWords, SplitAtBlanksKeepsOnlyNonEmptyWords) {
  struct Row {
    const char* text;
    Words words;
  } rows[] = {
      {"", {}},
      {"   ", {}},
      {"star wars", {"star", "wars"}},
      {"  star   wars  ", {"star", "wars"}},
      {"tab\tinside word", {"tab\tinside", "word"}},  // only the blank separates
  };
  for (const auto& row : rows) EXPECT_EQ(splitAtBlanks(row.text), row.words) << '"' << row.text << '"';
}

TEST(TitleWords, WithoutArticlesDropsTheAndAOnly) {
  // The comparison is case-sensitive, so "The" stays; a title has to be lower-cased beforehand for
  // its articles to go.
  EXPECT_EQ(withoutArticles({"the", "a", "team", "an", "The", "a"}), (Words{"team", "an", "The"}));
  EXPECT_EQ(withoutArticles({}), Words{});
}

// The name's case is ignored, as "STARGATE SG1" holds "star". Every word must be found, so an
// empty list matches any name.
TEST(TitleWords, ContainsAllWordsMatchesPartsOfTheNormalizedName) {
  struct Row {
    const char* name;
    Words words;
    bool contains;
  } rows[] = {
      {"Star.Wars.1977.1080p.mkv", {"star", "wars"}, true},
      {"STARGATE SG1", {"star"}, true},  // a part of a word is enough
      {"Star Trek", {"star", "wars"}, false},
      {"anything", {}, true},
      {"", {"x"}, false},
  };
  for (const auto& row : rows) EXPECT_EQ(containsAllWords(row.name, row.words), row.contains) << row.name;
}

TEST(TitleWords, IsBlankAndTwoDigits) {
  EXPECT_TRUE(isBlank(""));
  EXPECT_TRUE(isBlank(" \t\n\r\v\f"));
  EXPECT_FALSE(isBlank("  x "));
  EXPECT_EQ(twoDigits(0), "00");
  EXPECT_EQ(twoDigits(7), "07");
  EXPECT_EQ(twoDigits(12), "12");
  EXPECT_EQ(twoDigits(123), "123");
  // The minus sign counts towards the two places, so -3 gets no zero in front.
  EXPECT_EQ(twoDigits(-3), "-3");
}

// Underscores, hyphens and dots turn into blanks, then each pair of blanks becomes one in a single
// pass, so a run of three or four still leaves two. The dotted extension goes wherever it occurs:
// "x.mkv.part.mkv" loses both and ends as "x part".
TEST(TitleWords, NormalizedFileNameHalvesPairsOfBlanksOnce) {
  struct Row {
    const char* name;
    const char* extension;
    const char* normalized;
  } rows[] = {
      {"Some_Film-2019.mkv", "mkv", "Some Film 2019"},
      {"a  b", "mkv", "a b"},
      {"a   b", "mkv", "a  b"},     // three blanks: the first pair halves, the third stays
      {"a    b", "mkv", "a  b"},    // two pairs, each halved
      {"a_-.b.avi", "avi", "a  b"},  // four separators become four blanks, halved to two
      {"x.mkv.part.mkv", "mkv", "x part"},
      {"Film.MKV", "mkv", "Film MKV"},  // the extension is matched as written
  };
  for (const auto& row : rows)
    EXPECT_EQ(normalizedFileName(row.name, row.extension), row.normalized) << row.name;
}

// The word must stand alone and in lower case: "dabingCZ" and "Dabing" both fail.
TEST(TitleWords, MentionsDubbingOnlyAsAWholeWord) {
  EXPECT_TRUE(mentionsDubbing("Film 2019 CZ dabing"));
  EXPECT_TRUE(mentionsDubbing("dab Film"));
  EXPECT_TRUE(mentionsDubbing("Film dubbed"));
  EXPECT_FALSE(mentionsDubbing("Film dabingCZ"));
  EXPECT_FALSE(mentionsDubbing("Film Dabing"));
  EXPECT_FALSE(mentionsDubbing(""));
}

}  // namespace
}  // namespace tavek::streams

namespace tavek::streams {
namespace {

// The third argument is the searched year as text, the second the file's year as a number. A
// missing year on either side leaves the decision to the words.
TEST(TitleWords, MovieSearchMatchAsksForTheYearOnlyWhenBothHaveOne) {
  const std::vector<std::string> words = {"matrix"};
  const std::optional<std::string> y1999 = "1999";
  EXPECT_TRUE(matchesMovieSearch("The.Matrix.1999.mkv", 1999, y1999, words));
  EXPECT_FALSE(matchesMovieSearch("The.Matrix.2003.mkv", 2003, y1999, words));
  EXPECT_TRUE(matchesMovieSearch("The.Matrix.mkv", std::nullopt, y1999, words));
  EXPECT_TRUE(matchesMovieSearch("The.Matrix.2003.mkv", 2003, std::nullopt, words));
  // A matching year doesn't make up for a missing word.
  EXPECT_FALSE(matchesMovieSearch("Inception.1999.mkv", 1999, y1999, words));
}

}  // namespace
}  // namespace tavek::streams
