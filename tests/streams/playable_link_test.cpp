/*
 * Each row's text goes through playableLink, and the text of the resulting link, or its absence,
 * is compared with the row's expectation. The rows separate repair from refusal: a blank in the
 * path comes back as %20, while a tab or a delete character yields no link.
 */
#include <gtest/gtest.h>

#include "streams/playable_link.hpp"

namespace tavek::streams {
namespace {

TEST(PlayableLink, OnlyWebAddressesWithAHostBecomeLinks) {
  struct Row {
    const char* text;
    std::optional<std::string> link;
  } rows[] = {
      {"https://cdn.example/v/Film.mkv", "https://cdn.example/v/Film.mkv"},
      {"http://dl.example/xyz?token=1", "http://dl.example/xyz?token=1"},
      {"https://cdn.example/v/Film 2.mkv", "https://cdn.example/v/Film%202.mkv"},
      {"javascript:alert(1)", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"ftp://x/y", std::nullopt},
      {"https://", std::nullopt},
      {"/relative/path", std::nullopt},
      {"not an address", std::nullopt},
      {"https://host/\ttab", std::nullopt},
      {"https://host/\x7F", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& row : rows) {
    auto link = playableLink(row.text);
    // The link is read only when there is one, so accepted and refused rows share one comparison.
    EXPECT_EQ(link ? std::optional(link->text()) : std::nullopt, row.link) << row.text;
  }
}

}  // namespace
}  // namespace tavek::streams
