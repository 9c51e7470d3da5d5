#pragma once
// The movie catalogue categories: the rows of the movies home screen, with how long a loaded
// first page stays fresh.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavek::catalogue {

enum class MovieCategory {
  ombexMediaStreams,
  upcoming,
  topRated,
  popular,
  nowPlaying,
  traktTrending,
  traktPopular,
  traktFavorites,
  ombexDubbed,
  ombexTopViews,
};

// Every case in declaration order.
const std::vector<MovieCategory>& allMovieCategories();
// The raw value and textual form: the case name ("ombexMediaStreams", ...).
std::string_view rawValue(MovieCategory category);
std::optional<MovieCategory> movieCategoryFromRawValue(std::string_view raw);
// Seconds a loaded first page stays fresh: 3600 for the backend's stream and dubbed rows,
// 86400 for every other row.
double cacheLifetime(MovieCategory category);
// A uniformly random number of seconds in [0, 900], drawn anew on every call.
double cacheJitter(MovieCategory category);

}  // namespace tavek::catalogue
