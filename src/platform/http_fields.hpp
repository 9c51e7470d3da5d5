#pragma once
// Reading reply header fields as HTTP writes them: names in any case, values as comma lists of
// directives ("max-age=60", "timeout=5"), numbers of seconds.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http.hpp"

namespace tavek::platform {

std::string lowerAscii(std::string_view text);
// Without the spaces and tabs at either end.
std::string trimmedAscii(std::string_view text);

// Every value of a header (repeated headers and comma lists alike), trimmed; none empty.
std::vector<std::string> headerValues(const HttpHeaders& headers, std::string_view name);

// One item of such a list: "name" or "name=argument"; the name in lower case, the argument
// trimmed and without surrounding quotes.
struct HeaderDirective {
  std::string name;
  std::string argument;
};
HeaderDirective headerDirective(std::string_view item);

// Seconds of a delta-seconds value; none for anything else (a negative or malformed one).
std::optional<std::int64_t> deltaSeconds(std::string_view text);

}  // namespace tavek::platform
