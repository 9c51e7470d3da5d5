#pragma once
// Console lines about the outside services: one line for each service and cause, naming the
// service as config.json does and its host ("tmdb (api.themoviedb.org): the server could not be
// reached"), and nothing more while that cause stays; a different cause, or a failure after the
// service answered again, is said again. A screen that asks again at each visit adds no lines.
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace tavek::platform {

// What the console was last told about each service.
class ServiceReports {
 public:
  // Whether `service` failing for `cause` is news: its first failure, a cause other than the last
  // one said, or the first failure after answered().
  bool failed(const std::string& service, const std::string& cause);
  // The service answered: its next failure is news again.
  void answered(const std::string& service);
  // Forgets every service's failure.
  void clear();

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> causes_;  // service -> the cause last said
};

// Where a request to `url` goes, for the console: `key` is the config.json name of the service
// whose base address or mirror has the url's scheme, host and port (the first in config.json's
// order of services), else the host; `label` is "<service> (<host[:port]>)", or the host[:port]
// alone for an address no service names.
struct ServiceAddress {
  std::string key;
  std::string label;
};
ServiceAddress serviceAddressOf(std::string_view url);

// The process-wide reports. A transfer to `url` failed for `cause` (an English phrase, as the
// console is English whatever the interface language): writes "<label>: <cause>" when that is
// news. Returns whether a line was written.
bool reportServiceFailure(std::string_view url, const std::string& cause);
// A reply came from `url`'s service.
void reportServiceAnswered(std::string_view url);
// A service the configuration leaves out: `line` is written the first time `service` is reported
// for `cause` in this run (the configuration does not change while Tavek runs).
bool reportServiceOnce(const std::string& service, const std::string& cause, std::string_view line);
// Forgets what the process-wide reports said (tests).
void resetServiceReportsForTesting();

}  // namespace tavek::platform
