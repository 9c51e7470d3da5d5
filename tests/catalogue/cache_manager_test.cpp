// Refresh bookkeeping: the due rule over stored dates, lifetimes and jitter.
#include <gtest/gtest.h>

#include <filesystem>

#include "catalogue/cache_manager.hpp"

namespace tavek::catalogue {
namespace {

// Time stands still unless a test assigns `time`, and `sleepFor` returns at once, so no check
// depends on how long a run takes.
class FixedClock : public platform::Clock {
 public:
  platform::Date time = platform::Date(std::chrono::seconds(1'800'000'000));
  platform::Date now() const override { return time; }
  void sleepFor(std::chrono::milliseconds) const override {}
};

// Gives each test a manager over a real defaults file in a directory of its own. The process id
// and the test name are both part of the directory name, so test processes running side by side do
// not write the same file.
class CacheManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("tavek-cache-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    store = std::make_unique<platform::DefaultsStore>((dir / "defaults.json").string());
    clock = std::make_shared<FixedClock>();
    // Both lambdas read the fixture when they are called, so a test can change `jitter` between
    // two calls of the same manager. The clock is shared in the same way.
    manager = std::make_unique<CacheManager>([this]() -> platform::DefaultsStore& { return *store; }, clock,
                                             [this](MovieCategory) { return jitter; });
  }
  void TearDown() override {
    // The manager goes first because its getter dereferences `store`. The file's directory is
    // removed only after both are gone.
    manager.reset();
    store.reset();
    std::filesystem::remove_all(dir);
  }
  // Stores a date that lies `seconds` before the fixed clock. The cast brings the fractional
  // duration to the date's own tick type, so the difference is still a `platform::Date`. A
  // negative age gives a future date: -100000 stores the clock's time plus 100000 s.
  void loadedSecondsAgo(MovieCategory category, double seconds) {
    manager->setLastRefreshDate(category, clock->time - std::chrono::duration_cast<platform::Date::duration>(
                                                            std::chrono::duration<double>(seconds)));
  }

  std::filesystem::path dir;
  std::unique_ptr<platform::DefaultsStore> store;
  std::shared_ptr<FixedClock> clock;
  std::unique_ptr<CacheManager> manager;
  double jitter = 0;
};

// A category is due when no date is stored, or when the age is strictly greater than lifetime plus
// jitter. With a lifetime of 3600 s, an age of 3700 is due at jitter 0 but not at jitter 900,
// where the limit is 4500. For a day's lifetime the limit at jitter 900 is 87300, so 87300 is not
// due and 87301 is.
TEST_F(CacheManagerTest, DueTable) {
  struct Case {
    MovieCategory category;
    std::optional<double> loadedAgo;  // none: never loaded
    double jitter;
    bool due;
  };
  const Case cases[] = {
      {MovieCategory::ombexMediaStreams, std::nullopt, 0, true},
      {MovieCategory::ombexMediaStreams, std::nullopt, 900, true},
      {MovieCategory::ombexMediaStreams, 3000, 0, false},
      {MovieCategory::ombexMediaStreams, 3700, 0, true},
      {MovieCategory::ombexMediaStreams, 3700, 900, false},  // depends on the jitter drawn
      {MovieCategory::ombexDubbed, 4501, 900, true},         // beyond any jitter
      {MovieCategory::ombexDubbed, 4500, 900, false},        // equal to the limit is not due
      {MovieCategory::popular, 4501, 0, false},              // a day's lifetime
      {MovieCategory::popular, 86401, 0, true},
      {MovieCategory::traktTrending, 87300, 900, false},
      {MovieCategory::traktTrending, 87301, 900, true},
      {MovieCategory::upcoming, -100000, 900, false},        // a date in the future
  };
  for (const auto& c : cases) {
    // Clears the date an earlier row left for the same category. Without this, a "never loaded"
    // row would depend on its place in the table.
    store->remove(manager->key(c.category));
    if (c.loadedAgo) loadedSecondsAgo(c.category, *c.loadedAgo);
    jitter = c.jitter;
    EXPECT_EQ(manager->isRefreshDue(c.category), c.due)
        << rawValue(c.category) << " loaded " << c.loadedAgo.value_or(-1) << " s ago, jitter " << c.jitter;
  }
}

TEST_F(CacheManagerTest, KeysDatesAndOtherValues) {
  EXPECT_EQ(manager->key(MovieCategory::ombexMediaStreams), "lastRefreshDate_ombexMediaStreams");
  EXPECT_EQ(manager->key(MovieCategory::traktFavorites), "lastRefreshDate_traktFavorites");
  EXPECT_FALSE(manager->lastRefreshDate(MovieCategory::topRated));
  manager->setLastRefreshDate(MovieCategory::topRated, clock->time);
  EXPECT_EQ(manager->lastRefreshDate(MovieCategory::topRated), clock->time);
  // Survives a restart (a new store on the same file).
  ASSERT_TRUE(store->synchronize());
  // The fixed clock makes the age 0 here, which is within the lifetime. "Not due" therefore proves
  // that the date was read back from the file, because a missing date would make the category due.
  platform::DefaultsStore reopened(store->path());
  CacheManager again([&]() -> platform::DefaultsStore& { return reopened; }, clock, [](MovieCategory) { return 0.0; });
  EXPECT_FALSE(again.isRefreshDue(MovieCategory::topRated));
  // A value of another kind is no date, nor is one the clock cannot hold: the category is due.
  for (nlohmann::json other : {nlohmann::json("2026-01-01"), nlohmann::json(12345), nlohmann::json::object({{"x", 1}}),
                               nlohmann::json::object({{"$date", 1e11}}), nlohmann::json::object({{"$date", -1e11}})}) {
    // Each value overwrites the one before under the same key. An unreadable entry must act like a
    // missing one and lead to a refresh, not to an error.
    store->set(manager->key(MovieCategory::topRated), other);
    EXPECT_FALSE(manager->lastRefreshDate(MovieCategory::topRated)) << other.dump();
    EXPECT_TRUE(manager->isRefreshDue(MovieCategory::topRated));
  }
}

TEST(MovieCategory, CasesLifetimesAndJitter) {
  const auto& all = allMovieCategories();
  ASSERT_EQ(all.size(), 10u);
  EXPECT_EQ(rawValue(all.front()), "ombexMediaStreams");
  EXPECT_EQ(rawValue(all.back()), "ombexTopViews");
  for (MovieCategory c : all) {
    // Raw values must convert back to the same case, since they also form the storage keys.
    EXPECT_EQ(movieCategoryFromRawValue(rawValue(c)), c);
    const bool hourly = c == MovieCategory::ombexMediaStreams || c == MovieCategory::ombexDubbed;
    EXPECT_EQ(cacheLifetime(c), hourly ? 3600 : 86400) << rawValue(c);
  }
  EXPECT_FALSE(movieCategoryFromRawValue("series"));
  // The bounds start at the wrong ends of the range, so the first draw already moves them inwards.
  double low = 900, high = 0;
  for (int i = 0; i < 2000; ++i) {
    const double j = cacheJitter(MovieCategory::popular);
    ASSERT_GE(j, 0.0);
    ASSERT_LE(j, 900.0);
    low = std::min(low, j);
    high = std::max(high, j);
  }
  // Guards against a jitter that is constant or confined to part of the range. If draws are spread
  // evenly over 0 to 900, the chance that none of 2000 falls below 100 is (8/9)^2000, which is
  // practically zero.
  EXPECT_LT(low, 100);
  EXPECT_GT(high, 800);
}

}  // namespace
}  // namespace tavek::catalogue
