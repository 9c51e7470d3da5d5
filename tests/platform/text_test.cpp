/*
 * Checks the text helpers against inputs with exact expected outputs: title normalization, folding
 * and letter case, the day and year of an instant, strict integer parsing, one-pass replacement
 * and trimming. Doubled and trailing blanks are compared literally, so code that tidies them up
 * breaks a case. The date cases depend on the TZ variable of the whole process, which a scope
 * guard sets and puts back.
 */
#include "platform/text.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace tavek::platform {
namespace {

TEST(NormalizedTitle, Table) {
  // A lower-case 's with a straight apostrophe goes as a unit: "Hunter's Moon" gives "hunter
  // moon". In "MAYOR'S GAME", and with a curly apostrophe, only the mark turns into a blank, so
  // the s is left as a word.
  const std::pair<std::string, std::string> cases[] = {
      {"Hunter's Moon", "hunter moon"},
      {"River Tales: Part II \u2013 The Return", "river tales part ii  the return"},
      {"Fisher's Road (2001)", "fisher road 2001 "},
      {"It's", "it "},
      {"MAYOR'S GAME", "mayor s game"},
      {"Hunter\u2019s Moon", "hunter s moon"},
      {"Don't Stop", "don t stop"},
      {"Dot\u00b7Com", "dot com"},
      {"Sea-Bird: Far Away", "sea bird far away"},
      {"\u0164a\u017ek\u00fd t\u00fd\u017ede\u0148", "tazky tyzden"},
      {"L\u00e9a: The Pianist", "lea the pianist"},
      {"\u041c\u043e\u0440\u043e\u0437", "   "},  // five Cyrillic letters: five blanks, one pass leaves three
      {"Party \U0001F389", "party "},             // an emoji is one character, also at the end
      {"\U0001F389\U0001F389x", " x"},
      {"a - b", "a  b"},                           // a run made in step 6 sees one pass only
      {"a  -  b", "a  b"},
      {"a    b", "a b"},                           // blanks from the start see both passes
      {"a      b", "a  b"},
      {"Decomposed Le\u0301a", "decomposed lea"},  // a combining accent is folded too
      {"\u0141\u00f3d\u017a", " odz"},             // "ł" is a letter of its own, not a mark
      {"The.Movie.2019.1080p.CZ-dabing.mkv", "the movie 2019 1080p cz dabing mkv"},
      {"Pel\u00ed\u0161ky (1999) CZ", "pelisky 1999 cz"},
      {"Sm\u00e6r: \u00c5se", "sm r ase"},
      {"\u0130stanbul", "istanbul"},               // folding comes before lower-casing
      {"", ""},
      {"'s's", " "},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(normalizedTitle(input), expected) << input;
}

TEST(NormalizedTitle, CaseInsensitiveClassKeepsWhatFoldsIntoIt) {
  // The pattern is matched without regard to letter case, so the long s folds into [a-z].
  EXPECT_EQ(normalizedTitle("\u017fun"), "\u017fun");
}

TEST(TextHelpers, FoldAndCase) {
  EXPECT_EQ(foldDiacritics("Dlouh\u00e1 cesta"), "Dlouha cesta");
  EXPECT_EQ(foldDiacritics("\u0164a\u017ek\u00fd"), "Tazky");
  // Unlike folding, a change of case keeps the accents. It may also change the length: one ß
  // becomes two letters.
  EXPECT_EQ(toLower("\u0164A\u017dK\u00dd"), "\u0165a\u017ek\u00fd");
  EXPECT_EQ(toUpper("stra\u00dfe"), "STRASSE");
}

// Holds TZ at one value for a scope. Each change is followed by tzset so that the C library's
// local time picks it up. The variable belongs to the process, so no other thread may use local
// time meanwhile.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    // Copied into a string, because the setenv below may overwrite what getenv points to.
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    // A variable that was not set is removed again; setting it to an empty text would not be the
    // same state.
    if (old_) ::setenv("TZ", old_->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }
 private:
  std::optional<std::string> old_;
};

TEST(Dates, YearAndDayFollowTheLocalTimeZone) {
  // 2023-12-31T23:30:00Z
  Date instant = std::chrono::system_clock::from_time_t(1704065400);
  struct Case {
    const char* zone;
    int year;
    const char* day;
  };
  // The sign in a POSIX zone counts westwards, so CET-1 is one hour ahead of UTC: 23:30 on 31
  // December becomes 00:30 on 1 January 2024. In EST5 it is 18:30, still 2023.
  for (const Case& c : {Case{"UTC0", 2023, "2023-12-31"}, Case{"CET-1CEST,M3.5.0,M10.5.0/3", 2024, "2024-01-01"},
                        Case{"EST5EDT,M3.2.0,M11.1.0", 2023, "2023-12-31"}}) {
    ScopedTimeZone zone(c.zone);
    EXPECT_EQ(year(instant), c.year) << c.zone;
    EXPECT_EQ(dayString(instant), c.day) << c.zone;
  }
  ScopedTimeZone utc("UTC0");
  EXPECT_EQ(dayString(std::chrono::system_clock::from_time_t(0) + std::chrono::milliseconds(1)), "1970-01-01");
  // Half a second before the epoch must round down to second -1. Cutting towards zero would give
  // second 0 and the day 1970-01-01.
  EXPECT_EQ(dayString(std::chrono::system_clock::from_time_t(-1) + std::chrono::milliseconds(500)), "1969-12-31");
  EXPECT_EQ(dayString(std::chrono::system_clock::from_time_t(-2208988801)), "1899-12-31");
}

// The whole text must be a number that fits 64 bits: one past INT64_MAX gives no value rather than
// a wrapped or clamped one.
TEST(Text, WholeNumberTakesASignAndDigitsOnly) {
  struct Row {
    const char* text;
    std::optional<std::int64_t> value;
  } rows[] = {
      {"42", 42},
      {"+7", 7},
      {"-7", -7},
      {"007", 7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1.0", std::nullopt},
      {"1e3", std::nullopt},
      {"\xD9\xA3", std::nullopt},  // an Arabic-Indic digit
  };
  for (const auto& row : rows) EXPECT_EQ(wholeNumber(row.text), row.value) << row.text;
}

// The search goes on after the inserted text, so "-" to "--" ends. With "aaa" the first two
// letters become b and the last stays. An empty search text changes nothing.
TEST(Text, ReplaceAllIsOnePassWithoutOverlaps) {
  struct Row {
    std::string text, from, to, expected;
  } rows[] = {
      {"Film.mkv.mkv", ".mkv", "", "Film"},
      {"a   b", "  ", " ", "a  b"},  // a run of three blanks keeps two
      {"aaa", "aa", "b", "ba"},
      {"abc", "", "x", "abc"},
      {"abc", "d", "x", "abc"},
      {"a-b", "-", "--", "a--b"},
      {"", "a", "b", ""},
  };
  // Taken by value, since replaceAll changes its first argument in place.
  for (auto row : rows) {
    replaceAll(row.text, row.from, row.to);
    EXPECT_EQ(row.text, row.expected) << row.from;
  }
}

}  // namespace
}  // namespace tavek::platform

namespace tavek::platform {
namespace {

// Only the ends are trimmed, so the blank in "abc d" stays, and a text of nothing but blanks
// becomes empty.
TEST(Text, TrimmedWhitespaceTakesUnicodeBlanksAndLineBreaksFromBothEnds) {
  EXPECT_EQ(trimmedWhitespace(" \t\nabc d\r\n"), "abc d");
  EXPECT_EQ(trimmedWhitespace("\u00A0\u2003Žluť\u3000"), "Žluť");
  EXPECT_EQ(trimmedWhitespace(" \n "), "");
  EXPECT_EQ(trimmedWhitespace("x"), "x");
  EXPECT_EQ(trimmedWhitespace("a\xFF "), "a\xFF") << "broken UTF-8 inside stays";
}

}  // namespace
}  // namespace tavek::platform
