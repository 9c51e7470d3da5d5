/*
 * Turns the facts of a contributed stream into a list of prices, keeps these lists as one JSON
 * dictionary in the defaults store, and adds up their coins. A contribution goes from addRewards()
 * through score() to add(), which reads the whole dictionary, appends to it and writes it back
 * with saveRewards(). Totals take the other way, from loadRewards() through allRewards(). Only
 * prices are stored, never coins, so a changed amount in coins() also changes what past
 * contributions are worth.
 */
#include "app/rewards.hpp"

#include <atomic>

#include "platform/log.hpp"

namespace tavek::app {
namespace {

using Price = Rewards::Price;
using Store = std::map<std::string, std::vector<Rewards>>;

// Not owned: a store set here has to outlive its use, and null brings the shared store back.
std::atomic<platform::DefaultsStore*> testStore{nullptr};

platform::DefaultsStore& store() {
  platform::DefaultsStore* s = testStore.load();
  return s ? *s : platform::DefaultsStore::shared();
}

// The stored text, when there is one (kept as the JSON text of the whole dictionary).
std::optional<std::string> storedText() {
  auto value = store().value(RewardsCoordinator::kStoreKey);
  if (!value) return std::nullopt;
  // saveRewards() writes a JSON string, while a value held as a JSON object is dumped, so
  // decodeStore() gets text either way.
  if (value->is_string()) return value->get<std::string>();
  return value->dump();
}

// An exception anywhere gives up the whole text rather than returning part of it; add() relies on
// that to know when a backup is due.
std::optional<Store> decodeStore(const std::string& text) {
  try {
    return platform::decodeText<Store>(text);
  } catch (const std::exception& error) {
    platform::logLine("Error decoding rewards: ", platform::console::Error(error));
    return std::nullopt;
  }
}

}  // namespace

std::int64_t Rewards::coins(Price price) {
  switch (price) {
    case Price::addedBasicStream: return 1;
    case Price::addedStandardStream: return 2;
    case Price::addedPremiumStream: return 3;
    case Price::addedTopStream: return 4;
    case Price::existAnotherSteamWithSeamlessQuality: return 2;
    case Price::existAnotherSteamWithHighQuality: return 1;
    case Price::existAnotherSteamWithLowQuality: return 3;
    case Price::notExistAnotherStream: return 5;
    case Price::existHdr: return 2;
    case Price::existDv: return 3;
    case Price::bitrateOver30gb: return 5;
    case Price::bitrateOver20gb: return 4;
    case Price::bitrateOver10gb: return 3;
    case Price::bitrateOver5gb: return 2;
    case Price::perAudioLang: return 1;
    case Price::perAudioLangSvk: return 4;
  }
  // Reached only by a value outside the enumerators.
  return 0;
}

void RewardsCoordinator::setStore(platform::DefaultsStore* s) { testStore.store(s); }

// For example, a qualityScore of 85, no existing streams, a bitrate of 25,000,000, no HDR and one
// "SLK" track earn 3 + 5 + 4 + 4 + 1 = 17 coins.
std::vector<Price> RewardsCoordinator::score(const backend::MediaAssetInfo& facts,
                                             const std::vector<streams::OmbexMovieStream>& existingStreams) {
  std::vector<Price> prices;
  if (facts.qualityScore <= 70) {
    prices.push_back(Price::addedBasicStream);
  } else if (facts.qualityScore <= 80) {
    prices.push_back(Price::addedStandardStream);
  } else if (facts.qualityScore <= 90) {
    prices.push_back(Price::addedPremiumStream);
  } else if (facts.qualityScore <= 100) {
    prices.push_back(Price::addedTopStream);
  }

  if (existingStreams.empty()) {
    prices.push_back(Price::notExistAnotherStream);
  } else {
    // Streams without a quality are passed over. When none has one, best stays empty and no
    // comparison price is given, nor the one for a first stream.
    std::optional<std::int64_t> best;
    for (const auto& stream : existingStreams) {
      if (!stream.quality) continue;
      std::int64_t r = streams::resolution(*stream.quality);
      if (!best || r > *best) best = r;
    }
    if (best) {
      // The height goes through the same quality steps as the existing streams, so that equal
      // qualities compare as equal.
      std::int64_t own = streams::resolution(streams::streamQualityFromHeight(facts.videoHeight));
      if (*best < own) {
        prices.push_back(Price::existAnotherSteamWithLowQuality);
      } else if (*best == own) {
        prices.push_back(Price::existAnotherSteamWithSeamlessQuality);
      } else {
        prices.push_back(Price::existAnotherSteamWithHighQuality);
      }
    }
  }

  // Highest threshold first, so a stream earns one bitrate price at most.
  if (facts.videoBitrate) {
    std::int64_t rate = *facts.videoBitrate;
    if (rate >= 33'300'000) {
      prices.push_back(Price::bitrateOver30gb);
    } else if (rate >= 22'222'222) {
      prices.push_back(Price::bitrateOver20gb);
    } else if (rate >= 11'111'111) {
      prices.push_back(Price::bitrateOver10gb);
    } else if (rate >= 5'555'555) {
      prices.push_back(Price::bitrateOver5gb);
    }
  }

  if (facts.videoHdr) prices.push_back(facts.dvProfile <= 0 ? Price::existHdr : Price::existDv);

  if (facts.audioStreams) {
    for (const auto& track : *facts.audioStreams) {
      if (track.audioLanguage == "UND") break;
      // A Slovak track earns this on top of the common price below, 4 + 1 = 5 coins.
      if (track.audioLanguage == "SLO" || track.audioLanguage == "SLK") prices.push_back(Price::perAudioLangSvk);
      prices.push_back(Price::perAudioLang);
    }
  }
  return prices;
}

void RewardsCoordinator::addRewards(const backend::MediaAssetInfo& facts,
                                    const std::vector<streams::OmbexMovieStream>& existingStreams) {
  Rewards rewards;
  rewards.prices = score(facts, existingStreams);
  rewards.name = facts.sourceStreamId;
  rewards.date = std::chrono::system_clock::now();
  add(rewards);
}

void RewardsCoordinator::add(const Rewards& rewards) {
  Store all;
  if (auto text = storedText()) {
    if (auto decoded = decodeStore(*text)) {
      all = std::move(*decoded);
    } else {
      // Never overwrite what we cannot read: the old bytes stay under a key of their own, and
      // an earlier kept value is not replaced by a later one.
      std::string backupKey = kUnreadableBackupKey;
      // Looks for the first free key: with the plain one and ".2" taken, the text goes under ".3".
      // This has to come before saveRewards() below, which replaces the unreadable value.
      for (int n = 2; store().value(backupKey); ++n)
        backupKey = std::string(kUnreadableBackupKey) + "." + std::to_string(n);
      store().set(backupKey, *text);
      platform::logLine("Unreadable rewards kept under ", platform::console::StoreKey(backupKey));
    }
  }
  // Contributions with the same name add up: a repeated one is appended and counted again.
  all[rewards.name].push_back(rewards);
  saveRewards(all);
}

// Gives an empty map both for nothing stored and for unreadable text. Saving that result back
// would lose the unreadable text, since only add() makes a backup.
std::map<std::string, std::vector<Rewards>> RewardsCoordinator::loadRewards() {
  auto text = storedText();
  if (!text) return {};
  return decodeStore(*text).value_or(Store{});
}

void RewardsCoordinator::saveRewards(const std::map<std::string, std::vector<Rewards>>& rewards) {
  std::string text;
  try {
    text = platform::encodeText(rewards);
  } catch (const std::exception& error) {
    platform::logLine("Error encoding rewards: ", platform::console::Error(error));
    // Leaves before the store is touched, so the earlier value stays.
    return;
  }
  store().set(kStoreKey, text);
  store().synchronizeLater();
}

// Ordered by name, then by when each was added, not by date.
std::vector<Rewards> RewardsCoordinator::allRewards() {
  std::vector<Rewards> all;
  for (auto& [name, list] : loadRewards()) all.insert(all.end(), list.begin(), list.end());
  return all;
}

std::int64_t RewardsCoordinator::totalCoins() {
  std::int64_t total = 0;
  for (const auto& rewards : allRewards()) {
    for (Price price : rewards.prices) total += Rewards::coins(price);
  }
  return total;
}

}  // namespace tavek::app
