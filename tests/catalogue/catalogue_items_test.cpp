// Display items: the builders' field mapping, the best-stream summary and the labels.
#include <gtest/gtest.h>

#include <algorithm>

#include "catalogue/catalogue_items.hpp"
#include "catalogue/movie_category.hpp"
#include "platform/localization.hpp"

namespace tavek::catalogue {
namespace {

// Checked at compile time, so an item type that stops meeting the `MediaItem` concept breaks the
// build here and not in the code that uses it.
static_assert(MediaItem<MovieItem> && MediaItem<SeriesItem>);

tmdb::Movie movie() {
  tmdb::Movie m;
  m.id = 603;
  m.title = "The Matrix";
  m.posterPath = platform::Url::parse("/poster.jpg");
  m.backdropPath = platform::Url::parse("/backdrop.jpg");
  m.releaseDate = platform::CivilDate(std::chrono::year(1999), std::chrono::month(3), std::chrono::day(31));
  return m;
}

// Derives the video facts from the score, so each value reveals which stream it was copied from.
// Score 90 gives height 900, width 1800 and size 90000, and no HDR because 90 is even; an odd
// score gives HDR.
streams::MediaStream stream(std::int64_t provider, std::int64_t score, std::vector<std::string> audio,
                            std::vector<std::string> subtitles = {}) {
  streams::MediaStream s;
  s.providerId = provider;
  s.qualityScore = score;
  s.audioLanguages = std::move(audio);
  s.subtitleLanguages = std::move(subtitles);
  s.videoHeight = score * 10;
  s.videoWidth = score * 20;
  s.videoHdr = score % 2 == 1;
  s.fileSize = score * 1000;
  return s;
}

// An item built from a TMDb record alone must leave the stream fields absent, which differs from a
// known count of zero.
TEST(CatalogueItems, TmdbRecordsKeepTheirImagePathsAndCarryNoStreamSummary) {
  const MovieItem fromDetails = movieItem(movie());
  EXPECT_EQ(fromDetails.id, 603);
  EXPECT_EQ(fromDetails.title, "The Matrix");
  EXPECT_EQ(fromDetails.posterPath->text(), "/poster.jpg");
  EXPECT_EQ(fromDetails.backdropPath->text(), "/backdrop.jpg");
  EXPECT_EQ(fromDetails.releaseDate, movie().releaseDate);
  EXPECT_FALSE(fromDetails.hasStreams);
  // These are optionals, so the condition tests presence and not value: a stored count of 0 would
  // fail it too.
  EXPECT_FALSE(fromDetails.streamCount || fromDetails.providerId || fromDetails.providerName || fromDetails.audioLanguages);

  tmdb::MovieListItem row;
  row.id = 5;
  row.title = "Row";
  const MovieItem fromRow = movieItem(row);
  EXPECT_EQ(fromRow, MovieItem(5, "Row", std::nullopt, std::nullopt));

  // The portrait lands in the backdrop slot and the poster stays absent, for movies and series
  // alike. With only an id and a portrait set, the title is empty text.
  tmdb::CastMember cast;
  cast.id = 9;
  cast.profilePath = platform::Url::parse("/face.jpg");
  const MovieItem castMovie = movieItem(cast);
  const SeriesItem castSeries = seriesItem(cast);
  EXPECT_EQ(castMovie.title, "");
  EXPECT_EQ(castMovie.backdropPath->text(), "/face.jpg");
  EXPECT_FALSE(castMovie.posterPath);
  EXPECT_EQ(castSeries.name, "");
  EXPECT_EQ(castSeries.backdropPath->text(), "/face.jpg");
  EXPECT_FALSE(castSeries.posterPath);

  tmdb::TVSeries series;
  series.id = 1399;
  series.name = "Hry";
  series.firstAirDate = movie().releaseDate;
  const SeriesItem fromSeries = seriesItem(series);
  EXPECT_EQ(itemTitle(fromSeries), "Hry");
  EXPECT_EQ(fromSeries.firstAirDate, series.firstAirDate);
  EXPECT_FALSE(fromSeries.backdropPath || fromSeries.posterPath);
}

// The builder returns an optional: without a TMDb id there is nothing to identify the item by. The
// last comparison holds only if a value is present and equal.
TEST(CatalogueItems, TraktShowsBecomeItemsOnlyWithATmdbId) {
  trakt::TraktShowSummary show;
  show.title = "Dark";
  EXPECT_FALSE(seriesItem(show));
  show.ids.tmdb = 70523;
  EXPECT_EQ(seriesItem(show), SeriesItem(70523, "Dark", std::nullopt, std::nullopt));
}

// Two rules work side by side: provider, score, size and video facts come from one best stream,
// while the language lists collect from all streams.
TEST(CatalogueItems, MediaStreamsSummariseTheFirstBestStreamAndMergeEveryLanguage) {
  streams::MediaWithStreams media;
  media.tmdbId = "999";  // the movie supplies the identity, not the listing
  // The scores are 70, 90, 90 and 40. The best stream is neither first nor last, and provider 3
  // ties with provider 2, so both picking by position and letting a later equal score win would
  // fail.
  media.streams = {stream(5, 70, {"cze", "eng"}), stream(2, 90, {"eng", "slo"}, {"cze"}), stream(3, 90, {"ENG"}),
                   stream(1, 40, {"cze"})};
  const MovieItem item = movieItem(movie(), media);
  EXPECT_EQ(item.id, 603);
  EXPECT_TRUE(item.hasStreams);
  EXPECT_EQ(item.streamCount, 4);
  // The first of the two streams scored 90 wins the tie.
  EXPECT_EQ(item.providerId, 2);
  EXPECT_EQ(item.providerName, "HellSpy");
  EXPECT_EQ(item.qualityScore, 90);
  EXPECT_EQ(item.videoHeight, 900);
  EXPECT_EQ(item.videoWidth, 1800);
  EXPECT_EQ(item.fileSize, 90000);
  EXPECT_EQ(item.videoHdr, false);
  // Every stream's codes once each, compared exactly (the order is not part of the contract).
  auto audio = *item.audioLanguages;
  // Sorting compares bytes, and capitals come before small letters, so "ENG" leads. It stays next
  // to "eng" because codes are merged without folding case.
  std::sort(audio.begin(), audio.end());
  EXPECT_EQ(audio, (std::vector<std::string>{"ENG", "cze", "eng", "slo"}));
  EXPECT_EQ(item.subtitleLanguages, (std::vector<std::string>{"cze"}));

  // Streams without languages store none; an empty list has no best stream at all.
  media.streams = {stream(1, 10, {}), stream(1, 20, {})};
  // No languages means an absent list, not an empty one, even though there are streams.
  EXPECT_FALSE(movieItem(movie(), media).audioLanguages);
  EXPECT_FALSE(movieItem(movie(), media).subtitleLanguages);
  media.streams.clear();
  const MovieItem empty = movieItem(movie(), media);
  // The count is present and zero here, because a listing was supplied. An item built without a
  // listing has no count at all.
  EXPECT_EQ(empty.streamCount, 0);
  EXPECT_FALSE(empty.hasStreams);
  EXPECT_FALSE(empty.providerId || empty.providerName || empty.qualityScore || empty.videoHeight || empty.fileSize ||
               empty.audioLanguages);
}

// This source fills in only the provider, the score and the count; the video facts stay absent
// even when the stream has them.
TEST(CatalogueItems, BackendTitlesNameTheProviderFromTheTableAndLeaveVideoFactsOut) {
  backend::TitleWithStreams title;
  backend::TitleWithStreamsStream a;
  // Id 9 is not in the provider table, so the expected name is "Unknown Provider", and the name
  // sent by the backend must not show through.
  a.provider = {9, "Backend Name", "host"};
  a.qualityScore = 80;
  a.videoHeight = 2160;
  backend::TitleWithStreamsStream b = a;
  b.provider.id = 1;
  b.qualityScore = 60;
  // The weaker stream comes first, so the expected score of 80 cannot result from simply taking
  // the first entry.
  title.streams = {b, a};
  const MovieItem item = movieItem(movie(), title);
  EXPECT_EQ(item.providerId, 9);
  EXPECT_EQ(item.providerName, "Unknown Provider");
  EXPECT_EQ(item.qualityScore, 80);
  EXPECT_EQ(item.streamCount, 2);
  EXPECT_TRUE(item.hasStreams);
  // Both streams have height 2160, so an absent height shows that the builder leaves it out on
  // purpose and not for want of data.
  EXPECT_FALSE(item.videoHeight || item.fileSize || item.audioLanguages);
}

TEST(CatalogueItems, ProviderAndQualityTables) {
  // An absent id gives no name, while an id outside 1 to 5 gives the "unknown" text. Both edges, 0
  // and 6, are covered.
  const std::vector<std::pair<std::optional<std::int64_t>, std::optional<std::string>>> providers = {
      {std::nullopt, std::nullopt}, {0, "Unknown Provider"}, {1, "WebShare"}, {2, "HellSpy"}, {3, "FastShare"},
      {4, "SKTorrent"},             {5, "Sosac"},            {6, "Unknown Provider"}};
  for (const auto& [id, name] : providers) EXPECT_EQ(providerName(id), name) << id.value_or(-1);

  // Each named step begins exactly at its height: 2160 is "4K" and 2159 already "1440p". Below 720
  // the number itself becomes the label, so 719 gives "719p", and zero and negative heights are
  // treated the same way.
  const std::vector<std::pair<std::optional<std::int64_t>, std::optional<std::string>>> qualities = {
      {std::nullopt, std::nullopt}, {4320, "4K"},    {2160, "4K"},    {2159, "1440p"}, {1440, "1440p"},
      {1439, "1080p"},              {1080, "1080p"}, {720, "720p"},   {719, "719p"},   {0, "0p"},
      {-5, "-5p"}};
  // One item serves all rows, since the label is expected to depend on the height alone.
  MovieItem item;
  for (const auto& [height, label] : qualities) {
    item.videoHeight = height;
    EXPECT_EQ(qualityLabel(item), label) << height.value_or(-1);
  }
}

TEST(CatalogueItems, LabelsForHdrSizeAndAudio) {
  MovieItem item;
  EXPECT_FALSE(hdrLabel(item) || fileSizeText(item) || audioLanguagesText(item));
  // A known "no HDR" gives no label, just like an absent value.
  item.videoHdr = false;
  EXPECT_FALSE(hdrLabel(item));
  item.videoHdr = true;
  EXPECT_EQ(hdrLabel(item), "HDR");

  // Units are decimal: 1'500'000'000 bytes are 1.5 GB. Gigabytes keep up to two decimals (4.321
  // becomes 4.32) and megabytes one (0.26 becomes 0.3), and trailing zeros are dropped.
  const std::vector<std::pair<std::int64_t, std::string>> sizes = {
      {0, "0 MB"}, {700'000'000, "700 MB"}, {1'500'000'000, "1.5 GB"}, {4'321'000'000, "4.32 GB"}, {260'000, "0.3 MB"}};
  for (const auto& [bytes, text] : sizes) {
    item.fileSize = bytes;
    EXPECT_EQ(fileSizeText(item), text) << bytes;
  }

  item.audioLanguages = std::vector<std::string>{"cs", "en"};
  EXPECT_EQ(audioLanguagesText(item), "CS, EN");
  // A list that is present but empty gives no text, the same as an absent one, so a caller needs
  // to handle only one case.
  item.audioLanguages = std::vector<std::string>{};
  EXPECT_FALSE(audioLanguagesText(item));
}

TEST(CatalogueCategories, SeriesCategoriesHaveNamesAndTitleKeys) {
  platform::setUiLanguage("en");
  EXPECT_EQ(caseName(SeriesCategory::onTheAir), "onTheAir");
  EXPECT_EQ(caseName(SeriesCategory::ombexNewAdded), "ombexNewAdded");
  // The title key is not derived from the case name: `ombexNewAdded` maps to
  // "ombex_media_streams".
  EXPECT_EQ(titleKey(SeriesCategory::ombexNewAdded), "ombex_media_streams");
  EXPECT_EQ(titleKey(SeriesCategory::traktPopular), "series_trakt_popular");
  // Every key has an English text.
  for (auto c : {SeriesCategory::ombexNewAdded, SeriesCategory::popular, SeriesCategory::topRated,
                 SeriesCategory::onTheAir, SeriesCategory::airingToday, SeriesCategory::traktTrending,
                 SeriesCategory::traktPopular}) {
    // Relies on a lookup without a text returning the key itself, so equality here means that the
    // translation is missing.
    EXPECT_NE(title(c), titleKey(c)) << titleKey(c);
  }
  platform::setUiLanguage("");
}

}  // namespace
}  // namespace tavek::catalogue
