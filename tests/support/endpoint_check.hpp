#pragma once
// Every test program fails the test during which a service's request leaves without its endpoint
// (test_main.cpp). The transport's own tests build such requests on purpose, to see how a path
// with no words traces: they say so with this scope.
#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <utility>

#include "platform/http.hpp"

namespace tavek::test {

// While it lives, the requests this thread sends may go without an endpoint (scopes nest).
class RequestsWithoutEndpoint {
 public:
  RequestsWithoutEndpoint();
  ~RequestsWithoutEndpoint();
  RequestsWithoutEndpoint(const RequestsWithoutEndpoint&) = delete;
  RequestsWithoutEndpoint& operator=(const RequestsWithoutEndpoint&) = delete;
  static bool active();
};

// The requests the check saw while it lives, by the service each names (HttpRequest::service;
// those of no service are not counted), on every thread: what a test compares with what its
// servers received, to see that the check missed none.
class CheckedServiceRequests {
 public:
  CheckedServiceRequests();
  ~CheckedServiceRequests();
  CheckedServiceRequests(const CheckedServiceRequests&) = delete;
  CheckedServiceRequests& operator=(const CheckedServiceRequests&) = delete;
  std::map<std::string, int> counts() const;
};

// A transport that sends every request as `inner` does, with its endpoint (or its mark of
// following a link a reply gave) taken off: a client's request as if it had forgotten it.
class WithoutEndpoints : public platform::HttpClient {
 public:
  explicit WithoutEndpoints(std::shared_ptr<platform::HttpClient> inner) : inner_(std::move(inner)) {}
  platform::HttpResponse send(const platform::HttpRequest& request, std::stop_token stop = {}) override {
    platform::HttpRequest bare = request;
    bare.endpoint = {};
    return inner_->send(bare, std::move(stop));
  }

 private:
  std::shared_ptr<platform::HttpClient> inner_;
};

}  // namespace tavek::test
