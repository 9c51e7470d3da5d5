/*
 * Builds the card items for movies, series and cast members out of TMDb, Trakt and backend
 * records, and formats an item's facts as short labels. The movie builders start from the same
 * TMDb fields; the two that also receive streams add a count and the facts of the best stream.
 * Facts that are not known stay absent, and the label functions then return nothing, so a card can
 * leave the label out.
 */
#include "catalogue/catalogue_items.hpp"

#include <cstdio>
#include <unordered_set>

#include "platform/text.hpp"

namespace tavek::catalogue {

namespace {

// The first stream with the highest quality score: a later stream wins only with a strictly
// greater score.
template <class Stream>
const Stream* bestStream(const std::vector<Stream>& streams) {
  // Stays null for an empty list, which callers must test. For scores 70, 85, 85 the second stream
  // is returned, because the tie does not replace it.
  const Stream* best = nullptr;
  for (const auto& stream : streams) {
    if (!best || stream.qualityScore > best->qualityScore) best = &stream;
  }
  return best;
}

// Every distinct code once, compared as exact text, in order of first appearance; none at all is
// stored as absent rather than as an empty list.
template <class Field>
std::optional<std::vector<std::string>> mergedLanguages(const std::vector<streams::MediaStream>& streams,
                                                        Field field) {
  std::vector<std::string> merged;
  std::unordered_set<std::string> seen;
  for (const auto& stream : streams) {
    for (const auto& code : stream.*field) {
      // insert reports whether the code was new, so the set filters repeats while the vector keeps
      // the order: cs, en followed by en, sk gives cs, en, sk.
      if (seen.insert(code).second) merged.push_back(code);
    }
  }
  if (merged.empty()) return std::nullopt;
  return merged;
}

// A TMDb movie record (list row or details): id, title, images and release date.
template <class Record>
MovieItem fromDetails(const Record& movie) {
  MovieItem item(movie.id, movie.title, movie.backdropPath, movie.posterPath);
  item.releaseDate = movie.releaseDate;
  return item;
}

template <class Record>
SeriesItem fromSeriesRecord(const Record& series) {
  SeriesItem item(series.id, series.name, series.backdropPath, series.posterPath);
  item.firstAirDate = series.firstAirDate;
  return item;
}

// A number with at most `decimals` digits after the point, trailing zeros dropped.
std::string trimmedFixed(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  std::string text = buffer;
  // Zeros are dropped only after a decimal point; without this test "700" would shrink to "7". So
  // "1.50" becomes "1.5", and "2.00" becomes "2." and then "2".
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return text;
}

}  // namespace

MovieItem movieItem(const tmdb::MovieListItem& movie) { return fromDetails(movie); }

MovieItem movieItem(const tmdb::Movie& movie) { return fromDetails(movie); }

MovieItem movieItem(const tmdb::Movie& movie, const streams::MediaWithStreams& media) {
  MovieItem item = fromDetails(movie);
  item.streamCount = static_cast<std::int64_t>(media.streams.size());
  item.hasStreams = !media.streams.empty();
  // Languages are gathered from all streams, while the facts below describe the best stream alone,
  // so a listed language need not be in that stream.
  item.audioLanguages = mergedLanguages(media.streams, &streams::MediaStream::audioLanguages);
  item.subtitleLanguages = mergedLanguages(media.streams, &streams::MediaStream::subtitleLanguages);
  // Without streams the provider, quality and size fields are left as the item was made, with a
  // count of 0 and hasStreams false.
  if (const auto* best = bestStream(media.streams)) {
    item.providerId = best->providerId;
    item.providerName = providerName(best->providerId);
    item.qualityScore = best->qualityScore;
    item.videoHeight = best->videoHeight;
    item.videoWidth = best->videoWidth;
    item.videoHdr = best->videoHdr;
    item.fileSize = best->fileSize;
  }
  return item;
}

MovieItem movieItem(const tmdb::Movie& movie, const backend::TitleWithStreams& title) {
  MovieItem item = fromDetails(movie);
  item.streamCount = static_cast<std::int64_t>(title.streams.size());
  item.hasStreams = !title.streams.empty();
  if (const auto* best = bestStream(title.streams)) {
    item.providerId = best->provider.id;
    item.providerName = providerName(best->provider.id);
    item.qualityScore = best->qualityScore;
  }
  return item;
}

MovieItem movieItem(const tmdb::CastMember& castMember) {
  // The portrait takes the backdrop argument's place because cards draw the wide image; the poster
  // stays absent.
  return MovieItem(castMember.id, castMember.name.value_or(""), castMember.profilePath, std::nullopt);
}

std::optional<std::string> providerName(std::optional<std::int64_t> providerId) {
  // No id gives no name, whereas an id outside the list gives a visible placeholder name.
  if (!providerId) return std::nullopt;
  switch (*providerId) {
    case 1: return "WebShare";
    case 2: return "HellSpy";
    case 3: return "FastShare";
    case 4: return "SKTorrent";
    case 5: return "Sosac";
    default: return "Unknown Provider";
  }
}

std::optional<std::string> qualityLabel(const MovieItem& item) {
  if (!item.videoHeight) return std::nullopt;
  const std::int64_t height = *item.videoHeight;
  // Each limit is a minimum, tested from the top down, so the order matters: 1439 gives "1080p",
  // and 576 falls through to "576p".
  if (height >= 2160) return "4K";
  if (height >= 1440) return "1440p";
  if (height >= 1080) return "1080p";
  if (height >= 720) return "720p";
  return std::to_string(height) + "p";
}

std::optional<std::string> hdrLabel(const MovieItem& item) {
  if (item.videoHdr.value_or(false)) return "HDR";
  return std::nullopt;
}

std::optional<std::string> fileSizeText(const MovieItem& item) {
  if (!item.fileSize) return std::nullopt;
  const double bytes = static_cast<double>(*item.fileSize);
  // Only megabytes and gigabytes, decimal, as a file-size formatter limited to those two units.
  if (bytes >= 1e9 || bytes <= -1e9) return trimmedFixed(bytes / 1e9, 2) + " GB";
  // The unit is chosen before rounding, so 999,999,999 bytes shows as "1000 MB" and one byte more
  // as "1 GB". Sizes under 50,000 bytes round to "0 MB".
  return trimmedFixed(bytes / 1e6, 1) + " MB";
}

std::optional<std::string> audioLanguagesText(const MovieItem& item) {
  if (!item.audioLanguages || item.audioLanguages->empty()) return std::nullopt;
  std::string joined;
  for (const auto& code : *item.audioLanguages) {
    if (!joined.empty()) joined += ", ";
    joined += code;
  }
  return platform::toUpper(joined);
}

SeriesItem seriesItem(const tmdb::TVSeriesListItem& series) { return fromSeriesRecord(series); }

SeriesItem seriesItem(const tmdb::TVSeries& series) { return fromSeriesRecord(series); }

std::optional<SeriesItem> seriesItem(const trakt::TraktShowSummary& show) {
  // The TMDb id is the item's identity, so a show without one cannot be represented and the caller
  // gets nothing.
  if (!show.ids.tmdb) return std::nullopt;
  return SeriesItem(*show.ids.tmdb, show.title, std::nullopt, std::nullopt);
}

SeriesItem seriesItem(const tmdb::CastMember& castMember) {
  return SeriesItem(castMember.id, castMember.name.value_or(""), castMember.profilePath, std::nullopt);
}

}  // namespace tavek::catalogue
