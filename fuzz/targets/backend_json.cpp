// The product backend's JSON replies, the file analysis included.
#include "../fuzz_target.hpp"
#include "../json_records.hpp"
#include "backend/records.hpp"
#include "backend/video_analysis.hpp"
#include "streams/legacy_records.hpp"

// Tries the same bytes as two groups of records, with a fresh parse in decodeEach for each group.
// A record that refuses the reply does not stop the ones after it.
TAVEK_FUZZ_TARGET(backend_json) {
  using namespace tavek::backend;
  const auto input = tavek::fuzz::text(data, size);
  tavek::fuzz::decodeEach<HealthCheckResponse, User, SearchResponse, ViewStatsResponse, TopTitlesResponse,
                          StreamSaveResponse, Streams, TitlesWithStreamsResponse, TitleSeasonsResponse,
                          VideoAnalysisResponse, MediaAssetInfo>(input, tavek::platform::exactCoding);
  using namespace tavek::streams;
  // Both namespaces are open from here, so a name they share would be ambiguous.
  tavek::fuzz::decodeEach<MediaSearchResponse, StreamCheckResponse, MyStreamResponse, MediaStreamsResponse>(
      input, tavek::platform::exactCoding);
  return 0;
}
