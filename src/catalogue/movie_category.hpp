#pragma once
// The catalogue sections. Movie categories are the rows of the movies home screen and the
// category grids, with how long a loaded first page stays fresh; series categories are the rows
// of the series home screen and never age.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.hpp"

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
// The same as fixed words of the source, for a console line.
platform::console::Words caseWords(MovieCategory category);
std::optional<MovieCategory> movieCategoryFromRawValue(std::string_view raw);
// Seconds a loaded first page stays fresh: 3600 for the backend's stream and dubbed rows,
// 86400 for every other row.
double cacheLifetime(MovieCategory category);
// A uniformly random number of seconds in [0, 900], drawn anew on every call.
double cacheJitter(MovieCategory category);

enum class SeriesCategory {
  ombexNewAdded,
  popular,
  topRated,
  onTheAir,
  airingToday,
  traktTrending,
  traktPopular,
};

// The case name ("onTheAir", ...): how a series category is named in messages.
std::string_view caseName(SeriesCategory category);
platform::console::Words caseWords(SeriesCategory category);
// The localisation key of the section's title ("ombex_media_streams" for the backend's new
// series, shared with the first movie row; "series_popular", ... for the others).
std::string_view titleKey(SeriesCategory category);
// The section's title in the user's language.
std::string title(SeriesCategory category);

}  // namespace tavek::catalogue
