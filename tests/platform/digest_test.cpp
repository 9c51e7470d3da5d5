/*
 * Checks digests and Base64 against fixed published answers, so a wrong result cannot hide behind
 * matching errors. Digests come back as raw bytes or lowercase hex. Base64 is checked both ways,
 * then decoding for refusal.
 */
#include "platform/digest.hpp"

#include <gtest/gtest.h>

namespace tavek::platform {
namespace {

TEST(Digest, KnownVectors) {
  EXPECT_EQ(md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(sha1Hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256("abc").size(), 32u);
  // RFC 4231 test case 2.
  EXPECT_EQ(hexLower(hmacSha256("Jefe", "what do ya want for nothing?")),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  // The explicit length keeps the leading NUL, where a plain C string would end; 0x00 must still
  // print two digits.
  EXPECT_EQ(hexLower(std::string("\x00\xff\x10", 3)), "00ff10");
}

TEST(Base64, RoundTripsRfc4648Vectors) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"}};
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(base64Encode(plain), encoded);
    EXPECT_EQ(base64Decode(encoded), plain);
  }
  // 256 bytes leave one over after 85 triples, so this also covers "==" padding.
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  EXPECT_EQ(base64Decode(base64Encode(bytes)), bytes);
  EXPECT_EQ(base64Encode(sha256("abc")), "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
}

TEST(Base64, StrictDecodeRejectsBadText) {
  // Missing or excess padding, foreign characters, whitespace and text after padding must all
  // throw.
  for (const char* bad : {"Zg", "Zg=", "Z===", "====", "Zm9v!A==", "Zm 9v", "Zg==Zg==", "Zm9=v", "Zm9vYg=\n"})
    EXPECT_THROW(base64Decode(bad), std::invalid_argument) << bad;
}

}  // namespace
}  // namespace tavek::platform
