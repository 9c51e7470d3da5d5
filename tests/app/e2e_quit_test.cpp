// Quitting while work runs: a stream search, a season load and a picture load, each waiting on a
// world that holds every reply for a minute. The program's shutdown (the window, its picture
// workers and loader go, then the screens and the coordinator, then the background work is
// cancelled and joined, as main does) ends every thread that work started, promptly, before the singletons go.
#include <dirent.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "detail/movie_detail_view_model.hpp"
#include "detail/tv_show_detail_view_model.hpp"
#include "e2e_fixture.hpp"
#include "images/cached_image_loader.hpp"
#include "ui/widgets.hpp"

namespace tavek::app {
namespace {

using namespace std::chrono_literals;

// The ids of this process's threads.
std::set<std::string> threadIds() {
  std::set<std::string> ids;
  if (DIR* tasks = ::opendir("/proc/self/task")) {
    while (const dirent* entry = ::readdir(tasks))
      if (entry->d_name[0] != '.') ids.insert(entry->d_name);
    ::closedir(tasks);
  }
  return ids;
}

TEST_F(WorldTest, QuittingWithASearchASeasonLoadAndAPictureLoadRunningJoinsThemAll) {
  storeAccounts();
  auto images = images::installCachedImageSource(platform::Config::shared());
  makeApp();
  std::chrono::steady_clock::time_point quitAt;
  std::set<std::string> threadsBefore;
  {
    ui::Harness h({.images = images});
    auto movie = std::make_shared<detail::MovieDetailViewModel>(test::World::firstMovieId, app->detailApp());
    auto series = std::make_shared<detail::TVShowDetailViewModel>(test::World::firstSeriesId, app->detailApp());
    movie->loadMovieDetails();
    series->loadTVShowDetails();
    ASSERT_TRUE(h.waitUntil([&] { return movie->movie && !movie->isLoading && series->tvShow && !series->isLoading; }, 60))
        << describe(world->requestLog());
    ASSERT_GE(series->seasons.size(), 2u);

    // Every thread started from here on belongs to the work that quitting must end (the world's
    // servers and the picture workers are running already).
    h.settle();
    threadsBefore = threadIds();

    // From now on no reply comes for a minute.
    world->setLatency(60s);
    world->clearLog();
    movie->searchWebshare();
    series->selectSeason(series->seasons.back());
    const std::string poster = world->baseUrl("tmdbImages") + "/w342/quit-poster.jpg";
    h.show([&] { ui::asyncImage(poster, {200, 300}); });
    ASSERT_TRUE(h.waitUntil(
        [&] {
          bool source = false;
          for (const auto& request : world->requestLog())
            source = source || (request.service != "tmdb" && request.service != "tmdbImages");
          return source && world->requestCount("tmdbImages") > 0 && world->requestCount("tmdb") > 0;
        },
        60))
        << describe(world->requestLog());
    EXPECT_TRUE(movie->isSearchingWebshare);
    EXPECT_TRUE(series->isLoading);

    // Quit.
    quitAt = std::chrono::steady_clock::now();
    h.show([] {});
    movie.reset();
    series.reset();
  }
  images.reset();  // as in main, the picture loader (and its downloads' thread) goes with the window
  app.reset();
  platform::MainQueue::drain();
  platform::joinBackgroundWork();
  // Cancelled, not waited for: well within the minute the world holds its replies.
  EXPECT_LT(std::chrono::steady_clock::now() - quitAt, 30s);
  std::vector<std::string> leftOver;
  for (const auto& id : threadIds())
    if (!threadsBefore.count(id)) leftOver.push_back(id);
  EXPECT_TRUE(leftOver.empty()) << leftOver.size() << " threads of the work are still running after the quit";
}

}  // namespace
}  // namespace tavek::app
