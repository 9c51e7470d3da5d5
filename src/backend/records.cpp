/*
 * Derives two values from decoded records without changing them: a poster address that passes
 * checks on scheme, host and characters, and an episode looked up by its numbers. Both give
 * nullopt, not an exception, when an input or match is absent.
 */
#include "backend/records.hpp"

#include <algorithm>
#include <cctype>

namespace tavek::backend {

std::optional<std::string> TitleWithStreams::posterUrl() const {
  if (!posterPath) return std::nullopt;
  const std::string& text = *posterPath;
  std::string lower(text.size(), '\0');
  std::transform(text.begin(), text.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  std::size_t rest = 0;
  if (lower.rfind("https://", 0) == 0) {
    rest = 8;
  } else if (lower.rfind("http://", 0) == 0) {
    rest = 7;
  } else {
    return std::nullopt;  // other schemes (file:, javascript:, ...) and bare paths are no poster address
  }
  std::size_t hostEnd = text.find_first_of("/?#", rest);
  if (hostEnd == rest || rest == text.size()) return std::nullopt;  // no host
  bool clean = std::none_of(text.begin(), text.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; });
  if (!clean) return std::nullopt;
  return text;
}

std::optional<Episode> TitleSeasonsResponse::episode(std::optional<std::int64_t> number,
                                                     std::optional<std::int64_t> season) const {
  if (!number || !season) return std::nullopt;
  auto s = std::find_if(seasons.begin(), seasons.end(), [&](const Season& x) { return x.seasonNumber == *season; });
  if (s == seasons.end()) return std::nullopt;
  auto e = std::find_if(s->episodes.begin(), s->episodes.end(),
                        [&](const Episode& x) { return x.episodeNumber == *number; });
  if (e == s->episodes.end()) return std::nullopt;
  return *e;
}

}  // namespace tavek::backend
