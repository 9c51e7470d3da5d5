#pragma once
// What a console line about a failed reply must hold: the service that answered and each of the
// reply's facts (status, size, content type) once, and nothing the server sent (a test plants a
// marker in the reply).
#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>

#include "support/fake_server.hpp"

namespace tavek::test {

inline std::size_t occurrences(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); !part.empty() && at != std::string_view::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

// A number standing alone (no digit on either side): a status is said once whether the error's
// words give it ("HTTP status 404", "Unknown error code: 404") or the facts do ("status 404, ...").
inline std::size_t numberOccurrences(std::string_view text, std::string_view number) {
  std::size_t count = 0;
  for (std::size_t at = text.find(number); at != std::string_view::npos; at = text.find(number, at + 1)) {
    const bool digitBefore = at > 0 && std::isdigit(static_cast<unsigned char>(text[at - 1]));
    const std::size_t end = at + number.size();
    const bool digitAfter = end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]));
    if (!digitBefore && !digitAfter) ++count;
  }
  return count;
}

// `service`: its name as config.json spells it. The line names it ("hellspy: "), the reply's
// status, its size ("17 bytes") and its content type ("text/plain", "no content type" for a reply
// without one) exactly once each, and never `marker`.
inline ::testing::AssertionResult toldOnce(std::string_view line, std::string_view service, const FakeReply& reply,
                                           std::string_view marker) {
  if (!marker.empty() && line.find(marker) != std::string_view::npos)
    return ::testing::AssertionFailure() << "the reply's text reached the line: " << line;
  const std::string status = std::to_string(reply.status);
  if (const std::size_t count = numberOccurrences(line, status); count != 1)
    return ::testing::AssertionFailure() << "the status " << status << " occurs " << count << " times in: " << line;
  const std::string parts[] = {std::string(service) + ": ", std::to_string(reply.body.size()) + " bytes",
                               reply.contentType.empty() ? std::string("no content type")
                                                         : reply.contentType.substr(0, reply.contentType.find(';'))};
  for (const auto& part : parts) {
    if (const std::size_t count = occurrences(line, part); count != 1)
      return ::testing::AssertionFailure() << "\"" << part << "\" occurs " << count << " times in: " << line;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace tavek::test
