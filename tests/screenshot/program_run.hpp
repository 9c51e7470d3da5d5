#pragma once
// The fixture of the tests that run the real program against the loopback world: a home of its
// own (its configuration naming the world's services), removed afterwards.
#include <gtest/gtest.h>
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
