#pragma once
// A second, minimal client of the backend's video-analysis endpoint: one request, the reply as an
// untyped JSON object. No pinning (ordinary TLS verification) and an API key of its own.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/http.hpp"

namespace tavek::backend {

// A plain domain-and-code failure: "Invalid response" (0), "HTTP Error" (the status, with the
// detail "statusCode"), "Invalid JSON response" (0).
class ProbeError : public std::runtime_error {
 public:
  ProbeError(std::string domain, int code, std::map<std::string, int> details = {});
  const std::string& domain() const { return domain_; }
  int code() const { return code_; }
  const std::map<std::string, int>& details() const { return details_; }

 private:
  std::string domain_;
  int code_;
  std::map<std::string, int> details_;
};

class ProbeApi {
 public:
  // Address and key from the configuration: "probe" (its address, else the "backend" address).
  // Throws platform::NotConfigured when either is missing.
  ProbeApi();
  // An explicit server root ("https://host[:port]"), key and transport.
  ProbeApi(std::string serverRoot, std::string apiKey, std::shared_ptr<platform::HttpClient> transport);

  // POST {"url", "timeout"} to /v1/video/analyze. Transport failures (platform::HttpError) pass
  // through unchanged; the three ProbeError cases cover the rest.
  nlohmann::json probe(const std::string& url, std::int64_t timeout) const;

 private:
  std::string endpoint_;
  std::string apiKey_;
  std::shared_ptr<platform::HttpClient> transport_;
};

}  // namespace tavek::backend
