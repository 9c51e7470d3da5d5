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

}  // namespace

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
