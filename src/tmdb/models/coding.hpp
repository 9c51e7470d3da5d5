#pragma once
// The codings of TMDb records, all on the shared layer (platform/coding.hpp):
//   wireCoding  - replies and request bodies of every TMDb service but authentication:
//                 snake-case keys, Timestamp fields as "yyyy-MM-dd" (CivilDate fields always are);
//   authCoding  - the authentication service: snake-case keys, "yyyy-MM-dd HH:mm:ss UTC" in UTC;
//   plainCoding - what the application stores itself (account, session): coding keys exactly.
//   auto config = platform::decodeText<APIConfiguration>(body, tmdb::wireCoding);
#include "platform/coding.hpp"

namespace tavek::tmdb {

inline constexpr platform::CodingOptions wireCoding{platform::KeyStrategy::snakeCase, platform::DateFormat::day};
inline constexpr platform::CodingOptions authCoding{platform::KeyStrategy::snakeCase, platform::DateFormat::tmdbAuth};
inline constexpr platform::CodingOptions plainCoding{platform::KeyStrategy::exact, platform::DateFormat::tmdbAuth};

using platform::CivilDate;
using platform::Timestamp;
using platform::Url;

// A record's identity: its `id` field, or its id() where another field is the identity
// (a country's code, an image's file path).
template <class T>
decltype(auto) identityOf(const T& record) {
  if constexpr (requires { record.id(); }) {
    return record.id();
  } else {
    return (record.id);
  }
}

}  // namespace tavek::tmdb
