#pragma once
// The audio-track languages a viewer can choose from: ISO 639-2 codes (the bibliographic form,
// "cze", "slo", "ger", "fre") with their English names, "und" (undefined) first.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.hpp"

namespace tavek::playback {

struct LanguageCode {
  std::string code;  // three lower-case letters; also the value's identity
  std::string name;  // English name

  const std::string& id() const { return code; }
  // Equal codes are equal languages; the names are not compared.
  bool operator==(const LanguageCode& other) const;

  // The fixed table, in picker order; built once.
  static const std::vector<LanguageCode>& allCodes();
  // The entry whose code matches, ignoring case; none when there is no such entry.
  static std::optional<LanguageCode> find(std::string_view code);
  // find(), else "und", else the first entry: never absent.
  static LanguageCode resolved(std::string_view code);
  // A code or name for the console: the table's own words, or the size of a text that is not
  // in it.
  static platform::console::Text consoleCode(std::string_view code);
  static platform::console::Text consoleName(std::string_view name);
};

struct LanguageCodeHash {
  std::size_t operator()(const LanguageCode& value) const;
};

}  // namespace tavek::playback
