/*
 * Reads single JSON values with strict type checks and reports failures as a DecodeError that
 * carries the path of the failing member. Text goes through parseJson() first, and the readers
 * then take one value each together with the key to name in the error. withPrefix() lets an outer
 * level put its own key in front as the error travels up. Dates follow the whole-second form in
 * both directions.
 */
#include "backend/json_coding.hpp"

#include <cmath>
#include <cstdio>
#include <limits>

namespace tavek::backend::coding {

namespace {

// A problem without a path, such as invalid JSON, stands alone; otherwise the path is quoted in
// front, as in "files.size": expected an integer.
std::string describe(const std::string& path, const std::string& problem) {
  return path.empty() ? problem : "\"" + path + "\": " + problem;
}

// The -1 for a short or non-digit range cannot be mistaken for a value, since no sign is accepted.
int digits(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return -1;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// The deepest nesting a reply may have; parseJson() stops as soon as it is passed.
constexpr int kMaxDepth = 128;

}  // namespace

// The base class is initialised first, so the message is built before the path is moved away. The
// bare problem is kept beside the full message so that withPrefix() can build a new one.
DecodeError::DecodeError(std::string path, const std::string& problem)
    : std::runtime_error(describe(path, problem)), path_(std::move(path)), problem_(problem) {}

// Returns a new error and leaves this one as it is. The prefix "files" turns the path "size" into
// "files.size", and an empty path into "files".
DecodeError DecodeError::withPrefix(const std::string& prefix) const {
  if (prefix.empty()) return *this;
  if (path_.empty()) return DecodeError(prefix, problem_);
  return DecodeError(prefix + "." + path_, problem_);
}

// Gives nothing for text that breaks the form or names no real date or time. A leap second written
// as 60 is refused too.
std::optional<Date> parseDate(std::string_view t) {
  // YYYY-MM-DDTHH:MM:SS followed by Z or +HH:MM / -HH:MM; fractional seconds are refused.
  if (t.size() != 20 && t.size() != 25) return std::nullopt;
  int year = digits(t, 0, 4), month = digits(t, 5, 2), day = digits(t, 8, 2);
  int hour = digits(t, 11, 2), minute = digits(t, 14, 2), second = digits(t, 17, 2);
  if (t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':') return std::nullopt;
  if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) return std::nullopt;
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                   std::chrono::day(static_cast<unsigned>(day))};
  if (!date.ok()) return std::nullopt;
  int offsetSeconds = 0;
  if (t.size() == 20) {
    if (t[19] != 'Z') return std::nullopt;
  } else {
    if ((t[19] != '+' && t[19] != '-') || t[22] != ':') return std::nullopt;
    int oh = digits(t, 20, 2), om = digits(t, 23, 2);
    if (oh < 0 || om < 0 || oh > 23 || om > 59) return std::nullopt;
    offsetSeconds = (oh * 3600 + om * 60) * (t[19] == '-' ? -1 : 1);
  }
  auto local = std::chrono::sys_days(date) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
               std::chrono::seconds(second);
  // The offset may change the day: 00:30:00+01:00 becomes 23:30:00 on the day before.
  return Date(local - std::chrono::seconds(offsetSeconds));
}

std::string formatDate(Date date) {
  // Rounding down keeps the time of day from going negative before 1970: one second before the
  // epoch is day -1 at 23:59:59.
  auto days = std::chrono::floor<std::chrono::days>(date);
  std::chrono::year_month_day ymd(days);
  std::chrono::hh_mm_ss hms(date - days);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                static_cast<int>(hms.seconds().count()));
  return buffer;
}

Json parseJson(const std::string& text) {
  try {
    // Returning true keeps each parsed element. The DecodeError thrown here is not a
    // Json::exception, so it passes the handler below with its own message.
    return Json::parse(text, [](int depth, Json::parse_event_t, Json&) {
      if (depth > kMaxDepth) throw DecodeError("", "reply nested too deeply");
      return true;
    });
  } catch (const Json::exception& e) {
    throw DecodeError("", std::string("not valid JSON (") + e.what() + ")");
  }
}

std::int64_t readInteger(const Json& value, const std::string& key) {
  // The library also calls unsigned values integers, so they are excluded here and get their own
  // range check below.
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    auto u = value.get<std::uint64_t>();
    // 9223372036854775807 still fits; one more is refused instead of turning negative.
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(u);
    }
    throw DecodeError(key, "integer out of range");
  }
  if (value.is_number_float()) {
    double d = value.get<double>();
    // A whole value written with a fraction part (4.0) is still an integer.
    if (std::isfinite(d) && d == std::trunc(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
      // The bounds make the cast valid: -2^63 is itself allowed, while 2^63 is the first double
      // too large.
      return static_cast<std::int64_t>(d);
    }
    throw DecodeError(key, "expected a whole number");
  }
  throw DecodeError(key, "expected an integer");
}

// Integers are accepted as well, and those beyond 2^53 may be rounded.
double readNumber(const Json& value, const std::string& key) {
  if (!value.is_number()) throw DecodeError(key, "expected a number");
  return value.get<double>();
}

bool readBool(const Json& value, const std::string& key) {
  if (!value.is_boolean()) throw DecodeError(key, "expected true or false");
  return value.get<bool>();
}

std::string readText(const Json& value, const std::string& key) {
  if (!value.is_string()) throw DecodeError(key, "expected a string");
  return value.get<std::string>();
}

// A wrong type and a badly formed date give different messages under the same key.
Date readDate(const Json& value, const std::string& key) {
  if (!value.is_string()) throw DecodeError(key, "expected a date string");
  auto date = parseDate(value.get_ref<const std::string&>());
  if (!date) throw DecodeError(key, "not an ISO 8601 date with whole seconds");
  return *date;
}

std::map<std::string, std::string> readTextMap(const Json& value, const std::string& key) {
  if (!value.is_object()) throw DecodeError(key, "expected an object of strings");
  std::map<std::string, std::string> map;
  for (const auto& [name, member] : value.items()) {
    // The error names the member inside the map: key "names" with a bad entry "sk" gives
    // "names.sk".
    if (!member.is_string()) throw DecodeError(key + "." + name, "expected a string");
    map.emplace(name, member.get<std::string>());
  }
  return map;
}

Json writeNumber(double value, const std::string& key) {
  // Checked here because JSON has no form for NaN or infinity and the library would write null for
  // them.
  if (!std::isfinite(value)) {
    throw EncodeError("\"" + key + "\" holds a number that JSON cannot carry");
  }
  return Json(value);
}

}  // namespace tavek::backend::coding
