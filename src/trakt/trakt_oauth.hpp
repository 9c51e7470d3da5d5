#pragma once
// Trakt's OAuth device flow on the wire, shared by both log-in services: the device-code and
// token replies, and the three POST calls (device code, token, revoke). Nothing here prints the
// client secret, a token or a device code.
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <string>

#include "accounts/login_service.hpp"
#include "platform/coding.hpp"
#include "platform/http.hpp"

namespace tavek::trakt {

class TraktService;

// Trakt's reply to the device-code request. `deviceCode` is a secret of the running log-in.
struct DeviceCode {
  std::string deviceCode;
  std::string userCode;
  std::string verificationUrl;
  std::int64_t expiresIn = 0;
  std::int64_t interval = 0;

  TAVEK_CODABLE(DeviceCode, deviceCode, userCode, verificationUrl, expiresIn, interval)
};

// Trakt's token reply.
struct AccessToken {
  std::string accessToken;
  std::string refreshToken;
  std::int64_t expiresIn = 0;
  std::string tokenType;
  std::string scope;
  std::int64_t createdAt = 0;

  TAVEK_CODABLE(AccessToken, accessToken, refreshToken, expiresIn, tokenType, scope, createdAt)
};

namespace oauth {

inline constexpr platform::console::Endpoint kDeviceCodePath = "/oauth/device/code";
inline constexpr platform::console::Endpoint kDeviceTokenPath = "/oauth/device/token";
inline constexpr platform::console::Endpoint kRevokePath = "/oauth/revoke";

// POSTs a JSON object of string members to the Trakt API with the three client headers. Throws
// platform::HttpError for a transport failure and LoginError::invalidResponse when no HTTP status
// came back (after the line "Invalid HTTP response" when `traceInvalidReply`).
platform::HttpResponse post(platform::HttpClient& client, platform::console::Endpoint path,
                            const std::map<std::string, std::string>& body, bool traceInvalidReply = false);

// Decodes a reply with snake-case key conversion. The error never quotes the reply's bytes.
template <class T>
T decodeReply(const platform::HttpResponse& reply);

// Throws platform::NotConfigured ("Trakt is not configured") when no client id is set.
void requireClientId();
// A reply without an HTTP status: the server was reached, its answer could not be read.
accounts::LoginError badServerResponse();

// Hands a token to the token store; a keychain that refuses it becomes LoginError::unknownError.
void storeTokens(TraktService& service, const AccessToken& token);

// The body of a token poll for a device code (with the client secret).
std::map<std::string, std::string> tokenPollBody(const DeviceCode& deviceCode);
// One token poll: the reply, whatever its status.
platform::HttpResponse pollToken(TraktService& service, const std::map<std::string, std::string>& body);

// Asks Trakt to revoke a token; LoginError::serverError for a status outside 200 to 299.
void revoke(TraktService& service, const std::string& token);
// Revokes the held token, when there is one, and then clears the tokens whatever Trakt answered:
// signing out on this device must not depend on Trakt. Returns the revocation's failure, if any.
std::exception_ptr revokeAndClearTokens(TraktService& service);

}  // namespace oauth

}  // namespace tavek::trakt
