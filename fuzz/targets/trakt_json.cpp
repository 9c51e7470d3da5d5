// Trakt's JSON replies: sign-in and catalogue records.
#include <vector>

#include "../fuzz_target.hpp"
#include "../json_records.hpp"
#include "trakt/trakt_oauth.hpp"
#include "trakt/trakt_records.hpp"

// Runs the input through decodeEach twice because the key coding differs: sign-in records use
// snake case, catalogue records exact names.
TAVEK_FUZZ_TARGET(trakt_json) {
  using namespace tavek::trakt;
  const auto input = tavek::fuzz::text(data, size);
  tavek::fuzz::decodeEach<DeviceCode, AccessToken>(input, tavek::platform::snakeCaseCoding);
  // Vectors stand for replies whose root is an array, plain records for single objects.
  tavek::fuzz::decodeEach<TraktMovieSummary, std::vector<TrendiingMovie>, TraktShowSummary,
                          std::vector<TrendingTraktShow>, std::vector<TraktSeasonSummary>, TraktEpisodeSummary,
                          TraktPersonSummary, std::vector<TraktSearchResult>>(input, tavek::platform::exactCoding);
  return 0;
}
