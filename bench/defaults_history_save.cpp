// The main thread's cost of one search's history save when the defaults store holds 20 MB
// (a large CSV import's rows beside the settings): the time addToHistory() takes on the calling
// thread, the store's encoding and file write included when they happen there. The save should
// cost in proportion to the history, not to the store.
// Prints "FIGURE defaults_history_save_main_ms <median ms>" (and the longest save).
//
//   bench_defaults_history_save [megabytes]      (default: 20)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/cloud_store.hpp"
#include "platform/concurrency.hpp"
#include "platform/defaults.hpp"
#include "platform/localization.hpp"
#include "search/search_view_model.hpp"

namespace {

using namespace tavek;
using Clock = std::chrono::steady_clock;

// Rows shaped like the CSV import's: many small objects.
nlohmann::json rowsOf(std::size_t megabytes) {
  nlohmann::json rows = nlohmann::json::array();
  std::size_t bytes = 0;
  for (int i = 0; bytes < megabytes << 20; ++i) {
    nlohmann::json row = {{"id", i},
                          {"title", "Imported title number " + std::to_string(i)},
                          {"year", 1950 + i % 70},
                          {"status", i % 3 == 0 ? "pending" : "done"},
                          {"tmdbId", 100000 + i}};
    bytes += row.dump(2).size() + 8;
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? static_cast<std::size_t>(std::atoi(argv[1])) : 20;
  platform::MainQueue::markMainThread();
  platform::setUiLanguage("en");
  std::string pattern = (std::filesystem::temp_directory_path() / "tavek-bench-defaults-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  const std::filesystem::path home = pattern;
  const std::string path = (home / "defaults.json").string();
  {
    platform::DefaultsStore seed(path);
    seed.set("CSVImport.rows", rowsOf(megabytes));
    seed.set("Tavek.SelectedLanguage", "sk");
    if (!seed.synchronize()) return 1;
  }
  std::printf("store file: %.1f MB\n", static_cast<double>(std::filesystem::file_size(path)) / (1 << 20));

  std::vector<double> saves;
  {
    const auto loading = Clock::now();
    platform::DefaultsStore store(path);
    std::printf("store load at start: %.1f ms\n",
                std::chrono::duration<double, std::milli>(Clock::now() - loading).count());
    search::SearchEnvironment environment;
    environment.defaults = &store;
    // No cloud folder: the history goes to the defaults store only.
    environment.cloudStore = std::make_shared<platform::CloudStore>((home / "no-cloud").string(), false);
    auto model = std::make_shared<search::SearchViewModel>(environment, "en");
    for (int i = 0; i < 25; ++i) {
      const auto start = Clock::now();
      model->addToHistory("search number " + std::to_string(i));
      saves.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      // A viewer searches a few times a minute; the writer's work may still overlap the next save.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    store.flush();
    model.reset();
    platform::MainQueue::drain();
  }
  std::filesystem::remove_all(home);
  std::sort(saves.begin(), saves.end());
  std::printf("history saves: median %.3f ms, longest %.3f ms\n", saves[saves.size() / 2], saves.back());
  std::printf("FIGURE defaults_history_save_main_ms %.3f\n", saves[saves.size() / 2]);
  return 0;
}
