#pragma once
// Calendar dates written for the viewer in the interface language.
#include <string>

#include "platform/coding.hpp"

namespace tavek::detail {

enum class DateStyle {
  numeric,  // "1/20/2008", "20. 1. 2008"
  longForm  // "January 20, 2008", "20. januára 2008"
};

// The date as it stands (no time zone shifts it); "yyyy-MM-dd" should the formatter fail.
std::string formatDate(const platform::CivilDate& date, DateStyle style);

}  // namespace tavek::detail
