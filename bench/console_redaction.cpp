// What hostile text costs the console: the redaction of a line, and reading a config.json whose
// names or values are made to be slow.
//   open_tags       a base address of 149,787 "<token>" (the largest a config.json holds): each
//                   opening tag once looked for its closing one through the rest of the text
//   distinct_tags   100,000 opening tags, each of a secret key of its own, and no closing one
//   unknown_names   a config.json of 100,000 unknown names of a service's settings: the closest
//                   known name of each once took seconds, for the twenty lines that are printed
// Prints "FIGURE console_redaction_<case>_ms <ms>" (the median of several runs).
//
// And what one console line costs, 8 MiB long against 64 KiB of the same kind, for a run of
// letters and digits with no break (a token list, a base64 blob), a run of names with dots,
// dashes and underscores, and ordinary text (words, fields, addresses): the redaction of a name
// of megabytes once cost minutes. A line is cut before it is redacted, so the two cost the same.
// Prints "FIGURE console_redaction_line_<kind>_<size>_us <µs>" (the median of interleaved
// batches, standard output sent to /dev/null meanwhile), and no figure for a line whose secret
// showed or that was not cut, as a line left alone costs nothing either.
#include <fcntl.h>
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
#include "platform/console_output.hpp"
#include "platform/http.hpp"
#include "platform/log.hpp"
#include "support/raw_console_line.hpp"

namespace {

using namespace tavek;
using Clock = std::chrono::steady_clock;

// Everything printed so far is out, both printf's and the console writer's, before standard
// output is pointed elsewhere or read back: the console's lines are written by a thread of its own.
void flushOutput() {
  std::fflush(stdout);
  platform::flushConsole(std::chrono::seconds{30});
}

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

// A text of `size` bytes that repeats `piece`.
std::string repeated(std::string_view piece, std::size_t size) {
  std::string text;
  text.reserve(size + piece.size());
  while (text.size() < size) text += piece;
  text.resize(size);
  return text;
}

// The microseconds the console's writer takes for each of two lines (the redaction behind every line), from batches run in turn.
std::pair<double, double> lineMicroseconds(const std::string& large, const std::string& small) {
  flushOutput();
  const int saved = ::dup(STDOUT_FILENO);
  const int null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, STDOUT_FILENO);
  constexpr int kBatch = 200;
  std::vector<double> largeUs, smallUs;
  for (int sample = 0; sample < 15; ++sample) {
    for (auto [line, into] : {std::pair{&large, &largeUs}, std::pair{&small, &smallUs}}) {
      const auto start = Clock::now();
      for (int i = 0; i < kBatch; ++i) test::writeRawConsoleLine(*line);
      into->push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kBatch);
    }
  }
  flushOutput();
  ::dup2(saved, STDOUT_FILENO);
  ::close(null);
  ::close(saved);
  for (auto* us : {&largeUs, &smallUs}) std::sort(us->begin(), us->end());
  return {largeUs[largeUs.size() / 2], smallUs[smallUs.size() / 2]};
}

// What the console's writer prints for `line`, read back from a file standing in for standard output.
std::string printed(const std::string& line) {
  flushOutput();
  FILE* file = std::tmpfile();
  if (!file) return {};
  const int saved = ::dup(STDOUT_FILENO);
  ::dup2(::fileno(file), STDOUT_FILENO);
  test::writeRawConsoleLine(line);
  flushOutput();
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  std::string text;
  std::rewind(file);
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  std::fclose(file);
  return text;
}

// Whether a line was really redacted and cut: a figure of a line that was not would measure
// nothing. The planted secret never shows, and what is printed is the 8 KiB a line is cut to.
bool redactedAndCut(const std::string& line, std::string_view secret) {
  const std::string text = printed(line);
  return !text.empty() && text.find(secret) == std::string::npos && text.size() > 8000 && text.size() < 8300;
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

  const struct {
    const char* name;
    std::string_view piece;
  } lines[] = {
      {"run", "Qm9keSBvZiBhIHJlcGx5IGluIG9uZSBydW4gb2YgYmFzZTY0IHdpdGhvdXQgYnJlYWtz0123456789"},
      {"dotted", "tavek.stream-list.item_0.name-part."},
      {"text", "The server said: request 42 for https://api.example/3/movie/5?page=2 failed (status 503); "
               "retry after 30 s, user=viewer, \"title\": \"Kolja\", <status>busy</status>\n"},
  };
  // Each line opens with a secret, which its redaction must hide.
  constexpr std::string_view kSecret = "S3cretOfTheBenchmark";
  const std::string opening = "password=" + std::string(kSecret) + " ";
  int status = 0;
  for (const auto& line : lines) {
    const std::string large = opening + repeated(line.piece, std::size_t{8} << 20);
    const std::string small = opening + repeated(line.piece, std::size_t{64} << 10);
    if (!redactedAndCut(large, kSecret) || !redactedAndCut(small, kSecret)) {
      std::printf("  line %-7s was not redacted and cut to 8 KiB: no figure\n", line.name);
      status = 1;
      continue;
    }
    const auto [largeUs, smallUs] = lineMicroseconds(large, small);
    std::printf("  line %-7s 8 MiB %9.2f us, 64 KiB %9.2f us\n", line.name, largeUs, smallUs);
    std::printf("FIGURE console_redaction_line_%s_8mib_us %.3f\n", line.name, largeUs);
    std::printf("FIGURE console_redaction_line_%s_64kib_us %.3f\n", line.name, smallUs);
  }

  // A line of the usual shape built of typed parts, against the same text handed over whole: what the
  // types add to a line.
  {
    flushOutput();
    const int saved = ::dup(STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    platform::HttpResponse reply;
    reply.status = 503;
    reply.body = std::string(1234, 'x');
    reply.headers = {{"Content-Type", "text/html"}};
    const std::string url = "https://mirror-one.example.org:8443/sosac/T0KEN/settings";
    const std::string whole = "Failed to load configuration from: services.sosac.mirrors[0] (https://mirror-one.example.org): "
                              "status 503, 1234 bytes, text/html (3 times)";
    constexpr int kBatch = 2000;
    std::vector<double> typedUs, wholeUs;
    for (int sample = 0; sample < 15; ++sample) {
      auto start = Clock::now();
      for (int i = 0; i < kBatch; ++i)
        platform::logLine("Failed to load configuration from: ",
                          platform::console::Address(platform::console::Setting("sosac", "mirrors", 0), url), ": ",
                          platform::console::Reply(reply), " (", 3, " times)");
      typedUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kBatch);
      start = Clock::now();
      for (int i = 0; i < kBatch; ++i) test::writeRawConsoleLine(whole);
      wholeUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kBatch);
    }
    flushOutput();
    ::dup2(saved, STDOUT_FILENO);
    ::close(null);
    ::close(saved);
    std::sort(typedUs.begin(), typedUs.end());
    std::sort(wholeUs.begin(), wholeUs.end());
    std::printf("  typed line %9.2f us, the same text whole %9.2f us\n", typedUs[7], wholeUs[7]);
    std::printf("FIGURE console_typed_line_us %.3f\n", typedUs[7]);
    std::printf("FIGURE console_whole_line_us %.3f\n", wholeUs[7]);
  }
  return status;
}
