#pragma once
// Points the shared configuration's TMDb services at a loopback server: the API under /3, the
// web pages at its root, over plain HTTP where the server speaks it.
#include <optional>
#include <string>
#include <utility>

#include "platform/config.hpp"
#include "support/fake_server.hpp"

namespace tavek::test {

inline void pointTmdbAt(const FakeServer& server, std::optional<std::string> apiKey = std::nullopt) {
  auto config = platform::Config::defaults();
  platform::ServiceConfig api;
  api.baseUrl = server.url("/3");
  api.allowPlainHttp = true;
  api.apiKey = std::move(apiKey);
  config.setService("tmdb", api);
  platform::ServiceConfig web;
  web.baseUrl = server.baseUrl();
  web.allowPlainHttp = true;
  config.setService("tmdbWeb", web);
  platform::Config::setShared(config);
}

}  // namespace tavek::test
