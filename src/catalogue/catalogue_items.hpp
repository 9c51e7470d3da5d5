#pragma once
// The display items of the catalogue cards and every way of building one. The records themselves
// live in the stream module (the Sosac source hands its catalogue entries over as items); they
// are re-exported here so that readers find them with the rest of the catalogue.
//
// Image locations are kept exactly as the source hands them over (TMDb paths such as "/abc.jpg",
// no base and no size); the card views add those.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backend/records.hpp"
#include "images/media_item.hpp"
#include "streams/catalogue_items.hpp"
#include "streams/legacy_records.hpp"
#include "tmdb/models/credits.hpp"
#include "tmdb/models/list_items.hpp"
#include "tmdb/models/movie.hpp"
#include "tmdb/models/tv.hpp"
#include "trakt/trakt_records.hpp"

namespace tavek::catalogue {

using streams::MovieItem;
using streams::SeriesItem;

// ---- the card role: what every card shows, whatever it stands for --------------------------
// Declared with the items (the card views below this module draw them) and re-exported here.

using images::MediaItem;
using streams::itemBackdropPath;
using streams::itemId;
using streams::itemTitle;

// ---- movie items ------------------------------------------------------------------------------

MovieItem movieItem(const tmdb::MovieListItem& movie);
MovieItem movieItem(const tmdb::Movie& movie);
// With the summary of the legacy listing's streams: the best stream's facts, every stream's
// audio and subtitle languages, and the stream count.
MovieItem movieItem(const tmdb::Movie& movie, const streams::MediaWithStreams& media);
// With the summary of a backend title's streams: provider and quality score of the best stream
// and the stream count (the backend's title list carries no languages, sizes or widths).
MovieItem movieItem(const tmdb::Movie& movie, const backend::TitleWithStreams& title);
// A cast credit as a card: the person's name (or "") and portrait as the wide image.
MovieItem movieItem(const tmdb::CastMember& castMember);

// The stream provider's display name: 1 "WebShare", 2 "HellSpy", 3 "FastShare", 4 "SKTorrent",
// 5 "Sosac", any other id "Unknown Provider"; nothing for no id.
std::optional<std::string> providerName(std::optional<std::int64_t> providerId);

// "4K", "1440p", "1080p", "720p", else the height and "p"; nothing without a height.
std::optional<std::string> qualityLabel(const MovieItem& item);
// "HDR" for an HDR video, else nothing.
std::optional<std::string> hdrLabel(const MovieItem& item);
// The file size in decimal megabytes or gigabytes ("700 MB", "1.5 GB"); nothing without a size.
std::optional<std::string> fileSizeText(const MovieItem& item);
// The audio languages as stored, joined by ", " and upper-cased ("CS, EN"); nothing for none.
std::optional<std::string> audioLanguagesText(const MovieItem& item);

// ---- series items -----------------------------------------------------------------------------

SeriesItem seriesItem(const tmdb::TVSeriesListItem& series);
SeriesItem seriesItem(const tmdb::TVSeries& series);
// Only a show that names its TMDb id becomes an item (title, no images, no date).
std::optional<SeriesItem> seriesItem(const trakt::TraktShowSummary& show);
SeriesItem seriesItem(const tmdb::CastMember& castMember);

}  // namespace tavek::catalogue
