#include "sources/webshare/hash_pass.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace tavek::webshare {
namespace {

struct CryptCase {
  const char* password;
  const char* salt;
  const char* prefix;
  const char* expected;
};

// The first rows come from `openssl passwd -1 -salt SALT PASS` (and -apr1 for the other magic);
// openssl also keeps a "$" inside the salt. The whole-salt rows come from an independent script
// of the same algorithm, since crypt(3) would cut the salt at eight characters.
TEST(HashPassTest, Md5CryptVectors) {
  const CryptCase cases[] = {
      {"password", "ab", "$1$", "$1$ab$oKsM6dtDD2L1bKowOBX.7."},
      {"", "ab", "$1$", "$1$ab$rn6aQS/o7141mj179E/zA."},
      {"password", "12345678", "$1$", "$1$12345678$o2n/JiO/h5VviOInWJ4OQ/"},
      {"", "12345678", "$1$", "$1$12345678$xek.CpjQUVgdf/P2N9KQf/"},
      {"password", "saltsalt", "$1$", "$1$saltsalt$qjXMvbEw8oaL.CzflDtaK/"},
      {"a-very-long-password-over-sixteen-bytes-long-yes", "ab", "$1$", "$1$ab$nF1VZrmM0FS07x6C1eAkF0"},
      {"password", "ab", "$apr1$", "$apr1$ab$vZXhMKiOqO1yMl8FLQFrs0"},
      {"secret", "x$y", "$1$", "$1$x$y$ByeR4GUTRvT5fBTgn0xpJ/"},
      {"password", "abcdefghij", "$1$", "$1$abcdefghij$uN./uTDX3z54fk43yXuQW."},
      {"password", "$1$ab", "$1$", "$1$$1$ab$Dk2fc2BU2cFiwIi0hbfBl/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HashPass::md5Crypt(c.password, c.salt, c.prefix), std::optional<std::string>(c.expected))
        << c.password << " / " << c.salt;
  }
}

TEST(HashPassTest, DefaultAndEmptyPrefixMeanDollarOne) {
  EXPECT_EQ(HashPass::md5Crypt("pw", "salt"), HashPass::md5Crypt("pw", "salt", "$1$"));
  EXPECT_EQ(HashPass::md5Crypt("pw", "salt", ""), HashPass::md5Crypt("pw", "salt"));
}

TEST(HashPassTest, WholeSaltShowsInOutput) {
  auto text = HashPass::md5Crypt("pw", "$1$longsaltwith$dollars");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->rfind("$1$$1$longsaltwith$dollars$", 0), 0u);
  EXPECT_EQ(text->size(), std::string("$1$$1$longsaltwith$dollars$").size() + 22);
  EXPECT_GT(std::count(text->begin(), text->end(), '$'), 3);
}

TEST(HashPassTest, NonAsciiGivesNoText) {
  EXPECT_FALSE(HashPass::md5Crypt("heslo\xC4\x8D", "ab"));
  EXPECT_FALSE(HashPass::md5Crypt("pw", "s\xC3\xA1lt"));
  EXPECT_FALSE(HashPass::md5Crypt("pw", "ab", "$\xC3\xA1$"));
}

TEST(HashPassTest, HexDigests) {
  EXPECT_EQ(sha1Hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(sha1Hex("$1$abcdefghij$uN./uTDX3z54fk43yXuQW."), "79f3a3ec2f570a0acec5a329ff22636b17ef57df");
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  // Any text, also outside ASCII, has a digest.
  EXPECT_EQ(sha1Hex("\xC4\x8D").size(), 40u);
}

}  // namespace
}  // namespace tavek::webshare
