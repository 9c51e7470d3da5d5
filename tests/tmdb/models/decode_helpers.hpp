#pragma once
// Shared by the record tests: where a decoding fails, and of what kind.
#include <ostream>
#include <string>

#include "platform/coding.hpp"
#include "tmdb/models/coding.hpp"

namespace tavek::tmdb::testing {

struct Failure {
  std::string path = "(decoded)";
  platform::DecodingError::Kind kind{};
  bool operator==(const Failure&) const = default;
  friend void PrintTo(const Failure& f, std::ostream* out) {
    *out << f.path << " (" << platform::kindName(f.kind).text() << ")";
  }
};

template <class T>
Failure decodeFailure(const platform::Json& json, const platform::CodingOptions& options = wireCoding) {
  try {
    platform::decode<T>(json, options);
  } catch (const platform::DecodingError& e) {
    return {e.path(), e.kind()};
  }
  return {};
}

template <class T>
std::string failurePath(const platform::Json& json, const platform::CodingOptions& options = wireCoding) {
  return decodeFailure<T>(json, options).path;
}

// A copy of `json` with `key` set to `value`, or removed when `value` is discarded().
inline platform::Json with(platform::Json json, const std::string& key, const platform::Json& value) {
  if (value.is_discarded()) {
    json.erase(key);
  } else {
    json[key] = value;
  }
  return json;
}
inline platform::Json missing() { return platform::Json(platform::Json::value_t::discarded); }

}  // namespace tavek::tmdb::testing
