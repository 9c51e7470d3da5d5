#pragma once
// The two answers of the backend service that belong to the stream module: the backend's indexed
// streams as common stream records, and the legacy listing of titles with matched streams.
#include <cstdint>
#include <vector>

#include "backend/ombex_api_service.hpp"
#include "streams/media_search_api.hpp"
#include "streams/ombex_movie_stream.hpp"

namespace tavek::streams {

// A Webshare file with its quality from the video height, and typed as the episode its record
// names when it came from a series reply; no link and no file hash yet.
OmbexMovieStream movieStream(const backend::IndexedStream& stream);

// OmbexApiService::streams, as common stream records in the backend's order.
std::vector<OmbexMovieStream> indexedStreams(const backend::OmbexApiService& service, const std::string& tmdbId,
                                             backend::ApiDataType type);

// One page of movies with matched streams of a provider, from a fresh legacy client; its errors
// pass on unchanged.
MediaStreamsResponse mediaStreams(std::int64_t page, std::int64_t perPage, std::int64_t providerId);

}  // namespace tavek::streams
