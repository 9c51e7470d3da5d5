/*
 * Checks the raw text first, then the parsed address.
 */
#include "streams/playable_link.hpp"

namespace tavek::streams {

std::optional<platform::Url> playableLink(std::string_view text) {
  // Read as unsigned, UTF-8 bytes from 0x80 up do not turn negative and pass for control
  // characters.
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return std::nullopt;
  auto url = platform::Url::parse(text);
  if (!url || (url->scheme() != "http" && url->scheme() != "https") || url->host().empty()) return std::nullopt;
  return url;
}

}  // namespace tavek::streams
