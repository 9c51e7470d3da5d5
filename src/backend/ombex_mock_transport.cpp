/*
 * Keeps one process-wide set of canned values behind a mutex and answers requests from it. The
 * static setters fill it, send() reads it and records the request, and lastRequest() hands back a
 * copy. As instances share this state, tests should call reset() between cases, or values leak
 * from one into the next.
 */
#include "backend/ombex_mock_transport.hpp"

namespace tavek::backend {

namespace {

struct Canned {
  std::mutex mutex;
  std::optional<std::string> data;
  std::exception_ptr failError;
  std::optional<int> responseStatusCode;
  std::optional<platform::HttpRequest> lastRequest;
};

// A local static is built on first use, and the language makes that safe across threads.
Canned& canned() {
  static Canned state;
  return state;
}

}  // namespace

void OmbexMockURLProtocol::setData(std::optional<std::string> data) {
  std::lock_guard lock(canned().mutex);
  canned().data = std::move(data);
}

void OmbexMockURLProtocol::setFailError(std::exception_ptr error) {
  std::lock_guard lock(canned().mutex);
  canned().failError = std::move(error);
}

void OmbexMockURLProtocol::setResponseStatusCode(std::optional<int> status) {
  std::lock_guard lock(canned().mutex);
  canned().responseStatusCode = status;
}

std::optional<platform::HttpRequest> OmbexMockURLProtocol::lastRequest() {
  std::lock_guard lock(canned().mutex);
  return canned().lastRequest;
}

// One lock covers all four changes, so a concurrent send() can't see a half-cleared set.
void OmbexMockURLProtocol::reset() {
  std::lock_guard lock(canned().mutex);
  canned().data.reset();
  canned().failError = nullptr;
  canned().responseStatusCode = 200;
  canned().lastRequest.reset();
}

platform::HttpResponse OmbexMockURLProtocol::send(const platform::HttpRequest& request, std::stop_token) {
  std::unique_lock lock(canned().mutex);
  // Recorded before any failure, so a test can inspect a request that was made to fail.
  canned().lastRequest = request;
  if (canned().failError) {
    // The pointer is copied under the lock and stays set, so later requests fail too until it is
    // cleared.
    auto error = canned().failError;
    lock.unlock();
    std::rethrow_exception(error);
  }
  if (request.url.empty()) {
    throw platform::HttpError(platform::HttpError::Reason::invalidUrl, "the request has no address");
  }
  platform::HttpResponse response;
  response.status = canned().responseStatusCode.value_or(200);
  response.body = canned().data.value_or("");
  response.effectiveUrl = request.url;
  return response;
}

}  // namespace tavek::backend
