/*
 * Copies the backend's indexed streams into common stream records one by one, and asks a temporary
 * legacy client for one page of movie listings. The functions keep no state of their own between
 * calls.
 */
#include "streams/backend_streams.hpp"

namespace tavek::streams {

OmbexMovieStream movieStream(const backend::IndexedStream& stream) {
  OmbexMovieStream record;
  record.id = stream.id;
  record.name = stream.name;
  record.size = stream.size;
  record.source = StreamSource::webshare;
  record.quality = streamQualityFromHeight(stream.videoHeight);
  // Season and episode are read only when the stream is marked as an episode; otherwise they are
  // ignored, whatever they hold.
  record.type = stream.isEpisode ? StreamType::makeEpisode(stream.season, stream.episode) : StreamType::movie();
  record.normalizedName = stream.normalizedName;
  record.description = stream.description;
  record.language = stream.language;
  return record;
}

std::vector<OmbexMovieStream> indexedStreams(const backend::OmbexApiService& service, const std::string& tmdbId,
                                             backend::ApiDataType type) {
  std::vector<OmbexMovieStream> records;
  for (const auto& stream : service.streams(tmdbId, type)) records.push_back(movieStream(stream));
  return records;
}

MediaStreamsResponse mediaStreams(std::int64_t page, std::int64_t perPage, std::int64_t providerId) {
  return MediaSearchAPI().getMediaStreams(page, perPage, providerId, "movie");
}

}  // namespace tavek::streams
