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

// The card role (images::MediaItem): what every card shows, whatever it stands for. Found by
// argument-dependent lookup, so that the card views below this module can draw these items.
inline std::int64_t itemId(const MovieItem& item) { return item.id; }
inline std::int64_t itemId(const SeriesItem& item) { return item.id; }
inline const std::string& itemTitle(const MovieItem& item) { return item.title; }
inline const std::string& itemTitle(const SeriesItem& item) { return item.name; }
inline const std::optional<platform::Url>& itemBackdropPath(const MovieItem& item) { return item.backdropPath; }
inline const std::optional<platform::Url>& itemBackdropPath(const SeriesItem& item) { return item.backdropPath; }

}  // namespace tavek::streams
