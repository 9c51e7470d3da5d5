#pragma once
// The real program, from its home: the first film's page and Play on it (the first thing the page
// focuses), until its stream search has begun (Wikidata was asked for the film's titles).
#include <gtest/gtest.h>

#include <chrono>

#include "child_process.hpp"
#include "private_display.hpp"
#include "support/world.hpp"
#include "tmdb_paths.hpp"

namespace tavek::test {

inline void playFirstFilm(const PrivateDisplay& display, Child& program, const World& world) {
  using namespace std::chrono_literals;
  auto detailAsked = [&] {
    for (const auto& request : world.requestsTo("tmdb"))
      if (isTmdbDetailPath(request.path, false)) return true;
    return false;
  };
  ASSERT_EQ(display.xdotool({"mousemove", "640", "360"}), 0);
  for (const char* key : {"Down", "Return"}) {
    ASSERT_EQ(display.xdotool({"key", key}), 0) << key;
    std::this_thread::sleep_for(300ms);
  }
  ASSERT_TRUE(waitUntil(detailAsked, 30s)) << program.out();
  // Until the page shows its Play button a press does nothing; once the search runs, neither.
  bool searching = false;
  for (int press = 0; press < 5 && !searching && !program.exited(); ++press) {
    ASSERT_EQ(display.xdotool({"key", "Return"}), 0);
    searching = waitUntil([&] { return world.requestCount("wikidata") >= 1; }, 6s);
  }
  ASSERT_TRUE(searching) << program.out();
}

}  // namespace tavek::test
