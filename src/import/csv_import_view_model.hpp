#pragma once
// The state behind a CSV import: the CSV text, the alert, the busy flag, the rows of the current
// import and its progress, and the stored rows ("CSVImportView.items" in the defaults store) that
// survive a restart. It reads CSV text into rows and merges them into the stored ones, exports
// them again, imports the rows still to do at most three at a time, and resets rows left in
// processing. Lives on the main thread: background work posts its results through
// platform::MainQueue. Must be owned by a shared_ptr (make()).
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "import/csv_media_item.hpp"
#include "platform/concurrency.hpp"
#include "platform/defaults.hpp"
#include "trakt/trakt_pairing_view_model.hpp"

namespace tavek::backend {
class OmbexApiService;
}
namespace tavek::streams {
class MediaSearchAPI;
}
namespace tavek::tmdb {
class TMDbClient;
class TMDbService;
}
namespace tavek::trakt {
class TraktService;
}
namespace tavek::webshare {
class WebShareService;
}

namespace tavek::csvimport {

// The services one row uses, resolved on the main thread and then handed to the rows' threads.
struct ResolvedImportServices {
  std::shared_ptr<webshare::WebShareService> webshareService;
  std::shared_ptr<trakt::TraktService> traktService;
  std::shared_ptr<tmdb::TMDbService> tmdbService;
  std::shared_ptr<tmdb::TMDbClient> tmdbApi;
  std::shared_ptr<backend::OmbexApiService> ombexService;
  std::shared_ptr<streams::MediaSearchAPI> media;
  // The signed-in TMDb user name, absent when nobody is signed in.
  std::optional<std::string> tmdbUsername;
};

// The services an import reaches through the application's coordinator. The getters are called
// on the main thread only: the coordinator makes some services on first use and replaces others
// (the backend service when the endpoint switch changes), both on the main thread.
struct ImportServices {
  std::function<std::shared_ptr<webshare::WebShareService>()> webshareService;
  std::function<std::shared_ptr<trakt::TraktService>()> traktService;
  std::function<std::shared_ptr<tmdb::TMDbService>()> tmdbService;
  std::function<std::shared_ptr<tmdb::TMDbClient>()> tmdbApi;
  std::function<std::shared_ptr<backend::OmbexApiService>()> ombexService;
  std::function<std::shared_ptr<streams::MediaSearchAPI>()> media;
  // The signed-in TMDb user name, absent when nobody is signed in.
  std::function<std::optional<std::string>()> tmdbUsername;

  // Calls every getter (on the main thread); a missing getter gives no service.
  ResolvedImportServices resolve() const;

  // The services of a coordinator, which is kept (strongly) for the life of the import.
  template <class Coordinator>
  static ImportServices of(std::shared_ptr<Coordinator> app) {
    return ImportServices{
        [app] { return app->webshareService(); }, [app] { return app->traktService(); },
        [app] { return app->tmdbService(); },     [app] { return app->tmdbApi(); },
        [app] { return app->ombexService(); },    [app] { return app->media(); },
        [app] { return app->tmdbUsername(); }};
  }
};

struct CSVImportOptions {
  platform::DefaultsStore* defaults = nullptr;  // the shared store when null
  std::shared_ptr<platform::Clock> clock;       // the system clock when null; also paces the 1 s pauses
  trakt::TimerFactory timers;                   // the auto-save timer (main-queue timers when empty)
  // The import of one row; importItem() when empty (tests put a fake in its place).
  std::function<void(const CSVMediaItem&)> rowImport;
  // What the stored rows' JSON may take once parsed: they are read with this budget, so none is
  // written past it (tests give a small one).
  std::size_t rowsTreeBudget = platform::kMaxJsonTreeBytes;
};

class CSVImportViewModel : public std::enable_shared_from_this<CSVImportViewModel> {
  struct Passkey {};

 public:
  static constexpr const char* kStoreKey = "CSVImportView.items";
  static constexpr std::chrono::milliseconds kAutoSaveInterval{10000};
  // Rows imported at the same time.
  static constexpr std::size_t kParallelRows = 3;

  using Options = CSVImportOptions;

  // Resets the rows an earlier run left in processing, then starts the auto-save.
  static std::shared_ptr<CSVImportViewModel> make(ImportServices services, Options options = {});
  CSVImportViewModel(Passkey, ImportServices services, Options options);
  ~CSVImportViewModel();
  CSVImportViewModel(const CSVImportViewModel&) = delete;
  CSVImportViewModel& operator=(const CSVImportViewModel&) = delete;

  // ---- published (main thread) ---------------------------------------------------------------
  std::string csvText;
  bool showAlert = false;
  std::string alertMessage;
  bool isProcessing = false;
  std::vector<CSVMediaItem> importedItems;
  std::int64_t importProgress = 0;
  bool showSavedItems = false;
  bool showClearConfirmation = false;
  std::vector<CSVMediaItem> currentProgressItems;
  bool shouldStopImport = false;

  const ImportServices& coordinator() const { return services_; }

  // ---- stored rows -----------------------------------------------------------------------------
  // The stored rows; empty when nothing is stored or the stored value cannot be read. Decoded
  // again only when the stored value changed since this model last read or wrote it.
  std::vector<CSVMediaItem> savedItems() const;
  // The rows of a stored value's JSON text, read within `treeBudget`; none when the text cannot
  // be read (malformed, past the budget, or a row that does not decode).
  static std::optional<std::vector<CSVMediaItem>> decodeStoredRows(std::string_view text, std::size_t treeBudget);
  // Replaces the stored rows. They are encoded and written off the main thread, coalesced with
  // the writes that follow, atomically and under kStoreKey (DefaultsStore::setDeferred). A stored
  // value that cannot be read is kept, not replaced (one console line says so); returns whether
  // the rows were taken.
  bool setSavedItems(const std::vector<CSVMediaItem>& items);
  // Whether `items` stay within what the store takes and reads back: the defaults file's budget
  // and the parse budget of the rows' JSON. Otherwise the largest number of rows it takes, about.
  std::optional<std::int64_t> rowsPastTheBudget(const std::vector<CSVMediaItem>& items) const;
  std::vector<CSVMediaItem> completedItems() const;
  std::vector<CSVMediaItem> pendingItems() const;
  std::vector<CSVMediaItem> processingItems() const;
  std::vector<CSVMediaItem> stuckItems() const;
  std::vector<CSVMediaItem> failedItems() const;

  // ---- operations ----------------------------------------------------------------------------
  void clearInput();
  // After a 1 s pause: reads csvText, merges its rows into the stored rows, alerts the outcome.
  // While an import runs the text is not read: an alert says so and the busy state ends. A text
  // whose rows pass what the store keeps is refused as soon as they do.
  void processCSV();
  // Imports the pending rows, then the failed ones (shown in importedItems).
  void resumeImport();
  void resetStuckItems();
  std::string exportCSV() const;
  static std::string escapeCSVField(const std::string& value);
  // Imports every stored pending row, at most three at a time. Refused while a run is active.
  void startImport();
  // Empties the stored rows (the stored value becomes an empty array, also when unreadable).
  void clearAllData();
  // No row starts after this; a running import ends once its rows in flight have finished,
  // with the stop alert. Without a run the busy state ends after a 1 s pause.
  void stopImport();
  void startAutoSave();
  void stopAutoSave();
  void saveCurrentState();
  void saveItems(const std::vector<CSVMediaItem>& items);
  bool hasUnfinishedImport() const;
  std::int64_t unfinishedItemsCount() const;
  // The start-up reset of rows left in processing.
  void loadSavedItems();
  bool isImportRunning() const { return run_ != nullptr; }
  bool isAutoSaving() const { return autoSaveTimer_ != nullptr; }

  // ---- CSV text ------------------------------------------------------------------------------
  struct ParseResult {
    bool success = false;
    std::vector<CSVMediaItem> items;
    std::string error;  // the localised message on failure
  };
  // Every non-blank line of a text, in order (lines end at any line-break character).
  static std::vector<std::string> nonBlankLines(const std::string& text);
  // `lines`: the non-blank lines, header first.
  static ParseResult parseCSV(const std::vector<std::string>& lines);
  static std::string fieldValue(const std::vector<std::string>& fields, std::optional<std::size_t> index);
  static std::vector<std::string> parseCSVLine(const std::string& line);

  // ---- one row -------------------------------------------------------------------------------
  // Blocks its (background) thread: resolves the link, establishes the movie through Trakt and
  // TMDb, has the backend analyse the file and saves the stream through both stream APIs. The
  // services are resolved on the main thread first (a run resolves them once, at its start).
  void importItem(const CSVMediaItem& item);
  static std::string extractWebshareIdent(const std::string& link);

 private:
  struct Run;
  struct Outcome {
    std::size_t position = 0;
    bool success = false;
    std::optional<std::string> error;
  };
  Timestamp now() const;
  platform::DefaultsStore& store() const;
  using Rows = std::shared_ptr<const std::vector<CSVMediaItem>>;
  class RowBuffers;
  // A copy of `rows` for the store, in a reused buffer where one is free.
  Rows snapshotOf(const std::vector<CSVMediaItem>& rows);
  // `rows` as stored rows whose buffer is reused once nobody holds them (any thread).
  Rows adoptRows(std::vector<CSVMediaItem> rows) const;
  // Makes the reusable buffers for copies of `rows` on the calling thread (not the main thread).
  void prepareCopiesOf(const Rows& rows) const;
  // Rows of the stored value, or null when it cannot be read.
  Rows readStored() const;
  bool storeRows(Rows rows);
  std::vector<CSVMediaItem> filtered(const std::function<bool(const CSVMediaItem&)>& keep) const;
  // Runs `work` on the main thread after the clock's pause of `delay` (also when the pause is cut).
  void after(std::chrono::milliseconds delay, std::function<void()> work);
  // What reading a CSV text gives, made off the main thread.
  struct CSVReading {
    std::string error;  // the alert of a text that is refused; empty on success
    std::vector<CSVMediaItem> parsed;
    Rows merged;
    std::int64_t added = 0, updated = 0;
  };
  // On the main thread after the pause: reads csvText and the stored rows, then has a task parse,
  // merge and check them against the budget; the outcome comes back to finishProcessCSV().
  void readCSVText();
  CSVReading readCSV(const std::string& text, const Rows& saved) const;
  void finishProcessCSV(CSVReading reading, std::uint64_t revision);
  // Marks the next row as being imported in the run's rows and starts it; the caller stores the rows.
  void startRow(const std::shared_ptr<Run>& run);
  void rowFinished(const std::shared_ptr<Run>& run, const Outcome& outcome);
  void endRun(const std::shared_ptr<Run>& run);
  void endStop();
  // The import of one row over services resolved now (on the main thread).
  std::function<void(const CSVMediaItem&)> rowImporter();
  // Ends a CSV reading that a running import refuses: the merge would be lost when the run
  // writes its own copy of the rows back.
  void refuseWhileImporting();
  // Shows a row's Trakt title in currentProgressItems (posted to the main thread).
  static std::function<void(const std::optional<std::string>&)> titleShower(std::weak_ptr<CSVImportViewModel> weak,
                                                                            std::string url);

  ImportServices services_;
  platform::DefaultsStore* defaults_;
  std::shared_ptr<platform::Clock> clock_;
  trakt::TimerFactory timers_;
  std::function<void(const CSVMediaItem&)> rowImport_;
  std::size_t rowsTreeBudget_;
  std::shared_ptr<trakt::RepeatingTimer> autoSaveTimer_;
  std::shared_ptr<Run> run_;
  mutable bool unreadableReported_ = false;
  // The stored rows as last read or written, and the store's revision of the key at that time.
  mutable Rows cachedRows_;
  std::shared_ptr<RowBuffers> buffers_;
  mutable bool cacheValid_ = false;
  mutable std::uint64_t cachedRevision_ = 0;
  std::uint64_t nextDelay_ = 0;
  std::map<std::uint64_t, std::unique_ptr<platform::Task<void>>> delays_;
};

// The import of one row over the services; `showTitle` shows the Trakt title of the row (called
// on the import's thread). Throws the first failure (see the view model's importItem()).
void importRow(const ResolvedImportServices& services, const CSVMediaItem& item,
               const std::function<void(const std::optional<std::string>&)>& showTitle);

}  // namespace tavek::csvimport
