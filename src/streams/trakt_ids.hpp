#pragma once
// The identifiers of one title across film databases. Lives below the Trakt client because the
// stream search, the results screen and the legacy stream API all speak in it.
#include <cstdint>
#include <optional>
#include <string>
#include <functional>

#include "platform/coding.hpp"

namespace tavek::streams {

struct TraktIds {
  std::optional<std::int64_t> trakt{};
  std::optional<std::string> slug{};
  std::optional<std::int64_t> tvdb{};
  std::optional<std::string> imdb{};
  std::optional<std::int64_t> tmdb{};
  std::optional<std::int64_t> csfd{};

  // The given set, or one with every identifier absent.
  static TraktIds orEmpty(const std::optional<TraktIds>& ids) { return ids ? *ids : TraktIds{}; }

  // Takes each identifier the other set has; keeps its own where the other's is absent.
  void update(const std::optional<TraktIds>& other);

  // Two sets name the same title when their Trakt numbers agree (both absent counts as agreeing);
  // the other identifiers are not compared.
  friend bool operator==(const TraktIds& lhs, const TraktIds& rhs) { return lhs.trakt == rhs.trakt; }

  // Same identifiers in every field (the stored form; tests).
  bool sameFields(const TraktIds& other) const;

  TAVEK_CODABLE(TraktIds, trakt, slug, tvdb, imdb, tmdb, csfd)
};

}  // namespace tavek::streams

// Hashing follows the equality: the Trakt number alone.
template <>
struct std::hash<tavek::streams::TraktIds> {
  std::size_t operator()(const tavek::streams::TraktIds& ids) const noexcept {
    return std::hash<std::optional<std::int64_t>>{}(ids.trakt);
  }
};
