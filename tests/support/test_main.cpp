// The main of every test program: Google Test's, run in a home of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/console_output.hpp"
#include "support/private_home.hpp"

int main(int argc, char** argv) {
  // The tests read what a call printed as soon as it returns (Google Test's capture of standard
  // output): every line is written before logLine returns.
  tavek::platform::setConsoleSynchronousForTesting();
  // Static, so that it goes after the singletons the tests made (which may still write their
  // files as they go).
  static const tavek::test::PrivateHome home;
  ::testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
