/*
 * Joins root, size and path into an address, giving "" whenever a piece is missing or the result
 * is not absolute.
 */
#include "detail/image_address.hpp"

#include "platform/config.hpp"

namespace tavek::detail {

std::string tmdbImageAddress(const std::optional<platform::Url>& path, std::string_view sizeToken) {
  if (!path || path->empty()) return {};
  std::string root = platform::Config::shared().service("tmdbImages").baseUrl.value_or("");
  if (root.empty()) return {};
  while (!root.empty() && root.back() == '/') root.pop_back();
  const std::string& text = path->text();
  // Both "/a.jpg" and "a.jpg" with size "w500" end in "/w500/a.jpg".
  std::string address = root + "/" + std::string(sizeToken) + (text.front() == '/' ? "" : "/") + text;
  auto url = platform::Url::parse(address);
  if (!url || !url->isAbsolute()) return {};
  return url->text();
}

}  // namespace tavek::detail
