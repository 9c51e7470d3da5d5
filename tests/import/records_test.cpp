/*
 * Pins the rules of the records that an import stores: when a row counts as stuck, how it is
 * written to JSON and which text is refused, and how CSVImportError compares and hashes. None of
 * it needs a view model, a store or a server. Several cases turn on time, since a stored date can
 * lie at the far ends of the clock and must neither overflow nor be read back as another date.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <unordered_map>
#include <unordered_set>

#include "import/csv_media_item.hpp"

namespace tavek::csvimport {
namespace {

using namespace std::chrono_literals;

// The limit is strict: 300 s is not yet stuck, 300.001 s is. A row without a time, or with one in
// the future, is not stuck even while marked as processing.
TEST(CSVMediaItemTest, StuckOnlyWhenProcessingForMoreThanFiveMinutes) {
  const Timestamp now = Timestamp(std::chrono::hours(24 * 365 * 55));
  struct Case {
    const char* what;
    bool processing;
    std::optional<Timestamp> at;
    bool stuck;
  } cases[] = {
      {"exactly 300 s", true, now - 300s, false},
      {"just over 300 s", true, now - 300s - 1ms, true},
      {"in the future", true, now + 1h, false},
      {"no time", true, std::nullopt, false},
      {"not processing, old", false, now - 24h, false},
      // Stored dates centuries away: the difference does not fit in nanoseconds.
      {"centuries ago", true, Timestamp(Timestamp::duration::min()), true},
      {"centuries ahead", true, Timestamp(Timestamp::duration::max()), false},
  };
  for (const auto& c : cases) {
    CSVMediaItem item(std::nullopt, 1, std::nullopt, std::nullopt, "u", std::nullopt, false, std::nullopt,
                      c.processing, c.at);
    EXPECT_EQ(item.isStuck(now), c.stuck) << c.what;
  }
  // Written back as seconds since 2001, also from the clock's far ends.
  EXPECT_NEAR(OptionalReferenceDate::seconds(Timestamp(Timestamp::duration::min())), -9223372036.854 - 978307200, 1);
  // The clock counts 64-bit nanoseconds from 1970, so it ends 9223372036.854 s after that; less
  // the 978307200 s up to 2001, this is about 8245064836.9.
  EXPECT_NEAR(OptionalReferenceDate::seconds(Timestamp(Timestamp::duration::max())), 9223372036.854 - 978307200, 1);
  EXPECT_EQ(OptionalReferenceDate::seconds(Timestamp(OptionalReferenceDate::kReferenceEpoch + 1500ms)), 1.5);
}

TEST(CSVMediaItemTest, InitialiserFillsNoSlugOrTvdb) {
  // Three of the ids are numbers passed side by side, so the distinct values 2, 3 and 4 expose a
  // swapped order.
  CSVMediaItem item("tt1", 2, 3, 4, "u", "T", false, std::nullopt, false, std::nullopt);
  EXPECT_EQ(item.imdb(), "tt1");
  EXPECT_EQ(item.tmdb(), 2);
  EXPECT_EQ(item.csfd(), 3);
  EXPECT_EQ(item.trakt(), 4);
  EXPECT_FALSE(item.ids.slug);
  EXPECT_FALSE(item.ids.tvdb);
}

TEST(CSVMediaItemTest, JsonWritesOnlyPresentFieldsAndDatesFrom2001) {
  CSVMediaItem bare;
  bare.url = "u";
  // Absent optionals are left out, not written as null. Comparing parsed values keeps the order of
  // keys out of the check.
  EXPECT_EQ(nlohmann::json::parse(platform::encodeText(bare)),
            nlohmann::json::parse(R"({"ids":{},"url":"u","isSaved":false,"isProcessing":false})"));

  // 2001-01-01 00:00:00 UTC plus 90.5 s.
  CSVMediaItem full("tt1", 2, std::nullopt, std::nullopt, "u", "T", true, "boom", true,
                    Timestamp(978307200s) + 90500ms);
  auto json = nlohmann::json::parse(platform::encodeText(full));
  EXPECT_DOUBLE_EQ(json["lastProcessedAt"].get<double>(), 90.5);
  EXPECT_EQ(json["ids"], nlohmann::json::parse(R"({"imdb":"tt1","tmdb":2})"));
  EXPECT_EQ(json["errorMsg"], "boom");

  auto back = platform::decodeText<CSVMediaItem>(json.dump());
  EXPECT_TRUE(back.ids.sameFields(full.ids));
  // Exact equality works because 90.5 has an exact binary form; a fraction such as 0.1 s could
  // come back slightly off.
  EXPECT_EQ(back.lastProcessedAt, full.lastProcessedAt);
  EXPECT_EQ(back.title, "T");
}

TEST(CSVMediaItemTest, ReadingRejectsMissingRequiredKeysAndWrongTypes) {
  auto reads = [](const char* text) {
    try {
      platform::decodeText<CSVMediaItem>(text);
      return true;
    } catch (const platform::DecodingError&) {
      return false;
    }
  };
  EXPECT_TRUE(reads(R"({"ids":{},"url":"u","isSaved":false,"isProcessing":false,"title":null,"extra":1})"));
  EXPECT_FALSE(reads(R"({"ids":{},"url":"u","isSaved":false})"));
  EXPECT_FALSE(reads(R"({"url":"u","isSaved":false,"isProcessing":false})"));
  EXPECT_FALSE(reads(R"({"ids":{"tmdb":1.5},"url":"u","isSaved":false,"isProcessing":false})"));
  EXPECT_FALSE(reads(R"({"ids":{},"url":"u","isSaved":false,"isProcessing":false,"lastProcessedAt":"x"})"));
  EXPECT_FALSE(reads(R"({"ids":{},"url":"u","isSaved":false,"isProcessing":false,"lastProcessedAt":1e300})"));
  // Below the old cut-off of 1e12 s but past what the clock holds (it read as the year 1708).
  EXPECT_FALSE(reads(R"({"ids":{},"url":"u","isSaved":false,"isProcessing":false,"lastProcessedAt":1e11})"));
  EXPECT_FALSE(reads(R"({"ids":{},"url":"u","isSaved":false,"isProcessing":false,"lastProcessedAt":-1e11})"));
  // Counted from 1970 this is 7e9 + 978307200 = 7978307200 s, still below the clock's end at about
  // 9223372036 s, so it is accepted while 1e11 is not.
  EXPECT_TRUE(reads(R"({"ids":{},"url":"u","isSaved":false,"isProcessing":false,"lastProcessedAt":7e9})"));

  auto empty = platform::decodeText<CSVMediaItem>(R"({"ids":{},"url":"u","isSaved":true,"isProcessing":false})");
  EXPECT_TRUE(empty.ids.sameFields(TraktIds{}));
}

TEST(CSVImportErrorTest, Descriptions) {
  using C = CSVImportError::Case;
  // A failed row stores this text as its errorMsg, and other tests compare it word for word.
  EXPECT_STREQ(CSVImportError(C::missingTMDBId).what(), "TMDB ID is required for import");
  EXPECT_STREQ(CSVImportError(C::ignoreAdult).what(), "Ignored ID for adult content");
  EXPECT_STREQ(CSVImportError(C::unsupportedType).what(), "Unsuported type");
  EXPECT_STREQ(CSVImportError(C::applicationCrash).what(), "Import was interrupted (app crash/restart)");
}

TEST(CSVImportErrorTest, ComparesAndHashesByCase) {
  using C = CSVImportError::Case;
  // Failures counted by reason, as a summary of a run would.
  std::unordered_map<CSVImportError, int> counts;
  for (C c : {C::ignoreAdult, C::missingTMDBId, C::ignoreAdult, C::unsupportedType, C::ignoreAdult}) ++counts[CSVImportError(c)];
  // Five failures fall on three keys, ignoreAdult taking three of them. The absent case is looked
  // up with count, as the index operator would insert it.
  EXPECT_EQ(counts.size(), 3u);
  EXPECT_EQ(counts[CSVImportError(C::ignoreAdult)], 3);
  EXPECT_EQ(counts.count(CSVImportError(C::applicationCrash)), 0u);

  std::hash<CSVImportError> hash;
  EXPECT_EQ(hash(CSVImportError(C::missingTMDBId)), hash(CSVImportError(C::missingTMDBId)));
  // Five inserts with one repeat leave four entries, which needs equal errors to hash alike as
  // well as compare equal.
  std::unordered_set<CSVImportError> all{CSVImportError(C::missingTMDBId), CSVImportError(C::ignoreAdult),
                                         CSVImportError(C::unsupportedType), CSVImportError(C::applicationCrash),
                                         CSVImportError(C::missingTMDBId)};
  EXPECT_EQ(all.size(), 4u);
  EXPECT_TRUE(CSVImportError(C::ignoreAdult) == CSVImportError(C::ignoreAdult));
  EXPECT_FALSE(CSVImportError(C::ignoreAdult) == CSVImportError(C::unsupportedType));
}

}  // namespace
}  // namespace tavek::csvimport
