/*
 * Drives the import view model through loading, resetting, saving and whole runs, and reads the
 * outcome back from the store as well as from the model. Some tests plant rows before makeModel,
 * so that the model meets them as left by an earlier session; others plant them afterwards to get
 * round the reset done at load. In most run tests rows block until finish is called, their
 * outcomes are applied on the main queue, and eventually drains it, so the state between two
 * outcomes can be inspected. Console lines and alert texts are compared word for word.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "import_fixture.hpp"

namespace tavek::csvimport {
namespace {

using namespace std::chrono_literals;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;
using testing::ImportTest;

class ViewModelTest : public ImportTest {
 protected:
  std::vector<std::string> urls(const std::vector<CSVMediaItem>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.url);
    return out;
  }
};

TEST_F(ViewModelTest, EmptyStoreLoadsQuietlyAndStartsTheAutoSave) {
  CaptureStdout();
  makeModel();
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_FALSE(defaults->value(CSVImportViewModel::kStoreKey));
  EXPECT_TRUE(model->savedItems().empty());
  EXPECT_FALSE(model->hasUnfinishedImport());
  EXPECT_EQ(model->unfinishedItemsCount(), 0);
  EXPECT_EQ(timerIntervals, (std::vector<std::chrono::milliseconds>{10s}));

  // Put in after the model loaded no rows, so a tick that wrote the list from that load would wipe
  // it.
  store({row("a")});
  defaults->synchronize();
  timerTick();  // rewrites the stored rows as read
  EXPECT_EQ(stored().size(), 1u);
  model->stopAutoSave();
  EXPECT_TRUE(timer->invalidated);
}

// An unsaved row still marked as processing is reset at load whatever its time, as no run is left
// to finish it. A saved one is reset only when stuck: at 10 s or with no time it stays, at 301 s
// it is reset. The reset clears the processing flag, error and time but keeps the saved flag and
// title.
TEST_F(ViewModelTest, StartUpResetsRowsLeftInProcessing) {
  const auto now = clock->now();
  struct Case {
    const char* what;
    CSVMediaItem item;
    bool reset;
  } cases[] = {
      {"unsaved, 10 s", row("u10", false, std::nullopt, true, now - 10s), true},
      {"saved, 10 s", row("s10", true, std::nullopt, true, now - 10s), false},
      {"saved, stuck", row("s301", true, "old", true, now - 301s), true},
      {"unsaved, no time", row("u-none", false, "e", true), true},
      {"saved, no time", row("s-none", true, std::nullopt, true), false},
      {"failed, not processing", row("failed", false, "broken", false, now - 1h), false},
  };
  std::vector<CSVMediaItem> rows;
  for (const auto& c : cases) rows.push_back(c.item);
  rows[2].title = "kept title";
  store(rows);
  CaptureStdout();
  makeModel();
  const std::string out = GetCapturedStdout();
  auto after = stored();
  ASSERT_EQ(after.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& c = cases[i];
    EXPECT_EQ(after[i].isProcessing, !c.reset && c.item.isProcessing) << c.what;
    EXPECT_EQ(after[i].isSaved, c.item.isSaved) << c.what;
    EXPECT_EQ(after[i].errorMsg, c.reset ? std::nullopt : c.item.errorMsg) << c.what;
    EXPECT_EQ(after[i].lastProcessedAt.has_value(), !c.reset && c.item.lastProcessedAt.has_value()) << c.what;
    const std::string line = "Resetovaná zaseknutá položka: an address without a host (item " + std::to_string(i) + ")\n";
    EXPECT_EQ(out.find(line) != std::string::npos, c.reset) << c.what;
  }
  EXPECT_EQ(after[2].title, "kept title");
}

// A reset row is named by its address's scheme and host and its place: the path and query of an
// address from the user's file (the file's id and name, a token) stay off the console.
TEST_F(ViewModelTest, StartUpConsoleLinesInOrder) {
  store({row("https://webshare.cz/#/file/k9Xq/Private.Name.2019.mkv?wst=token", false, std::nullopt, true,
             clock->now() - 10s),
         row("second", true), row("third")});
  CaptureStdout();
  makeModel();
  // All three rows are loaded; the unfinished two are the reset row and the untouched third, since
  // the second is saved.
  EXPECT_EQ(GetCapturedStdout(),
            "Resetovaná zaseknutá položka: https://webshare.cz (item 0)\n"
            "Načítaných 3 uložených položiek\n"
            "Nájdené 2 nedokončené položky\n");
}

TEST_F(ViewModelTest, ResetByHandAndCounts) {
  makeModel();
  store({row("idle"), row("failed", false, "e")});
  defaults->synchronize();
  const std::string before = defaults->value(CSVImportViewModel::kStoreKey)->get<std::string>();
  model->resetStuckItems();
  EXPECT_EQ(model->alertMessage, "Žiadne zaseknuté položky na resetovanie.");
  EXPECT_TRUE(model->showAlert);
  EXPECT_EQ(defaults->value(CSVImportViewModel::kStoreKey)->get<std::string>(), before);

  // Planted after the model loaded, as start-up would already have reset the stuck row.
  store({row("stuck", false, std::nullopt, true, clock->now() - 301s), row("recent-saved", true, "e", true, clock->now()),
         row("failed", false, "e")});
  EXPECT_EQ(model->unfinishedItemsCount(), 3);  // the stuck row counts in both lists
  EXPECT_EQ(urls(model->stuckItems()), (std::vector<std::string>{"stuck"}));
  EXPECT_EQ(urls(model->failedItems()), (std::vector<std::string>{"failed"}));
  EXPECT_EQ(urls(model->completedItems()), (std::vector<std::string>{"recent-saved"}));
  CaptureStdout();
  // By hand, both rows marked as processing are reset, even the saved one with the current time,
  // which start-up would leave alone. Its error goes with the flag, while the failed row is not
  // processing and keeps its own.
  model->resetStuckItems();
  EXPECT_EQ(GetCapturedStdout(),
            "Manuálne resetovaná položka: an address without a host (item 0)\n"
            "Manuálne resetovaná položka: an address without a host (item 1)\n");
  EXPECT_EQ(model->alertMessage, "Resetované zaseknuté položky. Môžete pokračovať v importe.");
  auto after = stored();
  EXPECT_FALSE(after[0].isProcessing);
  EXPECT_FALSE(after[1].isProcessing);
  EXPECT_TRUE(after[1].isSaved);
  EXPECT_FALSE(after[1].errorMsg);
  EXPECT_EQ(after[2].errorMsg, "e");
  // False although a pending and a failed row remain, so it must not be read as nothing left to
  // import.
  EXPECT_FALSE(model->hasUnfinishedImport());
}

TEST_F(ViewModelTest, ClearAllDataLeavesAnEmptyArray) {
  store({row("a")});
  makeModel();
  model->csvText = "x";
  model->importedItems = {row("a")};
  model->isProcessing = true;
  model->importProgress = 4;
  model->clearAllData();
  // The key is kept with the text of an empty array: a string of two characters, not a JSON array.
  EXPECT_EQ(defaults->value(CSVImportViewModel::kStoreKey), nlohmann::json("[]"));
  EXPECT_TRUE(model->csvText.empty());
  EXPECT_TRUE(model->importedItems.empty());
  EXPECT_EQ(model->alertMessage, "Všetky uložené dáta boli vymazané");
  // Clearing the data leaves the state of a run alone, so the flag and count set above must
  // survive.
  EXPECT_TRUE(model->isProcessing);
  EXPECT_EQ(model->importProgress, 4);
}

TEST_F(ViewModelTest, UnreadableStoredRowsAreKept) {
  // Three kinds of unreadable value: text that is no JSON, a row lacking required keys, and a
  // value that is not text. Saving, stopping and starting must not write over them; only
  // clearAllData gives them up, and saving works again from then on.
  for (const nlohmann::json& bad : {nlohmann::json("not json"), nlohmann::json(R"([{"url":"u"}])"), nlohmann::json(7)}) {
    defaults->set(CSVImportViewModel::kStoreKey, bad);
    CaptureStdout();
    makeModel();
    EXPECT_TRUE(model->savedItems().empty());
    model->saveCurrentState();
    model->saveItems({row("new")});
    model->stopImport();
    model->startImport();
    const std::string out = GetCapturedStdout();
    EXPECT_EQ(defaults->value(CSVImportViewModel::kStoreKey), bad);
    std::size_t lines = 0;
    // Several of the calls above meet the bad value, yet it is reported once per model.
    for (std::size_t at = out.find("cannot be read"); at != std::string::npos; at = out.find("cannot be read", at + 1)) ++lines;
    EXPECT_EQ(lines, 1u) << out;

    model->clearAllData();
    EXPECT_EQ(defaults->value(CSVImportViewModel::kStoreKey), nlohmann::json("[]"));
    model->saveItems({row("new")});
    EXPECT_EQ(stored().size(), 1u);
    model.reset();
  }
}

// The rows are encoded and written on the store's writer thread; what the model shows at once,
// the file holds once the writer is done (and at the latest when the store goes).
TEST_F(ViewModelTest, StoredRowsReachTheFileThroughTheStoresWriter) {
  makeModel();
  const std::string path = defaults->path();
  model->saveItems({row("a"), row("b", true)});
  EXPECT_EQ(urls(model->savedItems()), (std::vector<std::string>{"a", "b"}));
  ASSERT_TRUE(defaults->flush());
  platform::DefaultsStore reread(path);
  auto onDisk = reread.value(CSVImportViewModel::kStoreKey);
  ASSERT_TRUE(onDisk && onDisk->is_string());
  EXPECT_EQ(platform::decodeText<std::vector<CSVMediaItem>>(onDisk->get<std::string>()).size(), 2u);

  // A value another writer put in the store is read afresh.
  store({row("c")});
  EXPECT_EQ(urls(model->savedItems()), (std::vector<std::string>{"c"}));
  model->saveItems({row("d")});
  // No flush this time: destroying the store has to write what is pending. The model goes first
  // because it points to the store.
  model.reset();
  defaults.reset();
  EXPECT_EQ(platform::DefaultsStore(path).value(CSVImportViewModel::kStoreKey),
            nlohmann::json(platform::encodeText(std::vector<CSVMediaItem>{row("d")})));
}

TEST_F(ViewModelTest, StopWithoutARunEndsTheBusyStateAfterAPause) {
  makeModel();
  // The flag is set by hand, so there is no run whose end could clear it; stopImport must do that
  // itself, after a 1 s sleep on the clock. shouldStopImport has to be set at once, which is why
  // it is checked before the main queue is drained.
  model->isProcessing = true;
  model->currentProgressItems = {row("a")};
  model->stopImport();
  EXPECT_TRUE(model->shouldStopImport);
  ASSERT_TRUE(eventually([&] { return model->showAlert; }));
  EXPECT_FALSE(model->isProcessing);
  EXPECT_FALSE(model->shouldStopImport);
  EXPECT_TRUE(model->currentProgressItems.empty());
  EXPECT_EQ(model->alertMessage, "Import bol zastavený a aktuálny stav bol uložený");
  EXPECT_EQ(clock->sleeps(), (std::vector<std::chrono::milliseconds>{1s}));
}

// ---- the run ---------------------------------------------------------------------------------

TEST_F(ViewModelTest, NothingToDoEndsAtOnce) {
  // No row is pending: one has failed and two are saved. The count starts at 2 for the saved rows,
  // while the message covers this run alone, so the old failure is not in it. With 0 saved, the
  // failed part appears even at 0; later runs that save rows without a failure leave it out.
  store({row("saved", true), row("failed", false, "e"), row("busy", true, std::nullopt, true, clock->now())});
  makeModel();
  model->startImport();
  EXPECT_FALSE(model->isProcessing);
  EXPECT_TRUE(model->showAlert);
  EXPECT_EQ(model->alertMessage, "Import finished: 0 items saved (0 failed)");
  EXPECT_EQ(model->importProgress, 2);
  EXPECT_TRUE(imports.started().empty());
}

TEST_F(ViewModelTest, AtMostThreeRowsRunAndEachOutcomeIsStoredAsItArrives) {
  // The count starts at 1 for the row already saved, and r1 to r3 fill the three places. Each
  // outcome, good or bad, adds 1 and frees a place for the next row: r2 fails, the count goes to 2
  // and r4 starts. In the end 1 + 5 gives 6, with r1, r3 and r4 saved and r2 and r5 failed.
  store({row("done", true), row("r1"), row("r2"), row("r3"), row("r4"), row("r5")});
  makeModel();
  model->startImport();
  EXPECT_TRUE(model->isProcessing);
  EXPECT_EQ(model->importProgress, 1);
  ASSERT_TRUE(imports.waitForStarts(3));
  EXPECT_EQ(imports.started().size(), 3u);
  EXPECT_EQ(urls(model->currentProgressItems), (std::vector<std::string>{"r1", "r2", "r3"}));
  auto during = stored();
  EXPECT_TRUE(during[1].isProcessing);
  ASSERT_TRUE(during[1].lastProcessedAt);
  // The stored time went through seconds as a floating-point number, so it is compared with a
  // tolerance.
  EXPECT_LT(std::chrono::abs(*during[1].lastProcessedAt - clock->now()), 1ms);
  EXPECT_FALSE(during[4].isProcessing);

  CaptureStdout();
  imports.finish("r2", std::make_exception_ptr(CSVImportError(CSVImportError::Case::ignoreAdult)));  // position 2
  const bool applied = eventually([&] { return model->importProgress == 2; });
  // Ends the capture before the assertion; an early return there would leave stdout captured.
  std::string out = GetCapturedStdout();
  ASSERT_TRUE(applied);
  ASSERT_TRUE(imports.waitForStarts(4));
  EXPECT_NE(out.find("Error importing item 2: Ignored ID for adult content\n"), std::string::npos) << out;
  EXPECT_EQ(imports.started()[3], "r4");
  EXPECT_EQ(model->alertMessage, "Importing: 2 of 6");
  EXPECT_FALSE(model->showAlert);
  EXPECT_EQ(urls(model->currentProgressItems), (std::vector<std::string>{"r1", "r3", "r4"}));
  EXPECT_EQ(stored()[2].errorMsg, "Ignored ID for adult content");
  EXPECT_EQ(model->importedItems.size(), 6u);

  imports.finish("r1");
  ASSERT_TRUE(eventually([&] { return imports.started().size() == 5; }));
  for (const char* url : {"r3", "r4"}) imports.finish(url);
  imports.finish("r5", "boom");
  ASSERT_TRUE(eventually([&] { return !model->isProcessing; }));
  EXPECT_EQ(imports.started().size(), 5u);
  EXPECT_EQ(model->importProgress, 6);
  EXPECT_EQ(model->alertMessage, "Import finished: 3 items saved (2 failed)");
  EXPECT_TRUE(model->showAlert);
  EXPECT_TRUE(model->currentProgressItems.empty());
  auto after = stored();
  for (std::size_t i : {1, 3, 4}) EXPECT_TRUE(after[i].isSaved && !after[i].isProcessing && after[i].lastProcessedAt);
  for (std::size_t i : {2, 5}) EXPECT_TRUE(!after[i].isSaved && after[i].errorMsg && !after[i].isProcessing);
}

// The coordinator makes services on first use and replaces the backend's, on the main thread: a
// run resolves them there once, at its start, and its rows' threads only use what it resolved.
TEST_F(ViewModelTest, ARunResolvesTheServicesOnTheMainThreadOnce) {
  store({row("r1"), row("r2"), row("r3"), row("r4")});
  // Shared by all copies of the getters; atomic because a getter called from a row's thread would
  // count there.
  auto onMain = std::make_shared<std::atomic<int>>(0), elsewhere = std::make_shared<std::atomic<int>>(0);
  auto getter = [=]<class T>(T value) {
    return [=] {
      ++*(platform::MainQueue::isMainThread() ? onMain : elsewhere);
      return value;
    };
  };
  // Seven getters, called once each, give 7 on the main thread although four rows run. The service
  // pointers are all null, and each row fails at the first service it needs, Webshare.
  ImportServices services{getter(std::shared_ptr<webshare::WebShareService>()),
                          getter(std::shared_ptr<trakt::TraktService>()),
                          getter(std::shared_ptr<tmdb::TMDbService>()),
                          getter(std::shared_ptr<tmdb::TMDbClient>()),
                          getter(std::shared_ptr<backend::OmbexApiService>()),
                          getter(std::shared_ptr<streams::MediaSearchAPI>()),
                          getter(std::optional<std::string>("viewer"))};
  makeModel(services, /*controlledRows=*/false);
  model->startImport();
  ASSERT_TRUE(eventually([&] { return !model->isProcessing; }));
  EXPECT_EQ(*elsewhere, 0);
  EXPECT_EQ(*onMain, 7);
  EXPECT_EQ(model->alertMessage, "Import finished: 0 items saved (4 failed)");
  for (const auto& r : stored()) EXPECT_EQ(r.errorMsg, "The Webshare service is not available") << r.url;
}

TEST_F(ViewModelTest, StopLetsRowsInFlightFinishAndStartsNoOther) {
  store({row("r1"), row("r2"), row("r3"), row("r4"), row("r5"), row("r6")});
  makeModel();
  model->startImport();
  ASSERT_TRUE(imports.waitForStarts(3));
  model->startImport();  // refused while running
  EXPECT_EQ(imports.started().size(), 3u);

  model->stopImport();
  // The place freed by r2 stays empty: the stop keeps r4 from starting, but r1 and r3 still run to
  // their end and are stored.
  imports.finish("r2");
  ASSERT_TRUE(eventually([&] { return stored()[1].isSaved; }));
  EXPECT_TRUE(model->isProcessing);  // rows are still in flight
  imports.finish("r1", "failed");
  imports.finish("r3");
  ASSERT_TRUE(eventually([&] { return !model->isProcessing; }));
  EXPECT_EQ(imports.started().size(), 3u);
  EXPECT_FALSE(model->shouldStopImport);
  EXPECT_EQ(model->alertMessage, "Import bol zastavený a aktuálny stav bol uložený");
  auto after = stored();
  EXPECT_EQ(after[0].errorMsg, "failed");
  EXPECT_TRUE(after[2].isSaved);
  for (const auto& r : after) EXPECT_FALSE(r.isProcessing) << r.url;
  // These are r4, r5 and r6; r1 failed, and a row with an error is not pending.
  EXPECT_EQ(model->pendingItems().size(), 3u);

  // The next run starts normally with the rows the stop left pending.
  model->startImport();
  ASSERT_TRUE(imports.waitForStarts(6));
  for (const char* url : {"r4", "r5", "r6"}) imports.finish(url);
  ASSERT_TRUE(eventually([&] { return !model->isProcessing; }));
  EXPECT_EQ(model->alertMessage, "Import finished: 3 items saved");
}

// Large lists are copied into buffers the store is done with (and that a background task fills):
// whatever buffer a write reuses, the store and the file hold exactly the rows of that write.
TEST_F(ViewModelTest, LargeListsStayExactThroughReusedBuffers) {
  std::vector<CSVMediaItem> rows;
  for (int i = 0; i < 2500; ++i) rows.push_back(row("saved-" + std::to_string(i), true));
  rows.push_back(row("p1"));
  rows.push_back(row("p2"));
  store(rows);
  makeModel();
  model->startImport();
  ASSERT_TRUE(imports.waitForStarts(2));
  imports.finish("p1");
  imports.finish("p2", "boom");
  ASSERT_TRUE(eventually([&] { return !model->isProcessing; }));
  // Writes the long list several times in a row, so that buffers used by earlier writes can come
  // round again.
  for (int write = 0; write < 4; ++write) model->saveCurrentState();
  auto after = stored();
  ASSERT_EQ(after.size(), rows.size());
  for (std::size_t i = 0; i < 2500; ++i) ASSERT_EQ(after[i].url, rows[i].url);
  EXPECT_TRUE(after[2500].isSaved && !after[2500].isProcessing);
  EXPECT_EQ(after[2501].errorMsg, "boom");

  // A shorter list written after the long ones keeps none of their rows.
  model->saveItems({row("only")});
  // Writes once more from the model's own rows, so a leftover of the long list there would show as
  // well.
  model->saveCurrentState();
  EXPECT_EQ(urls(model->savedItems()), (std::vector<std::string>{"only"}));
  ASSERT_TRUE(defaults->flush());
  EXPECT_EQ(urls(stored()), (std::vector<std::string>{"only"}));
}

TEST_F(ViewModelTest, ResumeListsPendingThenFailedAndImportsOnlyPending) {
  // The pending rows come first in their stored order, then the failed one, which is only listed:
  // two imports start, not three. The saved row is left out.
  store({row("failed", false, "e"), row("p1"), row("saved", true), row("p2")});
  makeModel();
  model->resumeImport();
  EXPECT_EQ(urls(model->importedItems), (std::vector<std::string>{"p1", "p2", "failed"}));
  ASSERT_TRUE(imports.waitForStarts(2));
  imports.finish("p1");
  imports.finish("p2");
  ASSERT_TRUE(eventually([&] { return !model->isProcessing; }));
  EXPECT_EQ(model->alertMessage, "Import finished: 2 items saved");
  EXPECT_EQ(imports.started().size(), 2u);
}

}  // namespace
}  // namespace tavek::csvimport
