#pragma once
// The one rule for a link that a stream source hands to a player: an absolute http or https
// address with a host and no control characters (a blank in the path is percent-encoded).
// Anything else (another scheme, a relative text, a bare "https://") never becomes a link.
#include <optional>
#include <string_view>

#include "platform/url.hpp"

namespace tavek::streams {

std::optional<platform::Url> playableLink(std::string_view text);

}  // namespace tavek::streams
