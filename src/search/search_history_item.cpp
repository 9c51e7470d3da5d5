/*
 * Words the age and date of search history entries through ICU in the interface language, and
 * converts lists of entries to and from JSON. Encoding subtracts kHistoryReferenceEpoch from each
 * time and decoding hands the same epoch to the conversion back, so the two must change together.
 * Failures come back as empty text, an absent result or a count of skipped elements.
 */
#include "search/search_history_item.hpp"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>

#include "platform/localization.hpp"
#include "tmdb/client/request.hpp"

namespace tavek::search {
namespace {

double referenceSeconds(platform::Timestamp time) {
  return std::chrono::duration<double>(time - platform::Timestamp(kHistoryReferenceEpoch)).count();
}

icu::Locale interfaceLocale() { return icu::Locale(platform::uiLanguage().c_str()); }

std::string utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace

SearchHistoryItem::SearchHistoryItem(std::string query, platform::Timestamp timestamp)
    : id(tmdb::makeRequestID()), query(std::move(query)), timestamp(timestamp) {}

std::string SearchHistoryItem::relativeTime(platform::Timestamp now) const {
  // The largest whole unit of the distance, named where the language has a word for it
  // ("yesterday", "last week").
  const double seconds = std::chrono::duration<double>(timestamp - now).count();
  // The sign stays in `seconds`, where a past time is negative; only the choice of unit uses the
  // bare distance.
  const double magnitude = std::fabs(seconds);
  struct Step {
    double length;
    URelativeDateTimeUnit unit;
  };
  // Must run from longest to shortest, since the first step that fits wins. Months count as 30
  // days and years as 365, so a distance of 360 days reads as 12 months.
  static constexpr Step steps[] = {{365 * 86400.0, UDAT_REL_UNIT_YEAR}, {30 * 86400.0, UDAT_REL_UNIT_MONTH},
                                   {7 * 86400.0, UDAT_REL_UNIT_WEEK},   {86400.0, UDAT_REL_UNIT_DAY},
                                   {3600.0, UDAT_REL_UNIT_HOUR},        {60.0, UDAT_REL_UNIT_MINUTE}};
  double value = std::trunc(seconds);
  URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
  for (const Step& step : steps) {
    if (magnitude >= step.length) {
      // Truncates towards zero, so a unit counts only once it is complete: 36 hours ago is -129600
      // / 86400 = -1.5, which becomes -1 day.
      value = std::trunc(seconds / step.length);
      unit = step.unit;
      break;
    }
  }
  UErrorCode status = U_ZERO_ERROR;
  icu::RelativeDateTimeFormatter formatter(interfaceLocale(), status);
  if (U_FAILURE(status)) return {};
  icu::UnicodeString text;
  // Truncating -0.4 seconds gives negative zero, which also compares equal to 0 and is passed on
  // as plain 0.0.
  formatter.format(value == 0 ? 0.0 : value, unit, text, status);
  return U_FAILURE(status) ? std::string() : utf8(text);
}

std::string SearchHistoryItem::formattedTimestamp() const {
  std::unique_ptr<icu::DateFormat> format(
      icu::DateFormat::createDateTimeInstance(icu::DateFormat::kShort, icu::DateFormat::kShort, interfaceLocale()));
  if (!format) return {};
  icu::UnicodeString text;
  // ICU dates count milliseconds from the Unix epoch, so the history's own epoch plays no part
  // here.
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(timestamp.time_since_epoch()).count();
  format->format(static_cast<UDate>(millis), text);
  return utf8(text);
}

platform::Json encodeHistory(const std::vector<SearchHistoryItem>& items) {
  // Keys sort as "i", "q", "t": the order the stored form has always had.
  platform::Json list = platform::Json::array();
  for (const auto& item : items) {
    platform::Json object = platform::Json::object();
    object["i"] = item.id;
    object["q"] = item.query;
    object["t"] = referenceSeconds(item.timestamp);
    list.push_back(std::move(object));
  }
  return list;
}

std::string encodeHistoryText(const std::vector<SearchHistoryItem>& items) {
  // Typed queries may hold anything; invalid UTF-8 is replaced rather than failing the save.
  return encodeHistory(items).dump(-1, ' ', false, platform::Json::error_handler_t::replace);
}

std::optional<DecodedHistory> decodeHistory(const platform::Json& value) {
  // An empty array passes and gives an empty list, which callers can tell from an unreadable
  // value.
  if (!value.is_array()) return std::nullopt;
  DecodedHistory decoded;
  for (const auto& element : value) {
    const auto query = element.is_object() ? element.find("q") : element.end();
    const auto time = element.is_object() ? element.find("t") : element.end();
    // Another device's history may hold any number: a moment the clock cannot hold is unreadable.
    const auto moment = element.is_object() && time != element.end() && time->is_number()
                            ? platform::timestampFromSeconds(time->get<double>(), kHistoryReferenceEpoch)
                            : std::nullopt;
    // The order of the tests matters: `query` is dereferenced only once it is known to point at a
    // member. For [{"q": "dune", "t": 60}, {"q": 5, "t": 60}] the result is one item and a skipped
    // count of 1.
    if (!element.is_object() || query == element.end() || !query->is_string() || !moment) {
      ++decoded.skipped;
      continue;
    }
    decoded.items.emplace_back(query->get<std::string>(), *moment);
  }
  return decoded;
}

}  // namespace tavek::search
