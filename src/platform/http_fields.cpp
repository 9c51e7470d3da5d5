#include "platform/http_fields.hpp"

#include <cctype>

namespace tavek::platform {

std::string trimmedAscii(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return "";
  const auto last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::vector<std::string> headerValues(const HttpHeaders& headers, std::string_view name) {
  std::vector<std::string> values;
  const std::string wanted = lowerAscii(name);
  for (const auto& [key, value] : headers) {
    if (lowerAscii(key) != wanted) continue;
    std::size_t start = 0;
    while (start <= value.size()) {
      const auto comma = value.find(',', start);
      const auto end = comma == std::string::npos ? value.size() : comma;
      if (auto part = trimmedAscii(std::string_view(value).substr(start, end - start)); !part.empty()) {
        values.push_back(std::move(part));
      }
      start = end + 1;
    }
  }
  return values;
}

HeaderDirective headerDirective(std::string_view item) {
  const auto equals = item.find('=');
  HeaderDirective directive{lowerAscii(trimmedAscii(item.substr(0, equals))),
                            equals == std::string_view::npos ? "" : trimmedAscii(item.substr(equals + 1))};
  std::string& argument = directive.argument;
  if (argument.size() >= 2 && argument.front() == '"' && argument.back() == '"') {
    argument = argument.substr(1, argument.size() - 2);
  }
  return directive;
}

std::optional<std::int64_t> deltaSeconds(std::string_view text) {
  if (text.empty() || text.size() > 12) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace tavek::platform
