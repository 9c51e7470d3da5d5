#pragma once
// The password digests of the Webshare log-in: the server hands out a salt, the client sends the
// SHA-1 (hex) of the MD5-crypt text of the password with that salt, never the password itself.
#include <optional>
#include <string>
#include <string_view>

namespace tavek::webshare {

class HashPass {
 public:
  HashPass() = delete;

  // The "$1$" MD5-crypt text: prefix, salt, "$", 22 characters. Unlike crypt(3), the salt is used
  // whole (not cut at eight characters or at a "$"), since the server computes it that way.
  // Empty when any argument holds a character outside ASCII.
  static std::optional<std::string> md5Crypt(std::string_view password, std::string_view salt);
  // Same with an own magic prefix; an empty prefix means "$1$".
  static std::optional<std::string> md5Crypt(std::string_view password, std::string_view salt,
                                             std::string_view prefix);
};

// Lower-case hexadecimal digests of the text's UTF-8 bytes.
std::string sha1Hex(std::string_view text);
std::string sha256Hex(std::string_view text);
std::string md5Hex(std::string_view text);

// True when every byte of the text is ASCII (what MD5-crypt accepts).
bool isAscii(std::string_view text);

}  // namespace tavek::webshare
