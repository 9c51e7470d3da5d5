#pragma once
// Display-only reward coins for contributed streams: each contribution is scored into a list of
// prices and kept in the defaults store; the settings screen shows the total.
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "backend/media_asset.hpp"
#include "platform/coding.hpp"
#include "platform/defaults.hpp"
#include "streams/ombex_movie_stream.hpp"

namespace tavek::app {

// A moment written as seconds (with fraction) since 1 January 2001 00:00:00 UTC, the form the
// stored rewards have always used.
struct ReferenceDateSeconds {
  static constexpr std::chrono::seconds kReferenceEpoch{978307200};
  template <class T>
  static void decode(const platform::Json* value, T& out, const platform::CodingOptions&) {
    if (!value) throw platform::DecodingError(platform::DecodingError::Kind::keyNotFound, "the key is missing");
    if (!value->is_number()) throw platform::DecodingError(platform::DecodingError::Kind::typeMismatch, "expected a number");
    auto date = platform::timestampFromSeconds(value->get<double>(), kReferenceEpoch);
    if (!date) throw platform::DecodingError(platform::DecodingError::Kind::dataCorrupted, "the date is out of range");
    out = *date;
  }
  template <class T>
  static void encode(const T& in, platform::OrderedJson& object, const std::string& key, const platform::CodingOptions&) {
    object[key] = std::chrono::duration<double>(in - platform::Timestamp(kReferenceEpoch)).count();
  }
};

struct Rewards {
  enum class Price {
    addedBasicStream = 0,
    addedStandardStream = 1,
    addedPremiumStream = 2,
    addedTopStream = 3,
    existAnotherSteamWithSeamlessQuality = 4,
    existAnotherSteamWithHighQuality = 5,
    existAnotherSteamWithLowQuality = 6,
    notExistAnotherStream = 7,
    existHdr = 8,
    existDv = 9,
    bitrateOver30gb = 10,
    bitrateOver20gb = 11,
    bitrateOver10gb = 12,
    bitrateOver5gb = 13,
    perAudioLang = 14,
    perAudioLangSvk = 15,
  };
  static std::int64_t coins(Price price);

  std::vector<Price> prices;
  std::string name;
  platform::Timestamp date{};

  bool operator==(const Rewards&) const = default;
  TAVEK_CODABLE(Rewards, prices, name, (date, "date", ReferenceDateSeconds))
};
TAVEK_ENUM_CODING(Rewards::Price, {Rewards::Price::addedBasicStream, 0}, {Rewards::Price::addedStandardStream, 1},
                  {Rewards::Price::addedPremiumStream, 2}, {Rewards::Price::addedTopStream, 3},
                  {Rewards::Price::existAnotherSteamWithSeamlessQuality, 4},
                  {Rewards::Price::existAnotherSteamWithHighQuality, 5},
                  {Rewards::Price::existAnotherSteamWithLowQuality, 6}, {Rewards::Price::notExistAnotherStream, 7},
                  {Rewards::Price::existHdr, 8}, {Rewards::Price::existDv, 9}, {Rewards::Price::bitrateOver30gb, 10},
                  {Rewards::Price::bitrateOver20gb, 11}, {Rewards::Price::bitrateOver10gb, 12},
                  {Rewards::Price::bitrateOver5gb, 13}, {Rewards::Price::perAudioLang, 14},
                  {Rewards::Price::perAudioLangSvk, 15})

class RewardsCoordinator {
 public:
  static constexpr const char* kStoreKey = "RewardsCoordinator.Rewards";
  // Where an unreadable stored value is kept before a fresh list replaces it (a further one
  // goes under this key with ".2", ".3", ... added).
  static constexpr const char* kUnreadableBackupKey = "RewardsCoordinator.Rewards.unreadable";

  // Scores the contributed stream against the streams the title already had, and stores it.
  static void addRewards(const backend::MediaAssetInfo& facts, const std::vector<streams::OmbexMovieStream>& existingStreams);
  // The prices a contribution earns (the scoring alone, without storing).
  static std::vector<Rewards::Price> score(const backend::MediaAssetInfo& facts,
                                           const std::vector<streams::OmbexMovieStream>& existingStreams);
  static void add(const Rewards& rewards);
  static std::map<std::string, std::vector<Rewards>> loadRewards();
  static void saveRewards(const std::map<std::string, std::vector<Rewards>>& rewards);
  static std::vector<Rewards> allRewards();
  static std::int64_t totalCoins();

  // The store the coordinator works on (the shared defaults store unless a test sets one).
  static void setStore(platform::DefaultsStore* store);
};

}  // namespace tavek::app
