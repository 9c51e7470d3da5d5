/*
 * Builds the text values that discover requests need: sort orders and comma-separated id lists.
 */
#include "tmdb/client/people_search_service.hpp"

namespace tavek::tmdb {

namespace {
// For example, "revenue" with descending true gives "revenue.desc".
std::string sortText(std::string_view key, bool descending) {
  return std::string(key) + (descending ? ".desc" : ".asc");
}
}  // namespace

std::string MovieSort::description() const {
  switch (key) {
    case Key::popularity: return sortText("popularity", descending);
    case Key::releaseDate: return sortText("release_date", descending);
    case Key::primaryReleaseDate: return sortText("primary_release_date", descending);
    case Key::revenue: return sortText("revenue", descending);
    case Key::originalTitle: return sortText("original_title", descending);
    case Key::voteAverage: return sortText("vote_average", descending);
    case Key::voteCount: return sortText("vote_count", descending);
  }
  // Reached just when key holds a value outside the enumerators, such as one made by a cast; the
  // direction is kept.
  return sortText("popularity", descending);
}

std::string TVSeriesSort::description() const {
  switch (key) {
    case Key::popularity: return sortText("popularity", descending);
    case Key::firstAirDate: return sortText("first_air_date", descending);
    case Key::voteAverage: return sortText("vote_average", descending);
  }
  return sortText("popularity", descending);
}

std::string joinedIDs(const std::vector<std::int64_t>& ids) {
  std::string out;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // The comma goes before every id but the first, so {5, 7} gives "5,7" and an empty list gives
    // "".
    if (i) out += ',';
    out += std::to_string(ids[i]);
  }
  return out;
}

}  // namespace tavek::tmdb
