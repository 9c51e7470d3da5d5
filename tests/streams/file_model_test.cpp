/*
 * Pins down how a bare file name is turned into a file type, a year and a quality, mostly through
 * tables of names and expected results. Classification results pass through a FileTypeCache keyed
 * by source and identifier, either one given by the caller or a shared one that lives as long as
 * the process. The last part runs the same parsers through a minimal OmbexFileModelProtocol
 * implementation and checks the localized description built on top of it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/localization.hpp"
#include "streams/file_model.hpp"

namespace tavek::streams {
namespace {

// Spells an absent season, episode or year in the expectations below.
const std::optional<std::int64_t> none;

TEST(FileModel, FileNameClassification) {
  using F = OmbexFileType;
  struct Case {
    const char* name;
    const char* fallback;
    OmbexFileType expected;
  };
  // The extension outranks an episode mark: "Movie S01E01" with fallback srt is other, with MKV an
  // episode. A trailer word outranks the mark too, as "Show.S01E01.Teaser.mkv" shows. The fallback
  // counts when the name yields no extension of its own, so "Film.mkv.srt" is other despite its
  // mkv fallback.
  const Case cases[] = {
      {"Show.Name.S01E02.1080p.mkv", "avi", F::makeEpisode(1, 2)},
      {"Show.Name.s01e02.mkv", "srt", F::makeEpisode(1, 2)},
      {"Serie.2x05.avi", "mkv", F::makeEpisode(2, 5)},
      {"Show S02 x E11.mp4", "mkv", F::makeEpisode(2, 11)},
      {"Kniha.E07.mkv", "mkv", F::makeEpisode(none, 7)},
      {"Serial - Episode 5.mkv", "mkv", F::makeEpisode(none, 5)},
      {"Season 3 Episode 4.webm", "mkv", F::makeEpisode(3, 4)},
      {"12 05.mkv", "mkv", F::makeEpisode(12, 5)},
      {"Show [10x100].mkv", "mkv", F::makeEpisode(10, 10)},  // row 5 wins over row 13
      {"Movie.2019.1920x1080.x264.mkv", "mkv", F::movie()},  // frame size and codec removed first
      {"Show 12x1080.mkv", "mkv", F::makeEpisode(12, 10)},      // "12x1080" is no frame size: 12 x 10
      {"Show 01x02 720x576.mkv", "mkv", F::makeEpisode(1, 2)},  // the frame size goes, the episode stays
      {"Movie.2019.1280X720.X265.mkv", "mkv", F::movie()},
      {"Pelíšky.1999.CZ.dabing.avi", "mkv", F::movie()},
      {"Show.S01E01.Teaser.mkv", "mkv", F::trailer()},
      {"The.Movie.Trailer.mp4", "mkv", F::trailer()},
      {"Documentary.pdf", "mkv", F::other()},
      {"Movie S01E01", "MKV", F::makeEpisode(1, 1)},  // no dot: the fallback extension counts
      {"Movie S01E01", "srt", F::other()},
      {"Movie.mkv.", "srt", F::movie()},  // trailing dot: the last non-empty piece
      {"Movie.MKV", "srt", F::movie()},
      {"...", "avi", F::movie()},
      {"", "mkv", F::movie()},
      {"", "", F::other()},
      {"Film.mkv.srt", "mkv", F::other()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classifyFileName(c.name, c.fallback), c.expected) << "'" << c.name << "' / " << c.fallback;
  }
}

TEST(FileModel, NumbersThatDoNotConvertAreAbsent) {
  // The last row takes any number of digits; beyond 64 bits the number is absent, not wrapped.
  EXPECT_EQ(classifyFileName("Show (s 99999999999999999999 e 3).mkv", "mkv"),
            OmbexFileType::makeEpisode(none, 3));
  // Digits of other scripts match \d but are not decimal ASCII numbers.
  EXPECT_EQ(classifyFileName("Show ٣x٤.mkv", "mkv"), OmbexFileType::makeEpisode(none, none));
}

// The cache never re-reads a name for a known key, so callers need identifiers that are stable and
// unique within one source.
TEST(FileModel, CacheKeepsTheFirstClassificationPerSourceAndIdent) {
  FileTypeCache cache;
  EXPECT_EQ(parseFileType(StreamSource::webshare, "Show.S01E02.mkv", "id1", "mkv", cache),
            OmbexFileType::makeEpisode(1, 2));
  // Same identifier, another name: the first answer stands.
  EXPECT_EQ(parseFileType(StreamSource::webshare, "Doc.pdf", "id1", "pdf", cache), OmbexFileType::makeEpisode(1, 2));
  // Same identifier at another host is another file.
  EXPECT_EQ(parseFileType(StreamSource::fastshare, "Doc.pdf", "id1", "pdf", cache), OmbexFileType::other());
  // find reports a miss as nullopt, which keeps "not seen yet" apart from a cached other.
  EXPECT_EQ(cache.find(StreamSource::fastshare, "id1"), OmbexFileType::other());
  EXPECT_EQ(cache.find(StreamSource::hellspy, "id1"), std::nullopt);
  EXPECT_EQ(cache.size(), 2u);
}

TEST(FileModel, CacheIsSafeUnderConcurrentUse) {
  FileTypeCache cache;
  std::vector<std::thread> threads;
  std::atomic<int> mismatches{0};
  for (int t = 0; t < 4; ++t) {
    // The loop index t is captured by value, because the outer loop changes it while the thread
    // runs; the cache and the counter are shared by reference.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        const std::string ident = "file" + std::to_string(i % 50);
        // The four threads offer different episodes for the same identifier: for "file17" thread 0
        // says S09E10 and thread 3 says S09E13. Whichever is stored first has to be the answer for
        // every thread.
        const std::string name = "Show.S0" + std::to_string(1 + (i % 50) % 9) + "E" + std::to_string(t + 10) + ".mkv";
        const auto type = parseFileType(StreamSource::webshare, name, ident, "mkv", cache);
        // A thread that loses the race must be handed the stored type, not its own parse;
        // otherwise this lookup differs from the result it just got.
        if (cache.find(StreamSource::webshare, ident) != type) ++mismatches;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
  // Each thread passes over the 50 identifiers six times, yet one entry per identifier remains.
  EXPECT_EQ(cache.size(), 50u);
}

TEST(FileModel, SharedCacheIsUsedByDefault) {
  // Entries in the shared cache outlast the test, so this identifier must not be used for hellspy
  // elsewhere; an earlier entry would win over the name given here.
  const std::string ident = "shared-cache-test-ident";
  EXPECT_EQ(parseFileType(StreamSource::hellspy, "Film.trailer.mp4", ident, "mkv"), OmbexFileType::trailer());
  EXPECT_EQ(FileTypeCache::shared().find(StreamSource::hellspy, ident), OmbexFileType::trailer());
}

TEST(FileModel, YearTable) {
  const std::int64_t now = 2026;
  // The range runs from 1900 to now, both included. The first free-standing four-digit number
  // decides alone: in "Movie 1080 2019" that is 1080, which is out of range, and 2019 is not
  // tried. An underscore joins words, so "Movie_2019" has no free-standing number.
  const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
      {"Movie.1999.mkv", 1999},     {"Movie.1899.mkv", none},  {"Movie.1900.mkv", 1900},
      {"Movie.2026.mkv", 2026},     {"Movie.2027.mkv", none},  {"Movie 12345", none},
      {"Movie 1080 2019", none},    {"Movie.2019.1080p", 2019}, {"Movie_2019", none},
      {"", none},                    {"Film (2004) CZ", 2004},
  };
  for (const auto& [text, year] : cases) EXPECT_EQ(parseYear(text, now), year) << text;

  const std::int64_t current = currentCalendarYear();
  EXPECT_GE(current, 2024);
  // Without a second argument the upper limit is the current calendar year.
  EXPECT_EQ(parseYear("Movie " + std::to_string(current)), current);
  EXPECT_EQ(parseYear("Movie " + std::to_string(current + 1)), none);
}

TEST(FileModel, QualityTable) {
  // Unknown means that no marker was recognised and is not the same as SD: "Movie.480p" is SD,
  // while "Movie.DVDRip.avi" stays unknown.
  const std::pair<const char*, StreamQuality> cases[] = {
      {"Show.Name.S01E02.1080p.mkv", StreamQuality::HD1080p},
      {"Movie.4K.mkv", StreamQuality::UHD2160p},
      {"movie 4k", StreamQuality::UHD2160p},
      {"Movie.2160p.HDR", StreamQuality::UHD2160p},
      {"Movie UHD 1080p", StreamQuality::UHD2160p},  // the first row found wins
      {"Movie.FullHD.CZ", StreamQuality::HD1080p},
      {"Movie.720p.HD", StreamQuality::HD720p},
      {"Movie (SD)", StreamQuality::SD},
      {"Movie.480p", StreamQuality::SD},
      {"Movie.HDTV.avi", StreamQuality::unknown},  // no word boundary after "hd"
      {"Film_1080p.mkv", StreamQuality::unknown},  // the underscore is a word character
      {"Movie.DVDRip.avi", StreamQuality::unknown},
      {"Movie.CAM.avi", StreamQuality::unknown},
      {"Čarovné.HD.dabing", StreamQuality::HD720p},
      {"ŽHD", StreamQuality::unknown},  // letters of any script are word characters
      {"", StreamQuality::unknown},
  };
  for (const auto& [text, quality] : cases) EXPECT_EQ(parseQuality(text), quality) << text;
}

TEST(FileModel, StreamTypeCarriesBothNumbers) {
  EXPECT_EQ(streamType(OmbexFileType::makeEpisode(none, 4)).episodeNumber(), 4);
  // A missing season has to stay absent through the conversion; turned into 0 it would look like a
  // real season number.
  EXPECT_EQ(streamType(OmbexFileType::makeEpisode(none, 4)).seasonNumber(), none);
  EXPECT_EQ(streamType(OmbexFileType::trailer()).kind, StreamType::Kind::trailer);
  EXPECT_EQ(OmbexFileType::movie().seasonNumber(), none);
  // File types compare exactly, unlike stream types.
  EXPECT_NE(OmbexFileType::makeEpisode(1, 2), OmbexFileType::makeEpisode(1, 5));
  EXPECT_NE(OmbexFileType::makeEpisode(none, 2), OmbexFileType::makeEpisode(1, 2));
  // Two absent numbers compare equal, which the classification checks with none depend on.
  EXPECT_EQ(OmbexFileType::makeEpisode(none, none), OmbexFileType::makeEpisode(none, none));
}

}  // namespace
}  // namespace tavek::streams

namespace tavek::streams {
namespace {

// The smallest host record: what an adapter over a host's own file record looks like.
class SampleFile : public OmbexFileModelProtocol {
 public:
  // With no cache argument the result goes into the shared cache under "sample". The constant name
  // keeps that entry correct for later calls.
  OmbexFileType fileType() const override { return parseFileType(StreamSource::webshare, name(), "sample", "mkv"); }
  std::optional<std::int64_t> year() const override { return parseYear(name()); }
  StreamQuality quality() const override { return parseQuality(name()); }
  std::int64_t size() const override { return 1024; }
  std::string name() const override { return "Show.S02E07.720p.mkv"; }
  std::string description() const override { return "1 KB"; }
  std::string normalizedName() const override { return "show s02e07 720p mkv"; }
};

TEST(FileModel, RoleDescriptionWithSeasonAndEpisode) {
  // The interface language is process-wide, so the old value is kept and set again at the end.
  const std::string before = platform::uiLanguage();
  SampleFile file;
  EXPECT_EQ(file.fileType(), OmbexFileType::makeEpisode(2, 7));
  EXPECT_EQ(file.quality(), StreamQuality::HD720p);
  platform::setUiLanguage("en");
  EXPECT_EQ(file.descripion(2, 7), "1 KB, Season: 2 Episode: 7");
  platform::setUiLanguage("sk");
  // The numbers come from the arguments, not from the file name, which says 2 and 7. An episode of
  // 0 is printed rather than dropped.
  EXPECT_EQ(file.descripion(10, 0), "1 KB, Séria: 10 Epizóda: 0");
  platform::setUiLanguage(before);
}

}  // namespace
}  // namespace tavek::streams
