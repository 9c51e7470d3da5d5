#pragma once
// A person's details and every credits reply: a person's combined, movie and series credits,
// the credits of one title and the aggregate credits of a series or season. In a person's
// credits each entry is the whole title record; the credit's own keys (character, job) are
// not kept.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tmdb/models/coding.hpp"
#include "tmdb/models/credits.hpp"
#include "tmdb/models/list_items.hpp"
#include "tmdb/models/movie.hpp"
#include "tmdb/models/reference.hpp"
#include "tmdb/models/tv.hpp"

namespace tavek::tmdb {

// A person's gender never fails the reply: missing, null, a text, a fraction or an integer too
// large all read as `unknown` (integers outside 0...3 already do).
struct GenderOrUnknown {
  template <class T>
  static void decode(const platform::Json* value, T& out, const platform::CodingOptions& options) {
    out = Gender::unknown;
    if (!value) return;
    try {
      out = platform::decodeValue<std::optional<Gender>>(*value, options).value_or(Gender::unknown);
    } catch (const platform::DecodingError&) {
      out = Gender::unknown;
    }
  }
  template <class T>
  static void encode(const T& in, platform::OrderedJson& object, const std::string& key,
                     const platform::CodingOptions& options) {
    object[key] = platform::encodeValue(in, options);
  }
};

struct Person {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::vector<std::string>> alsoKnownAs;
  std::optional<std::string> knownForDepartment;
  std::optional<std::string> biography;
  std::optional<CivilDate> birthday;  // "" reads as absent; any other text must be yyyy-MM-dd
  std::optional<CivilDate> deathday;
  Gender gender = Gender::unknown;
  std::optional<std::string> placeOfBirth;
  std::optional<Url> profilePath;
  std::optional<double> popularity;
  std::optional<std::string> imdbID;
  std::optional<Url> homepageURL;

  bool operator==(const Person&) const = default;
  TAVEK_CODABLE(Person, id, name, alsoKnownAs, knownForDepartment, biography, birthday, deathday,
                (gender, "gender", GenderOrUnknown), placeOfBirth, profilePath, popularity, (imdbID, "imdbId"),
                (homepageURL, "homepage"))
};

namespace detail {
// Cast first, then crew, each title once (first occurrence wins, so a title in both lists is
// kept as its cast entry). `keyOf` gives a title's identity.
template <class T, class KeyOf>
std::vector<T> mergeCredits(const std::vector<T>& cast, const std::vector<T>& crew, KeyOf keyOf) {
  std::vector<T> merged;
  std::set<decltype(keyOf(std::declval<const T&>()))> seen;
  for (const auto* list : {&cast, &crew}) {
    for (const auto& entry : *list) {
      if (seen.insert(keyOf(entry)).second) merged.push_back(entry);
    }
  }
  return merged;
}
}  // namespace detail

struct PersonCombinedCredits {
  std::int64_t id = 0;
  std::vector<Show> cast;
  std::vector<Show> crew;

  // A movie and a series with the same id are different titles: both are kept.
  std::vector<Show> mergedCredits() const {
    return detail::mergeCredits(cast, crew, [](const Show& s) { return std::make_pair(s.mediaType(), s.id()); });
  }
  bool operator==(const PersonCombinedCredits&) const = default;
  TAVEK_CODABLE(PersonCombinedCredits, id, cast, crew)
};

struct PersonMovieCredits {
  std::int64_t id = 0;
  std::vector<Movie> cast;
  std::vector<Movie> crew;

  std::vector<Movie> mergedCredits() const {
    return detail::mergeCredits(cast, crew, [](const Movie& m) { return m.id; });
  }
  bool operator==(const PersonMovieCredits&) const = default;
  TAVEK_CODABLE(PersonMovieCredits, id, cast, crew)
};

struct PersonTVSeriesCredits {
  std::int64_t id = 0;
  std::vector<TVSeries> cast;
  std::vector<TVSeries> crew;

  std::vector<TVSeries> mergedCredits() const {
    return detail::mergeCredits(cast, crew, [](const TVSeries& s) { return s.id; });
  }
  bool operator==(const PersonTVSeriesCredits&) const = default;
  TAVEK_CODABLE(PersonTVSeriesCredits, id, cast, crew)
};

// The credits of one movie or series.
struct ShowCredits {
  std::int64_t id = 0;
  std::vector<CastMember> cast;
  std::vector<CrewMember> crew;

  bool operator==(const ShowCredits&) const = default;
  TAVEK_CODABLE(ShowCredits, id, cast, crew)
};

struct TVSeriesAggregateCredits {
  std::int64_t id = 0;
  std::vector<AggregrateCastMember> cast;
  std::vector<AggregrateCrewMember> crew;

  bool operator==(const TVSeriesAggregateCredits&) const = default;
  TAVEK_CODABLE(TVSeriesAggregateCredits, id, cast, crew)
};

struct TVSeasonAggregateCredits {
  std::int64_t id = 0;
  std::vector<AggregrateCastMember> cast;
  std::vector<AggregrateCrewMember> crew;

  bool operator==(const TVSeasonAggregateCredits&) const = default;
  TAVEK_CODABLE(TVSeasonAggregateCredits, id, cast, crew)
};

}  // namespace tavek::tmdb
