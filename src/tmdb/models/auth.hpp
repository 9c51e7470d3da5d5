#pragma once
// Replies of TMDb's log-in handshake and its plain status bodies. Token and Session travel in the
// authentication coding (authCoding); the log-in service also keeps a Session in plainCoding.
// Every field is required: a `success` of false still decodes and is the caller's to judge.
#include <cstdint>
#include <string>

#include "tmdb/models/coding.hpp"

namespace tavek::tmdb {

// A request token; it is only good until `expiresAt`.
struct Token {
  bool success = false;
  std::string requestToken;
  Timestamp expiresAt;

  bool operator==(const Token&) const = default;
  TAVEK_CODABLE(Token, success, requestToken, expiresAt)
};

// A signed-in user's session. `sessionID` is a bearer credential: never log it.
struct Session {
  bool success = false;
  std::string sessionID;

  bool operator==(const Session&) const = default;
  TAVEK_CODABLE(Session, success, (sessionID, "sessionId"))
};

// The bare answer of a request that changes something; other keys of the reply are ignored.
struct SuccessResult {
  bool success = false;

  TAVEK_CODABLE(SuccessResult, success)
};

// The body TMDb sends with an error status. The HTTP status, not `statusCode`, decides the error.
struct TMDbStatusResponse {
  bool success = false;
  std::int64_t statusCode = 0;
  std::string statusMessage;

  TAVEK_CODABLE(TMDbStatusResponse, success, statusCode, statusMessage)
};

}  // namespace tavek::tmdb
