/*
 * Ties DRType to its raw words: rawValue() is the one table that the exact parser and the JSON
 * decoder both search and the encoder writes, so a new kind needs its word there and a place in
 * both loops.
 */
#include "sources/daredurovudi/dr_records.hpp"

#include "platform/text.hpp"

namespace tavek::daredurovudi {

std::string rawValue(DRType type) {
  switch (type) {
    case DRType::movie: return "movie";
    case DRType::tvshow: return "tvshow";
    case DRType::season: return "season";
    case DRType::episode: return "episode";
    case DRType::unknown: return "unknown";
  }
  // Reached only by a value outside the enumerators, such as one made by a cast.
  return "unknown";
}

std::optional<DRType> drTypeFromRaw(const std::string& raw) {
  for (auto type : {DRType::movie, DRType::tvshow, DRType::season, DRType::episode, DRType::unknown})
    if (rawValue(type) == raw) return type;
  return std::nullopt;
}

}  // namespace tavek::daredurovudi

namespace tavek::platform {

daredurovudi::DRType Coder<daredurovudi::DRType>::decode(const Json& json, const CodingOptions&) {
  using daredurovudi::DRType;
  const std::string text = toLower(detail::readString(json));
  // Unknown is left out because the fallthrough yields it: "TvShow" gives tvshow, "clip" gives
  // unknown.
  for (auto type : {DRType::movie, DRType::tvshow, DRType::season, DRType::episode})
    if (text == daredurovudi::rawValue(type)) return type;
  return DRType::unknown;
}

OrderedJson Coder<daredurovudi::DRType>::encode(const daredurovudi::DRType& value, const CodingOptions&) {
  return OrderedJson(daredurovudi::rawValue(value));
}

}  // namespace tavek::platform
