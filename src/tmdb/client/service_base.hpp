#pragma once
// What every TMDb area service shares: its API client and the rule that whatever a request
// throws leaves the service as a TMDbError.
#include <memory>
#include <utility>

#include "tmdb/client/api_client.hpp"

namespace tavek::tmdb {

class TMDbServiceBase {
 public:
  explicit TMDbServiceBase(std::shared_ptr<APIClient> apiClient) : apiClient_(std::move(apiClient)) {}
  const std::shared_ptr<APIClient>& apiClient() const { return apiClient_; }

 protected:
  template <class Request>
  typename Request::Response send(const Request& request) const {
    return mapToTMDbError([&] { return apiClient_->perform(request); });
  }

 private:
  std::shared_ptr<APIClient> apiClient_;
};

}  // namespace tavek::tmdb
