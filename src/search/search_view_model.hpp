#pragma once
// The state and behaviour of the search tab: the debounced TMDb mixed search, the selection of a
// hit, and the search history kept in the defaults store and mirrored to the cloud key-value
// store (loading and merging both, legacy conversion, recording, caps, availability checks,
// external changes). Lives on the main thread; the search request runs on a background task.
// Console lines here are the history's only reports.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/cloud_store.hpp"
#include "platform/concurrency.hpp"
#include "platform/defaults.hpp"
#include "platform/notifications.hpp"
#include "search/scheduler.hpp"
#include "search/search_history_item.hpp"
#include "search/search_result.hpp"

namespace tavek::tmdb {
class TMDbClient;
}

namespace tavek::search {

// What the tab needs from the application; empty members take the process-wide defaults.
struct SearchEnvironment {
  // The coordinator's TMDb client, asked each time a search request starts.
  std::function<std::shared_ptr<tmdb::TMDbClient>()> tmdbApi;
  platform::DefaultsStore* defaults = nullptr;       // DefaultsStore::shared()
  std::shared_ptr<platform::CloudStore> cloudStore;  // CloudStore::shared()
  std::shared_ptr<Scheduler> scheduler;              // Scheduler::mainQueue()
  std::shared_ptr<platform::Clock> clock;            // Clock::system(): history timestamps
};

class SearchViewModel : public std::enable_shared_from_this<SearchViewModel> {
 public:
  static constexpr const char* historyKey = "search_history_v2";
  static constexpr const char* legacyHistoryKey = "search_history";
  static constexpr std::size_t maxHistoryItems = 100;
  static constexpr std::size_t maxDataSize = 800000;  // bytes of the encoded history
  static constexpr std::chrono::milliseconds searchPause{200};
  static constexpr std::chrono::milliseconds historyPause{2000};
  static constexpr std::chrono::milliseconds availabilityInterval{30000};

  SearchViewModel(SearchEnvironment environment, std::string language);
  ~SearchViewModel();
  SearchViewModel(const SearchViewModel&) = delete;
  SearchViewModel& operator=(const SearchViewModel&) = delete;

  // ---- state (read by the screen) ------------------------------------------------------------
  std::string searchText;                     // the field's text
  std::vector<SearchResult> searchResults;    // hits of the last completed search
  bool isLoading = false;                     // a search is waiting or running
  // Why the last search failed, in the viewer's language; cleared when the next one starts.
  std::optional<std::string> searchError;
  // The last search failed for want of a TMDb key: asking again cannot help, the viewer is told
  // where the key goes instead.
  bool searchNeedsTMDbKey = false;
  // The failure that Try Again (or Enter in the field) asked again about: while that search runs
  // the failure stays shown with Try Again busy (Content::retrying). None once the search ends or
  // another starts.
  std::optional<std::string> retriedError;
  std::optional<SearchResult> selectedMovie;  // each drives one detail cover
  std::optional<SearchResult> selectedTVShow;
  std::optional<SearchResult> selectedPerson;
  std::vector<SearchHistoryItem> searchHistory;  // newest first
  bool isSyncing = false;                        // a cloud change of the history is being applied
  bool isICloudAvailable = false;                // the last availability check
  const std::string& language() const { return language_; }

  // What the results area shows; the first that holds wins.
  // A failed search is no empty result: it says what failed instead of "No results".
  enum class Content { loading, retrying, failed, noResults, prompt, history, results };
  Content content() const;
  // The usage mark beside the cloud icon: the encoded history over maxDataSize (> 0.8, > 0.5).
  enum class StorageMark { none, gauge, warning };
  StorageMark storageMark() const;

  // ---- events ----------------------------------------------------------------------------------
  void searchTextChanged(const std::string& text);  // the field changed: search and record later
  void retry();                                     // Enter after a failure: the same text again
  void languageChanged(const std::string& language);
  void appear();
  void disappear();
  void select(const SearchResult& result);  // a result row
  void selectHistoryItem(const SearchHistoryItem& item);
  void removeHistoryItem(const std::string& id);
  void clearHistory();

  // ---- operations ------------------------------------------------------------------------------
  void startSearch(const std::string& query);
  void scheduleHistoryUpdate(const std::string& query);
  void recordCurrentQuery();
  void addToHistory(const std::string& query);
  void trimHistory();
  void saveHistory();
  void verifyICloudSave();
  void checkICloudAvailability();
  void setupCloudObservers();
  void startICloudCheckTimer();
  void stopICloudCheckTimer();
  void removeCloudObservers();
  void handleCloudStoreChange(const platform::Notification& notification);
  void loadHistory();
  void printStorageStats();
  std::vector<SearchHistoryItem> loadHistoryFromLocal();
  // Up to three attempts, 1 s and 2 s apart; `done` gets the list (empty after three misses).
  void loadHistoryFromCloud(std::function<void(std::vector<SearchHistoryItem>)> done);
  void mergeHistory(const std::vector<SearchHistoryItem>& cloud, const std::vector<SearchHistoryItem>& local);
  bool shouldSaveMergedHistory(const std::vector<SearchHistoryItem>& cloud,
                               const std::vector<SearchHistoryItem>& local, std::size_t previousCount);
  void migrateLegacyHistory();
  void migrateLocalHistoryToCloud();
  void ensureLocalBackup();

  bool isRecordingPending() const { return historyTask_ && !historyTask_->finished(); }
  bool isCheckTimerRunning() const { return checkTimer_ != nullptr; }

 private:
  struct SearchTask;
  void cancelSearchTask();
  void runSearchRequest(const std::shared_ptr<SearchTask>& task, const std::string& query);
  void cloudAttempt(int attempt, std::function<void(std::vector<SearchHistoryItem>)> done);
  std::optional<std::vector<SearchHistoryItem>> decodeStored(const std::optional<platform::Json>& value) const;
  void writeLocal(const platform::Json& list);
  void writeHistory();
  void later(std::chrono::milliseconds delay, std::function<void(SearchViewModel&)> work);
  void onMainQueue(std::function<void(SearchViewModel&)> work);

  SearchEnvironment environment_;
  platform::DefaultsStore& defaults_;
  std::shared_ptr<platform::CloudStore> cloudStore_;
  std::shared_ptr<Scheduler> scheduler_;
  std::shared_ptr<platform::Clock> clock_;
  std::string language_;
  // The damaged stored values already reported (their hashes): each is reported once.
  mutable std::set<std::size_t> reportedDamage_;

  std::shared_ptr<SearchTask> searchTask_;
  std::shared_ptr<Scheduled> historyTask_;
  std::shared_ptr<Scheduled> checkTimer_;
  std::vector<std::shared_ptr<Scheduled>> delayed_;  // verifications, retries, the end of syncing
  platform::ObserverToken changeObserver_;
  platform::ObserverToken identityObserver_;
  // The save in progress was refused over quota and has had its one retry: another refusal stops
  // there, so a store filled by another device cannot make saving loop.
  bool quotaRetried_ = false;
};

}  // namespace tavek::search
