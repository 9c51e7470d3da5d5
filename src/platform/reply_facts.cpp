#include "platform/reply_facts.hpp"

#include <array>


namespace tavek::platform {

std::string contentTypeName(const std::optional<std::string>& contentType) {
  if (!contentType) return "no content type";
  static constexpr std::array<std::string_view, 16> known = {
      "application/json", "text/json",          "application/problem+json", "application/sparql-results+json",
      "application/xml",  "text/xml",           "text/html",                "text/plain",
      "text/javascript",  "application/javascript", "application/x-www-form-urlencoded",
      "application/octet-stream", "image/jpeg", "image/png", "image/webp", "video/mp4"};
  std::string_view type = *contentType;
  type = type.substr(0, type.find(';'));
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
  while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
  std::string lower(type);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (std::string_view name : known)
    if (lower == name) return std::string(name);
  return "another content type";
}

std::string replyFacts(int status, std::size_t bytes, const std::optional<std::string>& contentType) {
  return "status " + std::to_string(status) + ", " + std::to_string(bytes) + " bytes, " + contentTypeName(contentType);
}

std::string replyFacts(const HttpResponse& response) {
  return replyFacts(response.status, response.body.size(), response.header("Content-Type"));
}

std::string textFacts(std::string_view text) { return "a text of " + std::to_string(text.size()) + " bytes"; }

}  // namespace tavek::platform
