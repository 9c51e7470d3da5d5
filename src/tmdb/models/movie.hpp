#pragma once
// A movie's details, its release state and the small records of its production facts. The
// same Movie record is the element of a person's movie credits, whose entries carry fewer keys.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tmdb/models/coding.hpp"
#include "tmdb/models/reference.hpp"

namespace tavek::tmdb {

// Matched exactly: "released" or any text outside the six fails the movie (no fallback case).
enum class Status { rumoured, planned, inProduction, postProduction, released, cancelled };
TAVEK_ENUM_CODING(Status, {Status::rumoured, "Rumored"}, {Status::planned, "Planned"},
                  {Status::inProduction, "In Production"}, {Status::postProduction, "Post Production"},
                  {Status::released, "Released"}, {Status::cancelled, "Canceled"})
inline std::optional<Status> statusFromRawValue(std::string_view text) { return platform::enumFromRaw<Status>(text); }
inline std::string rawValue(Status status) { return platform::enumRawText(status); }

// A company that made a movie or a series.
struct ProductionCompany {
  std::int64_t id = 0;
  std::string name;
  std::string originCountry;
  std::optional<Url> logoPath;

  bool operator==(const ProductionCompany&) const = default;
  TAVEK_CODABLE(ProductionCompany, id, name, originCountry, logoPath)
};

struct ProductionCountry {
  std::string countryCode;
  std::string name;

  const std::string& id() const { return countryCode; }
  bool operator==(const ProductionCountry&) const = default;
  TAVEK_CODABLE(ProductionCountry, (countryCode, "iso31661"), name)
};

struct SpokenLanguage {
  std::string languageCode;
  std::string name;

  const std::string& id() const { return languageCode; }
  bool operator==(const SpokenLanguage&) const = default;
  TAVEK_CODABLE(SpokenLanguage, (languageCode, "iso6391"), name)
};

struct Movie {
  std::int64_t id = 0;
  std::string title;
  std::optional<std::string> tagline;
  std::optional<std::string> originalTitle;
  std::optional<std::string> originalLanguage;
  std::optional<std::string> overview;
  std::optional<std::int64_t> runtime;
  std::optional<std::vector<Genre>> genres;
  std::optional<CivilDate> releaseDate;  // "" reads as absent
  std::optional<Url> posterPath;
  std::optional<Url> backdropPath;
  std::optional<double> budget;
  std::optional<double> revenue;
  std::optional<Url> homepageURL;  // "" reads as absent
  std::optional<std::string> imdbID;
  std::optional<Status> status;
  std::optional<std::vector<ProductionCompany>> productionCompanies;
  std::optional<std::vector<ProductionCountry>> productionCountries;
  std::optional<std::vector<SpokenLanguage>> spokenLanguages;
  std::optional<double> popularity;
  std::optional<double> voteAverage;
  std::optional<std::int64_t> voteCount;
  std::optional<bool> hasVideo;
  std::optional<bool> isAdultOnly;

  bool operator==(const Movie&) const = default;
  TAVEK_CODABLE(Movie, id, title, tagline, originalTitle, originalLanguage, overview, runtime, genres, releaseDate,
                posterPath, backdropPath, budget, revenue, (homepageURL, "homepage"), (imdbID, "imdbId"), status,
                productionCompanies, productionCountries, spokenLanguages, popularity, voteAverage, voteCount,
                (hasVideo, "video"), (isAdultOnly, "adult"))
};

}  // namespace tavek::tmdb
