#pragma once
// Digests over OpenSSL, and Base64.
#include <string>
#include <string_view>

namespace tavek::platform {

std::string md5(std::string_view data);     // raw bytes
std::string sha1(std::string_view data);
std::string sha256(std::string_view data);
std::string hmacSha256(std::string_view key, std::string_view data);
std::string hexLower(std::string_view bytes);
std::string md5Hex(std::string_view data);
std::string sha1Hex(std::string_view data);
std::string sha256Hex(std::string_view data);
std::string base64Encode(std::string_view bytes);
std::string base64Decode(std::string_view text);  // throws std::invalid_argument on bad input

}  // namespace tavek::platform
