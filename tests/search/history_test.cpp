// Loading, merging, saving and syncing the search history.
#include <gtest/gtest.h>

#include "platform/text.hpp"
#include "support.hpp"

namespace tavek::search {
namespace {

using namespace std::chrono_literals;
using testing::ConsoleCapture;
using testing::contains;

// Drives the search view model's history through loading, merging, trimming, saving and change
// notices, then compares the model's list with the local store `defaults` and the cloud store
// `cloud`; the printed lines tell which branch ran. Delays run on `scheduler`, which a test
// advances by hand, while posted store changes reach the model when the main queue is drained.
// SetUp() builds a model for each test, and a test that replaces `cloud` calls makeModel() again
// so that the model works with the new store. Some tests set isICloudAvailable themselves; others
// let appear() find it out.
class HistoryTest : public testing::SearchFixture {
 protected:
  void SetUp() override {
    SearchFixture::SetUp();
    makeModel();
  }
  // Minutes count from the reference epoch and may be fractional; a larger number is a later
  // moment. at(1) is the reference plus 60 s, cut to the clock's own tick.
  platform::Timestamp at(double minutes) const {
    return platform::Timestamp(kHistoryReferenceEpoch) +
           std::chrono::duration_cast<platform::Timestamp::duration>(std::chrono::duration<double>(minutes * 60));
  }
  // Keeps the order it is given and sorts nothing, so a test that expects newest first from its
  // input has to list it that way or leave the sorting to the model.
  std::vector<SearchHistoryItem> items(const std::vector<std::pair<std::string, double>>& entries) const {
    std::vector<SearchHistoryItem> out;
    for (const auto& [query, minutes] : entries) out.emplace_back(query, at(minutes));
    return out;
  }
  // Drops timestamps and ids, so a comparison sees just the order and the spelling, upper and
  // lower case included.
  static std::vector<std::string> queries(const std::vector<SearchHistoryItem>& list) {
    std::vector<std::string> out;
    for (const auto& item : list) out.push_back(item.query);
    return out;
  }
  // Gives 0 for a missing value, for one that is not a list and for an empty list alike. Where
  // that difference matters, a test looks at the optional itself.
  std::size_t storedCount(const std::optional<platform::Json>& value) const {
    return value && value->is_array() ? value->size() : 0;
  }
};

TEST_F(HistoryTest, AFreshScreenWithNothingStoredPrintsTheEmptyMergeAndSavesNothing) {
  makeCloudUnavailable();
  ConsoleCapture console;
  model->appear();
  const auto lines = console.lines();
  // The whole output is compared, order included. The size is 2 because an empty history is still
  // encoded as a list, the two characters []; 2 of 800000 bytes rounds to 0.0%.
  const std::vector<std::string> expected{
      "iCloud is not available - using local storage",
      "Merged history: 0 items (iCloud: 0, Local: 0, Previous: 0)",
      "\U0001F4FA tvOS Storage Stats:",
      "   \u2022 Items: 0/100",
      "   \u2022 Size: 2/800000 bytes (0.0%)",
      "   \u2022 iCloud Available: false"};
  EXPECT_EQ(lines, expected);
  // The list was empty before the merge and is empty after it, so no reason to save holds and the
  // key stays absent instead of receiving an empty list.
  EXPECT_FALSE(defaults.value(SearchViewModel::historyKey));
}

TEST_F(HistoryTest, MergeKeepsTheLatestPerQueryIgnoringCaseAndTheCloudCopyOnATie) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, double>> cloud, local;
    std::vector<std::string> expected;
  };
  // In the union row "a" at minute 1 beats "A" at minute 0, and the three survivors are ordered by
  // time: c at 3, b at 2, a at 1. The last row shows that entries of one list are also matched
  // against each other, with the later spelling kept.
  const Case cases[] = {
      {"later cloud wins", {{"matrix", 660}}, {{"Matrix", 600}}, {"matrix"}},
      {"later local wins", {{"matrix", 600}}, {{"Matrix", 660}}, {"Matrix"}},
      {"tie goes to the cloud", {{"matrix", 600}}, {{"Matrix", 600}}, {"matrix"}},
      {"union, newest first", {{"b", 2}, {"a", 1}}, {{"c", 3}, {"A", 0}}, {"c", "b", "a"}},
      {"duplicates within one list", {}, {{"x", 1}, {"X", 5}}, {"X"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The merge compares its result with the list already in the model, so a former row's outcome
    // must not be left there.
    model->searchHistory.clear();
    model->mergeHistory(items(c.cloud), items(c.local));
    EXPECT_EQ(queries(model->searchHistory), c.expected);
  }
}

TEST_F(HistoryTest, MergedHistoryIsWrittenBackByTheFirstRuleThatHolds) {
  struct Case {
    bool available;
    std::size_t cloud, local, previous;
    const char* line;  // nullptr: not saved
  };
  // The first row also has unequal counts, 0 and 5, yet expects the migration line, so that rule
  // has to be asked before the one on counts. In the second row the merged count equals the
  // previous 5, which leaves 3 against 5 as the only reason to save. In the third the cloud is
  // off, so its unequal counts do not matter and the change from 0 to 4 decides.
  const Case cases[] = {
      {true, 0, 5, 5, "Initial migration: Local -> iCloud"},
      {true, 3, 5, 5, "Sync needed: Different counts between iCloud and local"},
      {false, 0, 4, 0, "Save needed: History count changed"},
      {true, 4, 4, 4, nullptr},
      {false, 0, 0, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.cloud) + "/" + std::to_string(c.local));
    std::vector<std::pair<std::string, double>> cloud, local, previous;
    for (std::size_t i = 0; i < c.cloud; ++i) cloud.push_back({"q" + std::to_string(i), 1});
    for (std::size_t i = 0; i < c.local; ++i) local.push_back({"q" + std::to_string(i), 1});
    // The previous entries have names of their own. In the 4/4/4 row the cloud and local lists
    // merge to 4; had the previous ones been merged in too, there would be 8 and a save for the
    // changed count. They serve as a number to compare with, not as a source.
    for (std::size_t i = 0; i < c.previous; ++i) previous.push_back({"p" + std::to_string(i), 1});
    model->isICloudAvailable = c.available;
    model->searchHistory = items(previous);
    // Without this the value saved by a former row would still be there, and the last check of a
    // row that expects no save would fail.
    defaults.remove(SearchViewModel::historyKey);
    ConsoleCapture console;
    model->mergeHistory(items(cloud), items(local));
    const auto lines = console.lines();
    EXPECT_EQ(contains(lines, "Saving merged history to maintain sync"), c.line != nullptr);
    if (c.line) {
      EXPECT_TRUE(contains(lines, c.line));
    }
    EXPECT_EQ(defaults.value(SearchViewModel::historyKey).has_value(), c.line != nullptr);
  }
}

TEST_F(HistoryTest, LegacyQueriesAreConvertedOnceAMinuteApartThenRemoved) {
  makeCloudUnavailable();
  // The old format is a plain list of strings without times, so the conversion has to make up
  // timestamps that keep the list's order when sorted newest first.
  defaults.set(SearchViewModel::legacyHistoryKey, platform::Json::array({"b", "a", "c"}));
  ConsoleCapture console;
  model->loadHistory();
  EXPECT_TRUE(contains(console.lines(), "Migrated 3 items from old format"));
  ASSERT_EQ(queries(model->searchHistory), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(model->searchHistory[0].timestamp, clock->now());
  // Each place down the list is a minute older: index 0 is now, index 1 is now less 60 s, index 2
  // is now less 120 s.
  EXPECT_EQ(model->searchHistory[2].timestamp, clock->now() - 120s);
  EXPECT_EQ(storedCount(defaults.value(SearchViewModel::historyKey)), 3u);
  EXPECT_FALSE(defaults.value(SearchViewModel::legacyHistoryKey));

  // With a history present the legacy key is neither read nor removed.
  defaults.set(SearchViewModel::legacyHistoryKey, platform::Json::array({"z"}));
  // The first load has already stored three items under the current key. Were the legacy key read
  // again, "z" would make a fourth.
  model->loadHistory();
  EXPECT_EQ(model->searchHistory.size(), 3u);
  EXPECT_TRUE(defaults.value(SearchViewModel::legacyHistoryKey));
}

TEST_F(HistoryTest, AMissingCloudValueIsRetriedAfterOneThenTwoSeconds) {
  // The cloud store has no history value, which is different from holding an empty list: only the
  // missing value leads to retries.
  model->isICloudAvailable = true;
  ConsoleCapture console;
  model->loadHistory();
  // The attempts fall at 0, 1000 and 3000 ms. These three steps add up to 2999 ms, one short of
  // the last attempt.
  scheduler->advance(999ms);
  scheduler->advance(1ms);
  scheduler->advance(1999ms);
  const auto beforeLast = console.lines();
  // Two lines are already there although the third attempt has not run: a retry is announced when
  // it is scheduled, not when it is carried out.
  EXPECT_EQ(std::count_if(beforeLast.begin(), beforeLast.end(),
                          [](const std::string& l) { return l.rfind("Retrying iCloud load", 0) == 0; }),
            2);
  EXPECT_FALSE(contains(beforeLast, "Failed to load from iCloud after 3 attempts"));
  // The merge waits for the cloud's final answer, so it must not have printed anything while an
  // attempt is still due.
  EXPECT_FALSE(contains(beforeLast, "Merged history: 0 items (iCloud: 0, Local: 0, Previous: 0)"));

  // A second capture, started just before the last millisecond, holds only what the final attempt
  // prints, so its lines can be checked by position: first the failure, then the merge with zero
  // cloud items.
  ConsoleCapture more;
  scheduler->advance(1ms);
  const auto lines = more.lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Failed to load from iCloud after 3 attempts");
  EXPECT_EQ(lines[1], "Merged history: 0 items (iCloud: 0, Local: 0, Previous: 0)");
}

TEST_F(HistoryTest, TheRetryOrderAndAStoredEmptyListNeedsNoRetry) {
  model->isICloudAvailable = true;
  {
    ConsoleCapture console;
    model->loadHistory();
    // One second and then two: a single step of 3 s carries the load through both waits.
    scheduler->advance(3s);
    const auto lines = console.lines();
    std::vector<std::string> cloudLines;
    // Keeps the lines about the cloud attempts and leaves out the merge and the rest. The final
    // failure is matched by "from iCloud", the retries by "iCloud load".
    for (const auto& l : lines)
      if (l.find("iCloud load") != std::string::npos || l.find("from iCloud") != std::string::npos)
        cloudLines.push_back(l);
    EXPECT_EQ(cloudLines, (std::vector<std::string>{"Retrying iCloud load, attempt 2", "Retrying iCloud load, attempt 3",
                                                    "Failed to load from iCloud after 3 attempts"}));
  }
  // An empty list is a value: it says that the history was emptied, so the first attempt succeeds
  // with 0 items and leaves nothing waiting on the scheduler.
  cloud->set(SearchViewModel::historyKey, platform::Json::array());
  ConsoleCapture console;
  model->loadHistory();
  EXPECT_TRUE(contains(console.lines(), "Successfully loaded 0 items from iCloud (attempt 1)"));
  EXPECT_EQ(scheduler->pendingCount(), 0u);
}

TEST_F(HistoryTest, OneUnreadableStoredElementIsSkippedNotTheWholeList) {
  makeCloudUnavailable();
  defaults.set(SearchViewModel::historyKey, storedList({{"good", 10}, {"newer", 20}}));
  // The stored value is read back, given an element without a "t" and stored again, so the two
  // readable entries stay as the encoder wrote them.
  auto value = *defaults.value(SearchViewModel::historyKey);
  value.push_back({{"i", "X"}, {"q", "no time"}});
  defaults.set(SearchViewModel::historyKey, value);
  model->loadHistory();
  // The stored order was "good" at minute 10, then "newer" at 20; loading puts the later one
  // first.
  EXPECT_EQ(queries(model->searchHistory), (std::vector<std::string>{"newer", "good"}));
}

// Damaged stored history says so once per damaged value, however many reads go over it: the
// screen's first appearance merges the local and the cloud copy, saves and verifies.
TEST_F(HistoryTest, DamagedStoredHistoryIsReportedOnce) {
  // One readable entry and two that are not: an object without a time and a bare number. That is
  // where the 2 in the expected report comes from.
  auto damaged = storedList({{"good", 10}});
  damaged.push_back({{"q", "no time"}});
  damaged.push_back(42);
  struct Case {
    const char* name;
    bool cloudAvailable;
    platform::Json local;
    std::vector<std::string> expected;
  };
  // In the second row both stores hold the same damaged value and still a single report is
  // expected, not one for each copy. The third row stores an object in place of a list, which gets
  // a message of its own.
  const Case cases[] = {
      {"local only", false, damaged, {"Skipped 2 unreadable search history items"}},
      {"both copies", true, damaged, {"Skipped 2 unreadable search history items"}},
      {"not a list", false, platform::Json{{"q", "x"}}, {"The stored search history is not a list; skipped"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.cloudAvailable) {
      std::filesystem::create_directories(cloudFolder());
      cloud = std::make_shared<platform::CloudStore>(cloudFolder().string(), false);
      cloud->set(SearchViewModel::historyKey, damaged);
    } else {
      makeCloudUnavailable();
    }
    defaults.set(SearchViewModel::historyKey, c.local);
    // Built after both stores are filled. The first two rows expect the same report, so what an
    // earlier model has already said must not keep this one quiet.
    makeModel();
    ConsoleCapture console;
    model->appear();
    // A second is enough for the check that follows a cloud save by 500 ms. The load after it
    // reads the stores once more, and neither may add another report.
    scheduler->advance(std::chrono::seconds(1));
    model->loadHistory();
    std::vector<std::string> reports;
    // Both kinds of report contain "search history"; the other printed lines are left out of the
    // comparison.
    for (const auto& line : console.lines())
      if (line.find("search history") != std::string::npos) reports.push_back(line);
    EXPECT_EQ(reports, c.expected);
    // Stops this model's timer before the next row replaces the stores and the model.
    model->disappear();
  }
}

TEST_F(HistoryTest, RecordingMovesAQueryToTheTopInItsNewCaseAndKeepsAHundred) {
  std::vector<std::pair<std::string, double>> hundred;
  // q0 at minute 1000 is the newest and q99 at minute 901 the oldest, so the list is already in
  // the order that the model keeps.
  for (int i = 0; i < 100; ++i) hundred.push_back({"q" + std::to_string(i), 1000.0 - i});
  model->searchHistory = items(hundred);
  model->searchHistory[50].query = "Matrix";
  ConsoleCapture console;
  // The blanks are cut off and "matrix" matches the "Matrix" at index 50 without regard to case.
  // The old entry goes and the new one is put on top, so the count stays at 100 and nothing is
  // trimmed.
  model->addToHistory("  matrix \n");
  EXPECT_EQ(model->searchHistory.size(), 100u);
  EXPECT_EQ(model->searchHistory[0].query, "matrix");
  EXPECT_EQ(model->searchHistory[0].timestamp, clock->now());
  EXPECT_EQ(std::count_if(model->searchHistory.begin(), model->searchHistory.end(),
                          [](const auto& i) { return platform::toLower(i.query) == "matrix"; }),
            1);
  // This query matches no entry, so the list grows to 101 and loses its last one, q99, which
  // leaves q98 at the end.
  model->addToHistory("new one");
  EXPECT_EQ(model->searchHistory.size(), 100u);
  EXPECT_EQ(model->searchHistory.back().query, "q98") << "the oldest goes";
  EXPECT_TRUE(contains(console.lines(), "tvOS: Trimmed history to 100 items"));

  // With the key removed, any write by the next call would show as a value, even one with an
  // unchanged list.
  defaults.remove(SearchViewModel::historyKey);
  model->addToHistory(" \n ");
  EXPECT_FALSE(defaults.value(SearchViewModel::historyKey)) << "a blank query writes nothing";
}

TEST_F(HistoryTest, OversizedHistoryKeepsTenLocallyAndGoesDownTowardsFiveForTheCloud) {
  model->isICloudAvailable = true;
  std::vector<std::pair<std::string, double>> big;
  // Twelve queries of 100000 bytes make over 1.2 million, well above the 800000 limit. Each has a
  // letter of its own so that they don't count as the same query, and 'a' is the newest.
  for (int i = 0; i < 12; ++i) big.push_back({std::string(100000, static_cast<char>('a' + i)), 100.0 - i});
  model->searchHistory = items(big);
  ConsoleCapture console;
  model->saveHistory();
  const auto lines = console.lines();
  EXPECT_TRUE(contains(lines, "tvOS: Trimmed history to fit 800000 bytes limit"));
  // Ten entries are still about a million bytes: the local trimming has a floor and stores what is
  // left even when it is over the limit.
  EXPECT_EQ(storedCount(defaults.value(SearchViewModel::historyKey)), 10u) << "trimming stops at ten";
  // For the cloud the trimming goes on below ten. Eight queries alone take 800000 bytes and their
  // ids and keys come on top, so seven is the first count that fits. The model's list follows the
  // cloud's count, not the local one.
  EXPECT_EQ(model->searchHistory.size(), 7u);
  EXPECT_EQ(storedCount(cloud->value(SearchViewModel::historyKey)), 7u);
  EXPECT_EQ(model->searchHistory.front().query[0], 'a') << "the newest stay";

  // Each entry too big for even five to fit: the cloud copy is left alone, never a quota loop.
  std::vector<std::pair<std::string, double>> huge;
  for (int i = 0; i < 6; ++i) huge.push_back({std::string(250000, static_cast<char>('a' + i)), 100.0 - i});
  model->searchHistory = items(huge);
  model->saveHistory();
  // Six entries are under the local floor of ten, so all six are stored locally. The cloud
  // trimming then cuts the model's list to five, still 1.25 million bytes, and gives up; the cloud
  // keeps the seven of the former save.
  EXPECT_EQ(model->searchHistory.size(), 5u);
  EXPECT_EQ(storedCount(defaults.value(SearchViewModel::historyKey)), 6u);
  EXPECT_EQ(storedCount(cloud->value(SearchViewModel::historyKey)), 7u);
}

TEST_F(HistoryTest, WithoutTheCloudASaveWritesOnlyLocallyAndSchedulesNoVerification) {
  makeCloudUnavailable();
  model->searchHistory = items({{"a", 1}});
  ConsoleCapture console;
  model->saveHistory();
  const auto lines = console.lines();
  // Exactly one line: neither a cloud save nor a trim may print anything here. The byte count in
  // the middle is left open, so the start and the end of the line are checked apart.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("Saved 1 items (", 0), 0u);
  EXPECT_NE(lines[0].find(" bytes) to local storage"), std::string::npos);
  EXPECT_EQ(scheduler->pendingCount(), 0u);
  EXPECT_FALSE(cloud->value(SearchViewModel::historyKey));
}

TEST_F(HistoryTest, ACloudSaveIsVerifiedHalfASecondLaterAndClearingEmptiesBothStores) {
  model->isICloudAvailable = true;
  model->addToHistory("matrix");
  EXPECT_EQ(storedCount(cloud->value(SearchViewModel::historyKey)), 1u);
  // Begun after the save, so the save's own lines stay out and the verification's line is the only
  // one expected.
  ConsoleCapture console;
  scheduler->advance(499ms);
  scheduler->advance(1ms);
  EXPECT_EQ(console.lines(), std::vector<std::string>{"iCloud save verified: 1 items"});

  model->clearHistory();
  // Clearing writes an empty list and keeps the key. A removed key would read as a missing cloud
  // value and set off the retries on the next load.
  EXPECT_EQ(cloud->value(SearchViewModel::historyKey), platform::Json::array());
  EXPECT_EQ(defaults.value(SearchViewModel::historyKey), platform::Json::array());
}

TEST_F(HistoryTest, QuotaViolationKeepsTheNewestFiftyAndAccountChangeOnlyRechecks) {
  model->appear();
  // Lets the cloud retries of the first load, over after 3 s, finish before the list is replaced;
  // a late merge would overwrite the eighty entries.
  scheduler->advance(5s);
  std::vector<std::pair<std::string, double>> eighty;
  for (int i = 0; i < 80; ++i) eighty.push_back({"q" + std::to_string(i), 1000.0 - i});
  // Put into the model without a save, so the fifty entries found in the cloud later can only come
  // from the handler for the quota notice.
  model->searchHistory = items(eighty);
  ConsoleCapture console;
  // The number in the change is its reason: 2 leads to the quota branch, 3 below to the account
  // branch. The handler's work goes through the main queue, so its effects are checked after a
  // drain.
  platform::NotificationCenter::shared().post(
      platform::kCloudStoreDidChangeExternally,
      platform::CloudStoreChange{cloud.get(), 2, std::vector<std::string>{SearchViewModel::historyKey}});
  platform::MainQueue::drain();
  EXPECT_EQ(model->searchHistory.size(), 50u);
  EXPECT_EQ(model->searchHistory.back().query, "q49");
  EXPECT_EQ(storedCount(cloud->value(SearchViewModel::historyKey)), 50u);

  platform::NotificationCenter::shared().post(
      platform::kCloudStoreDidChangeExternally,
      platform::CloudStoreChange{cloud.get(), 3, std::vector<std::string>{SearchViewModel::historyKey}});
  platform::MainQueue::drain();
  const auto lines = console.lines();
  EXPECT_TRUE(contains(lines, "\u26A0\uFE0F iCloud KVS quota violation - reducing history size"));
  EXPECT_TRUE(contains(lines, "\U0001F4F1 iCloud account changed - rechecking availability"));
  EXPECT_FALSE(model->isSyncing) << "an account change does not reload";
  model->disappear();
}

TEST_F(HistoryTest, AStoreFilledByAnotherDeviceRefusesOneSaveAndOneRetryThenNothingMore) {
  // Another device left a key that takes the store almost to its limit: every history write is
  // refused on the whole file, whatever the history's own size.
  {
    platform::CloudStore otherDevice(cloudFolder().string(), false);
    // The filler leaves at most 40 bytes. One history entry has an id of 36 characters besides its
    // keys, query and time, so not even the shortest list fits.
    ASSERT_TRUE(otherDevice.set("someone_else", std::string(platform::CloudStore::kMaxTotalBytes - 40, 'x')));
  }
  // Opened after the other device's write and on the same folder, so this store works on the
  // nearly full file.
  cloud = std::make_shared<platform::CloudStore>(cloudFolder().string(), false);
  makeModel();
  model->appear();
  scheduler->advance(5s);
  ASSERT_TRUE(model->isICloudAvailable);
  std::vector<std::pair<std::string, double>> sixty;
  for (int i = 0; i < 60; ++i) sixty.push_back({"q" + std::to_string(i), 1000.0 - i});
  model->searchHistory = items(sixty);

  ConsoleCapture console;
  model->addToHistory("matrix");
  // A refusal is answered through the main queue, and an answer may cause another write. Twenty
  // drains give an endless cycle of refusing and saving the room to show itself as more than two
  // refusals.
  for (int i = 0; i < 20; ++i) platform::MainQueue::drain();
  // Past the 500 ms after which a cloud save would be verified, so a verification scheduled by
  // mistake would have printed by now.
  scheduler->advance(2s);
  const auto lines = console.lines();
  const auto refusals = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.rfind("Cloud store: writing \"search_history_v2\"", 0) == 0;
  });
  EXPECT_EQ(refusals, 2) << "the save and one retry after trimming";
  for (const auto& line : lines) {
    EXPECT_EQ(line.find("to iCloud"), std::string::npos) << "nothing was saved: " << line;
    EXPECT_EQ(line.find("iCloud save verif"), std::string::npos) << "no verification of a write that did not happen";
  }
  // The new query made 61 entries, and the refusal cut them to the newest fifty.
  EXPECT_EQ(model->searchHistory.size(), 50u) << "trimmed once";
  EXPECT_EQ(storedCount(defaults.value(SearchViewModel::historyKey)), 50u) << "the local copy keeps the history";
  EXPECT_FALSE(cloud->value(SearchViewModel::historyKey));

  // A short history has nothing to trim: the same write is not tried again. A store with room
  // takes the next save.
  model->searchHistory = items({{"a", 1}, {"b", 2}});
  {
    ConsoleCapture again;
    // Three entries are below the fifty that trimming keeps, so a second try would send the same
    // bytes to the same full store.
    model->addToHistory("alien");
    for (int i = 0; i < 20; ++i) platform::MainQueue::drain();
    const auto more = again.lines();
    EXPECT_EQ(std::count_if(more.begin(), more.end(),
                            [](const std::string& line) { return line.rfind("Cloud store: writing", 0) == 0; }),
              1)
        << "nothing to trim: no retry";
  }
  // The key is removed through a separate store object, yet the model's next save must go through:
  // room is judged by what the folder holds now, not by what it held when the model's store was
  // opened.
  platform::CloudStore(cloudFolder().string(), false).remove("someone_else");
  ConsoleCapture last;
  model->addToHistory("heat");
  for (int i = 0; i < 5; ++i) platform::MainQueue::drain();
  // The list is now a, b, alien and heat. The byte count is that of the same encoder run over the
  // model's list.
  EXPECT_TRUE(contains(last.lines(), "Saved 4 items (" +
                                         std::to_string(encodeHistoryText(model->searchHistory).size()) +
                                         " bytes) to iCloud"));
  EXPECT_EQ(storedCount(cloud->value(SearchViewModel::historyKey)), 4u);
  model->disappear();
}

TEST_F(HistoryTest, AnotherDeviceWritingTheHistoryIsNoticedAndLoaded) {
  // Passes true where the other tests pass false: this test depends on the store noticing by
  // itself what another store object writes to the folder.
  cloud = std::make_shared<platform::CloudStore>(cloudFolder().string(), true);
  makeModel();
  model->appear();
  scheduler->advance(5s);
  ASSERT_TRUE(model->isICloudAvailable);
  platform::CloudStore otherDevice(cloudFolder().string(), false);
  otherDevice.set(SearchViewModel::historyKey, storedList({{"from the other box", 5}}));
  // The notice comes in real time, outside the simulated scheduler, so the test waits for it;
  // isSyncing tells that it has arrived. The load itself then needs the scheduler to move.
  ASSERT_TRUE(waitFor([&] { return model->isSyncing; }));
  scheduler->advance(10ms);
  ASSERT_EQ(model->searchHistory.size(), 1u);
  EXPECT_EQ(model->searchHistory[0].query, "from the other box");
  scheduler->advance(1s);
  EXPECT_FALSE(model->isSyncing);
  model->disappear();
  EXPECT_FALSE(scheduler->hasRepeatingWork()) << "the availability timer stops";
}

TEST_F(HistoryTest, AvailabilityChangesMigrateOrBackUpAndTheTimerIsNeverDoubled) {
  defaults.set(SearchViewModel::historyKey, storedList({{"a", 1}, {"b", 2}}));
  ConsoleCapture console;
  model->appear();
  // Appearing twice without leaving in between must not start a second availability timer; the
  // count of printed lines at the end shows it.
  model->appear();
  scheduler->advance(5s);
  EXPECT_EQ(storedCount(cloud->value(SearchViewModel::historyKey)), 2u) << "the local list moves to the cloud";
  makeCloudUnavailable();
  // With the local copy gone as well, the two entries stored after the change can only come from
  // the model's list in memory.
  defaults.remove(SearchViewModel::historyKey);
  // Long enough for one re-check, which finds the cloud gone and writes the backup.
  scheduler->advance(30s);
  EXPECT_FALSE(model->isICloudAvailable);
  EXPECT_EQ(storedCount(defaults.value(SearchViewModel::historyKey)), 2u);
  const auto lines = console.lines();
  EXPECT_TRUE(contains(lines, "iCloud became available - triggering migration"));
  EXPECT_TRUE(contains(lines, "Migrating 2 local items to iCloud"));
  EXPECT_TRUE(contains(lines, "Ensured local backup of 2 items"));
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "iCloud is not available - using local storage"), 1)
      << "one re-check timer, not two";
  model->disappear();
}

TEST_F(HistoryTest, UsageMarkAndStorageWarningThresholdsAreStrict) {
  // Measures the encoding with an empty query, then fills up with 'x', which takes one byte each
  // as it needs no escaping. The item stays the same, so its id and time keep their length.
  // `bytes` must not be below the empty size, or the unsigned subtraction wraps.
  auto sized = [&](std::size_t bytes) {
    model->searchHistory = {SearchHistoryItem("", platform::Timestamp(kHistoryReferenceEpoch))};
    const std::size_t base = encodeHistoryText(model->searchHistory).size();
    model->searchHistory[0].query = std::string(bytes - base, 'x');
    EXPECT_EQ(encodeHistoryText(model->searchHistory).size(), bytes);
  };
  using Mark = SearchViewModel::StorageMark;
  // Half of the 800000 limit is 400000 and four fifths are 640000. At exactly these sizes the
  // lower mark still holds; one byte more moves to the next.
  const std::pair<std::size_t, Mark> cases[] = {
      {400000, Mark::none}, {400001, Mark::gauge}, {640000, Mark::gauge}, {640001, Mark::warning}};
  for (const auto& [bytes, mark] : cases) {
    sized(bytes);
    EXPECT_EQ(model->storageMark(), mark) << bytes;
  }
  // 640000 bytes are exactly 80% and give no warning; 640800 are 80.1% and do.
  const std::pair<std::size_t, bool> warnings[] = {{640000, false}, {640800, true}};
  for (const auto& [bytes, warned] : warnings) {
    sized(bytes);
    ConsoleCapture console;
    model->printStorageStats();
    EXPECT_EQ(contains(console.lines(), "\u26A0\uFE0F  tvOS Warning: Approaching storage limit!"), warned) << bytes;
  }
}

}  // namespace
}  // namespace tavek::search
