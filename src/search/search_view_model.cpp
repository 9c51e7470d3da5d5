/*
 * Runs a debounced TMDb search for the text in the field and keeps a history of past queries in
 * the local defaults store and, when available, in iCloud. A text change starts a search task and
 * a separate history timer; whichever way the request ends, its outcome lands in the fields that
 * content() turns into a screen state. History changes go through saveHistory(), which writes
 * locally first and then to the cloud. Loading runs the other way: both copies are decoded, merged
 * and saved again if they differ in length. Callbacks hold the model weakly, so it must be owned
 * by a shared_ptr.
 */
#include "search/search_view_model.hpp"

#include <algorithm>
#include <cstdio>
#include <map>

#include "platform/config.hpp"
#include "platform/error_text.hpp"
#include "platform/http.hpp"
#include "platform/localization.hpp"
#include "platform/log.hpp"
#include "platform/text.hpp"
#include "tmdb/client/client.hpp"
#include "tmdb/models/errors.hpp"
#include "ui/task_hook.hpp"

namespace tavek::search {

using platform::logLine;

// One search from keystroke to answer: first the pause, then the request. It stays in searchTask_
// after being cancelled, so appear() can tell an interrupted search from a running one.
struct SearchViewModel::SearchTask {
  std::shared_ptr<Scheduled> pause;
  ui::TaskHook request;
  bool cancelled = false;
};

namespace {

}  // namespace

// Each dependency missing from the environment falls back to the shared or system one. The other
// initialisers read environment_, so it has to be declared before them in the class, as members
// are initialised in declaration order.
SearchViewModel::SearchViewModel(SearchEnvironment environment, std::string language)
    : environment_(std::move(environment)),
      defaults_(environment_.defaults ? *environment_.defaults : platform::DefaultsStore::shared()),
      cloudStore_(environment_.cloudStore ? environment_.cloudStore : platform::CloudStore::shared()),
      scheduler_(environment_.scheduler ? environment_.scheduler : Scheduler::mainQueue()),
      clock_(environment_.clock ? environment_.clock : platform::Clock::system()),
      language_(std::move(language)) {}

// Pending callbacks would find their weak pointer empty anyway; cancelling here also stops the
// timers and the request themselves. The task and timer pointers may be null, as they are set on
// first use.
SearchViewModel::~SearchViewModel() {
  if (searchTask_) cancelSearchTask();
  if (historyTask_) historyTask_->cancel();
  if (checkTimer_) checkTimer_->cancel();
  for (auto& work : delayed_) work->cancel();
}

// ---- what the screen shows ---------------------------------------------------------------------

SearchViewModel::Content SearchViewModel::content() const {
  // The order of the tests decides. Loading comes first because old results stay in searchResults
  // while a new search runs, and a retry keeps its own state so that the earlier error can remain
  // in view.
  if (isLoading) return retriedError ? Content::retrying : Content::loading;
  if (searchError && !searchText.empty()) return Content::failed;
  if (searchResults.empty() && !searchText.empty()) return Content::noResults;
  if (searchText.empty()) return searchHistory.empty() ? Content::prompt : Content::history;
  return Content::results;
}

// Encodes the whole history on each call to measure it. The limits are exclusive: exactly half of
// maxDataSize still gives none, 60% gives gauge and 81% gives warning.
SearchViewModel::StorageMark SearchViewModel::storageMark() const {
  const double ratio =
      static_cast<double>(encodeHistoryText(searchHistory).size()) / static_cast<double>(maxDataSize);
  if (ratio > 0.8) return StorageMark::warning;
  if (ratio > 0.5) return StorageMark::gauge;
  return StorageMark::none;
}

// ---- events ------------------------------------------------------------------------------------

void SearchViewModel::searchTextChanged(const std::string& text) {
  searchText = text;
  startSearch(text);
  scheduleHistoryUpdate(text);
}

void SearchViewModel::retry() {
  if (!searchError) return;
  // A failure for want of a key shows no Try Again to keep busy.
  std::optional<std::string> failed;
  // The message has to be copied before startSearch(), which clears both searchError and
  // retriedError.
  if (!searchNeedsTMDbKey) failed = searchError;
  startSearch(searchText);
  // Set only if a search really began: text that trims to nothing leaves isLoading false, and then
  // there is no retry to show.
  if (isLoading) retriedError = std::move(failed);
}

// Results already shown are in the old language, so the same text is searched again. The new
// language must be stored first, since the request reads language_ when it starts.
void SearchViewModel::languageChanged(const std::string& language) {
  if (language == language_) return;
  language_ = language;
  if (searchText.empty()) return;
  startSearch(searchText);
}

void SearchViewModel::appear() {
  // Availability comes first because loadHistory() reads isICloudAvailable to decide whether to
  // ask the cloud at all.
  checkICloudAvailability();
  setupCloudObservers();
  loadHistory();
  // A search that leaving the screen cancelled would otherwise leave the spinner up for good.
  if (isLoading && searchTask_ && searchTask_->cancelled) startSearch(searchText);
}

// isLoading is left as it is, so a search cut off here still counts as loading and appear() starts
// it again. A query waiting for its history pause is dropped, not recorded.
void SearchViewModel::disappear() {
  if (searchTask_) cancelSearchTask();
  if (historyTask_) historyTask_->cancel();
  removeCloudObservers();
  stopICloudCheckTimer();
}

// Choosing a hit records the query at once, without waiting for the history pause. The result then
// goes into the one selection field that matches its type.
void SearchViewModel::select(const SearchResult& result) {
  recordCurrentQuery();
  switch (result.mediaType) {
    case SearchResultType::movie: selectedMovie = result; break;
    case SearchResultType::tvSeries: selectedTVShow = result; break;
    case SearchResultType::person: selectedPerson = result; break;
  }
}

void SearchViewModel::selectHistoryItem(const SearchHistoryItem& item) {
  const std::string query = item.query;  // the item may go with the history below
  const bool changed = searchText != query;
  searchText = query;
  // Runs even when the text is unchanged, so picking the query already in the field searches
  // again. When the text did change, the second start below cancels this one during its pause, and
  // only one request goes out.
  startSearch(query);
  // The field's change reaches the change handler as typing does.
  if (changed) {
    startSearch(searchText);
    scheduleHistoryUpdate(searchText);
  }
}

// Goes by id, not by query text, and saves even if nothing matched. The save carries the shorter
// list to both stores.
void SearchViewModel::removeHistoryItem(const std::string& id) {
  std::erase_if(searchHistory, [&](const SearchHistoryItem& item) { return item.id == id; });
  saveHistory();
}

void SearchViewModel::clearHistory() {
  searchHistory.clear();
  saveHistory();
}

// ---- search ------------------------------------------------------------------------------------

void SearchViewModel::cancelSearchTask() {
  // Callers must check that searchTask_ is set. The flag makes a pause callback that still runs
  // return early, while the two cancels stop whichever stage the task has reached.
  searchTask_->cancelled = true;
  if (searchTask_->pause) searchTask_->pause->cancel();
  searchTask_->request.cancel();
}

void SearchViewModel::startSearch(const std::string& query) {
  if (searchTask_) cancelSearchTask();
  // The error fields are cleared for every start, so a message from an earlier query does not
  // outlive it. searchResults is kept until the new answer or failure replaces it.
  searchError.reset();
  retriedError.reset();
  searchNeedsTMDbKey = false;
  const std::string trimmed = platform::trimmedWhitespace(query);
  // Blank text ends the search here: the earlier task is already cancelled, and isLoading is
  // false, so appear() will not revive it.
  if (trimmed.empty()) {
    searchResults.clear();
    isLoading = false;
    return;
  }
  isLoading = true;
  auto task = std::make_shared<SearchTask>();
  searchTask_ = task;
  std::weak_ptr<SearchViewModel> weak = weak_from_this();
  // The task owns its pause, so a callback holding the task strongly could keep both alive in a
  // cycle. The weak pointer also ends the callback when a newer search has replaced the task.
  std::weak_ptr<SearchTask> weakTask = task;
  // The pause is the debounce: the next keystroke cancels the task before it asks TMDb.
  task->pause = scheduler_->after(searchPause, [weak, weakTask, trimmed] {
    auto self = weak.lock();
    auto task = weakTask.lock();
    if (!self || !task || task->cancelled) return;
    self->runSearchRequest(task, trimmed);
  });
}

void SearchViewModel::runSearchRequest(const std::shared_ptr<SearchTask>& task, const std::string& query) {
  std::weak_ptr<SearchViewModel> weak = weak_from_this();
  // Shared by the missing client below and by a failed request. It builds two texts: description
  // for the screen and console for the log. The defaults set first remain for anything thrown that
  // is not a std::exception.
  auto fail = [weak](std::exception_ptr error) {
    auto self = weak.lock();
    if (!self) return;
    std::string description = platform::localized("unknown error");
    bool needsKey = false;
    // The console is English whatever the interface language, and says what TMDb lacks; a
    // service the transport could not reach it has named already.
    platform::console::Text console("unknown error");
    bool told = false;
    try {
      std::rethrow_exception(error);
    } catch (const platform::NotConfigured& e) {
      description = e.what();
      // Only a missing TMDb key sets this, whatever the case of the service name. The flag later
      // keeps retry() from showing the failed message during a new attempt.
      needsKey = platform::toLower(e.service()) == "tmdb";
      console = needsKey ? platform::console::Text("the service \"tmdb\" has no API key (its \"apiKey\" in "
                                                   "config.json; see the README's table of services)")
                         : platform::consoleText(e);
    } catch (const tmdb::TMDbError& e) {
      description = e.what();
      console = e.consoleText();
      told = platform::needsNoLine(e.cause());
    } catch (const std::exception& e) {
      description = e.what();
      console = platform::consoleText(e);
      told = platform::needsNoLine(e);
    } catch (...) {
    }
    // told means that the cause needs no further line, so one failure is not logged twice. The
    // screen state below is set in either case.
    if (!told) logLine("Search failed: ", console);
    self->searchResults.clear();
    self->searchError = description;
    self->searchNeedsTMDbKey = needsKey;
    self->retriedError.reset();
    self->isLoading = false;
  };
  // The factory is asked for each request, not once at construction, so a client that becomes
  // available later is picked up by the next search.
  auto client = environment_.tmdbApi ? environment_.tmdbApi() : nullptr;
  if (!client) {
    fail(std::make_exception_ptr(platform::Failure(platform::console::Text("TMDb is not configured"))));
    return;
  }
  const std::string language = language_;
  task->request.start<tmdb::PageableListResult<tmdb::Media>>(
      [client, query, language] { return client->search()->searchAll(query, std::nullopt, std::nullopt, language); },
      [weak](tmdb::PageableListResult<tmdb::Media> page) {
        auto self = weak.lock();
        if (!self) return;
        // The new list is built completely before it replaces the old one. No error needs clearing
        // here, as startSearch() did that before the request.
        std::vector<SearchResult> results;
        results.reserve(page.results.size());
        for (const auto& media : page.results) results.push_back(searchTabResult(media));
        self->searchResults = std::move(results);
        self->retriedError.reset();
        self->isLoading = false;
      },
      fail);
}

// ---- recording ---------------------------------------------------------------------------------

void SearchViewModel::scheduleHistoryUpdate(const std::string& query) {
  // Cancelling comes before the test for blank text, so emptying the field also drops a query that
  // was waiting. While typing goes on, each change restarts the pause and only the last text can
  // be recorded.
  if (historyTask_) historyTask_->cancel();
  const std::string trimmed = platform::trimmedWhitespace(query);
  if (trimmed.empty()) return;
  std::weak_ptr<SearchViewModel> weak = weak_from_this();
  historyTask_ = scheduler_->after(historyPause, [weak, trimmed] {
    auto self = weak.lock();
    // A query that found nothing is not worth keeping.
    if (self && !self->searchResults.empty()) self->addToHistory(trimmed);
  });
}

void SearchViewModel::recordCurrentQuery() {
  const std::string trimmed = platform::trimmedWhitespace(searchText);
  if (trimmed.empty()) return;
  // The pending timer would add the same query again after this one, so it is stopped first.
  // Unlike that timer, this path does not ask whether there are results.
  if (historyTask_) historyTask_->cancel();
  addToHistory(trimmed);
}

// Keeps the list newest first with one entry per query, ignoring case. With "Dune" and "Alien"
// stored, adding " dune " trims it, erases "Dune" by the key "dune" and leaves "dune", "Alien":
// the latest spelling wins. Both trimming steps rely on this order, as they cut from the end.
void SearchViewModel::addToHistory(const std::string& query) {
  const std::string trimmed = platform::trimmedWhitespace(query);
  if (trimmed.empty()) return;
  const std::string key = platform::toLower(trimmed);
  std::erase_if(searchHistory, [&](const SearchHistoryItem& item) { return platform::toLower(item.query) == key; });
  searchHistory.insert(searchHistory.begin(), SearchHistoryItem(trimmed, clock_->now()));
  trimHistory();
  saveHistory();
}

// Applies two limits in turn, first the number of items and then the encoded size. The size loop
// encodes again after each removal and stops at ten items even if they are still too large, so
// callers cannot assume that the result fits maxDataSize.
void SearchViewModel::trimHistory() {
  if (searchHistory.size() > maxHistoryItems) {
    searchHistory.erase(searchHistory.begin() + maxHistoryItems, searchHistory.end());
    logLine("tvOS: Trimmed history to ", maxHistoryItems, " items");
  }
  if (encodeHistoryText(searchHistory).size() <= maxDataSize) return;
  while (searchHistory.size() > 10 && encodeHistoryText(searchHistory).size() > maxDataSize) searchHistory.pop_back();
  logLine("tvOS: Trimmed history to fit ", maxDataSize, " bytes limit");
}

// ---- saving ------------------------------------------------------------------------------------

void SearchViewModel::writeLocal(const platform::Json& list) {
  defaults_.set(historyKey, list);
  defaults_.synchronizeLater();
}

void SearchViewModel::saveHistory() {
  // A save from outside the quota handling earns a fresh retry. The quota handler calls
  // writeHistory() directly, because passing through here would clear its flag and let it retry
  // again and again.
  quotaRetried_ = false;
  writeHistory();
}

void SearchViewModel::writeHistory() {
  // Lists that came from a merge or from the old format have not been trimmed yet, so it is done
  // here as well.
  trimHistory();
  platform::Json encoded = encodeHistory(searchHistory);
  const std::string text = encodeHistoryText(searchHistory);
  // The local copy is written before anything about the cloud is decided, so it exists even when
  // the cloud is unavailable or refuses. It may hold more items than the cloud copy, which can be
  // shortened below.
  writeLocal(encoded);
  logLine("Saved ", searchHistory.size(), " items (", text.size(), " bytes) to local storage");
  if (!isICloudAvailable) return;

  platform::Json payload = std::move(encoded);
  std::size_t payloadBytes = text.size();
  if (payloadBytes > maxDataSize) {
    logLine("tvOS Warning: Data size ", payloadBytes, " exceeds safe limit ", maxDataSize);
    // trimHistory() stops at ten items, so only a short list of very long queries gets here. Items
    // go one by one from the old end, down to five at the lowest, and payload and payloadBytes are
    // replaced together as soon as a shorter list fits.
    while (searchHistory.size() > 5) {
      searchHistory.pop_back();
      const std::string smaller = encodeHistoryText(searchHistory);
      if (smaller.size() <= maxDataSize) {
        payload = encodeHistory(searchHistory);
        payloadBytes = smaller.size();
        break;
      }
    }
  }
  if (payloadBytes > platform::CloudStore::kMaxTotalBytes) {
    // The store would refuse it and announce a quota violation, whose handling saves again: a
    // loop without end. The defaults store keeps the history meanwhile.
    logLine("tvOS Warning: ", searchHistory.size(), " items (", payloadBytes,
            " bytes) cannot fit in iCloud; kept in local storage only");
    return;
  }
  const bool written = cloudStore_->set(historyKey, std::move(payload));
  cloudStore_->synchronize();
  // A refused or failed write was reported by the store, with what it refused and why.
  if (!written) return;
  logLine("Saved ", searchHistory.size(), " items (", payloadBytes, " bytes) to iCloud");
  // The read-back waits half a second after the write.
  later(std::chrono::milliseconds(500), [](SearchViewModel& self) { self.verifyICloudSave(); });
}

// Only logs. It checks that the stored value decodes as a list, not that it equals what was
// written, and nothing is written again on failure.
void SearchViewModel::verifyICloudSave() {
  if (auto items = decodeStored(cloudStore_->value(historyKey)))
    logLine("iCloud save verified: ", items->size(), " items");
  else
    logLine("Warning: iCloud save verification failed");
}

// ---- availability and observers ---------------------------------------------------------------

void SearchViewModel::checkICloudAvailability() {
  // The old state is kept so that only a change triggers work. The timer calls this again and
  // again, and without the comparison each tick would start another migration or backup.
  const bool was = isICloudAvailable;
  if (cloudStore_->isAvailable()) {
    // Set before the migration starts, because the saving inside it reads this flag to decide
    // whether to write to the cloud.
    isICloudAvailable = true;
    logLine("iCloud is available");
    if (!was) {
      logLine("iCloud became available - triggering migration");
      migrateLocalHistoryToCloud();
    }
  } else {
    isICloudAvailable = false;
    logLine("iCloud is not available - using local storage");
    if (was) {
      logLine("iCloud became unavailable - ensuring local backup");
      ensureLocalBackup();
    }
  }
}

void SearchViewModel::setupCloudObservers() {
  auto& center = platform::NotificationCenter::shared();
  std::weak_ptr<SearchViewModel> weak = weak_from_this();
  // The callback only compares this address and does not use the store through it. A notification
  // without a CloudStoreChange passes the comparison, but handleCloudStoreChange() then ignores
  // it.
  const platform::CloudStore* store = cloudStore_.get();
  changeObserver_ = platform::ObserverToken(center.addObserver(
      platform::kCloudStoreDidChangeExternally,
      [weak, store](const platform::Notification& notification) {
        const auto* change = std::any_cast<platform::CloudStoreChange>(&notification.object);
        if (change && change->store != store) return;  // another store's news
        if (auto self = weak.lock()) self->handleCloudStoreChange(notification);
      },
      platform::Delivery::mainQueue));
  identityObserver_ = platform::ObserverToken(center.addObserver(
      platform::kCloudIdentityDidChange,
      [weak](const platform::Notification&) {
        auto self = weak.lock();
        if (!self) return;
        logLine("iCloud identity changed - rechecking availability");
        self->checkICloudAvailability();
      },
      platform::Delivery::mainQueue));
  startICloudCheckTimer();
}

void SearchViewModel::startICloudCheckTimer() {
  // Appearing twice without disappearing must not leave a second timer running.
  if (checkTimer_) checkTimer_->cancel();
  std::weak_ptr<SearchViewModel> weak = weak_from_this();
  checkTimer_ = scheduler_->every(availabilityInterval, [weak] {
    if (auto self = weak.lock()) self->checkICloudAvailability();
  });
}

void SearchViewModel::stopICloudCheckTimer() {
  if (checkTimer_) checkTimer_->cancel();
  checkTimer_.reset();
}

void SearchViewModel::removeCloudObservers() {
  changeObserver_ = platform::ObserverToken();
  identityObserver_ = platform::ObserverToken();
}

void SearchViewModel::handleCloudStoreChange(const platform::Notification& notification) {
  const auto* change = std::any_cast<platform::CloudStoreChange>(&notification.object);
  if (!change) return;
  if (change->reason == static_cast<int>(platform::CloudChangeReason::quotaViolation)) {
    // A quota notice that names no keys is taken to concern the history; one that names keys
    // counts only if historyKey is among them.
    if (change->changedKeys && std::find(change->changedKeys->begin(), change->changedKeys->end(), historyKey) ==
                                   change->changedKeys->end())
      return;  // another key's refusal: the history is not what filled the store
    // The store is full as a whole file, also with keys written by other devices, so a shorter
    // history may still not fit: one retry after trimming, and only when trimming shortened it.
    if (quotaRetried_) return;
    onMainQueue([](SearchViewModel& self) {
      // Tested again because several notices can be queued before the first of these runs. With 80
      // items the first cuts the list to 50 and writes it; the next finds the flag set and stops,
      // until an ordinary save clears it.
      if (self.quotaRetried_) return;
      if (self.searchHistory.size() <= 50) {
        logLine("iCloud KVS is full: the history is kept in local storage only");
        return;
      }
      logLine("\u26A0\uFE0F iCloud KVS quota violation - reducing history size");
      self.searchHistory.erase(self.searchHistory.begin() + 50, self.searchHistory.end());
      // Has to be set before writing, since the write itself can bring on the next quota notice.
      self.quotaRetried_ = true;
      self.writeHistory();
    });
    return;
  }
  if (change->reason == static_cast<int>(platform::CloudChangeReason::accountChange)) {
    logLine("\U0001F4F1 iCloud account changed - rechecking availability");
    checkICloudAvailability();
    return;
  }
  // Here missing keys mean that there is nothing to do, unlike in the quota case above. Other keys
  // of the same store are ignored too.
  if (!change->changedKeys) return;
  const auto& keys = *change->changedKeys;
  if (std::find(keys.begin(), keys.end(), historyKey) == keys.end()) return;
  onMainQueue([](SearchViewModel& self) {
    // Raised before loading and lowered by a one-second timer, not by the load ending.
    self.isSyncing = true;
    self.loadHistory();
    self.later(std::chrono::milliseconds(1000), [](SearchViewModel& me) { me.isSyncing = false; });
  });
}

void SearchViewModel::printStorageStats() {
  const std::size_t bytes = encodeHistoryText(searchHistory).size();
  const double percent = static_cast<double>(bytes) / static_cast<double>(maxDataSize) * 100;
  // As "%.1f" writes it, in its two numbers.
  char formatted[32];
  // Rounding first and splitting the text afterwards keeps the carry right: 9.96 becomes "10.0"
  // and so 10 and 0, where splitting the number itself would give 9 and a tenth of 10.
  std::snprintf(formatted, sizeof formatted, "%.1f", percent);
  long long whole = 0;
  int tenth = 0;
  std::sscanf(formatted, "%lld.%d", &whole, &tenth);
  logLine("\U0001F4FA tvOS Storage Stats:");
  logLine("   \u2022 Items: ", searchHistory.size(), "/", maxHistoryItems);
  logLine("   \u2022 Size: ", bytes, "/", maxDataSize, " bytes (", whole, ".", tenth, "%)");
  logLine("   \u2022 iCloud Available: ", isICloudAvailable ? platform::console::Words("true") : platform::console::Words("false"));
  if (percent > 80.0) logLine("\u26A0\uFE0F  tvOS Warning: Approaching storage limit!");
}

// ---- loading -----------------------------------------------------------------------------------

std::optional<std::vector<SearchHistoryItem>> SearchViewModel::decodeStored(
    const std::optional<platform::Json>& value) const {
  // Empty means that no value is stored or that it is not a list. A list with some unreadable
  // items still counts as a success and returns the readable ones.
  if (!value) return std::nullopt;
  auto decoded = decodeHistory(*value);
  // One line per damaged stored value: the local and the cloud copy of one history are one value,
  // and a value read again (a merge, a save read back) is the same damage, not more of it. The
  // text is compared, as a file read back may hold a number in another of JSON's number kinds.
  const bool damaged = !decoded || decoded->skipped > 0;
  // insert() reports true only the first time a hash is seen, which limits the log to one line per
  // damaged text. The replace handler matters because dump() by default throws on invalid UTF-8,
  // which damaged data may contain.
  if (damaged && reportedDamage_.insert(std::hash<std::string>{}(
                                value->dump(-1, ' ', false, platform::Json::error_handler_t::replace))).second) {
    if (!decoded)
      logLine("The stored search history is not a list; skipped");
    else
      logLine("Skipped ", decoded->skipped, " unreadable search history items");
  }
  if (!decoded) return std::nullopt;
  return std::move(decoded->items);
}

void SearchViewModel::loadHistory() {
  const bool cloud = isICloudAvailable;
  std::vector<SearchHistoryItem> local = loadHistoryFromLocal();
  // The common end of both paths, run at once without the cloud or after the cloud has answered.
  // The old format is consulted only if the merge produced nothing, so it cannot overwrite newer
  // history.
  auto finish = [](SearchViewModel& self, const std::vector<SearchHistoryItem>& cloudList,
                   const std::vector<SearchHistoryItem>& localList) {
    self.mergeHistory(cloudList, localList);
    if (self.searchHistory.empty()) self.migrateLegacyHistory();
    self.printStorageStats();
  };
  if (!cloud) {
    finish(*this, {}, local);
    return;
  }
  std::weak_ptr<SearchViewModel> weak = weak_from_this();
  loadHistoryFromCloud([weak, finish, local = std::move(local)](std::vector<SearchHistoryItem> cloudList) {
    if (auto self = weak.lock()) finish(*self, cloudList, local);
  });
}

std::vector<SearchHistoryItem> SearchViewModel::loadHistoryFromLocal() {
  auto items = decodeStored(defaults_.value(historyKey));
  if (!items) return {};
  logLine("Successfully loaded ", items->size(), " items from local storage");
  return std::move(*items);
}

void SearchViewModel::loadHistoryFromCloud(std::function<void(std::vector<SearchHistoryItem>)> done) {
  cloudStore_->synchronize();
  cloudAttempt(1, std::move(done));
}

// Tries up to three times, waiting one second after the first failure and two after the second, so
// giving up takes about three seconds. Giving up passes an empty list to done, which callers
// cannot tell from an empty cloud. If the model goes away between tries, done is not called.
void SearchViewModel::cloudAttempt(int attempt, std::function<void(std::vector<SearchHistoryItem>)> done) {
  if (auto items = decodeStored(cloudStore_->value(historyKey))) {
    logLine("Successfully loaded ", items->size(), " items from iCloud (attempt ", attempt, ")");
    done(std::move(*items));
    return;
  }
  if (attempt >= 3) {
    logLine("Failed to load from iCloud after 3 attempts");
    done({});
    return;
  }
  logLine("Retrying iCloud load, attempt ", attempt + 1);
  later(std::chrono::seconds(attempt), [attempt, done = std::move(done)](SearchViewModel& self) mutable {
    self.cloudStore_->synchronize();
    self.cloudAttempt(attempt + 1, std::move(done));
  });
}

void SearchViewModel::mergeHistory(const std::vector<SearchHistoryItem>& cloud,
                                   const std::vector<SearchHistoryItem>& local) {
  // One entry per query whatever its case: the latest; on a tie the first, so the cloud's.
  std::vector<SearchHistoryItem> kept;
  std::map<std::string, std::size_t> indexByQuery;
  // The cloud list goes first, which gives it the slot when timestamps are equal, as only a
  // strictly later item replaces a kept one.
  for (const auto* list : {&cloud, &local}) {
    for (const auto& item : *list) {
      const std::string key = platform::toLower(item.query);
      // kept.size() is the slot the item will take if its key is new; otherwise emplace() changes
      // nothing and returns the existing slot. For cloud "Dune" at 10 and local "dune" at 20, slot
      // 0 first holds "Dune" and is then overwritten by "dune".
      auto [it, inserted] = indexByQuery.emplace(key, kept.size());
      if (inserted)
        kept.push_back(item);
      else if (item.timestamp > kept[it->second].timestamp)
        kept[it->second] = item;
    }
  }
  // Must be read before the merged list replaces searchHistory, since the decision to save
  // compares the two counts.
  const std::size_t previousCount = searchHistory.size();
  // Restores newest-first order, which trimming from the end depends on. Being stable, the sort
  // leaves items with equal times in the order they were collected.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const SearchHistoryItem& a, const SearchHistoryItem& b) { return a.timestamp > b.timestamp; });
  searchHistory = std::move(kept);
  logLine("Merged history: ", searchHistory.size(), " items (iCloud: ", cloud.size(), ", Local: ", local.size(),
          ", Previous: ", previousCount, ")");
  if (shouldSaveMergedHistory(cloud, local, previousCount)) {
    logLine("Saving merged history to maintain sync");
    saveHistory();
  }
}

bool SearchViewModel::shouldSaveMergedHistory(const std::vector<SearchHistoryItem>& cloud,
                                              const std::vector<SearchHistoryItem>& local,
                                              std::size_t previousCount) {
  // The decision rests on counts alone. This case is also covered by the next test and differs
  // only in its log line. With 4 cloud and 3 local items the answer is yes; with 3, 3 and a
  // previous count of 3 it is no, so a reload that changes no count writes nothing.
  if (isICloudAvailable && !local.empty() && cloud.empty()) {
    logLine("Initial migration: Local -> iCloud");
    return true;
  }
  if (isICloudAvailable && cloud.size() != local.size()) {
    logLine("Sync needed: Different counts between iCloud and local");
    return true;
  }
  if (previousCount != searchHistory.size()) {
    logLine("Save needed: History count changed");
    return true;
  }
  return false;
}

void SearchViewModel::migrateLegacyHistory() {
  auto value = defaults_.value(legacyHistoryKey);
  if (!value || !value->is_array()) return;
  // One element that is not a string rejects the whole old list and leaves it stored untouched.
  for (const auto& element : *value)
    if (!element.is_string()) return;
  const auto now = clock_->now();
  std::vector<SearchHistoryItem> items;
  // The old format has no times, so each item is dated a minute before the one ahead of it: now,
  // now minus 60 s, now minus 120 s. That keeps the old order when a later merge sorts by time.
  for (std::size_t i = 0; i < value->size(); ++i)
    items.emplace_back((*value)[i].get<std::string>(), now - std::chrono::seconds(60 * static_cast<long long>(i)));
  searchHistory = std::move(items);
  logLine("Migrated ", searchHistory.size(), " items from old format");
  saveHistory();
  // The old key goes only after the new form has been handed to the stores, so the history is not
  // without a copy in between.
  defaults_.remove(legacyHistoryKey);
  defaults_.synchronizeLater();
}

void SearchViewModel::migrateLocalHistoryToCloud() {
  std::vector<SearchHistoryItem> local = loadHistoryFromLocal();
  std::weak_ptr<SearchViewModel> weak = weak_from_this();
  loadHistoryFromCloud([weak, local = std::move(local)](std::vector<SearchHistoryItem> cloud) {
    auto self = weak.lock();
    if (!self) return;
    self->mergeHistory(cloud, local);
    // Saves even if the merge saw no need to, so that local items are written to the cloud that
    // has just become available.
    if (!local.empty()) {
      logLine("Migrating ", local.size(), " local items to iCloud");
      self->saveHistory();
    }
  });
}

void SearchViewModel::ensureLocalBackup() {
  // An empty list is not written, so it cannot replace a local copy that still holds items.
  if (searchHistory.empty()) return;
  writeLocal(encodeHistory(searchHistory));
  logLine("Ensured local backup of ", searchHistory.size(), " items");
}

// ---- scheduling helpers ------------------------------------------------------------------------

void SearchViewModel::later(std::chrono::milliseconds delay, std::function<void(SearchViewModel&)> work) {
  // Handles of finished work are dropped before a new one is added, so delayed_ does not grow with
  // each call. Those still pending remain there for the destructor to cancel.
  std::erase_if(delayed_, [](const std::shared_ptr<Scheduled>& s) { return s->finished(); });
  std::weak_ptr<SearchViewModel> weak = weak_from_this();
  delayed_.push_back(scheduler_->after(delay, [weak, work = std::move(work)] {
    if (auto self = weak.lock()) work(*self);
  }));
}

// The work runs later and not inside the caller, so it must check any state it depends on again.
// Unlike later(), it leaves no handle to cancel; the weak pointer alone turns it into a no-op once
// the model is gone.
void SearchViewModel::onMainQueue(std::function<void(SearchViewModel&)> work) {
  std::weak_ptr<SearchViewModel> weak = weak_from_this();
  platform::MainQueue::post([weak, work = std::move(work)] {
    if (auto self = weak.lock()) work(*self);
  });
}

}  // namespace tavek::search
