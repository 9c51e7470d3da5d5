#pragma once
// Reply records that the records module does not hold yet, kept as raw JSON until they land.
// Each name here is replaced by the real record of the same name as it arrives.
#include <map>
#include <string>
#include <vector>

#include "platform/coding.hpp"
#include "tmdb/models/auth.hpp"
#include "tmdb/models/list_items.hpp"
#include "tmdb/models/pageable_list_result.hpp"
#include "tmdb/models/models.hpp"

namespace tavek::tmdb::pending {

using platform::Json;

using Movie = Json;
using ShowCredits = Json;
using Review = Json;
using VideoCollection = Json;
using MovieExternalLinksCollection = Json;
using TVSeriesExternalLinksCollection = Json;
using PersonExternalLinksCollection = Json;
using ShowWatchProvider = Json;
using WatchProvider = Json;
using Person = Json;
using PersonCombinedCredits = Json;
using PersonMovieCredits = Json;
using PersonTVSeriesCredits = Json;
using PersonImageCollection = Json;
using TVSeries = Json;
using TVSeriesAggregateCredits = Json;
using TVSeasonAggregateCredits = Json;
using TVSeason = Json;
using TVSeasonImageCollection = Json;
using TVEpisode = Json;
using TVEpisodeImageCollection = Json;

struct ShowWatchProviderResult {
  std::int64_t id = 0;
  std::map<std::string, ShowWatchProvider> results;
  TAVEK_CODABLE(ShowWatchProviderResult, id, results)
};

struct WatchProviderRegions {
  std::vector<Country> results;
  TAVEK_CODABLE(WatchProviderRegions, results)
};

struct WatchProviderResult {
  std::vector<WatchProvider> results;
  TAVEK_CODABLE(WatchProviderResult, results)
};

}  // namespace tavek::tmdb::pending
