/*
 * Computes MD5-crypt text and offers thin wrappers over the platform's hex digests. md5Crypt first
 * hashes password, salt and password into an alternate digest, mixes that into a second context
 * digest, stretches the result through 1000 further MD5 rounds and encodes the final 16 bytes as
 * 22 characters. It keeps no state between calls.
 */
#include "sources/webshare/hash_pass.hpp"

#include "platform/digest.hpp"

namespace tavek::webshare {

namespace {

constexpr std::string_view kCryptAlphabet =
    "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// Emits the lowest six bits first, the reverse of ordinary Base64: 255 with count 2 gives index
// 63, then 3, so "z1".
void appendBase64Crypt(std::string& out, unsigned value, int count) {
  for (int i = 0; i < count; ++i) {
    out.push_back(kCryptAlphabet[value & 0x3F]);
    value >>= 6;
  }
}

// Without the cast, a byte above 0x7F could sign-extend and spoil the bits it is OR-ed with.
unsigned char byteAt(const std::string& bytes, std::size_t i) { return static_cast<unsigned char>(bytes[i]); }

}  // namespace

bool isAscii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) > 0x7F) return false;
  return true;
}

std::optional<std::string> HashPass::md5Crypt(std::string_view password, std::string_view salt) {
  return md5Crypt(password, salt, "$1$");
}

std::optional<std::string> HashPass::md5Crypt(std::string_view password, std::string_view salt,
                                              std::string_view prefix) {
  if (prefix.empty()) prefix = "$1$";
  if (!isAscii(password) || !isAscii(salt) || !isAscii(prefix)) return std::nullopt;

  std::string alternate = platform::md5(std::string(password).append(salt).append(password));

  std::string context;
  context.append(password).append(prefix).append(salt);
  // A 20-character password takes 16 bytes of the alternate digest, then 4. An empty password
  // skips this loop and the next, so password[0] is never read.
  for (std::size_t left = password.size(); left > 0; left -= std::min<std::size_t>(left, 16))
    context.append(alternate, 0, std::min<std::size_t>(left, 16));
  // The published scheme adds a zero byte for a set bit (the cleared digest's first byte) and the
  // password's first byte for a clear bit.
  for (std::size_t bits = password.size(); bits != 0; bits >>= 1)
    context.push_back((bits & 1) ? '\0' : password[0]);
  std::string digest = platform::md5(context);

  // The order changes with i: round 0 hashes digest, password; round 1 hashes password, salt,
  // password, digest.
  for (int i = 0; i < 1000; ++i) {
    std::string round;
    if (i & 1) round.append(password); else round.append(digest);
    if (i % 3 != 0) round.append(salt);
    if (i % 7 != 0) round.append(password);
    if (i & 1) round.append(digest); else round.append(password);
    digest = platform::md5(round);
  }

  std::string out;
  out.reserve(prefix.size() + salt.size() + 1 + 22);
  out.append(prefix).append(salt).push_back('$');
  const int triples[5][3] = {{0, 6, 12}, {1, 7, 13}, {2, 8, 14}, {3, 9, 15}, {4, 10, 5}};
  for (const auto& t : triples) {
    unsigned value = (byteAt(digest, t[0]) << 16) | (byteAt(digest, t[1]) << 8) | byteAt(digest, t[2]);
    appendBase64Crypt(out, value, 4);
  }
  // Byte 11 is the one the five triples leave over; 5 × 4 + 2 characters make 22.
  appendBase64Crypt(out, byteAt(digest, 11), 2);
  return out;
}

std::string sha1Hex(std::string_view text) { return platform::sha1Hex(text); }
std::string sha256Hex(std::string_view text) { return platform::sha256Hex(text); }
std::string md5Hex(std::string_view text) { return platform::md5Hex(text); }

}  // namespace tavek::webshare
