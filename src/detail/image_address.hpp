#pragma once
// TMDb picture addresses for the detail screens: the image service's root, "/", a size token
// and the record's image path. Kept in one place so that the screens switch to the shared
// picture module's builders together.
#include <optional>
#include <string>
#include <string_view>

#include "platform/url.hpp"

namespace tavek::detail {

// The address, or "" when there is no path or the result is not a valid URL (no request is
// made for "").
std::string tmdbImageAddress(const std::optional<platform::Url>& path, std::string_view sizeToken);

}  // namespace tavek::detail
