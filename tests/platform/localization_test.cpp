#include "platform/localization.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

#include "support/scoped_env.hpp"

namespace tavek::platform {
namespace {

struct FormatCase {
  std::string format;
  std::vector<FormatArg> args;
  std::string expected;
};

TEST(FormatString, Table) {
  using S = std::string;
  const FormatCase cases[] = {
      {"plain", {}, "plain"},
      {"%@ is %d years", {S("Anna"), 30LL}, "Anna is 30 years"},
      {"%i|%ld|%lld|%u", {1LL, -2LL, 3LL, 4LL}, "1|-2|3|4"},
      {"%s and %@", {S("a"), S("b")}, "a and b"},
      {"100%%", {}, "100%"},
      {"%f", {1.5}, "1.500000"},
      {"%.1f GB", {1234.56}, "1234.6 GB"},   // no locale: always a point, no grouping
      {"%.0f", {2.5}, "2"},
      {"%'d", {1234567LL}, "1234567"},
      {"%5d|%-5d|%05d|%+d|%.3d", {42LL, 42LL, -42LL, 7LL, 5LL}, "   42|42   |-0042|+7|005"},
      {"%x %X %#x %o", {255LL, 255LL, 255LL, 8LL}, "ff FF 0xff 10"},
      {"%e|%g|%G", {12345.678, 0.0001, 1e20}, "1.234568e+04|0.0001|1E+20"},
      {"%5@|%-4s|%.2@", {S("ab"), S("c"), S("Ťažký")}, "   ab|c   |Ťa"},
      {"%c%c", {65LL, 0x10CLL}, "AČ"},
      // Positional forms, in any order, used more than once.
      {"%2$@ %1$@", {S("world"), S("hello")}, "hello world"},
      {"%2$lld of %1$lld (%2$lld)", {10LL, 3LL}, "3 of 10 (3)"},
      // Missing arguments leave the placeholder as it stands.
      {"%@ and %@", {S("one")}, "one and %@"},
      {"%3$@", {S("a")}, "%3$@"},
      {"%0$@", {S("a")}, "%0$@"},
      {"%lld Coins", {}, "%lld Coins"},
      // Mismatched arguments give what the argument reasonably gives.
      {"%d", {S("text")}, "text"},
      {"%d", {3.9}, "3"},
      {"%d", {1e300}, "0"},
      {"%f", {2LL}, "2.000000"},
      {"%@", {42LL}, "42"},
      {"%@", {0.25}, "0.25"},
      {"%lld", {std::numeric_limits<long long>::min()}, "-9223372036854775808"},
      {"%f", {std::numeric_limits<double>::infinity()}, "inf"},
      {"%.2f", {1e15}, "1000000000000000.00"},
      // Unknown or unsupported placeholders are written out and take no argument.
      {"%k %@", {S("x")}, "%k x"},
      {"%*d %@", {5LL, S("x")}, "%*d 5"},
      {"%n%p", {1LL}, "%n%p"},
      {"tail %", {}, "tail %"},
      {"tail %ll", {}, "tail %ll"},
      {"%99999999999d", {1LL}, std::string(4095, ' ') + "1"},
      {std::string("a%\0d", 4), {1LL}, std::string("a%\0d", 4)},
  };
  for (const auto& c : cases) EXPECT_EQ(formatString(c.format, c.args), c.expected) << c.format;
}

using tavek::test::ScopedEnv;

TEST(Localization, DeviceLanguageFromTheLocaleEnvironment) {
  struct Case {
    const char* all;
    const char* messages;
    const char* lang;
    const char* expected;
  };
  for (const Case& c : {Case{nullptr, nullptr, nullptr, ""}, Case{nullptr, nullptr, "sk_SK.UTF-8", "sk"},
                        Case{nullptr, "cs_CZ.UTF-8", "sk_SK.UTF-8", "cs"}, Case{"de_DE@euro", "cs_CZ", "sk", "de"},
                        Case{"", "", "C.UTF-8", ""}, Case{nullptr, nullptr, "POSIX", ""},
                        Case{nullptr, nullptr, "en", "en"}, Case{nullptr, nullptr, "../../x", ""}}) {
    ScopedEnv all("LC_ALL", c.all), messages("LC_MESSAGES", c.messages), lang("LANG", c.lang);
    EXPECT_EQ(deviceLanguageCode(), c.expected) << (c.lang ? c.lang : "-");
  }
  ScopedEnv all("LC_ALL", "de_DE.UTF-8");
  setUiLanguage("");
  EXPECT_EQ(uiLanguage(), "en");  // a language without texts falls back to English
  ScopedEnv sk("LC_ALL", "sk_SK.UTF-8");
  EXPECT_EQ(uiLanguage(), "sk");
  EXPECT_EQ(localized("movies"), "Filmy");
}

TEST(Localization, TranslatedKeysMissingKeysAndFormats) {
  setUiLanguage("sk");
  EXPECT_EQ(localized("settings"), "Nastavenia");
  EXPECT_EQ(localized("login_error_server", {401LL}), "Chyba servera (stav 401)");
  EXPECT_EQ(localized("login_to_service", {std::string("Webshare")}), "Váš účet Webshare");
  EXPECT_EQ(localized("no_such_key"), "no_such_key");
  EXPECT_EQ(localized("%lld Coins", {12LL}), "Mince: 12");
  setUiLanguage("cs");
  EXPECT_EQ(localized("search"), "Hledat");
  setUiLanguage("en");
  EXPECT_EQ(localized("movies"), "Movies");
  EXPECT_EQ(localized(""), "");  // the catalogue header is not a text
  setUiLanguage("xx");
  EXPECT_EQ(localized("movies"), "movies");
  setUiLanguage("../../etc");
  EXPECT_EQ(localized("movies"), "movies");
  setUiLanguage("");
}

// A compiled catalogue: a header, the tables of (length, offset) pairs for the keys and the
// texts, then `strings`. Each entry gives offsets into `strings`.
struct MoEntry {
  std::uint32_t keyOffset, keyLength, textOffset, textLength;
};
std::string moFile(const std::vector<MoEntry>& entries, const std::string& strings,
                   std::uint32_t count = std::numeric_limits<std::uint32_t>::max()) {
  std::string out;
  auto word = [&](std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
  const auto n = static_cast<std::uint32_t>(entries.size());
  const std::uint32_t stringsAt = 28 + 16 * n;
  word(0x950412de);
  word(0);
  word(count == std::numeric_limits<std::uint32_t>::max() ? n : count);
  word(28);
  word(28 + 8 * n);
  word(0);
  word(0);
  for (const auto& e : entries) word(e.keyLength), word(stringsAt + e.keyOffset);
  for (const auto& e : entries) word(e.textLength), word(stringsAt + e.textOffset);
  return out + strings;
}

// Damaged catalogues give what can be read safely, never a crash or a flood of copies.
TEST(Localization, DamagedCataloguesAreReadSafely) {
  const std::string folder = (std::filesystem::temp_directory_path() / ("tavek-mo-" + std::to_string(::getpid()))).string();
  ::setenv("TAVEK_LOCALE_DIR", folder.c_str(), 1);
  auto install = [&](const std::string& language, const std::string& bytes) {
    std::filesystem::create_directories(folder + "/" + language + "/LC_MESSAGES");
    std::ofstream(folder + "/" + language + "/LC_MESSAGES/tavek.mo", std::ios::binary) << bytes;
    setUiLanguage(language);
  };
  const std::string good = moFile({{0, 5, 5, 4}}, "helloahoj");
  install("qa", good);
  EXPECT_EQ(localized("hello"), "ahoj");
  install("qb", good.substr(0, good.size() - 3));  // the text runs past the end
  EXPECT_EQ(localized("hello"), "hello");
  install("qc", moFile({{0, 5, 5, 4}}, "helloahoj", 0xFFFFFFFFu));  // more entries than there are
  EXPECT_EQ(localized("hello"), "ahoj");
  install("qd", moFile({{0, 5, 0xFFFFFF00u, 4}}, "helloahoj"));
  EXPECT_EQ(localized("hello"), "hello");
  install("qe", good.substr(0, 20));
  EXPECT_EQ(localized("hello"), "hello");

  // Every entry's text is the same megabyte: the file is small, the copies would not be.
  std::string strings(1 << 20, 'x');
  std::vector<MoEntry> entries;
  for (std::uint32_t i = 0; i < 64; ++i) {
    const std::string key = "k" + std::to_string(100 + i);
    entries.push_back({static_cast<std::uint32_t>(strings.size()), 4, 0, 1u << 20});
    strings += key;
  }
  install("qf", moFile(entries, strings));
  EXPECT_EQ(localized("k100").size(), 1u << 20);
  EXPECT_EQ(localized("k163"), "k163");

  // Something that is not a file where the catalogue should be is passed over for the next
  // place that has the language (the build tree's Czech; ctest runs each test in a process of
  // its own, so nothing has read it before).
  std::filesystem::create_directories(folder + "/cs/LC_MESSAGES/tavek.mo");
  setUiLanguage("cs");
  EXPECT_EQ(localized("search"), "Hledat");

  setUiLanguage("");
  ::unsetenv("TAVEK_LOCALE_DIR");
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tavek::platform

namespace tavek::platform {
namespace {

TEST(FormatString, HugeNumbersAndPrecisionsStayBounded) {
  EXPECT_EQ(formatString("%.2f", {1e300}).size(), 304u);
  EXPECT_EQ(formatString("%.99999f", {-1.7e308}).size(), 1u + 309u + 1u + 4096u);
}

}  // namespace
}  // namespace tavek::platform
