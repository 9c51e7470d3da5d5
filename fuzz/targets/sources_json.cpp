// The JSON replies of the stream sources: HellSpy, FastShare, Kra, Daredu Rovudi, Stremio add-ons,
// Sosac, and Wikidata's query service.
#include <stdexcept>
#include <string>

#include "../fuzz_target.hpp"
#include "../json_records.hpp"
#include "sources/daredurovudi/dr_records.hpp"
#include "sources/fastshare/fastshare_api.hpp"
#include "sources/hellspy/hellspy_api.hpp"
#include "sources/kra/kra.hpp"
#include "sources/sosac/sosac_api.hpp"
#include "sources/sosac/sosac_records.hpp"
#include "sources/sosac/sosac_show_records.hpp"
#include "sources/stremio/stremio_records.hpp"
#include "wikidata/sparql.hpp"

// Offers one input to the records of six sources in turn, then to the query result decoder.
// decodeEach parses the text again for each source and absorbs refusals record by record, so a
// mismatch in one leaves the later ones running.
TAVEK_FUZZ_TARGET(sources_json) {
  const auto input = tavek::fuzz::text(data, size);
  const auto& exact = tavek::platform::exactCoding;
  {
    using namespace tavek::hellspy;
    // The braces end each using directive with its block; without them, a name declared in two
    // sources would be ambiguous.
    tavek::fuzz::decodeEach<HellSpyAPI::SearchResponse, HellSpyAPI::VideoResponse>(input, exact);
  }
  {
    using namespace tavek::fastshare;
    tavek::fuzz::decodeEach<LoginResponse, SearchResult, TopSearches, FileDataInfo>(input, exact);
  }
  {
    using namespace tavek::kra;
    tavek::fuzz::decodeEach<KraLoginModel, KraUserInfoModel, KraFilesModel, KraFilePathModel>(input, exact);
  }
  {
    using namespace tavek::daredurovudi;
    tavek::fuzz::decodeEach<DRMovieStreamInfo, VideoInfo>(input, exact);
  }
  {
    using namespace tavek::stremio;
    tavek::fuzz::decodeEach<StremioManifest, MetaResponse, StreamResponse>(input, exact);
  }
  {
    using namespace tavek::sosac;
    // The vector is listed beside the single movie so that a reply whose root is an array is tried
    // too.
    tavek::fuzz::decodeEach<SosacConfiguration, SosacMovie, SosacSeries, SosacTVShowResponse,
                            SosacEpisodeListResponse, std::vector<SosacMovie>, Stream>(input, exact);
  }
  // This decoder takes the text itself and refuses with its own error type, so it cannot go
  // through decodeEach.
  try {
    (void)tavek::wikidata::decodeWikiDataResponse(std::string(input));
  } catch (const tavek::wikidata::SparqlDecodingError&) {
    // not a query result: refused
  }
  return 0;
}
