#include "import/csv_import_view_model.hpp"

#include <algorithm>
#include <mutex>
#include <stdexcept>

#include "platform/concurrency.hpp"
#include "platform/error_text.hpp"
#include "platform/localization.hpp"
#include "platform/log.hpp"

namespace tavek::csvimport {

namespace {
constexpr const char* kStopMessage = "Import bol zastavený a aktuálny stav bol uložený";

bool isPending(const CSVMediaItem& item) { return !item.isSaved && !item.errorMsg && !item.isProcessing; }

// Back to not processing, with no error and no last-processed time (both resets).
void resetRow(CSVMediaItem& item) {
  item.isProcessing = false;
  item.lastProcessedAt.reset();
  item.errorMsg.reset();
}

// A reset row by the scheme and host of its address and its place among the stored rows (as
// "Error importing item" counts them). The address is the user's CSV file's: its path names the
// file (its id and name on the host) and its query may carry a token, so neither is printed; the
// host still tells a Webshare link from a stray one, and the place tells two rows apart.
void logReset(platform::console::Words words, const CSVMediaItem& item, std::size_t position) {
  platform::logLine(words, platform::console::Host(item.url), " (item ", position, ")");
}
}  // namespace

// One import run: the stored rows as the run sees them and the rows it imports.
struct CSVImportViewModel::Run {
  std::int64_t initialCompleted = 0;
  std::int64_t completed = 0;  // initialCompleted plus the rows saved in this run
  std::int64_t outcomes = 0;   // rows of this run that finished, saved or failed
  std::int64_t total = 0;
  std::vector<CSVMediaItem> working;
  // Positions in working of the rows to import; a row is copied as it was when it starts (only
  // its own start changes it).
  std::vector<std::size_t> todo;
  std::size_t next = 0;
  // Rows being imported, by position; destroying a task cancels and joins it.
  std::map<std::size_t, std::unique_ptr<platform::Task<void>>> inFlight;
  // The import of one row, over the services as they were when the run started.
  std::function<void(const CSVMediaItem&)> importer;
};

// Buffers of rows that the store is done with, for the next copy. A run stores all its rows
// after every row that starts or ends; with tens of thousands of them a fresh copy each time costs
// thousands of page faults (tens of milliseconds in a frame), while a copy into a buffer of the
// same size reuses its memory. A snapshot comes back here when its last holder (often the
// store's writer thread) lets it go, and a background task fills the list from the stored rows,
// so that the fresh memory is touched off the main thread.
class CSVImportViewModel::RowBuffers : public std::enable_shared_from_this<RowBuffers> {
 public:
  using Buffer = std::unique_ptr<std::vector<CSVMediaItem>>;

  // An empty buffer whose memory may be reused, or none.
  Buffer take() {
    std::lock_guard lock(mutex_);
    if (spare_.empty()) return nullptr;
    Buffer buffer = std::move(spare_.back());
    spare_.pop_back();
    return buffer;
  }

  Rows copyOf(const std::vector<CSVMediaItem>& rows) {
    Buffer buffer = take();
    if (buffer) {
      *buffer = rows;
      return adopt(std::move(buffer));
    }
    return adopt(std::make_unique<std::vector<CSVMediaItem>>(rows));
  }

  // Rows that come back here when their last holder lets them go.
  Rows adopt(std::vector<CSVMediaItem> rows) { return adopt(std::make_unique<std::vector<CSVMediaItem>>(std::move(rows))); }
  Rows adopt(Buffer buffer) {
    std::weak_ptr<RowBuffers> weak = weak_from_this();
    return Rows(buffer.release(), [weak](const std::vector<CSVMediaItem>* rows) {
      Buffer owned(const_cast<std::vector<CSVMediaItem>*>(rows));
      if (auto self = weak.lock()) self->giveBack(std::move(owned));
    });
  }

  void giveBack(Buffer buffer) {
    {
      std::lock_guard lock(mutex_);
      if (spare_.size() < kSpares) {
        spare_.push_back(std::move(buffer));
        return;
      }
    }
    buffer.reset();  // outside the lock: freeing tens of thousands of rows takes a while
  }

  // Fills the list with copies of `rows` on a background task, when they are many.
  void warm(const Rows& rows) {
    if (!rows || rows->size() < kWorthWarming) return;
    {
      std::lock_guard lock(mutex_);
      if (warming_ || spare_.size() >= kSpares) return;
      warming_ = true;
    }
    platform::runInBackground([self = shared_from_this(), rows = Rows(rows)]() mutable {
      // The rows go back to the list once this is done with them, not when the finished task is
      // put away; the same for the list itself.
      struct Done {
        std::shared_ptr<RowBuffers>& self;
        Rows& rows;
        ~Done() {
          {
            std::lock_guard lock(self->mutex_);
            self->warming_ = false;
          }
          rows.reset();
          self.reset();
        }
      } done{self, rows};
      self->fill(rows);
    });
  }

  // Makes copies of `rows` on the calling thread, which is not the main thread, until the list
  // is full or the task is cancelled.
  void fill(const Rows& rows) {
    if (!rows || rows->size() < kWorthWarming) return;
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (spare_.size() >= kSpares || platform::currentStopToken().stop_requested()) return;
      }
      giveBack(std::make_unique<std::vector<CSVMediaItem>>(*rows));
    }
  }

 private:
  // A run's start takes two (its working list and its first snapshot) and its first step a third
  // before the store's writer has let go of anything; more would only hold memory.
  static constexpr std::size_t kSpares = 3;
  // Fewer rows copy within a fraction of a frame.
  static constexpr std::size_t kWorthWarming = 2000;
  std::mutex mutex_;
  std::vector<Buffer> spare_;
  bool warming_ = false;
};

CSVImportViewModel::Rows CSVImportViewModel::adoptRows(std::vector<CSVMediaItem> rows) const {
  return buffers_->adopt(std::move(rows));
}

void CSVImportViewModel::prepareCopiesOf(const Rows& rows) const { buffers_->fill(rows); }

CSVImportViewModel::Rows CSVImportViewModel::snapshotOf(const std::vector<CSVMediaItem>& rows) {
  return buffers_->copyOf(rows);
}

std::shared_ptr<CSVImportViewModel> CSVImportViewModel::make(ImportServices services, Options options) {
  auto model = std::make_shared<CSVImportViewModel>(Passkey{}, std::move(services), std::move(options));
  model->loadSavedItems();
  model->startAutoSave();
  return model;
}

CSVImportViewModel::CSVImportViewModel(Passkey, ImportServices services, Options options)
    : services_(std::move(services)),
      defaults_(options.defaults),
      clock_(options.clock ? std::move(options.clock) : platform::Clock::system()),
      timers_(options.timers ? std::move(options.timers) : trakt::mainQueueTimers()),
      rowImport_(std::move(options.rowImport)),
      rowsTreeBudget_(options.rowsTreeBudget),
      buffers_(std::make_shared<RowBuffers>()) {}

CSVImportViewModel::~CSVImportViewModel() {
  if (autoSaveTimer_) autoSaveTimer_->invalidate();
  autoSaveTimer_.reset();
  // Cancels and waits for the rows still being imported and the pending pauses.
  run_.reset();
  delays_.clear();
}

Timestamp CSVImportViewModel::now() const { return clock_->now(); }

platform::DefaultsStore& CSVImportViewModel::store() const {
  return defaults_ ? *defaults_ : platform::DefaultsStore::shared();
}

// ---- stored rows -------------------------------------------------------------------------------

CSVImportViewModel::Rows CSVImportViewModel::readStored() const {
  const std::uint64_t revision = store().revision(kStoreKey);
  if (cacheValid_ && revision == cachedRevision_) return cachedRows_;
  Rows rows;
  auto value = store().value(kStoreKey);
  if (!value) {
    rows = std::make_shared<const std::vector<CSVMediaItem>>();
  } else if (value->is_string()) {
    if (auto decoded = decodeStoredRows(value->get_ref<const std::string&>(), rowsTreeBudget_)) {
      rows = adoptRows(std::move(*decoded));
    }
  }
  cachedRows_ = rows;
  cachedRevision_ = revision;
  cacheValid_ = true;
  buffers_->warm(rows);
  return rows;
}

std::optional<std::vector<CSVMediaItem>> CSVImportViewModel::decodeStoredRows(std::string_view text,
                                                                               std::size_t treeBudget) {
  try {
    return platform::decode<std::vector<CSVMediaItem>>(platform::parseJson(text, treeBudget));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::vector<CSVMediaItem> CSVImportViewModel::savedItems() const {
  auto rows = readStored();
  return rows ? *rows : std::vector<CSVMediaItem>{};
}

namespace {

// The rows' JSON text, refused (thrown) when it could not be read back: the reader's parse
// budget is the coding layer's.
std::string encodeRows(const std::vector<CSVMediaItem>& rows, std::size_t treeBudget) {
  std::string text = platform::encodeText(rows);
  if (!platform::jsonWithinParseLimits(text, treeBudget)) {
    throw platform::Failure(platform::console::Text("the import rows would pass the parse budget (", rows.size(), " rows)"));
  }
  return text;
}

}  // namespace

bool CSVImportViewModel::storeRows(Rows rows) {
  if (!readStored()) {
    // Replacing it would lose every row it still holds for someone who can repair it.
    if (!unreadableReported_) {
      platform::logLine("CSV import: the stored rows (", platform::console::StoreKey(kStoreKey),
                        ") cannot be read; they are kept and no rows are written over them");
      unreadableReported_ = true;
    }
    return false;
  }
  // Encoding 20,000 rows and writing the file take far longer than a frame: the store does both
  // on its writer thread, and a read of the key before then makes the text on the spot.
  const std::uint64_t revision =
      store().setDeferred(kStoreKey, [rows, budget = rowsTreeBudget_] { return nlohmann::json(encodeRows(*rows, budget)); });
  cachedRows_ = std::move(rows);
  cachedRevision_ = revision;
  cacheValid_ = true;
  buffers_->warm(cachedRows_);
  store().synchronizeLater();
  return true;
}

bool CSVImportViewModel::setSavedItems(const std::vector<CSVMediaItem>& items) {
  return storeRows(snapshotOf(items));
}

std::optional<std::int64_t> CSVImportViewModel::rowsPastTheBudget(const std::vector<CSVMediaItem>& items) const {
  std::string text;
  try {
    text = platform::encodeText(items);
  } catch (const std::exception&) {
    return std::nullopt;  // not the budget: the write itself refuses it
  }
  const std::size_t tree = platform::jsonTreeBytes(text);
  const bool treeFits = tree <= rowsTreeBudget_;
  const bool fileFits = store().wouldFit(kStoreKey, nlohmann::json(text));
  if (treeFits && fileFits) return std::nullopt;
  // The rows scale about linearly: the larger of the two shares says how many would fit.
  double share = 1.0;
  if (!treeFits) share = std::min(share, static_cast<double>(rowsTreeBudget_) / static_cast<double>(tree));
  if (!fileFits) {
    const double fileBudget = static_cast<double>(platform::DefaultsStore::kMaxFileBytes);
    share = std::min(share, fileBudget / (static_cast<double>(text.size()) * 1.3 + 1.0));
  }
  return static_cast<std::int64_t>(static_cast<double>(items.size()) * share * 0.95);
}

std::vector<CSVMediaItem> CSVImportViewModel::filtered(const std::function<bool(const CSVMediaItem&)>& keep) const {
  std::vector<CSVMediaItem> out;
  for (auto& item : savedItems()) {
    if (keep(item)) out.push_back(std::move(item));
  }
  return out;
}

std::vector<CSVMediaItem> CSVImportViewModel::completedItems() const {
  return filtered([](const CSVMediaItem& i) { return i.isSaved; });
}
std::vector<CSVMediaItem> CSVImportViewModel::pendingItems() const { return filtered(isPending); }
std::vector<CSVMediaItem> CSVImportViewModel::processingItems() const {
  return filtered([](const CSVMediaItem& i) { return i.isProcessing; });
}
std::vector<CSVMediaItem> CSVImportViewModel::stuckItems() const {
  const Timestamp at = now();
  return filtered([at](const CSVMediaItem& i) { return i.isStuck(at); });
}
std::vector<CSVMediaItem> CSVImportViewModel::failedItems() const {
  return filtered([](const CSVMediaItem& i) { return !i.isSaved && i.errorMsg.has_value(); });
}

void CSVImportViewModel::saveCurrentState() {
  // The same rows again, without a copy.
  if (auto rows = readStored()) storeRows(std::move(rows));
  else setSavedItems({});
}
void CSVImportViewModel::saveItems(const std::vector<CSVMediaItem>& items) { setSavedItems(items); }

bool CSVImportViewModel::hasUnfinishedImport() const { return !stuckItems().empty() || !processingItems().empty(); }

std::int64_t CSVImportViewModel::unfinishedItemsCount() const {
  return static_cast<std::int64_t>(stuckItems().size() + processingItems().size());
}

// ---- resets, clearing, stopping ----------------------------------------------------------------

void CSVImportViewModel::loadSavedItems() {
  auto items = savedItems();
  const Timestamp at = now();
  bool changed = false;
  std::int64_t stuck = 0;
  for (std::size_t position = 0; position < items.size(); ++position) {
    CSVMediaItem& item = items[position];
    const bool isStuck = item.isStuck(at);
    if (!isStuck && !(item.isProcessing && !item.isSaved)) continue;
    if (isStuck) ++stuck;
    resetRow(item);
    changed = true;
    logReset("Resetovaná zaseknutá položka: ", item, position);
  }
  if (changed) setSavedItems(items);
  if (items.empty()) return;
  platform::logLine("Načítaných ", items.size(), " uložených položiek");
  auto pending = pendingItems();
  if (!pending.empty()) platform::logLine("Nájdené ", pending.size(), " nedokončené položky");
  if (stuck > 0) platform::logLine("Obnovené ", stuck, " zaseknuté položky");
}

void CSVImportViewModel::resetStuckItems() {
  auto items = savedItems();
  const Timestamp at = now();
  bool changed = false;
  for (std::size_t position = 0; position < items.size(); ++position) {
    CSVMediaItem& item = items[position];
    if (!item.isStuck(at) && !item.isProcessing) continue;
    resetRow(item);
    changed = true;
    logReset("Manuálne resetovaná položka: ", item, position);
  }
  if (changed) {
    setSavedItems(items);
    alertMessage = "Resetované zaseknuté položky. Môžete pokračovať v importe.";
  } else {
    alertMessage = "Žiadne zaseknuté položky na resetovanie.";
  }
  showAlert = true;
}

void CSVImportViewModel::clearInput() {
  csvText.clear();
  importedItems.clear();
}

void CSVImportViewModel::clearAllData() {
  // The one write that replaces an unreadable stored value: the user asked for it to go.
  store().set(kStoreKey, std::string("[]"));
  store().synchronizeLater();
  unreadableReported_ = false;
  importedItems.clear();
  csvText.clear();
  alertMessage = "Všetky uložené dáta boli vymazané";
  showAlert = true;
}

void CSVImportViewModel::stopImport() {
  shouldStopImport = true;
  saveCurrentState();
  // A running import ends by itself once its rows in flight are done.
  if (run_) return;
  after(std::chrono::seconds(1), [this] { endStop(); });
}

void CSVImportViewModel::endStop() {
  if (run_) return;  // a run started meanwhile ends the busy state itself
  isProcessing = false;
  currentProgressItems.clear();
  shouldStopImport = false;
  alertMessage = kStopMessage;
  showAlert = true;
}

void CSVImportViewModel::after(std::chrono::milliseconds delay, std::function<void()> work) {
  const std::uint64_t id = nextDelay_++;
  std::weak_ptr<CSVImportViewModel> weak = weak_from_this();
  auto clock = clock_;
  delays_[id] = std::make_unique<platform::Task<void>>([weak, clock, delay, id, work = std::move(work)] {
    try {
      clock->sleepFor(delay);
    } catch (const platform::Cancelled&) {
      return;  // only the view model going away cancels a pause
    }
    platform::MainQueue::post([weak, id, work] {
      auto self = weak.lock();
      if (!self) return;
      self->delays_.erase(id);
      work();
    });
  });
}

// ---- auto-save ---------------------------------------------------------------------------------

void CSVImportViewModel::startAutoSave() {
  if (autoSaveTimer_) autoSaveTimer_->invalidate();
  std::weak_ptr<CSVImportViewModel> weak = weak_from_this();
  autoSaveTimer_ = timers_(kAutoSaveInterval, [weak] {
    if (auto self = weak.lock()) self->saveCurrentState();
  });
}

void CSVImportViewModel::stopAutoSave() {
  if (autoSaveTimer_) autoSaveTimer_->invalidate();
  autoSaveTimer_.reset();
}

// ---- the import run ----------------------------------------------------------------------------

void CSVImportViewModel::resumeImport() {
  if (run_) {
    platform::logLine("CSV import: an import is already running");
    return;
  }
  auto rows = pendingItems();
  auto failed = failedItems();
  rows.insert(rows.end(), failed.begin(), failed.end());
  importedItems = std::move(rows);
  startImport();
}

void CSVImportViewModel::startImport() {
  if (run_) {
    platform::logLine("CSV import: an import is already running");
    return;
  }
  // A stop asked for before this run belongs to no run.
  shouldStopImport = false;
  isProcessing = true;
  currentProgressItems.clear();
  auto run = std::make_shared<Run>();
  // One copy of the stored rows: with tens of thousands of them every further copy shows.
  if (auto buffer = buffers_->take()) run->working = std::move(*buffer);
  if (auto rows = readStored()) run->working = *rows;
  else run->working.clear();
  run->initialCompleted = std::count_if(run->working.begin(), run->working.end(),
                                        [](const CSVMediaItem& i) { return i.isSaved; });
  run->completed = run->initialCompleted;
  importProgress = run->initialCompleted;
  run->total = static_cast<std::int64_t>(run->working.size());
  for (std::size_t p = 0; p < run->working.size(); ++p) {
    if (isPending(run->working[p])) run->todo.push_back(p);
  }
  run_ = run;
  if (run->todo.empty()) {
    endRun(run);
    return;
  }
  run->importer = rowImporter();
  const std::size_t first = std::min(kParallelRows, run->todo.size());
  for (std::size_t i = 0; i < first; ++i) startRow(run);
  // From here the store shows the rows as being imported; a restart finds them there.
  setSavedItems(run->working);
}

std::function<void(const CSVMediaItem&)> CSVImportViewModel::rowImporter() {
  if (rowImport_) return rowImport_;
  // The row's thread holds the services, never the view model, so that the view model can go
  // away (cancelling the row) whatever the row is waiting for. They are resolved here, on the
  // main thread: the coordinator's getters make and replace services there.
  std::weak_ptr<CSVImportViewModel> weak = weak_from_this();
  auto services = std::make_shared<const ResolvedImportServices>(services_.resolve());
  return [services, weak](const CSVMediaItem& row) { importRow(*services, row, titleShower(weak, row.url)); };
}

std::function<void(const std::optional<std::string>&)> CSVImportViewModel::titleShower(
    std::weak_ptr<CSVImportViewModel> weak, std::string url) {
  return [weak = std::move(weak), url = std::move(url)](const std::optional<std::string>& title) {
    platform::MainQueue::post([weak, url, title] {
      auto self = weak.lock();
      if (!self) return;
      for (auto& shown : self->currentProgressItems) {
        if (shown.url == url) {
          shown.title = title;
          break;
        }
      }
    });
  };
}

void CSVImportViewModel::startRow(const std::shared_ptr<Run>& run) {
  const std::size_t position = run->todo[run->next];
  const CSVMediaItem row = run->working[position];
  ++run->next;
  CSVMediaItem& stored = run->working[position];
  stored.isProcessing = true;
  stored.lastProcessedAt = now();
  stored.errorMsg.reset();
  const bool listed = std::any_of(currentProgressItems.begin(), currentProgressItems.end(),
                                  [&row = row](const CSVMediaItem& shown) { return shown.url == row.url; });
  if (!listed) currentProgressItems.push_back(row);

  std::weak_ptr<CSVImportViewModel> weak = weak_from_this();
  std::weak_ptr<Run> weakRun = run;
  auto importer = run->importer;
  run->inFlight[position] = std::make_unique<platform::Task<void>>([weak, weakRun, importer, row = row, position = position] {
    Outcome outcome{position, false, std::nullopt};
    platform::console::Text console;  // the failure in English, for the console
    try {
      importer(row);
      outcome.success = true;
    } catch (const platform::Cancelled&) {
      return;  // the view model went away
    } catch (const std::exception& error) {
      outcome.error = platform::viewerText(error);
      console = platform::consoleText(error);
    } catch (...) {
      outcome.error = "Unknown error";
      console = platform::console::Text("Unknown error");
    }
    if (outcome.error) platform::logLine("Error importing item ", position, ": ", console);
    platform::MainQueue::post([weak, weakRun, outcome] {
      auto self = weak.lock();
      auto run = weakRun.lock();
      if (self && run) self->rowFinished(run, outcome);
    });
  });
}

void CSVImportViewModel::rowFinished(const std::shared_ptr<Run>& run, const Outcome& outcome) {
  if (run != run_) return;
  // The row's thread has handed its outcome over and is ending.
  run->inFlight.erase(outcome.position);

  // Applied also after a stop: the row's saves have happened.
  CSVMediaItem& row = run->working[outcome.position];
  const std::string url = row.url;
  if (outcome.success) {
    ++run->completed;
    row.isSaved = true;
  } else {
    row.isSaved = false;
    row.errorMsg = outcome.error;
  }
  row.isProcessing = false;
  row.lastProcessedAt = now();
  ++run->outcomes;

  std::erase_if(currentProgressItems, [&](const CSVMediaItem& shown) { return shown.url == url; });
  importProgress = run->initialCompleted + run->outcomes;
  alertMessage = platform::localized("importing_item", {static_cast<long long>(importProgress),
                                                        static_cast<long long>(run->total)});
  // The next row starts before the rows are stored: one write shows both changes.
  if (!shouldStopImport && run->next < run->todo.size()) startRow(run);
  setSavedItems(run->working);
  importedItems = run->working;

  if (run->inFlight.empty()) endRun(run);
}

void CSVImportViewModel::endRun(const std::shared_ptr<Run>& run) {
  if (run != run_) return;
  const bool stopped = shouldStopImport;
  if (stopped) {
    bool changed = false;
    for (auto& row : run->working) {
      if (!row.isProcessing) continue;
      row.isProcessing = false;
      row.lastProcessedAt = now();
      changed = true;
    }
    if (changed) setSavedItems(run->working);
  }
  run_.reset();
  isProcessing = false;
  currentProgressItems.clear();
  if (stopped) {
    shouldStopImport = false;
    alertMessage = kStopMessage;
  } else {
    const std::int64_t saved = run->completed - run->initialCompleted;
    const auto todo = static_cast<std::int64_t>(run->todo.size());
    std::string head = platform::localized("import_completed", {static_cast<long long>(saved)});
    if (saved == todo && todo > 0) {
      alertMessage = head;
    } else {
      alertMessage = head + " (" + std::to_string(todo - saved) + " failed)";
    }
  }
  showAlert = true;
}

}  // namespace tavek::csvimport
