// Cost of the cleaned-up names of HellSpy and FastShare hits, for an ordinary name and for a
// hostile one made of the extension repeated (a reply can carry megabytes of it).
#include <benchmark/benchmark.h>

#include <string>

#include "sources/fastshare/fastshare_service.hpp"
#include "sources/hellspy/hellspy_service.hpp"

namespace {

std::string name(int repeats) {
  if (repeats == 0) return "Some.Movie.Title.2019.CZ.dabing.1080p.BluRay.x264.mkv";
  std::string text;
  for (int i = 0; i < repeats; ++i) text += "a.mkv";
  return text;
}

void BM_HellSpyName(benchmark::State& state) {
  tavek::hellspy::HellSpyAPI::VideoItem item;
  item.title = name(static_cast<int>(state.range(0)));
  tavek::hellspy::VideoItemFileModel model(item);
  for (auto _ : state) benchmark::DoNotOptimize(model.normalizedName());
}
BENCHMARK(BM_HellSpyName)->Arg(0)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_FastShareName(benchmark::State& state) {
  tavek::fastshare::File file;
  file.filename = name(static_cast<int>(state.range(0)));
  tavek::fastshare::FastShareFileModel model(file);
  for (auto _ : state) benchmark::DoNotOptimize(model.normalizedName());
}
BENCHMARK(BM_FastShareName)->Arg(0)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
