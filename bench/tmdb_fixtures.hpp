/*
 * Builds TMDb-shaped JSON in memory, so that no network or disk time enters a measurement, and
 * times a decoder against a plain parse. A benchmark takes its text from one of the two builders,
 * then hands it to the timing template with a callable that does the decoding. The callable gets
 * no argument, so the caller must make it work on the same bytes; otherwise the ratio compares
 * different work.
 */
#pragma once
// What the TMDb decode benchmarks share: a page of 20 movie rows (the commonest reply), one movie
// details reply, and the ratio of a decode to a raw nlohmann parse of the same bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>

#include "platform/coding.hpp"

namespace tavek::bench {

// The rows differ only in their id, which runs from 550 to 569.
inline std::string moviePageText() {
  std::string text = R"({"page": 1, "results": [)";
  for (int i = 0; i < 20; ++i) {
    if (i) text += ',';
    // The line breaks and indentation inside the raw string are part of the text: JSON skips them
    // as whitespace, but they count in the bytes parsed.
    text += R"({"adult": false, "backdrop_path": "/hZkgoQYus5vegHoetLkCJzb17zJ.jpg", "genre_ids": [18, 53, 35],
      "id": )" + std::to_string(550 + i) + R"(, "original_language": "en", "original_title": "Fight Club",
      "overview": "A ticking-time-bomb insomniac and a slippery soap salesman channel primal male aggression into a shocking new form of therapy. Their concept catches on, with underground fight clubs forming in every town.",
      "popularity": 61.416, "poster_path": "/pB8BM7pdSp6B6Ih7QZ4DrQ3PmJK.jpg", "release_date": "1999-10-15",
      "title": "Fight Club", "video": false, "vote_average": 8.433, "vote_count": 26280})";
  }
  // The totals agree with the rows above: 500 pages of 20 make 10000.
  text += R"(], "total_pages": 500, "total_results": 10000})";
  return text;
}

// Unlike the flat rows of the page, this reply has arrays of nested objects and a null collection.
inline std::string movieDetailsText() {
  return R"({"adult": false, "backdrop_path": "/hZkgoQYus5vegHoetLkCJzb17zJ.jpg", "belongs_to_collection": null,
    "budget": 63000000, "genres": [{"id": 18, "name": "Drama"}, {"id": 53, "name": "Thriller"}, {"id": 35, "name": "Comedy"}],
    "homepage": "http://www.foxmovies.com/movies/fight-club", "id": 550, "imdb_id": "tt0137523",
    "origin_country": ["US"], "original_language": "en", "original_title": "Fight Club",
    "overview": "A ticking-time-bomb insomniac and a slippery soap salesman channel primal male aggression into a shocking new form of therapy. Their concept catches on, with underground fight clubs forming in every town.",
    "popularity": 61.416, "poster_path": "/pB8BM7pdSp6B6Ih7QZ4DrQ3PmJK.jpg",
    "production_companies": [
      {"id": 711, "logo_path": "/tEiIH5QesdheJmDAqQwvtN60727.png", "name": "Fox 2000 Pictures", "origin_country": "US"},
      {"id": 508, "logo_path": "/7cxRWzi4LsVm4Utfpr1hfARNurT.png", "name": "Regency Enterprises", "origin_country": "US"},
      {"id": 4700, "logo_path": "/A32wmjrs9Psf4zw0uaixF0GXfxq.png", "name": "The Linson Company", "origin_country": "US"},
      {"id": 25, "logo_path": "/qZCc1lty5FzX30aOCVRBLzaVmcp.png", "name": "20th Century Fox", "origin_country": "US"}],
    "production_countries": [{"iso_3166_1": "DE", "name": "Germany"}, {"iso_3166_1": "US", "name": "United States of America"}],
    "release_date": "1999-10-15", "revenue": 100853753, "runtime": 139,
    "spoken_languages": [{"english_name": "English", "iso_639_1": "en", "name": "English"}],
    "status": "Released", "tagline": "Mischief. Mayhem. Soap.", "title": "Fight Club", "video": false,
    "vote_average": 8.433, "vote_count": 26280})";
}

// Times `decode` against a raw parse of `text` in every iteration and reports decode time over
// parse time as the counter `name` (1.0 would mean the decode costs no more than the parse).
template <class Decode>
void ratioToRawParse(benchmark::State& state, const std::string& text, const char* name, Decode&& decode) {
  using Clock = std::chrono::steady_clock;
  // Times are summed over the whole run and divided once at the end, so a single odd iteration
  // weighs only by its length.
  Clock::duration raw{0}, decoded{0};
  for (auto _ : state) {
    // Parse and decode alternate within one iteration, so a slow change in machine speed touches
    // both sums. The temporary results are destroyed before the next clock reading, so freeing
    // each one counts towards its own side.
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(platform::Json::parse(text));
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(decode());
    auto t2 = Clock::now();
    raw += t1 - t0;
    decoded += t2 - t1;
  }
  // The floor of one tick keeps the division defined when no parse time was recorded. Sums of 200
  // and 300 ticks give 1.5.
  state.counters[name] = static_cast<double>(decoded.count()) / static_cast<double>(std::max<Clock::rep>(raw.count(), 1));
  // The text counts once per iteration, while the iteration's time covers both the parse and the
  // decode.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

}  // namespace tavek::bench
