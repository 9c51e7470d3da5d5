// What hostile text costs the console: the redaction of a line, and reading a config.json whose
// names or values are made to be slow.
//   open_tags       a base address of 149,787 "<token>" (the largest a config.json holds): each
//                   opening tag once looked for its closing one through the rest of the text
//   distinct_tags   100,000 opening tags, each of a secret key of its own, and no closing one
//   unknown_names   a config.json of 100,000 unknown names of a service's settings: the closest
//                   known name of each once took seconds, for the twenty lines that are printed
// Prints "FIGURE console_redaction_<case>_ms <ms>" (the median of several runs).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/config.hpp"
#include "platform/log.hpp"

namespace {

using namespace tavek;
using Clock = std::chrono::steady_clock;

double medianMs(int runs, const std::function<void()>& work) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    work();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

}  // namespace

int main() {
  std::string openTags;
  for (int i = 0; i < 149'787; ++i) openTags += "<token>";
  const std::string line = "Configuration config.json: \"services.fastshare.baseUrl\" is refused: (\"" + openTags + "\")";
  std::string distinctTags;
  for (int i = 0; i < 100'000; ++i) distinctTags += "<secret-" + std::to_string(i) + ">";

  // Names of five letters: 100,000 of them fit in the file's 1 MiB.
  const auto folder = std::filesystem::temp_directory_path() / ("tavek-bench-config-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto path = (folder / "config.json").string();
  {
    std::string text = R"({"services": {"tmdb": {)";
    for (int i = 0; i < 100'000; ++i) {
      std::string name = "aaaaa";
      for (int k = 0, n = i; k < 5; ++k, n /= 26) name[static_cast<std::size_t>(k)] = static_cast<char>('a' + n % 26);
      text += (i ? ",\"" : "\"") + name + "\":0";
    }
    std::ofstream(path) << text << "}}}";
  }

  struct Case {
    const char* name;
    std::function<void()> work;
  } cases[] = {
      {"open_tags", [&] { (void)platform::redact(line); }},
      {"distinct_tags", [&] { (void)platform::redact(distinctTags); }},
      {"unknown_names", [&] { (void)platform::Config::load(path); }},
  };
  std::vector<std::pair<const char*, double>> figures;
  for (const auto& c : cases) figures.emplace_back(c.name, medianMs(5, c.work));
  std::filesystem::remove_all(folder);
  for (const auto& [name, ms] : figures) {
    std::printf("  %-14s %9.2f ms\n", name, ms);
    std::printf("FIGURE console_redaction_%s_ms %.3f\n", name, ms);
  }
  return 0;
}
