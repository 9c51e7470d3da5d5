#pragma once
// Console lines about the outside services: one line for each service and cause, naming the
// service as config.json does and its host ("tmdb (api.themoviedb.org): the server could not be
// reached"), and nothing more while that cause stays. A cause said once is not said again for a
// service within a minute, however often the service answers in between: one that fails, answers
// and fails again many times a minute gets a line a minute at most, and that line counts the
// failures it stands for. The minute delays such news, never drops it: it is said at the first
// failure for that cause once the minute is over, even while that failure goes on. A screen that
// asks again at each visit adds no lines.
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/concurrency.hpp"
#include "platform/console.hpp"

namespace tavek::platform {

// What the console was last told about each service.
class ServiceReports {
 public:
  // How long a cause said for a service stays said, whatever happens meanwhile.
  static constexpr std::chrono::minutes kQuietFor{1};

  explicit ServiceReports(std::shared_ptr<Clock> clock = Clock::system());

  // Whether `service` failing for `cause` is to be said: its first failure for that cause; or a
  // failure for it after the service answered or failed otherwise (news) once a minute has passed
  // since that cause was last said for it; or, when such news came within that minute, the first
  // failure for the cause after the minute. Absent when not; else how many failures the line
  // stands for (1, or more when failures went unsaid since the cause was last said).
  std::optional<long> failed(const std::string& service, const std::string& cause);
  // The service answered: a failure after this one is a new one.
  void answered(const std::string& service);
  // Forgets every service's failure.
  void clear();

 private:
  struct Said {
    std::chrono::system_clock::time_point at;
    long unsaid = 0;  // failures for the cause since it was said
    bool held = false;  // news of the cause came within the quiet minute and is still to be said
  };
  struct Record {
    std::string ongoing;  // the cause of the failures since the last answer ("" after one)
    std::map<std::string, Said> causes;
  };
  std::shared_ptr<Clock> clock_;
  std::mutex mutex_;
  std::map<std::string, Record> services_;
};

// How the console names a request to `url` for `service` (a config.json name, or "" when the
// request names none): "<service> (<host[:port]>)"; a request no service asks by what it is for,
// "a picture (<host[:port]>)"; one that names neither by the host[:port] alone. The host prints as
// console::Authority does (only a host the configuration names; any other is "another host"). A
// redirect's hop (`redirectedFrom` the address the request was sent to) is named by that address
// and where it was sent on: "<service> (<host[:port]>) after a redirect to another host", so that
// it never reads as a failure of the configured host. The reports keep a record for each such
// name: a service's mirrors on other hosts are news of their own, and the hosts no setting names
// share one record for each service or purpose (a server can make up any number of them), never
// one for all.
console::Text serviceLabel(std::string_view service, std::string_view url, std::string_view redirectedFrom = {},
                           console::Purpose purpose = {});
std::string serviceLabelOf(std::string_view service, std::string_view url, std::string_view redirectedFrom = {},
                           console::Purpose purpose = {});

// The process-wide reports. A transfer to `url` for `service` or `purpose` (reached by redirects
// from `redirectedFrom`, when not empty) failed for `cause` (an English phrase, as the console is
// English whatever the interface language): writes "<label>: <cause>" when that is news, with the
// count of failures it stands for when there were more than one. Returns whether a line was written.
bool reportServiceFailure(std::string_view service, std::string_view url, console::Words cause,
                          std::string_view redirectedFrom = {}, console::Purpose purpose = {});
// A reply came from `service` (or for `purpose`) at `url` (reached by redirects from
// `redirectedFrom`, when not empty).
void reportServiceAnswered(std::string_view service, std::string_view url, std::string_view redirectedFrom = {},
                           console::Purpose purpose = {});
// A service the configuration leaves out: `line` is written the first time `service` is reported
// for `cause` in this run (the configuration does not change while Tavek runs).
bool reportServiceOnce(const std::string& service, const std::string& cause, const console::Text& line);
// Forgets what the process-wide reports said, and makes them read `clock` (tests).
void resetServiceReportsForTesting(std::shared_ptr<Clock> clock = Clock::system());

}  // namespace tavek::platform
