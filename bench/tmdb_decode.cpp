// Decoding one TMDb-sized page (20 rows of a paged list) through the coding layer, against a
// raw nlohmann parse of the same bytes. "layer_over_raw_parse" is decodeText time divided by
// parse time (decodeText includes its own parse).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "tmdb/models/find.hpp"

namespace {

using namespace tavek;

// The rows of a paged movie list carry the same fields as a find result's movie.
struct MoviePage {
  std::optional<std::int64_t> page;
  std::vector<tmdb::MovieResult> results;
  std::optional<std::int64_t> totalResults;
  std::optional<std::int64_t> totalPages;
  TAVEK_CODABLE(MoviePage, page, results, totalResults, totalPages)
};

std::string pageText() {
  std::string text = R"({"page": 1, "results": [)";
  for (int i = 0; i < 20; ++i) {
    if (i) text += ',';
    text += R"({"adult": false, "backdrop_path": "/hZkgoQYus5vegHoetLkCJzb17zJ.jpg", "genre_ids": [18, 53, 35],
      "id": )" + std::to_string(550 + i) + R"(, "original_language": "en", "original_title": "Fight Club",
      "overview": "A ticking-time-bomb insomniac and a slippery soap salesman channel primal male aggression into a shocking new form of therapy. Their concept catches on, with underground fight clubs forming in every town.",
      "popularity": 61.416, "poster_path": "/pB8BM7pdSp6B6Ih7QZ4DrQ3PmJK.jpg", "release_date": "1999-10-15",
      "title": "Fight Club", "video": false, "vote_average": 8.433, "vote_count": 26280, "media_type": "movie"})";
  }
  text += R"(], "total_pages": 500, "total_results": 10000})";
  return text;
}

void BM_RawParse(benchmark::State& state) {
  const std::string text = pageText();
  for (auto _ : state) benchmark::DoNotOptimize(platform::Json::parse(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RawParse);

void BM_LayerDecode(benchmark::State& state) {
  const std::string text = pageText();
  for (auto _ : state) benchmark::DoNotOptimize(platform::decodeText<MoviePage>(text, tmdb::wireCoding));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LayerDecode);

void BM_LayerOverRawParse(benchmark::State& state) {
  const std::string text = pageText();
  using Clock = std::chrono::steady_clock;
  Clock::duration raw{0}, layer{0};
  for (auto _ : state) {
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(platform::Json::parse(text));
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(platform::decodeText<MoviePage>(text, tmdb::wireCoding));
    auto t2 = Clock::now();
    raw += t1 - t0;
    layer += t2 - t1;
  }
  state.counters["layer_over_raw_parse"] =
      static_cast<double>(layer.count()) / static_cast<double>(std::max<Clock::rep>(raw.count(), 1));
}
BENCHMARK(BM_LayerOverRawParse);

}  // namespace

BENCHMARK_MAIN();
