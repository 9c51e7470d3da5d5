#pragma once
// A transport that answers every request from canned values instead of the network, for tests of
// code that talks to the backend. The canned values are shared by all instances (like a protocol
// class registered with a session) and stay in force until changed or reset().
#include <exception>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "platform/http.hpp"

namespace tavek::backend {

class OmbexMockURLProtocol : public platform::HttpClient {
 public:
  // Every request is claimed.
  static bool canInit(const platform::HttpRequest&) { return true; }

  static void setData(std::optional<std::string> data);
  static void setFailError(std::exception_ptr error);  // delivered instead of any response
  static void setResponseStatusCode(std::optional<int> status);  // none means 200
  static std::optional<platform::HttpRequest> lastRequest();
  // No data, no error, status 200, no last request.
  static void reset();

  // Records the request, then fails with the canned error, or answers with the canned status and
  // body (no header fields). A request without an address fails as an invalid URL.
  platform::HttpResponse send(const platform::HttpRequest& request, std::stop_token stop = {}) override;
};

}  // namespace tavek::backend
