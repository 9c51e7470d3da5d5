// How soon the real window lays out what posted work brought: a screen's views ask for their
// pictures and next requests as they are laid out, so an update should not wait for its paced
// frame (1/60 s after the one before). Posts fifty updates from frames as they are built, and
// prints the share laid out ahead of the pacing and the median delay from the posting
// build to the one that shows the update. Needs an X display (scripts/benchmarks gives it one).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/concurrency.hpp"
#include "ui/widgets.hpp"
#include "ui/window_app.hpp"

int main() {
  using namespace tavek;
  ui::WindowOptions options;
  options.windowed = true;
  options.width = 320;
  options.height = 180;
  ui::WindowApp window(options);
  constexpr int kPosts = 50;
  int ahead = 0;
  int updates = 0;
  std::vector<double> delaysMs;
  {
    struct Build {
      double at;
      int content;
    };
    std::vector<Build> builds;
    int content = 0;
    int posts = 0;
    window.setRoot(std::make_shared<ui::FunctionScreen>("", [&] {
      builds.push_back({ui::now(), content});
      ui::text("update " + std::to_string(content));
      if (content == posts && posts < kPosts) {
        ++posts;
        platform::MainQueue::post([&content] { ++content; });
      } else if (content == kPosts) {
        window.requestQuit();
      }
    }));
    window.run();
    for (std::size_t i = 1; i < builds.size(); ++i) {
      if (builds[i].content == builds[i - 1].content) continue;
      const double gap = builds[i].at - builds[i - 1].at;
      ++updates;
      if (gap < 1.0 / 60 - 0.001) ++ahead;
      delaysMs.push_back(gap * 1000);
    }
    window.setRoot(nullptr);
  }
  if (delaysMs.empty()) return 1;
  std::sort(delaysMs.begin(), delaysMs.end());
  std::printf("  %d of %d updates laid out ahead of their paced frame; median %.2f ms from the posting build\n", ahead,
              updates, delaysMs[delaysMs.size() / 2]);
  std::printf("FIGURE posted_layout_ahead_share %.3f\n", static_cast<double>(ahead) / updates);
  std::printf("FIGURE posted_layout_median_ms %.3f\n", delaysMs[delaysMs.size() / 2]);
  return 0;
}
