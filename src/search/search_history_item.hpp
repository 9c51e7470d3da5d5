#pragma once
// One entry of the search history and the stored form of a history list: a JSON array of
// {"i": id, "q": query, "t": seconds since 2001-01-01 00:00:00 UTC}. Ids are for the on-screen
// list only: they are written but never read, and every item read back gets a fresh one.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/coding.hpp"

namespace tavek::search {

struct SearchHistoryItem {
  std::string id;  // upper-case UUID text
  std::string query;
  platform::Timestamp timestamp;

  SearchHistoryItem(std::string query, platform::Timestamp timestamp);

  // "2 hours ago", "yesterday"... relative to `now`, in the user-interface language.
  std::string relativeTime(platform::Timestamp now) const;
  std::string relativeTime() const { return relativeTime(std::chrono::system_clock::now()); }
  // Short date and short time in the user-interface language.
  std::string formattedTimestamp() const;
};

// The moment "t" counts from.
inline constexpr std::chrono::seconds kHistoryReferenceEpoch{978307200};

// The stored form of a list (compact JSON).
platform::Json encodeHistory(const std::vector<SearchHistoryItem>& items);
std::string encodeHistoryText(const std::vector<SearchHistoryItem>& items);

struct DecodedHistory {
  std::vector<SearchHistoryItem> items;
  std::size_t skipped = 0;  // elements without a readable "q" and "t"
};
// None when the value is not an array. An element without a string "q" or a finite number "t"
// is skipped rather than failing the list: reading the good entries as none would let the next
// save overwrite them.
std::optional<DecodedHistory> decodeHistory(const platform::Json& value);

}  // namespace tavek::search
