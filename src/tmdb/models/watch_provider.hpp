#pragma once
// Where a title can be watched: per country, the providers that stream it free or by
// subscription, or sell or rent it; and the lists of known providers and countries.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tmdb/models/coding.hpp"
#include "tmdb/models/reference.hpp"

namespace tavek::tmdb {

struct WatchProvider {
  std::int64_t id = 0;
  std::string name;
  std::optional<Url> logoPath;

  bool operator==(const WatchProvider&) const = default;
  TAVEK_CODABLE(WatchProvider, (id, "providerId"), (name, "providerName"), logoPath)
};

// One title's offer in one country. An absent list differs from an empty one. Only the key
// "flatrate" fills `flatRate`.
struct ShowWatchProvider {
  std::string link;  // TMDb's page for the offer, kept as text
  std::optional<std::vector<WatchProvider>> free;
  std::optional<std::vector<WatchProvider>> flatRate;
  std::optional<std::vector<WatchProvider>> buy;
  std::optional<std::vector<WatchProvider>> rent;

  bool operator==(const ShowWatchProvider&) const = default;
  TAVEK_CODABLE(ShowWatchProvider, link, free, (flatRate, "flatrate"), buy, rent)
};

// Country code (as the reply writes it) to that country's offer.
struct ShowWatchProviderResult {
  std::int64_t id = 0;
  std::map<std::string, ShowWatchProvider> results;

  bool operator==(const ShowWatchProviderResult&) const = default;
  TAVEK_CODABLE(ShowWatchProviderResult, id, results)
};

struct WatchProviderResult {
  std::vector<WatchProvider> results;

  bool operator==(const WatchProviderResult&) const = default;
  TAVEK_CODABLE(WatchProviderResult, results)
};

// Decoded and encoded only.
struct WatchProviderRegions {
  std::vector<Country> results;

  TAVEK_CODABLE(WatchProviderRegions, results)
};

}  // namespace tavek::tmdb
