#pragma once
// The User-Agent a stream source's server expects: the configured "userAgent" text of the source's
// service when there is one, else `prefix` followed by the numeric part of the system's release
// ("6.1.0-18-amd64" gives "6.1.0").
#include <string>
#include <string_view>

namespace tavek::streams {

std::string sourceUserAgent(std::string_view serviceName, std::string_view prefix);

}  // namespace tavek::streams
