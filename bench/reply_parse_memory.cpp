// Peak memory of reading a server reply at the size caps: the JSON coding layer's parse and the
// Webshare XML reader, each fed the densest reply a hostile or broken server could send (empty
// values only) and a realistic one. Each case runs in a child process of its own and reports
// how far its peak resident size (VmHWM) rose above the size after the body was built.
// Printed figures, not a pass or fail: a refused reply ends in an error at a small cost.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/coding.hpp"
#include "platform/http.hpp"
#include "sources/webshare/xml_to_dict.hpp"

namespace {

long statusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line))
    if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
  return -1;
}

// A body of `bytes` made of `unit` repeated between `open` and `close`.
std::string repeated(const std::string& open, const std::string& unit, const std::string& separator,
                     const std::string& close, std::size_t bytes) {
  std::string body = open;
  body.reserve(bytes);
  while (body.size() + unit.size() + separator.size() + close.size() <= bytes) {
    if (body.size() > open.size()) body += separator;
    body += unit;
  }
  return body + close;
}

struct Case {
  const char* name;
  std::function<std::string()> body;
  std::function<void(const std::string&)> read;  // throws when the reply is refused
};

void run(const Case& c) {
  std::fflush(stdout);
  pid_t child = fork();
  if (child == 0) {
    const std::string body = c.body();
    const long before = statusKb("VmHWM");
    const char* outcome = "read";
    try {
      c.read(body);
    } catch (const std::exception&) {
      outcome = "refused";
    }
    const long peak = statusKb("VmHWM");
    std::printf("%-52s body %4.1f MiB  %-7s  peak rise %6.1f MiB", c.name, body.size() / 1048576.0, outcome,
                (peak - before) / 1024.0);
    if (std::string(c.name).rfind("JSON", 0) == 0)
      std::printf("  (estimated tree %6.1f MiB)", tavek::platform::jsonTreeBytes(body) / 1048576.0);
    std::printf("\n");
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
}

}  // namespace

int main() {
  using namespace tavek;
  const std::size_t httpCap = platform::HttpRequest{}.maxResponseBytes;
  const std::size_t xmlCap = webshare::XMLToDict::maxBodyBytes;
  auto parseJson = [](const std::string& body) { (void)platform::parseJson(body); };
  // The same parse without the budget: what a reply would take if it were not refused.
  auto parseJsonUnbounded = [](const std::string& body) {
    (void)platform::parseJson(body, std::numeric_limits<std::size_t>::max());
  };
  auto parseXml = [](const std::string& body) { (void)webshare::XMLToDict().parse(body); };
  auto record = [](int i) {
    return "{\"id\":" + std::to_string(i) +
           ",\"title\":\"A film with a fairly long title\",\"original_language\":\"en\",\"popularity\":12.5,"
           "\"genre_ids\":[18,80],\"adult\":false,\"overview\":\"Some forty words of an overview that a "
           "catalogue reply would carry for each of its titles, give or take.\"}";
  };
  // Catalogue records up to about `bytes`.
  auto records = [&](std::size_t bytes) {
    std::string body = "[";
    for (int i = 0; body.size() + 400 < bytes; ++i) body += (i ? "," : "") + record(i);
    return body + "]";
  };
  const std::vector<Case> cases = {
      {"JSON: array of empty objects, at the cap", [&] { return repeated("[", "{}", ",", "]", httpCap); }, parseJson},
      {"JSON: array of zeros, at the cap", [&] { return repeated("[", "0", ",", "]", httpCap); }, parseJson},
      {"JSON: object of empty keys, at the cap",
       [&] {
         std::string body = "{";
         for (int i = 0; body.size() + 16 < httpCap; ++i) body += (i ? ",\"" : "\"") + std::to_string(i) + "\":{}";
         return body + "}";
       },
       parseJson},
      {"JSON: array of empty objects, at the cap, unbounded",
       [&] { return repeated("[", "{}", ",", "]", httpCap); }, parseJsonUnbounded},
      {"JSON: empty objects, just under the budget", [] { return repeated("[", "{}", ",", "]", 900 << 10); }, parseJson},
      {"JSON: catalogue records, 0.6 MiB", [&] { return records(2000 * 300); },
       parseJson},
      {"JSON: catalogue records, at the cap",
       [&] { return records(httpCap); },
       parseJson},
      {"JSON: catalogue records, at the cap, unbounded",
       [&] { return records(httpCap); },
       parseJsonUnbounded},
      {"XML: empty elements, at the cap", [&] { return repeated("<r>", "<a/>", "", "</r>", xmlCap); }, parseXml},
      {"XML: empty elements, at the element bound",
       [&] { return repeated("<r>", "<a/>", "", "</r>", 4 * (webshare::XMLToDict::maxNodes - 1) + 7); }, parseXml},
      {"XML: one long text, at the cap",
       [&] { return "<r><a>" + std::string(xmlCap - 20, 'x') + "</a></r>"; }, parseXml},
  };
  std::printf("HTTP reply cap %.1f MiB, JSON tree budget %.1f MiB, Webshare XML cap %.1f MiB\n",
              httpCap / 1048576.0, platform::kMaxJsonTreeBytes / 1048576.0, xmlCap / 1048576.0);
  for (const auto& c : cases) run(c);
  return 0;
}
