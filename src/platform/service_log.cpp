#include "platform/service_log.hpp"

#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "platform/log.hpp"
#include "platform/text.hpp"

namespace tavek::platform {

namespace {

struct Shared {
  std::mutex mutex;
  std::shared_ptr<ServiceReports> reports = std::make_shared<ServiceReports>();
  std::set<std::pair<std::string, std::string>> once;  // reportServiceOnce's services and causes
};

Shared& shared() {
  static Shared state;
  return state;
}

std::shared_ptr<ServiceReports> sharedReports() {
  std::lock_guard lock(shared().mutex);
  return shared().reports;
}

// Whether any service has a failure on record: while none has, an answer needs no look-up.
std::atomic<bool> anyFailure{false};

}  // namespace

ServiceReports::ServiceReports(std::shared_ptr<Clock> clock) : clock_(clock ? std::move(clock) : Clock::system()) {}

std::optional<long> ServiceReports::failed(const std::string& service, const std::string& cause) {
  const auto now = clock_->now();
  std::lock_guard lock(mutex_);
  Record& record = services_[service];
  const bool news = record.ongoing != cause;
  record.ongoing = cause;
  auto [place, added] = record.causes.try_emplace(cause, Said{now, 0, false});
  if (added) return 1;
  Said& said = place->second;
  // The wall clock was set back past the line (a box whose clock ran ahead, set by the network):
  // the minute runs from here, not until the clock shows that time again, maybe hours on.
  if (now < said.at) said.at = now;
  // News within the quiet minute waits for the minute's end, not for the next news: the outage
  // it stands for may last, and the console's last word on the service would stay untrue.
  if (news) said.held = true;
  if (!said.held || now - said.at < kQuietFor) {
    ++said.unsaid;
    return std::nullopt;
  }
  const long count = said.unsaid + 1;
  said = Said{now, 0, false};
  return count;
}

void ServiceReports::answered(const std::string& service) {
  std::lock_guard lock(mutex_);
  if (auto found = services_.find(service); found != services_.end()) found->second.ongoing.clear();
}

void ServiceReports::clear() {
  std::lock_guard lock(mutex_);
  services_.clear();
}

console::Text serviceLabel(std::string_view service, std::string_view url, std::string_view redirectedFrom,
                           console::Purpose purpose) {
  // Told by the address the request was sent to: a host a redirect named is not the
  // configuration's, and may hold what the server was sent.
  const console::Authority host(redirectedFrom.empty() ? url : redirectedFrom);
  console::Text label = !service.empty()  ? console::Text(console::Service::named(service), " (", host, ")")
                        : !purpose.empty() ? console::Text(purpose, " (", host, ")")
                                           : console::Text(host);
  if (!redirectedFrom.empty()) label += console::Text(" after a redirect to ", console::Authority(url));
  return label;
}

std::string serviceLabelOf(std::string_view service, std::string_view url, std::string_view redirectedFrom,
                           console::Purpose purpose) {
  return serviceLabel(service, url, redirectedFrom, purpose).str();
}

bool reportServiceFailure(std::string_view service, std::string_view url, console::Words cause,
                          std::string_view redirectedFrom, console::Purpose purpose) {
  const console::Text label = serviceLabel(service, url, redirectedFrom, purpose);
  anyFailure = true;
  // Lines are written in the order they were decided: two threads failing at once for a service
  // would otherwise write in the other order, and the last line name a cause the reports hold as
  // passed. Only a thread with a line to write waits for the ones decided before it; a failure
  // that is no news never waits on the console, however slowly standard output takes lines.
  static std::mutex deciding;
  static std::mutex writing;
  static std::condition_variable written;
  static std::uint64_t issued = 0;  // tickets handed out, under `deciding`
  static std::uint64_t done = 0;    // tickets whose line is written, under `writing`
  std::optional<long> count;
  std::uint64_t ticket = 0;
  {
    std::lock_guard lock(deciding);
    count = sharedReports()->failed(label.str(), std::string(cause.text()));
    if (!count) return false;
    ticket = issued++;
  }
  {
    std::unique_lock lock(writing);
    written.wait(lock, [&] { return done == ticket; });
  }
  struct NextTurn {
    ~NextTurn() {
      {
        std::lock_guard lock(writing);
        ++done;
      }
      written.notify_all();
    }
  } nextTurn;
  logLine(label, ": ", cause,
          console::Part::when(*count > 1, console::Text(" (", *count, " times since the last line like this)")));
  return true;
}

void reportServiceAnswered(std::string_view service, std::string_view url, std::string_view redirectedFrom,
                           console::Purpose purpose) {
  if (!anyFailure.load()) return;
  sharedReports()->answered(serviceLabelOf(service, url, redirectedFrom, purpose));
}

bool reportServiceOnce(const std::string& service, const std::string& cause, const console::Text& line) {
  {
    std::lock_guard lock(shared().mutex);
    if (!shared().once.emplace(service, cause).second) return false;
  }
  logLine(line);
  return true;
}

void resetServiceReportsForTesting(std::shared_ptr<Clock> clock) {
  std::lock_guard lock(shared().mutex);
  shared().reports = std::make_shared<ServiceReports>(std::move(clock));
  shared().once.clear();
}

}  // namespace tavek::platform
