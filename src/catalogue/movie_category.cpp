/*
 * Ties each category value to its fixed data: names, title keys and freshness times, plus a random
 * number of seconds. The caseWords() switches are the one place the case names are written;
 * rawValue(), caseName() and the movie lookup from text all go through them, so name and lookup
 * cannot drift apart. The only state that changes between calls is the random engine, guarded by
 * its own mutex.
 */
#include "catalogue/movie_category.hpp"

#include <cfloat>
#include <cmath>
#include <mutex>
#include <random>

#include "platform/localization.hpp"

namespace tavek::catalogue {

// Written out by hand, so a new enum case has to be added here as well:
// movieCategoryFromRawValue() searches this list and would answer nullopt for the name of a case
// left out.
const std::vector<MovieCategory>& allMovieCategories() {
  static const std::vector<MovieCategory> all = {
      MovieCategory::ombexMediaStreams, MovieCategory::upcoming,      MovieCategory::topRated,
      MovieCategory::popular,           MovieCategory::nowPlaying,    MovieCategory::traktTrending,
      MovieCategory::traktPopular,      MovieCategory::traktFavorites, MovieCategory::ombexDubbed,
      MovieCategory::ombexTopViews,
  };
  return all;
}

std::string_view rawValue(MovieCategory category) { return caseWords(category).text(); }

platform::console::Words caseWords(MovieCategory category) {
  switch (category) {
    case MovieCategory::ombexMediaStreams: return "ombexMediaStreams";
    case MovieCategory::upcoming: return "upcoming";
    case MovieCategory::topRated: return "topRated";
    case MovieCategory::popular: return "popular";
    case MovieCategory::nowPlaying: return "nowPlaying";
    case MovieCategory::traktTrending: return "traktTrending";
    case MovieCategory::traktPopular: return "traktPopular";
    case MovieCategory::traktFavorites: return "traktFavorites";
    case MovieCategory::ombexDubbed: return "ombexDubbed";
    case MovieCategory::ombexTopViews: return "ombexTopViews";
  }
  return "";
}

// Compares the exact text, letter case included: "topRated" gives the category, "toprated" gives
// nullopt.
std::optional<MovieCategory> movieCategoryFromRawValue(std::string_view raw) {
  for (MovieCategory c : allMovieCategories()) {
    if (rawValue(c) == raw) return c;
  }
  return std::nullopt;
}

double cacheLifetime(MovieCategory category) {
  switch (category) {
    case MovieCategory::ombexMediaStreams:
    case MovieCategory::ombexDubbed:
      return 3600;
    // A category added later falls in here silently and gets 86400 seconds, unless it is given a
    // case of its own.
    default:
      return 86400;
  }
}

double cacheJitter(MovieCategory) {
  static std::mutex mutex;
  static std::mt19937_64 engine{std::random_device{}()};
  // The closed range [0, 900].
  std::uniform_real_distribution<double> distribution(0.0, std::nextafter(900.0, DBL_MAX));
  // One engine serves every caller and each draw changes its state, so the lock has to cover the
  // draw. The distribution is local to the call and needs no guard.
  std::lock_guard lock(mutex);
  return distribution(engine);
}

std::string_view caseName(SeriesCategory category) { return caseWords(category).text(); }

// Some of these names are movie category names too ("popular", "traktTrending"), so the text alone
// does not tell a series row from a movie row.
platform::console::Words caseWords(SeriesCategory category) {
  switch (category) {
    case SeriesCategory::ombexNewAdded: return "ombexNewAdded";
    case SeriesCategory::popular: return "popular";
    case SeriesCategory::topRated: return "topRated";
    case SeriesCategory::onTheAir: return "onTheAir";
    case SeriesCategory::airingToday: return "airingToday";
    case SeriesCategory::traktTrending: return "traktTrending";
    case SeriesCategory::traktPopular: return "traktPopular";
  }
  return "";
}

std::string_view titleKey(SeriesCategory category) {
  switch (category) {
    case SeriesCategory::ombexNewAdded: return "ombex_media_streams";
    case SeriesCategory::popular: return "series_popular";
    case SeriesCategory::topRated: return "series_top_rated";
    case SeriesCategory::onTheAir: return "series_on_the_air";
    case SeriesCategory::airingToday: return "series_airing_today";
    case SeriesCategory::traktTrending: return "series_trakt_trending";
    case SeriesCategory::traktPopular: return "series_trakt_popular";
  }
  return "";
}

std::string title(SeriesCategory category) { return platform::localized(titleKey(category)); }

}  // namespace tavek::catalogue
