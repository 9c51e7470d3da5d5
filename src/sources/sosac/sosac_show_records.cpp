/*
 * Turns a serial-detail reply into a show plus a two-level map of seasons and episodes, and
 * answers title and episode questions from it. Both reply records are filled by the one
 * decodeReply, so they accept the same input and fail alike; they differ in how they are written
 * back. Map keys stay the received text: lookups turn the wanted number into text, while ordered
 * listings read text as numbers.
 */
#include "sources/sosac/sosac_show_records.hpp"

#include <algorithm>

#include "platform/text.hpp"

namespace tavek::sosac {

namespace {

// Fills the two output records as it goes, so a throw can leave them half filled; both callers
// pass members of a local that is then discarded.
void decodeReply(const platform::Json& json, const platform::CodingOptions& options, SosacSeasons& seasons,
                 SosacTVShowItem& info) {
  using platform::DecodingError;
  if (!json.is_object()) platform::detail::throwTypeMismatch("an object", json);
  auto found = json.find("info");
  if (found == json.end()) throw DecodingError(DecodingError::Kind::dataCorrupted, "Missing 'info' key");
  try {
    info = platform::decodeValue<SosacTVShowItem>(*found, options);
  } catch (DecodingError& error) {
    error.prependField("info");
    throw;
  }
  // Every other key is a season the reply names: a failure's place counts it among the object's
  // keys and gives its size, never its text.
  std::size_t ordinal = 0;
  for (const auto& [name, value] : json.items()) {
    if (name != "info") {
      try {
        seasons.emplace(name, platform::decodeValue<std::map<std::string, SosacListedEpisode>>(value, options));
      } catch (DecodingError& error) {
        error.prependMapKey(name, ordinal);
        throw;
      }
    }
    // Counted for "info" too: met in the order "1", "info", "2", a failure in "2" is reported with
    // ordinal 2.
    ++ordinal;
  }
}

}  // namespace

// A language whose list is empty is passed over: {"en": [], "cs": ["Most"]} gives "Most". A first
// title that is itself empty text is still returned.
std::string SosacTVShowItem::displayTitle() const {
  for (const char* language : {"en", "cs", "sk"}) {
    auto it = titles.find(language);
    if (it != titles.end() && !it->second.empty()) return it->second.front();
  }
  return "Unknown";
}

std::vector<std::string> SosacTVShowItem::searchTitles() const {
  std::vector<std::string> out;
  for (const auto& [language, list] : titles)
    if (!list.empty()) out.push_back(platform::toLower(platform::normalizedTitle(list.front())));
  return out;
}

// The keyword goes through the same two steps as the titles, in the same order; changing one side
// alone would stop equal titles from matching.
bool SosacTVShowItem::matchesTitle(const std::string& keyword) const {
  const std::string wanted = platform::toLower(platform::normalizedTitle(keyword));
  auto titles = searchTitles();
  return std::find(titles.begin(), titles.end(), wanted) != titles.end();
}

std::vector<std::int64_t> SosacTVShowResponse::seasonNumbers() const {
  std::vector<std::int64_t> out;
  for (const auto& [key, episodes] : seasons)
    if (auto number = platform::wholeNumber(key)) out.push_back(*number);
  // The map orders its keys as text, "1", "10", "2"; sorting the numbers gives 1, 2, 10.
  std::sort(out.begin(), out.end());
  return out;
}

// A season that is present but has no episodes gives an empty list, not nullopt.
std::optional<std::vector<SosacListedEpisode>> SosacTVShowResponse::episodes(std::int64_t season) const {
  auto found = seasons.find(std::to_string(season));
  if (found == seasons.end()) return std::nullopt;
  std::vector<SosacListedEpisode> out;
  for (const auto& [key, listed] : found->second) out.push_back(listed);
  auto number = [](const SosacListedEpisode& e) { return e.streamId ? platform::wholeNumber(*e.streamId).value_or(0) : 0; };
  // Episodes without a usable stream number all count as 0 and come before the positive ones;
  // being stable, the sort leaves them in key order, which is text order ("10" before "2").
  std::stable_sort(out.begin(), out.end(),
                   [&](const SosacListedEpisode& a, const SosacListedEpisode& b) { return number(a) < number(b); });
  return out;
}

std::optional<SosacListedEpisode> SosacTVShowResponse::episode(std::int64_t season, std::int64_t episode) const {
  auto found = seasons.find(std::to_string(season));
  if (found == seasons.end()) return std::nullopt;
  auto listed = found->second.find(std::to_string(episode));
  if (listed == found->second.end()) return std::nullopt;
  return listed->second;
}

}  // namespace tavek::sosac

namespace tavek::platform {

sosac::SosacTVShowResponse Coder<sosac::SosacTVShowResponse>::decode(const Json& json, const CodingOptions& options) {
  sosac::SosacTVShowResponse out;
  sosac::decodeReply(json, options, out.seasons, out.info);
  return out;
}

OrderedJson Coder<sosac::SosacTVShowResponse>::encode(const sosac::SosacTVShowResponse& value,
                                                      const CodingOptions& options) {
  OrderedJson out = OrderedJson::object();
  out["seasons"] = encodeValue(value.seasons, options);
  out["info"] = encodeValue(value.info, options);
  return out;
}

sosac::SosacEpisodeListResponse Coder<sosac::SosacEpisodeListResponse>::decode(const Json& json,
                                                                               const CodingOptions& options) {
  sosac::SosacEpisodeListResponse out;
  sosac::decodeReply(json, options, out.seasons, out.showInfo);
  return out;
}

// Text written here cannot be read back by decode above, which looks for "info" and would throw
// for its absence.
OrderedJson Coder<sosac::SosacEpisodeListResponse>::encode(const sosac::SosacEpisodeListResponse& value,
                                                           const CodingOptions& options) {
  OrderedJson out = OrderedJson::object();
  out["showInfo"] = encodeValue(value.showInfo, options);
  out["seasons"] = encodeValue(value.seasons, options);
  return out;
}

}  // namespace tavek::platform
