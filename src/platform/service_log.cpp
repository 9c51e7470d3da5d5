#include "platform/service_log.hpp"

#include <curl/curl.h>

#include <atomic>
#include <optional>

#include "platform/config.hpp"
#include "platform/log.hpp"
#include "platform/text.hpp"

namespace tavek::platform {

namespace {

struct Address {
  std::string origin;     // scheme://host:port, the port always written
  std::string authority;  // host[:port], as the address writes it
};

std::optional<Address> addressOf(std::string_view url) {
  CURLU* handle = curl_url();
  if (!handle) return std::nullopt;
  auto part = [handle](CURLUPart which, unsigned flags = 0) {
    char* value = nullptr;
    std::string text;
    if (curl_url_get(handle, which, &value, flags) == CURLUE_OK && value) text = value;
    curl_free(value);
    return text;
  };
  std::optional<Address> address;
  if (curl_url_set(handle, CURLUPART_URL, std::string(url).c_str(), 0) == CURLUE_OK) {
    const std::string scheme = toLower(part(CURLUPART_SCHEME));
    const std::string host = toLower(part(CURLUPART_HOST));
    const std::string port = part(CURLUPART_PORT);
    if (!host.empty()) {
      address = Address{scheme + "://" + host + ":" + part(CURLUPART_PORT, CURLU_DEFAULT_PORT),
                        port.empty() ? host : host + ":" + port};
    }
  }
  curl_url_cleanup(handle);
  return address;
}

ServiceReports& shared() {
  static ServiceReports reports;
  return reports;
}

// Whether any service has a failure on record: while none has, an answer needs no look-up.
std::atomic<bool> anyFailure{false};

}  // namespace

bool ServiceReports::failed(const std::string& service, const std::string& cause) {
  std::lock_guard lock(mutex_);
  auto [place, added] = causes_.try_emplace(service, cause);
  if (added) return true;
  if (place->second == cause) return false;
  place->second = cause;
  return true;
}

void ServiceReports::answered(const std::string& service) {
  std::lock_guard lock(mutex_);
  causes_.erase(service);
}

void ServiceReports::clear() {
  std::lock_guard lock(mutex_);
  causes_.clear();
}

ServiceAddress serviceAddressOf(std::string_view url) {
  const auto target = addressOf(url);
  if (!target) return {std::string(url), std::string(url)};
  const Config config = Config::sharedSnapshot();
  for (const auto name : knownServiceNames()) {
    const ServiceConfig service = config.service(std::string(name));
    std::vector<std::string> bases = service.mirrors;
    if (service.baseUrl) bases.insert(bases.begin(), *service.baseUrl);
    for (const auto& base : bases) {
      const auto address = addressOf(base);
      if (address && address->origin == target->origin)
        return {std::string(name), std::string(name) + " (" + target->authority + ")"};
    }
  }
  return {target->authority, target->authority};
}

bool reportServiceFailure(std::string_view url, const std::string& cause) {
  const ServiceAddress where = serviceAddressOf(url);
  anyFailure = true;
  if (!shared().failed(where.key, cause)) return false;
  logLine(where.label + ": " + cause);
  return true;
}

void reportServiceAnswered(std::string_view url) {
  if (!anyFailure.load()) return;
  shared().answered(serviceAddressOf(url).key);
}

bool reportServiceOnce(const std::string& service, const std::string& cause, std::string_view line) {
  if (!shared().failed(service, cause)) return false;
  logLine(line);
  return true;
}

void resetServiceReportsForTesting() { shared().clear(); }

}  // namespace tavek::platform
