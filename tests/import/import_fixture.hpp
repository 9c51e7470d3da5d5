/*
 * Lets a test step an import by hand: each row import parks on its worker thread in
 * ControlledImports until finish names its url, and the outcome reaches the model through the main
 * queue, which eventually drains on the test's thread. SetUp marks that thread as the main one and
 * opens a store in a fresh folder. store and stored go past the model, to plant rows for it and to
 * read what it wrote.
 */
#pragma once
// A CSV import view model over a private defaults file, a fake clock, a timer factory that only
// records, and (when asked) a row import whose completions the test controls.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "import/csv_import_view_model.hpp"
#include "platform/concurrency.hpp"
#include "platform/defaults.hpp"
#include "platform/localization.hpp"
#include "support/fake_clock.hpp"

namespace tavek::csvimport::testing {

// Row imports that block until the test finishes them (by url), recording the order they start.
class ControlledImports {
 public:
  std::function<void(const CSVMediaItem&)> importer() {
    return [this](const CSVMediaItem& row) {
      std::unique_lock lock(mutex_);
      started_.push_back(row.url);
      changed_.notify_all();
      // Waiting releases the mutex, so several rows can be parked at once. Results stay in the
      // map: a url finished before its row starts passes straight through, and so does the same
      // url in a later run.
      if (!changed_.wait_for(lock, std::chrono::seconds(30), [&] { return results_.count(row.url) > 0; }))
        throw std::runtime_error("never finished by the test");
      auto error = results_[row.url];
      if (error) std::rethrow_exception(error);
    };
  }
  void finish(const std::string& url, std::optional<std::string> error = std::nullopt) {
    finish(url, error ? std::make_exception_ptr(std::runtime_error(*error)) : nullptr);
  }
  // A null error means success; anything else is rethrown on the row's thread as it is, so a test
  // can pick the exception type.
  void finish(const std::string& url, std::exception_ptr error) {
    std::lock_guard lock(mutex_);
    results_[url] = std::move(error);
    changed_.notify_all();
  }
  std::vector<std::string> started() const {
    std::lock_guard lock(mutex_);
    return started_;
  }
  // Counts starts since the fixture was made, not per run: after a first run of 3 rows, a second
  // one of 3 is awaited with 6.
  bool waitForStarts(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return started_.size() >= count; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> started_;
  std::map<std::string, std::exception_ptr> results_;
};

class RecordedTimer : public trakt::RepeatingTimer {
 public:
  void invalidate() override { invalidated = true; }
  bool invalidated = false;
};

class ImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::MainQueue::markMainThread();
    platform::setUiLanguage("en");
    // mkdtemp writes the final name over the X's, so the buffer must be writable and holds the
    // folder's path afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "tavek-import-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    defaults = std::make_unique<platform::DefaultsStore>((folder / "defaults.json").string());
  }
  void TearDown() override {
    // The model holds a bare pointer to the store, so it goes first; work left in the queue runs
    // while the store still exists.
    model.reset();
    platform::MainQueue::drain();
    defaults.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  CSVImportViewModel::Options options(bool controlledRows = true) {
    CSVImportViewModel::Options o;
    o.defaults = defaults.get();
    o.clock = clock;
    // Keeps the tick instead of running it, so a timed save happens only when a test calls
    // timerTick. Only the latest timer is held, while the intervals add up.
    o.timers = [this](std::chrono::milliseconds interval, std::function<void()> tick) {
      timerIntervals.push_back(interval);
      timerTick = std::move(tick);
      timer = std::make_shared<RecordedTimer>();
      return timer;
    };
    if (controlledRows) o.rowImport = imports.importer();
    return o;
  }
  std::shared_ptr<CSVImportViewModel> makeModel(ImportServices services = {}, bool controlledRows = true) {
    model = CSVImportViewModel::make(std::move(services), options(controlledRows));
    return model;
  }

  // Drains the main queue until the condition holds (generous deadline).
  template <class F>
  bool eventually(F&& condition) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      platform::MainQueue::drain();
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return condition();
  }

  void store(const std::vector<CSVMediaItem>& rows) {
    defaults->set(CSVImportViewModel::kStoreKey, platform::encodeText(rows));
  }
  std::vector<CSVMediaItem> stored() {
    auto value = defaults->value(CSVImportViewModel::kStoreKey);
    // A missing or non-string value reads as no rows, but a string that does not decode throws.
    if (!value || !value->is_string()) return {};
    return platform::decodeText<std::vector<CSVMediaItem>>(value->get<std::string>());
  }

  static CSVMediaItem row(const std::string& url, bool saved = false, std::optional<std::string> error = std::nullopt,
                          bool processing = false, std::optional<Timestamp> at = std::nullopt) {
    CSVMediaItem item(std::nullopt, 1, std::nullopt, std::nullopt, url, std::nullopt, saved, std::move(error),
                      processing, at);
    return item;
  }

  std::filesystem::path folder;
  std::unique_ptr<platform::DefaultsStore> defaults;
  std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
  std::vector<std::chrono::milliseconds> timerIntervals;
  std::function<void()> timerTick;
  std::shared_ptr<RecordedTimer> timer;
  ControlledImports imports;
  std::shared_ptr<CSVImportViewModel> model;
};

}  // namespace tavek::csvimport::testing
