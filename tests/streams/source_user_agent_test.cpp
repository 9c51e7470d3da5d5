/*
 * Swaps the shared configuration for one with a service that sets userAgent and one that doesn't,
 * compares what sourceUserAgent returns for each, then puts the saved snapshot back.
 */
#include <gtest/gtest.h>

#include "platform/config.hpp"
#include "streams/source_user_agent.hpp"

namespace tavek::streams {
namespace {

TEST(SourceUserAgent, TheConfiguredTextWinsElseThePrefixAndTheNumericSystemRelease) {
  const auto saved = platform::Config::sharedSnapshot();
  auto config = platform::Config::defaults();
  platform::ServiceConfig configured;
  configured.extra["userAgent"] = "Configured/1.0";
  config.setService("configured", configured);
  config.setService("plain", platform::ServiceConfig{});
  platform::Config::setShared(config);

  EXPECT_EQ(sourceUserAgent("configured", "tvos/"), "Configured/1.0");
  const std::string plain = sourceUserAgent("plain", "tvos/");
  ASSERT_EQ(plain.rfind("tvos/", 0), 0u) << plain;
  // The search starts at 5, just past "tvos/", so "tvos/17.4" passes and "tvos/17b" fails.
  EXPECT_EQ(plain.find_first_not_of("0123456789.", 5), std::string::npos) << plain;

  platform::Config::setShared(saved);
}

}  // namespace
}  // namespace tavek::streams
