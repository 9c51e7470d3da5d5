// The real TMDb records through the coding layer, against a raw nlohmann parse of the same
// bytes: a page of 20 movie rows (the commonest reply) and one movie details reply.
// "layer_over_raw_parse" is decodeText time divided by parse time (decodeText includes its
// own parse, so 1.0 would mean the field tables cost nothing).
#include <benchmark/benchmark.h>

#include <string>

#include "tmdb/models/list_items.hpp"
#include "tmdb/models/movie.hpp"
#include "tmdb/models/pageable_list_result.hpp"
#include "tmdb_fixtures.hpp"

namespace {

using namespace tavek;

template <class T>
void layerOverRawParse(benchmark::State& state, const std::string& text) {
  bench::ratioToRawParse(state, text, "layer_over_raw_parse",
                         [&] { return platform::decodeText<T>(text, tmdb::wireCoding); });
}

void BM_MovieListPage(benchmark::State& state) {
  layerOverRawParse<tmdb::PageableListResult<tmdb::MovieListItem>>(state, bench::moviePageText());
}
BENCHMARK(BM_MovieListPage);

void BM_MovieDetails(benchmark::State& state) { layerOverRawParse<tmdb::Movie>(state, bench::movieDetailsText()); }
BENCHMARK(BM_MovieDetails);

}  // namespace

BENCHMARK_MAIN();
