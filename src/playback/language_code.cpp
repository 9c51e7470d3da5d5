#include "playback/language_code.hpp"

#include <functional>

#include "platform/log.hpp"
#include "platform/text.hpp"

namespace tavek::playback {

bool LanguageCode::operator==(const LanguageCode& other) const {
  if (code == other.code) return true;
  platform::logDebug("🔍 LanguageCode comparison: '" + code + "' != '" + other.code + "'");
  return false;
}

std::size_t LanguageCodeHash::operator()(const LanguageCode& value) const {
  const std::size_t first = std::hash<std::string>{}(value.code);
  return first ^ (std::hash<std::string>{}(value.name) + 0x9e3779b97f4a7c15ULL + (first << 6) + (first >> 2));
}

const std::vector<LanguageCode>& LanguageCode::allCodes() {
  static const std::vector<LanguageCode> table = {
      {"und", "Undefined"}, {"eng", "English"},    {"slo", "Slovak"},     {"cze", "Czech"},     {"ger", "German"},
      {"fre", "French"},    {"spa", "Spanish"},    {"ita", "Italian"},    {"pol", "Polish"},    {"hun", "Hungarian"},
      {"rus", "Russian"},   {"jpn", "Japanese"},   {"kor", "Korean"},     {"chi", "Chinese"},   {"por", "Portuguese"},
      {"dut", "Dutch"},     {"swe", "Swedish"},    {"nor", "Norwegian"},  {"dan", "Danish"},    {"fin", "Finnish"},
      {"ara", "Arabic"},    {"hin", "Hindi"},      {"tur", "Turkish"},    {"heb", "Hebrew"},    {"gre", "Greek"},
      {"bul", "Bulgarian"}, {"rum", "Romanian"},   {"hrv", "Croatian"},   {"srp", "Serbian"},   {"slv", "Slovenian"},
      {"ukr", "Ukrainian"}, {"tha", "Thai"},       {"vie", "Vietnamese"},
  };
  return table;
}

std::optional<LanguageCode> LanguageCode::find(std::string_view code) {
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
  return allCodes().front();
}

}  // namespace tavek::playback
