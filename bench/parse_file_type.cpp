// File-name classification over a realistic mix of host file names, cold (every name analysed)
// and warm (served from the cache), plus the quality scan that runs on every name.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "streams/file_model.hpp"

namespace {

using tavek::streams::FileTypeCache;
using tavek::streams::StreamSource;

// Pairs titles with tails in a fixed order, so every run measures the same names.
std::vector<std::string> realisticNames(std::size_t count) {
  const std::vector<std::string> titles = {
      "Pelisky", "Dlouha.cesta.domu", "The.Office", "Breaking_Bad", "Hra-o-truny", "Kolja",
      "Obecna skola", "Star Wars Epizoda IV", "Návrat.idiota", "Game.of.Thrones"};
  const std::vector<std::string> tails = {
      ".S01E02.1080p.WEB-DL.x264.mkv", ".2x05.CZ.dabing.avi", " - Episode 7 (2012).mp4",
      ".1999.1920x1080.x265.HEVC.mkv", ".2019.720p.HD.CZ.titulky.mkv", " [10x12] SK.avi",
      ".Trailer.2023.mp4", ".DVDRip.XviD.CZ.avi", ".titulky.srt", ".4K.UHD.HDR.2160p.mkv",
      " Season 2 Episode 11 720p.mkv", ".cz.dabing.2005.mkv"};
  std::vector<std::string> names;
  names.reserve(count);
  for (std::size_t i = 0; names.size() < count; ++i) {
    // The i / titles.size() term shifts the tails by one on each pass over the titles. With 10
    // titles and 12 tails, title 0 gets tail 0 at i = 0, tail 11 at i = 10 and tail 10 at i = 20,
    // so all 120 pairs occur before the names repeat. With i alone, each title would meet only 6
    // of the tails.
    names.push_back(titles[i % titles.size()] + tails[(i / titles.size() + i) % tails.size()]);
  }
  return names;
}

const std::vector<std::string>& names() {
  static const std::vector<std::string> shared = realisticNames(4000);
  return shared;
}

void BM_ParseFileTypeCold(benchmark::State& state) {
  for (auto _ : state) {
    // A new cache for each iteration keeps results of the previous pass from being reused; its
    // construction and destruction are part of the measured time.
    FileTypeCache cache;
    std::size_t ident = 0;
    for (const auto& name : names()) {
      benchmark::DoNotOptimize(
          tavek::streams::parseFileType(StreamSource::webshare, name, std::to_string(ident++), "mkv", cache));
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * names().size()));
}
BENCHMARK(BM_ParseFileTypeCold)->Unit(benchmark::kMillisecond);

void BM_ParseFileTypeCached(benchmark::State& state) {
  FileTypeCache cache;
  // Fills the cache before timing starts, giving each name its index as identifier. The timed loop
  // must pass the same source, identifier and extension for its calls to repeat these.
  for (std::size_t i = 0; i < names().size(); ++i) {
    tavek::streams::parseFileType(StreamSource::webshare, names()[i], std::to_string(i), "mkv", cache);
  }
  for (auto _ : state) {
    // Restarts at 0 on every pass so that name i again gets identifier i, as in the filling loop.
    std::size_t ident = 0;
    for (const auto& name : names()) {
      benchmark::DoNotOptimize(
          tavek::streams::parseFileType(StreamSource::webshare, name, std::to_string(ident++), "mkv", cache));
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * names().size()));
}
BENCHMARK(BM_ParseFileTypeCached)->Unit(benchmark::kMillisecond);

void BM_ParseQuality(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& name : names()) benchmark::DoNotOptimize(tavek::streams::parseQuality(name));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * names().size()));
}
BENCHMARK(BM_ParseQuality)->Unit(benchmark::kMillisecond);

// A hostile name: one long run of digits. The time per name must grow with its length, not
// with its square (the complexity counter shows which).
void BM_ClassifyLongDigitRun(benchmark::State& state) {
  // The digits run straight into "x1080", so the whole run stands where a width would in a width x
  // height pair.
  const std::string name = std::string(static_cast<std::size_t>(state.range(0)), '1') + "x1080.mkv";
  for (auto _ : state) benchmark::DoNotOptimize(tavek::streams::classifyFileName(name, "mkv"));
  state.SetComplexityN(state.range(0));
}
// The lengths go up fourfold, from 1024 to 65536: linear work takes about 4 times as long at each
// step, quadratic work about 16 times.
BENCHMARK(BM_ClassifyLongDigitRun)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity()->Unit(benchmark::kMillisecond);

// Another hostile name: the codec tag that the analysis removes, repeated.
void BM_ClassifyRepeatedCodecTag(benchmark::State& state) {
  std::string name;
  for (std::int64_t i = 0; i < state.range(0); ++i) name += "x264";
  name += ".mkv";
  for (auto _ : state) benchmark::DoNotOptimize(tavek::streams::classifyFileName(name, "mkv"));
  // N counts tags, not characters: the name is 4N + 4 characters long, which changes the fitted
  // factor but not the order of growth.
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ClassifyRepeatedCodecTag)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
