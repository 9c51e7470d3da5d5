#pragma once
// Every test program fails the test during which a service's request leaves without its endpoint
// (test_main.cpp). The transport's own tests build such requests on purpose, to see how a path
// with no words traces: they say so with this scope.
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

}  // namespace tavek::test
