#pragma once
// The user-facing text of whatever a request threw, for the detail view models' error lines.
#include <exception>
#include <string>

namespace tavek::detail {

// platform::viewerText() of a standard exception; TMDb's "Unknown" for anything else.
std::string describeError(const std::exception_ptr& error);

}  // namespace tavek::detail
