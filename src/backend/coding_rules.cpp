/*
 * Converts between the backend's date text and timestamps, and raises the error for corrupted
 * data. The parser reports bad text as an empty result, which the date field coder in the header
 * turns into a DecodingError through failCorrupted(). Any offset is folded into the time on
 * reading, so dates are written back in UTC with "Z".
 */
#include "backend/coding_rules.hpp"

#include <chrono>
#include <cstdio>

namespace tavek::backend {

namespace {

// Gives -1 when the range runs past the end or holds anything but digits, so signs and blanks are
// refused. At most four digits are asked for, so the value cannot overflow.
int digits(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return -1;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

void failCorrupted(platform::console::Words detail) {
  throw platform::DecodingError(platform::DecodingError::Kind::dataCorrupted, detail);
}

std::optional<Timestamp> parseWholeSecondDate(std::string_view t) {
  // YYYY-MM-DDTHH:MM:SS followed by Z or +HH:MM / -HH:MM.
  if (t.size() != 20 && t.size() != 25) return std::nullopt;
  int year = digits(t, 0, 4), month = digits(t, 5, 2), day = digits(t, 8, 2);
  int hour = digits(t, 11, 2), minute = digits(t, 14, 2), second = digits(t, 17, 2);
  // The length check above makes these positions valid.
  if (t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':') return std::nullopt;
  if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) return std::nullopt;
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                   std::chrono::day(static_cast<unsigned>(day))};
  // Refuses days the calendar lacks, such as 2023-02-29 or month 13.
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
  auto local = std::chrono::sys_seconds(std::chrono::sys_days(date)) + std::chrono::hours(hour) +
               std::chrono::minutes(minute) + std::chrono::seconds(second);
  // Local time minus offset gives UTC: 10:00:00+02:00 becomes 08:00:00Z.
  return platform::timestampFrom(local - std::chrono::seconds(offsetSeconds));
}

std::string formatDate(Timestamp time) {
  // Rounds down rather than toward zero, so half a second before 1970 is written as 23:59:59 on
  // 1969-12-31.
  auto seconds = std::chrono::floor<std::chrono::seconds>(time);
  auto days = std::chrono::floor<std::chrono::days>(seconds);
  std::chrono::year_month_day ymd(days);
  std::chrono::hh_mm_ss hms(seconds - days);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                static_cast<int>(hms.seconds().count()));
  return buffer;
}

}  // namespace tavek::backend
