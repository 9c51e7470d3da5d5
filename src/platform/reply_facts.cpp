/*
 * Builds the short descriptions of replies that console lines use. They hold only numbers and
 * fixed words: a content type is compared with a table and the table's own entry is returned, so
 * none of the header's text is passed on.
 */
#include "platform/reply_facts.hpp"

#include <array>

#include "platform/http_fields.hpp"

namespace tavek::platform {

std::string contentTypeName(const std::optional<std::string>& contentType) {
  if (!contentType) return "no content type";
  static constexpr std::array<std::string_view, 16> known = {
      "application/json", "text/json",          "application/problem+json", "application/sparql-results+json",
      "application/xml",  "text/xml",           "text/html",                "text/plain",
      "text/javascript",  "application/javascript", "application/x-www-form-urlencoded",
      "application/octet-stream", "image/jpeg", "image/png", "image/webp", "video/mp4"};
  // The table is in lower case and matched whole, so "Text/HTML; charset=utf-8" is cut and lowered
  // to "text/html" first. Without a ';' find gives npos, and substr keeps the entire value.
  const std::string lower = lowerAscii(trimmedAscii(std::string_view(*contentType).substr(0, contentType->find(';'))));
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
