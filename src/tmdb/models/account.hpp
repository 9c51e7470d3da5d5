#pragma once
// A viewer's TMDb account and TMDb's sessions. AccountDetails is also stored by the log-in
// service in plainCoding (keys exactly as below, none with an underscore, so the wire coding
// reads the stored form too).
#include <cstdint>
#include <optional>
#include <string>

#include "tmdb/models/coding.hpp"

namespace tavek::tmdb {

struct AccountAvatar {
  struct Gravatar {
    std::optional<std::string> hash;

    bool operator==(const Gravatar&) const = default;
    TAVEK_CODABLE(Gravatar, hash)
  };
  struct TMDb {
    std::optional<std::string> avatarPath;  // text, not a URL

    bool operator==(const TMDb&) const = default;
    TAVEK_CODABLE(TMDb, avatarPath)
  };

  Gravatar gravatar;  // both parts must be present, even when empty
  TMDb tmdb;

  bool operator==(const AccountAvatar&) const = default;
  TAVEK_CODABLE(AccountAvatar, gravatar, tmdb)
};

struct AccountDetails {
  std::int64_t id = 0;
  std::string username;
  std::string name;
  AccountAvatar avatar;
  std::string languageCode;
  std::string countryCode;
  bool includeAdult = false;

  bool operator==(const AccountDetails&) const = default;
  TAVEK_CODABLE(AccountDetails, id, username, name, avatar, (languageCode, "iso6391"), (countryCode, "iso31661"),
                includeAdult)
};

// Read through authCoding: `expiresAt` is "yyyy-MM-dd HH:mm:ss UTC" in UTC.
struct GuestSession {
  bool success = false;
  std::string guestSessionID;
  Timestamp expiresAt;

  bool operator==(const GuestSession&) const = default;
  TAVEK_CODABLE(GuestSession, success, (guestSessionID, "guestSessionId"), expiresAt)
};

// A user name and password on their way into the validate-with-log-in request; never coded.
struct Credential {
  std::string username;
  std::string password;
};

}  // namespace tavek::tmdb
