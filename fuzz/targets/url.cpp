// Addresses from replies and configuration: parsing, its parts, and joining a path component.
#include "../fuzz_target.hpp"
#include "platform/url.hpp"

TAVEK_FUZZ_TARGET(url) {
  const auto input = tavek::fuzz::text(data, size);
  const auto split = input.find('\n');
  const auto address = input.substr(0, split);
  if (auto url = tavek::platform::Url::parse(address)) {
    (void)url->scheme();
    (void)url->host();
    (void)url->path();
    if (split != std::string_view::npos) (void)url->appendingPathComponent(input.substr(split + 1));
  }
  return 0;
}
