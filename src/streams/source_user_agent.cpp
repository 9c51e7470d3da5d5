/*
 * Gives the configured "userAgent" of a service as it stands, else the prefix followed by the
 * system's release number.
 */
#include "streams/source_user_agent.hpp"

#include <sys/utsname.h>

#include "platform/config.hpp"

namespace tavek::streams {

std::string sourceUserAgent(std::string_view serviceName, std::string_view prefix) {
  const auto service = platform::Config::shared().service(std::string(serviceName));
  if (auto configured = service.extra.find("userAgent"); configured != service.extra.end()) return configured->second;
  struct utsname system {};
  std::string version = ::uname(&system) == 0 ? system.release : "";
  // Cuts at the first character that is neither digit nor dot: "6.8.0-45-generic" becomes "6.8.0".
  // If uname fails, the prefix stands alone.
  if (auto end = version.find_first_not_of("0123456789."); end != std::string::npos) version.resize(end);
  return std::string(prefix) + version;
}

}  // namespace tavek::streams
