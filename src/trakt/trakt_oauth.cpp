#include "trakt/trakt_oauth.hpp"

#include "accounts/keychain.hpp"
#include "platform/log.hpp"
#include "platform/config.hpp"
#include "platform/url.hpp"
#include "trakt/trakt_api.hpp"
#include "trakt/trakt_service.hpp"

namespace tavek::trakt::oauth {

platform::HttpResponse post(platform::HttpClient& client, platform::console::Endpoint path,
                            const std::map<std::string, std::string>& body, bool traceInvalidReply) {
  requireClientId();
  nlohmann::json object = nlohmann::json::object();
  for (const auto& [name, value] : body) object[name] = value;

  platform::HttpRequest request;
  request.method = "POST";
  request.url = traktBaseURL() + std::string(path.path());
  request.endpoint = path;
  // The client secret, the device code and the tokens never go over plain http (the first step of
  // a pairing carries only the public client id).
  const bool secret = body.count("client_secret") > 0 || body.count("code") > 0 || body.count("token") > 0 ||
                      body.count("refresh_token") > 0;
  if (secret && !platform::isHttpsAddress(request.url)) throw platform::NeedsHttps("trakt");
  request.headers = {
      {"Content-Type", "application/json"},
      {"trakt-api-version", "2"},
      {"trakt-api-key", TraktClientInfo::clientId()},
  };
  // Invalid UTF-8 in a value is replaced rather than thrown on.
  request.body = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  request.timeout = std::chrono::seconds(60);
  request.maxResponseBytes = 1024 * 1024;
  auto response = client.send(request);
  if (response.status <= 0) {
    if (traceInvalidReply) platform::logLine("Invalid HTTP response");
    throw badServerResponse();
  }
  return response;
}

template <class T>
T decodeReply(const platform::HttpResponse& reply) {
  // The coding layer's error names the kind and the place, never the bytes it read (they can be
  // part of a token); the console adds whose reply it was and what it was.
  try {
    return platform::decodeText<T>(reply.body, platform::snakeCaseCoding);
  } catch (platform::DecodingError& error) {
    error.from("trakt", platform::console::Reply(reply));
    throw;
  }
}

template DeviceCode decodeReply<DeviceCode>(const platform::HttpResponse& reply);
template AccessToken decodeReply<AccessToken>(const platform::HttpResponse& reply);

void requireClientId() {
  // Without the application's client id every request is refused: say so and send nothing.
  if (TraktClientInfo::clientId().empty()) throw platform::NotConfigured("trakt");
}

accounts::LoginError badServerResponse() { return accounts::LoginError::invalidResponse(); }

void storeTokens(TraktService& service, const AccessToken& token) {
  try {
    service.setTokens(token.accessToken, token.refreshToken, token.expiresIn);
  } catch (const accounts::KeychainError& error) {
    throw accounts::LoginError::unknownError(
        "the Trakt tokens could not be saved in the keychain (" + std::string(error.what()) + ")",
        platform::console::Text("the Trakt tokens could not be saved in the keychain (",
                                platform::console::Error(error), ")"));
  }
}

std::map<std::string, std::string> tokenPollBody(const DeviceCode& deviceCode) {
  return {{"code", deviceCode.deviceCode},
          {"client_id", TraktClientInfo::clientId()},
          {"client_secret", TraktClientInfo::clientSecret()}};
}

platform::HttpResponse pollToken(TraktService& service, const std::map<std::string, std::string>& body) {
  return post(*service.httpClient(), kDeviceTokenPath, body);
}

void revoke(TraktService& service, const std::string& token) {
  auto response = post(*service.httpClient(), kRevokePath,
                       {{"token", token},
                        {"client_id", TraktClientInfo::clientId()},
                        {"client_secret", TraktClientInfo::clientSecret()}});
  if (response.status < 200 || response.status > 299)
    throw accounts::LoginError::serverError(response.status, platform::console::Service("trakt"), platform::console::Reply(response));
}

std::exception_ptr revokeAndClearTokens(TraktService& service) {
  std::exception_ptr failure;
  if (auto token = TraktClientInfo::accessToken()) {
    try {
      revoke(service, *token);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  service.clearTokens();
  return failure;
}

}  // namespace tavek::trakt::oauth
