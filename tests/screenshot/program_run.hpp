#pragma once
// The fixture of the tests that run the real program against the loopback world: a home of its
// own (its configuration naming the world's services), removed afterwards.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include "child_process.hpp"
#include "support/world.hpp"

namespace tavek::test {

class ProgramRun : public ::testing::Test {
 protected:
  // `name`: the home's, under the temporary folder.
  explicit ProgramRun(std::string name) : name_(std::move(name)) {}

  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    home = std::filesystem::temp_directory_path() / ("tavek-" + name_ + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(home);
    world.writeConfig((home / "config" / "tavek").string());
  }
  void TearDown() override { std::filesystem::remove_all(home); }

  // SIGTERM ends `program` as the README says: it stops, with the settings written. Its status is
  // 0, or the signal's where the orderly stop outlasted its bound and the watchdog ended it (a
  // starved machine: a frame's round trip to a display server that waits for a core), which its
  // own line says; a stop the store writes outlasted as well, or no end at all, fails.
  void stopsOnSigterm(Child& program) {
    program.signal(SIGTERM);
    const int status = program.exitCode(std::chrono::seconds(30));
    const std::string out = program.out();
    const bool late = out.find("Tavek: not stopped within 800 ms; ending now\n") != std::string::npos;
    EXPECT_TRUE(status == 0 || (status == 128 + SIGTERM && late)) << status << "\n" << out << program.err();
    const auto settings = home / "config" / "tavek" / "defaults.json";
    if (std::filesystem::exists(settings)) {
      EXPECT_FALSE(nlohmann::json::parse(readFile(settings.string()), nullptr, false).is_discarded())
          << "the settings are not whole after the stop";
    }
  }

  // Running, with the home screen loading its pictures.
  bool running(Child& program) {
    return waitUntil([&] { return world.requestCount("tmdbImages") >= 1 || program.exited(); }, std::chrono::seconds(60)) &&
           !program.exited();
  }

  std::filesystem::path home;
  World world;

 private:
  std::string name_;
};

}  // namespace tavek::test
