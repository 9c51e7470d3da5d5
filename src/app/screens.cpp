// The screens of the modules below the shell, made with the coordinator's services. Those modules
// cannot name the coordinator, so each takes what it needs as functions; they hold the
// coordinator weakly, since the screens may outlive a coordinator that tests throw away.
#include <utility>

#include "app/app_coordinator.hpp"
#include "platform/main_thread.hpp"
#include "detail/actor_detail_view.hpp"
#include "detail/movie_detail_view.hpp"
#include "detail/tv_show_detail_view.hpp"
#include "detail/web_share_searchable.hpp"
#include "app/rewards.hpp"
#include "playback/contribution.hpp"
#include "playback/web_share_results_view.hpp"
#include "ui/presentation.hpp"

namespace tavek::app {

namespace {

ui::ScreenPtr makeResultsScreen(detail::StreamResultsRequest request, const std::weak_ptr<AppCoordinator>& weak) {
  playback::WebShareResultsInput input;
  input.movieTitle = std::move(request.movieTitle);
  input.movieID = request.movieID;
  input.traktIDs = std::move(request.traktIDs);
  input.results = std::move(request.results);
  input.ombexResults = std::move(request.ombexResults);
  // The results screen keeps the detail view model through the wrapper, with the coordinator.
  if (request.viewModel) {
    input.viewModel = std::make_shared<detail::AnyWebShareSearchable>(std::move(request.viewModel), std::move(request.app));
  }
  input.seasonNumber = request.seasonNumber;
  input.episodeNumber = request.episodeNumber;
  input.type = request.type;
  input.onSelectStream = std::move(request.onSelectStream);

  // The contribution flows read the coordinator's services on the main thread when a run starts.
  playback::ContributionApp app;
  app.webshareService = [weak]() -> std::shared_ptr<webshare::WebShareService> {
    auto coordinator = weak.lock();
    return coordinator ? coordinator->webshareService() : nullptr;
  };
  app.ombexService = [weak]() -> std::shared_ptr<backend::OmbexApiService> {
    auto coordinator = weak.lock();
    return coordinator ? coordinator->ombexService() : nullptr;
  };
  app.media = [weak]() -> std::shared_ptr<streams::MediaSearchAPI> {
    auto coordinator = weak.lock();
    return coordinator ? coordinator->media() : nullptr;
  };
  app.tmdbUsername = [weak]() -> std::optional<std::string> {
    auto coordinator = weak.lock();
    return coordinator ? coordinator->tmdbUsername() : std::nullopt;
  };
  app.selectedLanguage = [weak]() -> std::string {
    auto coordinator = weak.lock();
    return coordinator ? coordinator->selectedLanguage() : std::string("en");
  };
  app.addRewards = [](const backend::MediaAssetInfo& facts, const std::vector<streams::OmbexMovieStream>& known) {
    RewardsCoordinator::addRewards(facts, known);
  };
  auto contribution = playback::WebshareContribution::make(std::move(app));
  return playback::WebShareResultsView::make(std::move(input), playback::Players::system(), contribution->actions());
}

}  // namespace

std::shared_ptr<playback::SearchStreamService> AppCoordinator::makeSearchService() {
  playback::SearchStreamApp app;
  app.wikiData = [this] { return wikiData(); };
  app.webshareService = [this] { return webshareService(); };
  app.fastShareService = [this] { return fastShareService(); };
  app.hellSpyService = [this] { return hellSpyService(); };
  app.sosacService = [this] { return sosacService(); };
  app.ombexService = [this] { return ombexService(); };
  return std::make_shared<playback::SearchStreamService>(std::move(app));
}

detail::DetailAppPtr AppCoordinator::detailApp() {
  if (detailApp_) return detailApp_;
  std::weak_ptr<AppCoordinator> weak = weak_from_this();
  auto app = std::make_shared<detail::DetailApp>();
  app->tmdbApi = [weak]() -> std::shared_ptr<tmdb::TMDbClient> {
    auto coordinator = weak.lock();
    return coordinator ? coordinator->tmdbApi() : nullptr;
  };
  app->selectedLanguage = [weak]() -> std::string {
    auto coordinator = weak.lock();
    return coordinator ? coordinator->selectedLanguage() : std::string("en");
  };
  app->traktService = [weak]() -> std::shared_ptr<trakt::TraktService> {
    auto coordinator = weak.lock();
    return coordinator ? coordinator->traktService() : nullptr;
  };
  app->ombexService = [weak]() -> std::shared_ptr<backend::OmbexApiService> {
    auto coordinator = weak.lock();
    return coordinator ? coordinator->ombexService() : nullptr;
  };
  // The stream search and the services it uses are read on the main thread, where the
  // coordinator lives: for a search as the viewer starts it (the caller is on the main thread),
  // for a link in one visit before it is asked; the requests themselves run on the caller's
  // background thread.
  struct Resolved {
    std::shared_ptr<playback::SearchStreamService> service;
    playback::SearchStreamSources sources;
  };
  auto resolve = [weak](bool withSosac) -> Resolved {
    Resolved resolved;
    platform::runOnMainThread([&] {
      auto coordinator = weak.lock();
      if (!coordinator) return;
      resolved.service = coordinator->searchService();
      resolved.sources = resolved.service->sources(withSosac);
    });
    if (!resolved.service) throw platform::Cancelled();
    return resolved;
  };
  app->searchMovieStreams = [resolve](const std::string& title, const std::optional<std::string>& year,
                                      const std::optional<std::string>& imdbId) -> detail::DetailApp::StreamSearch {
    return [found = resolve(true), title, year, imdbId] {
      return found.service->searchMovieStreams(found.sources, title, year, imdbId);
    };
  };
  app->searchEpisodeStreams = [resolve](const std::string& title, std::int64_t season, std::int64_t episode,
                                        const std::optional<std::string>& imdbId,
                                        const std::optional<std::string>& year) -> detail::DetailApp::StreamSearch {
    // An episode search never asks Sosac.
    return [found = resolve(false), title, season, episode, imdbId, year] {
      return found.service->searchEpisodeStreams(found.sources, title, season, episode, imdbId, year);
    };
  };
  app->getDownloadLink = [resolve](const streams::OmbexMovieStream& stream) {
    auto [service, sources] = resolve(false);
    return service->getDownloadLink(sources, stream);
  };
  app->makeResultsScreen = [weak](detail::StreamResultsRequest request) {
    return makeResultsScreen(std::move(request), weak);
  };
  app->makeTVShowDetail = [](std::int64_t id, detail::DetailAppPtr detailApp) -> ui::ScreenPtr {
    return std::make_shared<detail::TVShowDetailView>(id, std::move(detailApp));
  };
  detailApp_ = app;
  return detailApp_;
}

ui::ScreenPtr AppCoordinator::makeMovieDetail(std::int64_t movieId) {
  return std::make_shared<ui::NavigationStack>(std::make_shared<detail::MovieDetailView>(movieId, detailApp()));
}

ui::ScreenPtr AppCoordinator::makeSeriesDetail(std::int64_t seriesId) {
  return std::make_shared<ui::NavigationStack>(std::make_shared<detail::TVShowDetailView>(seriesId, detailApp()));
}

ui::ScreenPtr AppCoordinator::makePersonDetail(std::int64_t personId) {
  return std::make_shared<ui::NavigationStack>(std::make_shared<detail::ActorDetailView>(personId, detailApp()));
}

}  // namespace tavek::app
