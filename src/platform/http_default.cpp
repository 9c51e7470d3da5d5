#include <mutex>

#include "platform/config.hpp"
#include "platform/http.hpp"

namespace tavek::platform {

namespace {

struct DefaultClient {
  std::mutex mutex;
  std::shared_ptr<HttpClient> client;
  std::optional<std::string> builtForCaFile;
  bool replaced = false;  // set by setDefaultHttpClient
};

DefaultClient& defaultClient() {
  static DefaultClient state;
  return state;
}

class ServiceHttpClient final : public HttpClient {
 public:
  ServiceHttpClient(std::string service, std::shared_ptr<HttpClient> client)
      : service_(std::move(service)), client_(std::move(client)) {}

  HttpResponse send(const HttpRequest& request, std::stop_token stop) override {
    if (!request.service.empty()) return client()->send(request, std::move(stop));
    HttpRequest named = request;
    named.service = service_;
    return client()->send(named, std::move(stop));
  }
  bool connectsAheadOfGates() const override { return client()->connectsAheadOfGates(); }
  void preconnect(const std::string& url, const std::string& method, std::stop_token stop,
                  const std::string& service) override {
    client()->preconnect(url, method, std::move(stop), service.empty() ? service_ : service);
  }

 private:
  std::shared_ptr<HttpClient> client() const { return client_ ? client_ : defaultHttpClient(); }

  std::string service_;
  std::shared_ptr<HttpClient> client_;
};

}  // namespace

std::shared_ptr<HttpClient> forService(std::string service, std::shared_ptr<HttpClient> client) {
  return std::make_shared<ServiceHttpClient>(std::move(service), std::move(client));
}

std::shared_ptr<HttpClient> defaultHttpClient() {
  auto& state = defaultClient();
  std::lock_guard lock(state.mutex);
  if (state.replaced) return state.client;
  // Rebuilt when the configuration's extra trust changes (tests swap the shared configuration).
  std::optional<std::string> caFile = Config::sharedSnapshot().caFile;
  if (!state.client || caFile != state.builtForCaFile) {
    HttpClientOptions options;
    options.caFile = caFile;
    state.client = makeCurlHttpClient(std::move(options));
    state.builtForCaFile = caFile;
  }
  return state.client;
}

void setDefaultHttpClient(std::shared_ptr<HttpClient> client) {
  auto& state = defaultClient();
  std::lock_guard lock(state.mutex);
  state.replaced = client != nullptr;
  state.client = std::move(client);
  state.builtForCaFile.reset();
}

}  // namespace tavek::platform
