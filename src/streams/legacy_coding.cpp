/*
 * Turns reply text into a JSON tree and reads single integers, booleans and texts out of it
 * without converting between kinds. Parse failures and kind mismatches both surface as
 * DecodeError, so callers have one type to catch.
 */
#include "streams/legacy_coding.hpp"

#include <limits>

namespace tavek::streams::coding {

namespace {
constexpr int kMaxDepth = 64;
}

// The base is initialised before the members, so path is still intact here and is moved only
// afterwards.
DecodeError::DecodeError(std::string path, const std::string& problem)
    : std::runtime_error(path.empty() ? problem : path + ": " + problem), path_(std::move(path)), problem_(problem) {}

Json parseJson(const std::string& text) {
  try {
    return Json::parse(text, [](int depth, Json::parse_event_t, Json&) {
      // DecodeError is not a Json::exception, so it passes the catch below unchanged.
      if (depth > kMaxDepth) throw DecodeError("", "reply nested too deeply");
      return true;
    });
  } catch (const Json::exception& e) {
    throw DecodeError("", std::string("not valid JSON (") + e.what() + ")");
  }
}

std::int64_t readInteger(const Json& value, const std::string& path) {
  // Must come first: is_number_integer() also accepts unsigned values, and 9223372036854775808
  // would then turn negative instead of being refused.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      throw DecodeError(path, "integer out of range");
    }
    return static_cast<std::int64_t>(number);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  throw DecodeError(path, std::string("expected an integer, found ") + value.type_name());
}

bool readBool(const Json& value, const std::string& path) {
  if (!value.is_boolean()) throw DecodeError(path, std::string("expected a boolean, found ") + value.type_name());
  return value.get<bool>();
}

std::string readText(const Json& value, const std::string& path) {
  if (!value.is_string()) throw DecodeError(path, std::string("expected a string, found ") + value.type_name());
  return value.get<std::string>();
}

}  // namespace tavek::streams::coding
