/*
 * Supplies the two helpers that requests are built with: a random identifier and the encoding of
 * outside text as one path segment.
 */
#include "tmdb/client/request.hpp"

#include <cstdio>
#include <random>

#include "platform/http.hpp"

namespace tavek::tmdb {

std::string makeRequestID() {
  // One generator per thread, seeded on that thread's first call, so concurrent callers need no
  // lock.
  thread_local std::mt19937_64 generator{std::random_device{}()};
  std::uint64_t high = generator();
  std::uint64_t low = generator();
  high = (high & 0xFFFFFFFFFFFF0FFFULL) | 0x0000000000004000ULL;  // version 4
  low = (low & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;    // RFC 4122 variant
  // 32 hex digits, 4 dashes and the closing null make 37.
  char text[37];
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%04X-%012llX", static_cast<unsigned>(high >> 32),
                static_cast<unsigned>((high >> 16) & 0xFFFF), static_cast<unsigned>(high & 0xFFFF),
                static_cast<unsigned>(low >> 48), static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFULL));
  return text;
}

std::string pathSegment(std::string_view text) { return platform::percentEncodeSegment(std::string(text)); }

}  // namespace tavek::tmdb
