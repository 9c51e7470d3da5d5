/*
 * Checks how RewardsCoordinator turns the facts of a media asset into a list of prices, and how it
 * stores the resulting records. The scoring tests call score directly and compare the exact list
 * or its coin sum, so they need no store. The store tests use a fixture that hands the coordinator
 * a temporary DefaultsStore: addRewards scores and appends there, and loadRewards and totalCoins
 * read back from it. That store is shared static state, so it is set before a test and cleared
 * after it.
 */
#include "app/rewards.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace tavek::app {
namespace {

using Price = Rewards::Price;

backend::MediaAssetInfo facts(std::int64_t qualityScore, std::int64_t height = 1080) {
  backend::MediaAssetInfo f;
  f.sourceStreamId = "ws-1";
  f.qualityScore = qualityScore;
  f.videoHeight = height;
  return f;
}

// Without a quality the stream exists but cannot be compared, so score gives neither
// notExistAnotherStream nor one of the existAnotherSteam prices. Tests use this to keep the
// comparison out of their result.
streams::OmbexMovieStream known(std::optional<streams::StreamQuality> quality) {
  streams::OmbexMovieStream s;
  s.id = "k";
  s.quality = quality;
  return s;
}

backend::AudioStream track(std::string language) {
  backend::AudioStream a;
  a.audioLanguage = std::move(language);
  return a;
}

std::int64_t coinsOf(const std::vector<Price>& prices) {
  std::int64_t sum = 0;
  for (Price p : prices) sum += Rewards::coins(p);
  return sum;
}

class RewardsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("tavek-rewards-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    store_ = std::make_unique<platform::DefaultsStore>((dir_ / "defaults.json").string());
    RewardsCoordinator::setStore(store_.get());
  }
  void TearDown() override {
    // Detach first: the coordinator holds a bare pointer, while store_ owns the object. The store
    // goes before its directory because it writes its file from a thread of its own.
    RewardsCoordinator::setStore(nullptr);
    store_.reset();
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
  std::unique_ptr<platform::DefaultsStore> store_;
};

// The 20 coins are 3 for the tier, 5 for having no other stream, 6 for bitrate and HDR together,
// and 6 for audio: both tracks earn 1, and SLO adds the bonus of 4. The list is compared in order,
// so the sequence of prices is fixed too.
TEST(RewardsScoring, WorkedExampleIsTwentyCoins) {
  auto f = facts(85);
  f.videoBitrate = 25'000'000;
  f.videoHdr = true;
  f.dvProfile = 0;
  f.audioStreams = std::vector<backend::AudioStream>{track("SLO"), track("eng")};
  auto prices = RewardsCoordinator::score(f, {});
  EXPECT_EQ(prices, (std::vector<Price>{Price::addedPremiumStream, Price::notExistAnotherStream,
                                        Price::bitrateOver20gb, Price::existHdr, Price::perAudioLangSvk,
                                        Price::perAudioLang, Price::perAudioLang}));
  EXPECT_EQ(coinsOf(prices), 20);
}

TEST(RewardsScoring, TierAndBitrateBoundaries) {
  // The scores sit on the edges: 70 is still basic and 71 standard, 90 still premium and 91 top.
  // 101 is past the scale and earns nothing, so other tests use it to leave the tier out.
  const std::pair<std::int64_t, std::optional<Price>> tiers[] = {
      {70, Price::addedBasicStream},    {71, Price::addedStandardStream}, {90, Price::addedPremiumStream},
      {91, Price::addedTopStream},      {100, Price::addedTopStream},     {101, std::nullopt}};
  const std::vector<streams::OmbexMovieStream> noQuality = {known(std::nullopt)};
  for (const auto& [score, price] : tiers) {
    auto prices = RewardsCoordinator::score(facts(score), noQuality);
    EXPECT_EQ(prices, price ? std::vector<Price>{*price} : std::vector<Price>{}) << score;
  }
  const std::pair<std::optional<std::int64_t>, std::optional<Price>> rates[] = {
      {33'300'000, Price::bitrateOver30gb}, {33'299'999, Price::bitrateOver20gb},
      {11'111'111, Price::bitrateOver10gb}, {5'555'555, Price::bitrateOver5gb},
      {5'555'554, std::nullopt},            {std::nullopt, std::nullopt}};
  for (const auto& [rate, price] : rates) {
    auto f = facts(101);
    f.videoBitrate = rate;
    auto prices = RewardsCoordinator::score(f, noQuality);
    EXPECT_EQ(prices, price ? std::vector<Price>{*price} : std::vector<Price>{}) << rate.value_or(-1);
  }
}

TEST(RewardsScoring, KnownStreamsHdrAndAudio) {
  using Q = streams::StreamQuality;
  auto comparison = [](std::vector<streams::OmbexMovieStream> streams, std::int64_t height) {
    return RewardsCoordinator::score(facts(101, height), streams);
  };
  EXPECT_EQ(comparison({known(Q::unknown)}, 1080), std::vector<Price>{Price::existAnotherSteamWithLowQuality});
  EXPECT_EQ(comparison({known(Q::HD1080p)}, 1000), std::vector<Price>{Price::existAnotherSteamWithSeamlessQuality});
  // Several known streams yield one price, not one each: here the UHD2160p stream decides,
  // although an SD stream comes before it.
  EXPECT_EQ(comparison({known(Q::SD), known(Q::UHD2160p), known(std::nullopt)}, 1080),
            std::vector<Price>{Price::existAnotherSteamWithHighQuality});
  EXPECT_EQ(comparison({known(std::nullopt)}, 1080), std::vector<Price>{});
  EXPECT_EQ(comparison({}, 1080), std::vector<Price>{Price::notExistAnotherStream});

  auto hdr = [](bool isHdr, std::int64_t dv) {
    auto f = facts(101);
    f.videoHdr = isHdr;
    f.dvProfile = dv;
    return RewardsCoordinator::score(f, {known(std::nullopt)});
  };
  // The profile matters once videoHdr is set, so 5 without it earns nothing. With it, -1 or 0
  // gives existHdr, and 1 gives existDv in its place, not on top.
  EXPECT_EQ(hdr(false, 5), std::vector<Price>{});
  EXPECT_EQ(hdr(true, -1), std::vector<Price>{Price::existHdr});
  EXPECT_EQ(hdr(true, 1), std::vector<Price>{Price::existDv});

  auto audio = [](std::vector<std::string> languages) {
    auto f = facts(101);
    std::vector<backend::AudioStream> tracks;
    for (auto& l : languages) tracks.push_back(track(l));
    f.audioStreams = tracks;
    return coinsOf(RewardsCoordinator::score(f, {known(std::nullopt)}));
  };
  // UND in capitals ends the count: of eng, UND, SLK just eng earns its coin, and with UND first
  // nothing is earned.
  EXPECT_EQ(audio({"UND", "SLO"}), 0);
  EXPECT_EQ(audio({"eng", "UND", "SLK"}), 1);
  EXPECT_EQ(audio({"SLK"}), 5);
  EXPECT_EQ(audio({"und", "slo"}), 2);  // lower case is an ordinary language
}

TEST_F(RewardsStoreTest, ContributionsAccumulateAndRoundTrip) {
  EXPECT_EQ(RewardsCoordinator::totalCoins(), 0);
  EXPECT_TRUE(RewardsCoordinator::allRewards().empty());

  auto f = facts(85);
  RewardsCoordinator::addRewards(f, {});  // 3 + 5
  RewardsCoordinator::addRewards(f, {});  // same name: a second record
  auto loaded = RewardsCoordinator::loadRewards();
  ASSERT_EQ(loaded.size(), 1u);
  ASSERT_EQ(loaded["ws-1"].size(), 2u);
  EXPECT_EQ(RewardsCoordinator::totalCoins(), 16);

  // What was written reads back equal, date included, from a fresh store on the same file.
  ASSERT_TRUE(store_->flush());  // written on the store's writer thread
  platform::DefaultsStore reopened(store_->path());
  RewardsCoordinator::setStore(&reopened);
  EXPECT_EQ(RewardsCoordinator::loadRewards(), loaded);
  auto text = reopened.string(RewardsCoordinator::kStoreKey);
  ASSERT_TRUE(text);
  // Prices are stored as their enum numbers, here 2 for addedPremiumStream and 7 for
  // notExistAnotherStream. Renumbering Price would change the meaning of records already saved.
  EXPECT_NE(text->find("\"prices\":[2,7]"), std::string::npos) << *text;
}

TEST_F(RewardsStoreTest, UnreadableStoreIsKeptNotOverwritten) {
  // Price 99 is not a known one, and it makes the whole stored value unreadable rather than
  // dropping a single price.
  const std::string broken = R"({"ws-9":[{"prices":[99],"name":"ws-9","date":1}]})";
  store_->set(RewardsCoordinator::kStoreKey, broken);
  EXPECT_EQ(RewardsCoordinator::totalCoins(), 0);  // unreadable reads as empty

  RewardsCoordinator::addRewards(facts(85), {});
  EXPECT_EQ(store_->string(RewardsCoordinator::kUnreadableBackupKey), broken);
  // The 8 coins come from the new record alone, 3 + 5; the broken value was moved aside, not
  // merged.
  EXPECT_EQ(RewardsCoordinator::totalCoins(), 8);

  // Broken again later: that value is kept too, and the first one stays.
  store_->set(RewardsCoordinator::kStoreKey, std::string("not json"));
  RewardsCoordinator::addRewards(facts(85), {});
  EXPECT_EQ(store_->string(RewardsCoordinator::kUnreadableBackupKey), broken);
  EXPECT_EQ(store_->string(std::string(RewardsCoordinator::kUnreadableBackupKey) + ".2"), "not json");
  EXPECT_EQ(RewardsCoordinator::totalCoins(), 8);
}

TEST_F(RewardsStoreTest, ADateTheClockCannotHoldIsUnreadableNotWrittenBackWrappedRound) {
  // Taken as seconds, this date is 1e20 nanoseconds, beyond the 9.2e18 or so that a signed 64-bit
  // count can hold. It must be refused like broken JSON, and its text kept in the backup.
  const std::string stored = R"({"ws-9":[{"prices":[2],"name":"ws-9","date":100000000000}]})";
  store_->set(RewardsCoordinator::kStoreKey, stored);
  EXPECT_EQ(RewardsCoordinator::totalCoins(), 0);
  RewardsCoordinator::addRewards(facts(85), {});
  EXPECT_EQ(store_->string(RewardsCoordinator::kUnreadableBackupKey), stored);
  EXPECT_EQ(RewardsCoordinator::totalCoins(), 8);
}

}  // namespace
}  // namespace tavek::app
