/*
 * Keeps a fixed language table and answers lookups from it. Searches run over allCodes(), the
 * table copied once into strings, and resolved() builds on find() so that a caller gets an entry
 * even for an unknown code. The console functions scan the raw table instead, because its words
 * may be printed as they stand, while a text that came with a reply is shown by its size.
 */
#include "playback/language_code.hpp"

#include <functional>

#include "platform/log.hpp"
#include "platform/text.hpp"

namespace tavek::playback {

bool LanguageCode::operator==(const LanguageCode& other) const {
  if (code == other.code) return true;
  // Asked first because consoleCode() scans the table for both sides, work wasted on each mismatch
  // when debug logging is off.
  if (platform::debugLogging())
    platform::logDebug("🔍 LanguageCode comparison: '", consoleCode(code), "' != '", consoleCode(other.code), "'");
  return false;
}

std::size_t LanguageCodeHash::operator()(const LanguageCode& value) const {
  const std::size_t first = std::hash<std::string>{}(value.code);
  return first ^ (std::hash<std::string>{}(value.name) + 0x9e3779b97f4a7c15ULL + (first << 6) + (first >> 2));
}

namespace {

struct Entry {
  platform::console::Words code;
  platform::console::Words name;
};

// The table's words are the source's own, so that a trace can name an entry.
constexpr Entry kTable[] = {
    {"und", "Undefined"},
    {"eng", "English"},
    {"slo", "Slovak"},
    {"cze", "Czech"},
    {"ger", "German"},
    {"fre", "French"},
    {"spa", "Spanish"},
    {"ita", "Italian"},
    {"pol", "Polish"},
    {"hun", "Hungarian"},
    {"rus", "Russian"},
    {"jpn", "Japanese"},
    {"kor", "Korean"},
    {"chi", "Chinese"},
    {"por", "Portuguese"},
    {"dut", "Dutch"},
    {"swe", "Swedish"},
    {"nor", "Norwegian"},
    {"dan", "Danish"},
    {"fin", "Finnish"},
    {"ara", "Arabic"},
    {"hin", "Hindi"},
    {"tur", "Turkish"},
    {"heb", "Hebrew"},
    {"gre", "Greek"},
    {"bul", "Bulgarian"},
    {"rum", "Romanian"},
    {"hrv", "Croatian"},
    {"srp", "Serbian"},
    {"slv", "Slovenian"},
    {"ukr", "Ukrainian"},
    {"tha", "Thai"},
    {"vie", "Vietnamese"},
};

}  // namespace

const std::vector<LanguageCode>& LanguageCode::allCodes() {
  // Built on the first call and kept until exit, so the returned reference stays valid; rows keep
  // the order of kTable.
  static const std::vector<LanguageCode> table = [] {
    std::vector<LanguageCode> out;
    for (const auto& entry : kTable) out.push_back({std::string(entry.code.text()), std::string(entry.name.text())});
    return out;
  }();
  return table;
}

// The match is exact: "ENG" is shown by its size although find() accepts it.
platform::console::Text LanguageCode::consoleCode(std::string_view code) {
  for (const auto& entry : kTable) {
    if (entry.code.text() == code) return platform::console::Text(entry.code);
  }
  // Anything else came with a reply (an analysis's track): the console gives its size.
  return platform::console::Text(platform::console::ReplyText(code));
}

platform::console::Text LanguageCode::consoleName(std::string_view name) {
  for (const auto& entry : kTable) {
    if (entry.name.text() == name) return platform::console::Text(entry.name);
  }
  return platform::console::Text(platform::console::ReplyText(name));
}

std::optional<LanguageCode> LanguageCode::find(std::string_view code) {
  // Both sides are lowered, so "CZE" finds "cze"; "cs" or an empty text finds nothing.
  const std::string wanted = platform::toLower(code);
  for (const auto& entry : allCodes()) {
    if (platform::toLower(entry.code) == wanted) return entry;
  }
  return std::nullopt;
}

LanguageCode LanguageCode::resolved(std::string_view code) {
  if (auto found = find(code)) return *found;
  for (const auto& entry : allCodes()) {
    if (entry.code == "und") return entry;
  }
  // Reached only if the table loses its "und" row; front() needs at least one row.
  return allCodes().front();
}

}  // namespace tavek::playback
