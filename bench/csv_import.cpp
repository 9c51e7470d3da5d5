// The CSV import's main-thread steps with a large store: reading a CSV of N rows into an empty
// store, starting the import of all of them, and every step of the run as a frame sees it (one
// drain of the main queue), the auto-save and an unrelated settings write. The rows' encoding and
// the file writes belong on the store's writer thread; no step here may take more than 50 ms.
// Prints the longest step as "FIGURE csv_import_longest_main_step_ms <ms>".
// First it reads a CSV of 300,000 rows (42 MB), far past what the store keeps, and prints the
// time until it is refused and how far the peak resident memory grew meanwhile:
// "FIGURE csv_refusal_ms <ms>" and "FIGURE csv_refusal_peak_growth_mb <MB>".
//
//   bench_csv_import [rows]      (default: 25000; the run imports the first 300 of them)
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "import/csv_import_view_model.hpp"
#include "platform/concurrency.hpp"
#include "platform/defaults.hpp"
#include "platform/localization.hpp"
#include "support/fake_clock.hpp"

namespace {

using namespace tavek;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kRunRows = 300;

class NoTimer : public trakt::RepeatingTimer {
 public:
  void invalidate() override {}
};

// Steps of the view model's start and of the settings that are no import step: printed, not in
// the figure.
bool outsideTheImport(const std::string& step) { return step == "make (rows stored)" || step == "settings write"; }

struct Longest {
  double ms = 0;
  std::string what;
  std::map<std::string, double> byStep;
  void note(const std::string& step, Clock::duration took) {
    const double value = std::chrono::duration<double, std::milli>(took).count();
    byStep[step] = std::max(byStep[step], value);
    if (value > ms && !outsideTheImport(step)) {
      ms = value;
      what = step;
    }
  }
};

template <class F>
Clock::duration timed(F&& step) {
  const auto start = Clock::now();
  step();
  return Clock::now() - start;
}

std::string csvText(int rows) {
  std::string text = "imdb,tmdb,csfd,trakt,url,title,status,error\n";
  for (int i = 0; i < rows; ++i) {
    const std::string n = std::to_string(i);
    text += "tt" + std::string(7 - std::min<std::size_t>(7, n.size()), '0') + n + "," + std::to_string(100000 + i) + "," +
            std::to_string(200000 + i) + "," + std::to_string(300000 + i) + ",https://webshare.cz/#/file/" + n +
            "abcde/Some.Movie.Title." + n + ".2001.1080p.BluRay.x264.mkv,\"Some Movie Title " + n + ", Part Two\",,\n";
  }
  return text;
}

// Runs the main queue as the loop would, timing each drain, until `done` holds.
template <class Done>
bool frames(Longest& longest, const std::string& what, Done&& done, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    longest.note(what, timed([] { platform::MainQueue::drain(); }));
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// A line of /proc/self/status in MB ("VmHWM", "VmRSS").
double statusMb(const std::string& name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(name + ":", 0) == 0) return std::atof(line.c_str() + name.size() + 1) / 1024.0;
  }
  return -1;
}

// A CSV many times what the store keeps: refused, at what cost in time and peak memory.
bool refusal(const csvimport::CSVImportViewModel::Options& options) {
  constexpr int kRows = 300000;
  auto model = csvimport::CSVImportViewModel::make({}, options);
  model->csvText = csvText(kRows);
  // The peak from here on: writing 5 to clear_refs resets VmHWM to the current RSS.
  std::ofstream("/proc/self/clear_refs") << "5";
  const double before = statusMb("VmRSS");
  const auto start = Clock::now();
  model->processCSV();
  Longest notTheImportsSteps;
  bool ok = frames(notTheImportsSteps, "refusal", [&] { return !model->isProcessing; }, std::chrono::seconds(120));
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  const double growth = statusMb("VmHWM") - before;
  ok = ok && model->alertMessage.rfind("This CSV is too large to keep", 0) == 0;
  std::printf("refusal of %d rows (%.1f MB): %.1f ms, peak resident memory +%.1f MB: %s\n", kRows,
              static_cast<double>(model->csvText.size()) / 1e6, ms, growth, model->alertMessage.c_str());
  std::printf("FIGURE csv_refusal_ms %.3f\n", ms);
  std::printf("FIGURE csv_refusal_peak_growth_mb %.3f\n", growth);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 25000;
  platform::MainQueue::markMainThread();
  platform::setUiLanguage("en");
  std::string pattern = (std::filesystem::temp_directory_path() / "tavek-bench-import-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  const std::filesystem::path folder = pattern;
  Longest longest;
  bool ok = true;
  {
    platform::DefaultsStore defaults((folder / "defaults.json").string());
    defaults.set("Tavek.SelectedLanguage", "en");
    defaults.synchronize();
    csvimport::CSVImportViewModel::Options options;
    options.defaults = &defaults;
    options.clock = std::make_shared<test::FakeClock>();
    options.timers = [](std::chrono::milliseconds, std::function<void()>) { return std::make_shared<NoTimer>(); };
    // Rows end one at a time when the bench lets them, as network replies would: each drain of the
    // main queue then holds one row's end and the next row's start, a step as a frame sees it.
    auto allowed = std::make_shared<std::atomic<int>>(0);
    auto started = std::make_shared<std::atomic<int>>(0);
    auto finished = std::make_shared<std::atomic<int>>(0);
    options.rowImport = [allowed, started, finished](const csvimport::CSVMediaItem&) {
      const int mine = (*started)++;
      while (allowed->load() <= mine) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ++*finished;
    };
    ok = refusal(options);
    std::shared_ptr<csvimport::CSVImportViewModel> model;
    longest.note("make (empty store)", timed([&] { model = csvimport::CSVImportViewModel::make({}, options); }));

    model->csvText = csvText(rows);
    longest.note("processCSV", timed([&] { model->processCSV(); }));
    ok = ok && frames(longest, "reading the CSV", [&] { return !model->isProcessing; }, std::chrono::seconds(120));
    std::printf("read: %s\n", model->alertMessage.c_str());
    ok = ok && defaults.flush();

    // Every step of a run has the same size whatever the row; a few hundred rows show them all.
    longest.note("startImport", timed([&] { model->startImport(); }));
    for (std::int64_t row = 0; row < kRunRows && ok; ++row) {
      ++*allowed;
      const auto deadline = Clock::now() + std::chrono::seconds(30);
      while (finished->load() < allowed->load() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::this_thread::sleep_for(std::chrono::milliseconds(3));  // the row's end is posted
      longest.note("a step of the run", timed([] { platform::MainQueue::drain(); }));
    }
    longest.note("stopImport", timed([&] { model->stopImport(); }));
    *allowed = 1 << 30;  // the rows in flight end
    ok = ok && frames(longest, "the end of the run", [&] { return !model->isImportRunning(); }, std::chrono::seconds(60));
    std::printf("run: %s\n", model->alertMessage.c_str());
    longest.note("auto-save", timed([&] { model->saveCurrentState(); }));
    longest.note("settings write", timed([&] {
                   defaults.set("Tavek.SelectedLanguage", "sk");
                   defaults.synchronize();
                 }));
    ok = ok && defaults.flush();
    model.reset();

    // A start with the rows stored: the one decode of them.
    longest.note("make (rows stored)", timed([&] { model = csvimport::CSVImportViewModel::make({}, options); }));
    ok = ok && static_cast<int>(model->savedItems().size()) == rows;
    ok = ok && model->completedItems().size() >= static_cast<std::size_t>(kRunRows);
    model.reset();
    platform::MainQueue::drain();
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  for (const auto& [step, ms] : longest.byStep)
    std::printf("  %-22s %8.1f ms%s\n", step.c_str(), ms, outsideTheImport(step) ? "  (not an import step)" : "");
  std::printf("rows: %d; longest main-thread step: %.1f ms (%s)\n", rows, longest.ms, longest.what.c_str());
  std::printf("FIGURE csv_import_longest_main_step_ms %.3f\n", longest.ms);
  return ok ? 0 : 1;
}
