#pragma once
// The display records behind the catalogue cards of movies and series. They live here, below
// the stream sources, because sources hand their catalogue entries over as these items; the
// catalogue builds them from TMDb, Trakt and backend records as well.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/coding.hpp"
#include "platform/url.hpp"

namespace tavek::streams {

struct MovieItem {
  std::int64_t id = 0;
  std::string title;
  std::optional<platform::Url> backdropPath;  // image locations kept exactly as the source gives them
  std::optional<platform::Url> posterPath;
  std::optional<platform::CivilDate> releaseDate;
  // Summary of the best stream; only items built with a stream list fill it.
  std::optional<std::int64_t> providerId;
  std::optional<std::string> providerName;
  std::optional<std::vector<std::string>> audioLanguages;
  std::optional<std::vector<std::string>> subtitleLanguages;
  std::optional<std::int64_t> qualityScore;
  std::optional<std::int64_t> videoHeight;
  std::optional<std::int64_t> videoWidth;
  std::optional<bool> videoHdr;
  std::optional<std::int64_t> fileSize;
  std::optional<std::int64_t> streamCount;
  bool hasStreams = false;

  MovieItem() = default;
  // An item from bare facts: no release date and no stream summary.
  MovieItem(std::int64_t id, std::string title, std::optional<platform::Url> backdropPath,
            std::optional<platform::Url> posterPath)
      : id(id), title(std::move(title)), backdropPath(std::move(backdropPath)), posterPath(std::move(posterPath)) {}

  bool operator==(const MovieItem&) const = default;
};

struct SeriesItem {
  std::int64_t id = 0;
  std::string name;
  std::optional<platform::Url> backdropPath;
  std::optional<platform::Url> posterPath;
  std::optional<platform::CivilDate> firstAirDate;

  SeriesItem() = default;
  SeriesItem(std::int64_t id, std::string name, std::optional<platform::Url> backdropPath,
             std::optional<platform::Url> posterPath)
      : id(id), name(std::move(name)), backdropPath(std::move(backdropPath)), posterPath(std::move(posterPath)) {}

  bool operator==(const SeriesItem&) const = default;
};

}  // namespace tavek::streams
