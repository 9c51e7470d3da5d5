/*
 * Writes a calendar day in the interface language through ICU. A plain numeric text is made first,
 * so an impossible date or an ICU failure still gives something to show.
 */
#include "detail/date_text.hpp"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "platform/localization.hpp"

namespace tavek::detail {

std::string formatDate(const platform::CivilDate& date, DateStyle style) {
  char fallback[32];
  std::snprintf(fallback, sizeof fallback, "%04d-%02u-%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  if (!date.ok()) return fallback;

  std::string language = platform::uiLanguage();
  if (language.empty()) language = "en";
  const icu::Locale locale(language.c_str());
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::DateFormat> format(
      style == DateStyle::numeric ? icu::DateFormat::createInstanceForSkeleton("yMd", locale, status)
                                  : icu::DateFormat::createDateInstance(icu::DateFormat::kLong, locale));
  // The two factories fail differently: the skeleton one reports through `status`, the long one
  // takes no status and can only return null, so both are tested.
  if (U_FAILURE(status) || !format) return fallback;
  // Midnight UTC of the day, written in UTC, is that day wherever the box stands.
  format->adoptTimeZone(icu::TimeZone::createTimeZone("UTC"));
  // Whole days since 1970-01-01 become ICU's milliseconds: 2008-01-20 is day 13898, hence
  // 1200787200000.
  const auto days = std::chrono::sys_days(date).time_since_epoch().count();
  const UDate when = static_cast<UDate>(days) * 86400.0 * 1000.0;
  icu::UnicodeString text;
  format->format(when, text);
  std::string out;
  text.toUTF8String(out);
  return out.empty() ? std::string(fallback) : out;
}

}  // namespace tavek::detail
