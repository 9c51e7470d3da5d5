// Cost of the title comparison key over titles and file names as the stream sources see them.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/text.hpp"

namespace {

// The list is a function-local static, so it is built on the first call and every later call
// returns a reference to the same strings. The benchmark calls this before its timed loop, which
// keeps the construction out of the measurement.
const std::vector<std::string>& titles() {
  static const std::vector<std::string> list = {
      "Pelíšky",
      "Ťažký týždeň",
      "Vesničko má středisková",
      "Obecná škola (1991)",
      "Kolja",
      "Tři oříšky pro Popelku",
      "Slunce, seno, jahody",
      "Hunter's Moon",
      "River Tales: Part II – The Return",
      "The Lord of the Rings: The Fellowship of the Ring",
      "Léa: The Pianist",
      "Ghostbusters: Afterlife",
      "Pelisky.1999.CZ.1080p.BluRay.x264-ABC.mkv",
      "Vesnicko.ma.strediskova.1985.CZ.DVDRip.avi",
      "The.Lord.of.the.Rings.The.Fellowship.of.the.Ring.2001.EXTENDED.2160p.UHD.BluRay.x265.10bit.HDR.CZ.EN.mkv",
      "Obecna skola (1991) [CZ dabing] 720p.mp4",
      "Ťažký týždeň S01E03 SK titulky.mkv",
      "Spider-Man: Across the Spider-Verse (2023) CZ dabing 4K HDR.mkv",
      "Dědictví aneb Kurvahošigutntag 1992 CZ.avi",
      "Mrazík / Морозко (1964) CZ",
      "Hotel Transylvánie 4: Transformánie 🎃 (2022).mkv",
  };
  return list;
}

void BM_NormalizedTitle(benchmark::State& state) {
  const auto& list = titles();
  // Counts UTF-8 bytes, not characters: "Pelíšky" has 7 letters but adds 9, because í and š take
  // two bytes each. The sum is taken once, ahead of the timed loop.
  std::size_t bytes = 0;
  for (const auto& t : list) bytes += t.size();
  for (auto _ : state) {
    for (const auto& t : list) benchmark::DoNotOptimize(tavek::platform::normalizedTitle(t));
  }
  // One iteration covers the whole list, so the reported time is for all 21 titles together, and
  // the item rate is what gives the cost per title.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * list.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_NormalizedTitle);

// An iteration here is one name, so its time compares with the other single-name benchmark but not
// with the whole-list one.
void BM_NormalizedTitleAsciiFileName(benchmark::State& state) {
  const std::string name = "The.Lord.of.the.Rings.The.Fellowship.of.the.Ring.2001.EXTENDED.2160p.UHD.BluRay.x265.mkv";
  for (auto _ : state) benchmark::DoNotOptimize(tavek::platform::normalizedTitle(name));
}
BENCHMARK(BM_NormalizedTitleAsciiFileName);

void BM_NormalizedTitleWithDiacritics(benchmark::State& state) {
  const std::string name = "Dědictví aneb Kurvahošigutntag (1992) – Ťažký týždeň, Příliš žluťoučký kůň.mkv";
  for (auto _ : state) benchmark::DoNotOptimize(tavek::platform::normalizedTitle(name));
}
BENCHMARK(BM_NormalizedTitleWithDiacritics);

}  // namespace

BENCHMARK_MAIN();
