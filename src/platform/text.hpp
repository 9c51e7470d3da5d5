#pragma once
// Text and date helpers shared by every screen and stream source (on ICU).
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavek::platform {

// The comparison key of titles and file names.
std::string normalizedTitle(std::string_view title);
// Diacritics folded away ("Dlouhá" -> "Dlouha").
std::string foldDiacritics(std::string_view text);
std::string toLower(std::string_view text);
std::string toUpper(std::string_view text);
// A whole text as a base-10 integer: an optional "+" or "-", then ASCII digits only, within 64
// bits ("-9223372036854775808" fits). Anything else (blanks, "+-1", "1.0", "") gives none.
std::optional<std::int64_t> wholeNumber(std::string_view text);
// Every occurrence of `from` replaced by `to`, left to right and without overlaps, in one pass
// (linear in the text however many occurrences it holds). An empty `from` changes nothing.
void replaceAll(std::string& text, std::string_view from, std::string_view to);
// The text without white space and line breaks (Unicode White_Space) at either end.
std::string trimmedWhitespace(std::string_view text);
// The text in Unicode normalisation form C ("Z" + combining caron -> "Ž"), as fonts hold the
// composed letters. Text with no code point from U+0300 on is returned as it is, without ICU.
std::string toNFC(std::string_view text);
// Whether toNFC could change the text (it holds a code point from U+0300 on); false is certain.
bool mayNeedNFC(std::string_view text);
// Appends one code point in UTF-8 (the caller passes a valid scalar value).
void appendUtf8(std::string& out, char32_t codePoint);

using Date = std::chrono::system_clock::time_point;
// Year of the date in the user's calendar and time zone.
int year(Date date);
// "yyyy-MM-dd" in the user's time zone.
std::string dayString(Date date);

}  // namespace tavek::platform
