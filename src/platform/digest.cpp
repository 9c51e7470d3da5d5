/*
 * Computes MD5, SHA-1, SHA-256 and HMAC-SHA-256 through OpenSSL, and turns bytes into hex and to
 * and from Base64. The hash functions return raw bytes, which may include zeros, so their results
 * must be taken by size() and not as C strings. The plain hashes share one helper, and their hex
 * forms pass its result on to hexLower(). A failed hash throws std::runtime_error, malformed
 * Base64 std::invalid_argument.
 */
#include "platform/digest.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <stdexcept>

namespace tavek::platform {
namespace {

std::string digest(const EVP_MD* type, std::string_view data) {
  // Room for the longest digest OpenSSL makes; `length` receives the real size, such as 16 for MD5
  // or 32 for SHA-256.
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), out, &length, type, nullptr) != 1)
    throw std::runtime_error("digest failed");
  return std::string(reinterpret_cast<char*>(out), length);
}

// Gives -1 for "=" too, so the decoder has to deal with padding before it calls this.
int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string md5(std::string_view data) { return digest(EVP_md5(), data); }
std::string sha1(std::string_view data) { return digest(EVP_sha1(), data); }
std::string sha256(std::string_view data) { return digest(EVP_sha256(), data); }

std::string hmacSha256(std::string_view key, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
            reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, &length))
    throw std::runtime_error("HMAC failed");
  return std::string(reinterpret_cast<char*>(out), length);
}

std::string hexLower(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // Unsigned, because a negative char would index outside `digits`. The byte 0xAF gives "af".
  for (unsigned char b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0xf]);
  }
  return out;
}

std::string md5Hex(std::string_view data) { return hexLower(md5(data)); }
std::string sha1Hex(std::string_view data) { return hexLower(sha1(data)); }
std::string sha256Hex(std::string_view data) { return hexLower(sha256(data)); }

std::string base64Encode(std::string_view bytes) {
  // EVP_EncodeBlock also writes a terminating zero, hence the extra byte: 5 input bytes need 9,
  // and the resize below keeps 8.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

// Strict: the standard alphabet, padded to a multiple of four, "=" only at the end, no blanks.
std::string base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) throw std::invalid_argument("Base64 text length is not a multiple of 4");
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    int v[4];
    for (int j = 0; j < 4; ++j) {
      char c = text[i + static_cast<std::size_t>(j)];
      // Padding counts only in the last one or two places of the last group; elsewhere "=" falls
      // through to the check below and throws.
      if (c == '=' && last && j >= 4 - static_cast<int>(padding)) {
        v[j] = 0;
        continue;
      }
      v[j] = base64Value(c);
      if (v[j] < 0) throw std::invalid_argument("Base64 text holds an invalid character");
    }
    // "TWE=" has the values 19, 22, 4 and 0, which make 0x4D6100; with one "=" the third byte is
    // dropped, leaving "Ma".
    unsigned triple = (unsigned(v[0]) << 18) | (unsigned(v[1]) << 12) | (unsigned(v[2]) << 6) | unsigned(v[3]);
    out.push_back(static_cast<char>((triple >> 16) & 0xff));
    if (!(last && padding == 2)) out.push_back(static_cast<char>((triple >> 8) & 0xff));
    if (!(last && padding >= 1)) out.push_back(static_cast<char>(triple & 0xff));
  }
  return out;
}

}  // namespace tavek::platform
