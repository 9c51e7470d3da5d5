// Cost of reading a full Sosac catalogue page (400 movies, the page size every paged request asks
// for) into movie records, and of the movie search's title filter over such a page.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/text.hpp"
#include "sources/sosac/sosac_records.hpp"

namespace {

// The page is built by the lambda on the first call and kept for the life of the process; later
// calls return the same string.
const std::string& moviePage() {
  static const std::string body = [] {
    std::string json = "[";
    for (int i = 0; i < 400; ++i) {
      std::string n = std::to_string(i);
      if (i > 0) json += ",";
      // The index goes into the ids, titles, image address and link, so no two records are equal:
      // for i = 7, "_id" is the bare number 7, "id" the string "7" and "l" is "m7".
      json += R"({"_id":)" + n + R"(,"id":")" + n + R"(","q":"hd","n":{"en":["Some Movie Title )" + n +
              R"("],"cs":["Nějaký film )" + n + R"("],"sk":["Nejaký film )" + n +
              R"("]},"i":"https://img.example/)" + n + R"(.jpg","ratings":{"c":{"value":7.5,"votes":1200},)"
              R"("m":{"value":7.1}},"p":"A plot that runs for a sentence or two.","dl":118,"y":"2019",)"
              R"("g":["Drama","Krimi"],"d":["cz","en"],"l":"m)" + n + R"("})";
    }
    return json + "]";
  }();
  return body;
}

void BM_DecodeMoviePage(benchmark::State& state) {
  for (auto _ : state) {
    auto movies = tavek::platform::decodeText<std::vector<tavek::sosac::SosacMovie>>(moviePage());
    benchmark::DoNotOptimize(movies);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(moviePage().size()));
}
BENCHMARK(BM_DecodeMoviePage);

void BM_TitleFilter(benchmark::State& state) {
  auto movies = tavek::platform::decodeText<std::vector<tavek::sosac::SosacMovie>>(moviePage());
  for (auto _ : state) {
    int kept = 0;
    for (const auto& movie : movies) {
      // find is case-sensitive and the needle is lower case, so the title is lowered first; "Some
      // Movie Title 7" would not match as written.
      auto title = tavek::platform::toLower(tavek::platform::normalizedTitle(movie.displayTitle()));
      kept += title.find("movie") != std::string::npos ? 1 : 0;
    }
    benchmark::DoNotOptimize(kept);
  }
  // The 400 must follow the loop in moviePage(), or the reported rate per title is wrong.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 400);
}
BENCHMARK(BM_TitleFilter);

}  // namespace

BENCHMARK_MAIN();
