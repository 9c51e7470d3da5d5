#pragma once
// Text and date helpers shared by every screen and stream source (on ICU).
#include <chrono>
#include <string>
#include <string_view>

namespace tavek::platform {

// The comparison key of titles and file names.
std::string normalizedTitle(std::string_view title);
// Diacritics folded away ("Dlouhá" -> "Dlouha").
std::string foldDiacritics(std::string_view text);
std::string toLower(std::string_view text);
std::string toUpper(std::string_view text);

using Date = std::chrono::system_clock::time_point;
// Year of the date in the user's calendar and time zone.
int year(Date date);
// "yyyy-MM-dd" in the user's time zone.
std::string dayString(Date date);

}  // namespace tavek::platform
