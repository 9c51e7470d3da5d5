// Quitting while work runs: a stream search, a season load and a picture load, each waiting on a
// world that holds every reply for a minute. The program's shutdown (the window and its picture
// workers go, then the screens and the coordinator, then the background work is cancelled and
// joined, as main does) ends every thread that work started, promptly, before the singletons go.
#include <dirent.h>

#include <chrono>

#include "detail/movie_detail_view_model.hpp"
#include "detail/tv_show_detail_view_model.hpp"
#include "e2e_fixture.hpp"
#include "images/cached_image_loader.hpp"
#include "ui/widgets.hpp"

namespace tavek::app {
namespace {

using namespace std::chrono_literals;

int threadCount() {
  int count = 0;
  if (DIR* tasks = ::opendir("/proc/self/task")) {
    while (const dirent* entry = ::readdir(tasks))
      if (entry->d_name[0] != '.') ++count;
    ::closedir(tasks);
  }
  return count;
}

TEST_F(WorldTest, QuittingWithASearchASeasonLoadAndAPictureLoadRunningJoinsThemAll) {
  storeAccounts();
  auto images = images::installCachedImageSource(platform::Config::shared());
  const int threadsBefore = threadCount();
  makeApp();
  std::chrono::steady_clock::time_point quitAt;
  {
    ui::Harness h({.images = images});
    auto movie = std::make_shared<detail::MovieDetailViewModel>(test::World::firstMovieId, app->detailApp());
    auto series = std::make_shared<detail::TVShowDetailViewModel>(test::World::firstSeriesId, app->detailApp());
    movie->loadMovieDetails();
    series->loadTVShowDetails();
    ASSERT_TRUE(h.waitUntil([&] { return movie->movie && !movie->isLoading && series->tvShow && !series->isLoading; }, 60))
        << describe(world->requestLog());
    ASSERT_GE(series->seasons.size(), 2u);

    // From now on no reply comes for a minute.
    world->setLatency(60s);
    world->clearLog();
    movie->searchWebshare();
    series->selectSeason(series->seasons.back());
    const std::string poster = world->baseUrl("tmdbImages") + "/w342/quit-poster.jpg";
    h.show([&] { ui::asyncImage(poster, {200, 300}); });
    ASSERT_TRUE(h.waitUntil(
        [&] {
          return world->requestCount("tmdbImages") > 0 && world->requestCount("tmdb") > 0 &&
                 (world->requestCount("webshare") > 0 || world->requestCount("hellspy") > 0 ||
                  world->requestCount("fastshare") > 0 || world->requestCount("sosac") > 0);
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
  app.reset();
  platform::MainQueue::drain();
  platform::joinBackgroundWork();
  // Cancelled, not waited for: well within the minute the world holds its replies.
  EXPECT_LT(std::chrono::steady_clock::now() - quitAt, 30s);
  EXPECT_EQ(threadCount(), threadsBefore) << "threads of the quit work are still running";
}

}  // namespace
}  // namespace tavek::app
