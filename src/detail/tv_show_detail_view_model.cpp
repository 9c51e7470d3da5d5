#include "detail/tv_show_detail_view_model.hpp"

#include <exception>
#include <stdexcept>
#include <utility>

#include "detail/error_text.hpp"
#include "playback/search_stream_service.hpp"
#include "platform/cancellation.hpp"
#include "platform/error_text.hpp"
#include "platform/localization.hpp"
#include "platform/log.hpp"
#include "streams/backend_streams.hpp"

namespace tavek::detail {

std::optional<tmdb::CrewMember> creatorOf(const std::vector<tmdb::CrewMember>& crew) {
  static constexpr std::pair<const char*, const char*> kCreditsInTurn[] = {
      {"Directing", "Director"}, {"Production", "Executive Producer"}, {"Writing", "Writer"}};
  for (const auto& [department, job] : kCreditsInTurn) {
    for (const auto& member : crew) {
      if (member.department == department && member.job == job) return member;
    }
  }
  return std::nullopt;
}

namespace {

using platform::console::Part;
using platform::console::Text;

// At least two digits, as "%02lld" writes a number.
Text twoDigits(std::int64_t number) { return Text(Part::when(number >= 0 && number < 10, "0"), number); }

// "S01E05": made of numbers, so that the console can say it too.
Text episodeCodeText(std::int64_t season, std::int64_t episode) {
  return Text("S", twoDigits(season), "E", twoDigits(episode));
}

}  // namespace

std::string episodeCode(std::int64_t season, std::int64_t episode) { return episodeCodeText(season, episode).str(); }

TVShowDetailViewModel::TVShowDetailViewModel(std::int64_t tvShowId, DetailAppPtr app)
    : app_(std::move(app)), tvShowId_(tvShowId) {}

TVShowDetailViewModel::~TVShowDetailViewModel() = default;

void TVShowDetailViewModel::loadTVShowDetails(std::function<void()> completion) {
  // A second call while the first runs would only repeat its requests.
  if (tvShow || seriesLoading_) {
    if (completion) completion();
    return;
  }
  seriesLoading_ = true;
  updateLoading();
  errorMessage.reset();
  loadCompletion_ = std::move(completion);
  platform::logLine("DEBUG: Starting to fetch TV show details for ID: ", tvShowId_);

  // The services and the content language are taken on the main thread, once per request.
  std::shared_ptr<tmdb::TMDbClient> client = app_->tmdbApi ? app_->tmdbApi() : nullptr;
  const std::string detailsLanguage = app_->selectedLanguage ? app_->selectedLanguage() : std::string();
  const std::string creditsLanguage = app_->selectedLanguage ? app_->selectedLanguage() : std::string();
  std::shared_ptr<trakt::TraktService> trakt = app_->traktService ? app_->traktService() : nullptr;
  std::weak_ptr<TVShowDetailViewModel> weak = weak_from_this();
  const std::int64_t id = tvShowId_;
  load_.start([weak, client, trakt, id, detailsLanguage, creditsLanguage](const BackgroundRun::Poster& post) {
    try {
      if (!client) throw tmdb::TMDbError::unknown();
      // One request after another: the backend's rate limits count them.
      tmdb::TVSeries series = client->tvSeries()->details(id, detailsLanguage);
      // The name is TMDb's text: the trace names the show by its id.
      platform::logLine("DEBUG: Successfully fetched TV show: ", id);
      const tmdb::TVSeriesExternalLinksCollection links = client->tvSeries()->externalLinks(id);
      tmdb::ShowCredits credits = client->tvSeries()->credits(id, creditsLanguage);
      post([weak, credits = std::move(credits)]() mutable {
        if (auto self = weak.lock()) {
          self->director = creatorOf(credits.crew);
          self->mainCast = std::move(credits.cast);
        }
      });
      platform::logLine("DEBUG: Fetched ", series.seasons ? series.seasons->size() : 0, " seasons");
      if (links.imdb) {
        std::optional<streams::TraktIds> ids;
        try {
          if (trakt) ids = trakt->getShowSummary(links.imdb->id, false).ids;
        } catch (const platform::Cancelled&) {
          throw;
        } catch (...) {
          // A series Trakt does not know is not an error of the screen.
        }
        post([weak, ids] {
          if (auto self = weak.lock()) self->traktIDs = ids;
        });
      }
      post([weak, series = std::move(series)]() mutable {
        if (auto self = weak.lock()) self->publishSeries(std::move(series));
      });
    } catch (const platform::Cancelled&) {
      throw;
    } catch (...) {
      const std::string failure = describeError(std::current_exception());
      const Text console = platform::consoleText(std::current_exception());
      post([weak, failure, console] {
        auto self = weak.lock();
        if (!self) return;
        self->errorMessage = platform::localized("Failed to load TV show details: %@", {failure});
        platform::logLine("Error fetching TV show details: ", console);
        self->seriesLoading_ = false;
        self->updateLoading();
        auto completion = std::move(self->loadCompletion_);
        self->loadCompletion_ = nullptr;
        if (completion) completion();
      });
    }
  });
}

void TVShowDetailViewModel::publishSeries(tmdb::TVSeries series) {
  tvShow = std::move(series);
  seasons = tvShow->seasons.value_or(std::vector<tmdb::TVSeason>{});
  platform::logLine("DEBUG: Updated seasons array with ", seasons.size(), " items");
  for (const auto& season : seasons) {
    if (season.seasonNumber > 0) {
      platform::logLine("DEBUG: Selecting first season: ", season.seasonNumber);
      std::weak_ptr<TVShowDetailViewModel> weak = weak_from_this();
      selectSeason(season, [weak] {
        if (auto self = weak.lock()) self->finishLoad();
      });
      return;
    }
  }
  finishLoad();
}

void TVShowDetailViewModel::finishLoad() {
  recordView();
  seriesLoading_ = false;
  updateLoading();
  auto completion = std::move(loadCompletion_);
  loadCompletion_ = nullptr;
  if (completion) completion();
}

void TVShowDetailViewModel::cancelLoad() {
  // Once the series is published the rest (the first season, the statistic) runs to its end.
  if (!seriesLoading_ || tvShow) return;
  load_.cancel();
  seriesLoading_ = false;
  updateLoading();
  loadCompletion_ = nullptr;
}

void TVShowDetailViewModel::selectSeason(const tmdb::TVSeason& season, std::function<void()> completion) {
  platform::logLine("DEBUG: Selecting season: ", season.seasonNumber);
  selectedSeason = season;
  seasonLoading_ = true;
  updateLoading();
  errorMessage.reset();
  const std::uint64_t mine = ++seasonGeneration_;

  std::shared_ptr<tmdb::TMDbClient> client = app_->tmdbApi ? app_->tmdbApi() : nullptr;
  const std::string language = app_->selectedLanguage ? app_->selectedLanguage() : std::string();
  std::weak_ptr<TVShowDetailViewModel> weak = weak_from_this();
  // Season loads are not bound to the screen and may overlap; only the latest one publishes.
  platform::runInBackground([weak, client, language, season, mine, id = tvShowId_, completion = std::move(completion)] {
    std::optional<tmdb::TVSeason> details;
    bool cancelled = false;
    std::string failure;  // for the viewer
    Text console;
    try {
      if (!client) throw tmdb::TMDbError::unknown();
      details = client->tvSeasons()->details(season.seasonNumber, id, language);
    } catch (...) {
      cancelled = platform::isCancellation(std::current_exception());
      failure = describeError(std::current_exception());
      console = platform::consoleText(std::current_exception());
    }
    platform::MainQueue::post([weak, details = std::move(details), cancelled, failure, console, season, mine,
                               completion]() mutable {
      auto self = weak.lock();
      if (!self) return;
      if (mine == self->seasonGeneration_) {
        self->seasonLoading_ = false;
        if (cancelled) {
          // Asked to stop: no failure, the earlier episodes stay.
        } else if (details) {
          self->episodes = details->episodes.value_or(std::vector<tmdb::TVEpisode>{});
          self->episodesSeason = season;
          if (!self->episodes.empty()) self->selectedEpisode = self->episodes.front();
        } else {
          self->errorMessage = platform::localized("Failed to load season details: %@", {failure});
          platform::logLine("Error fetching season details: ", console);
        }
        self->updateLoading();
      }
      if (completion) completion();
    });
  });
}

std::string TVShowDetailViewModel::firstAirYear() const {
  if (!tvShow || !tvShow->firstAirDate) return "N/A";
  return std::to_string(static_cast<int>(tvShow->firstAirDate->year()));
}

void TVShowDetailViewModel::recordView() { recordStatistic(false); }
void TVShowDetailViewModel::recordWatch() { recordStatistic(true); }

void TVShowDetailViewModel::recordStatistic(bool watch) {
  std::optional<std::int64_t> id;
  if (traktIDs && traktIDs->tmdb) {
    id = traktIDs->tmdb;
  } else if (tvShow) {
    id = tvShow->id;
  }
  if (!id || !app_->ombexService) return;
  auto service = app_->ombexService();
  if (!service) return;
  // Runs to its end whatever happens to the screen (quitting cancels it); the service reports its
  // own failures.
  platform::runInBackground([service, externalId = std::to_string(*id), watch] {
    if (watch) {
      (void)service->postTitleWatch(externalId, "tv", "tmdb");
    } else {
      (void)service->postTitleView(externalId, "tv", "tmdb");
    }
  });
}

void TVShowDetailViewModel::searchWebShare(const tmdb::TVEpisode& episode,
                                           std::function<void(const EpisodeStreams&)> onResults) {
  // The shown episodes' season, not the selected one: a selection whose episodes have not
  // arrived (or failed) still shows the earlier season's.
  if (!tvShow || !episodesSeason) return;
  // A second press on the episode whose search runs acts on nothing new (its row is busy).
  if (searchingEpisodeId == episode.id) return;
  isSearchingWebshare = true;
  searchingEpisodeId = episode.id;
  errorMessage.reset();
  const std::uint64_t mine = ++searchGeneration_;
  const std::int64_t seasonNumber = episodesSeason->seasonNumber;
  const std::string title = tvShow->name;
  // The title is TMDb's text: the trace names the show by its id.
  // In the quoted form; fixed words and numbers need no escapes in it.
  platform::logLine("\"DEBUG: Searching WebShare for: show ", tvShowId_, " ",
                    episodeCodeText(seasonNumber, episode.episodeNumber), "\"");

  std::optional<std::string> imdbId;
  if (traktIDs) imdbId = traktIDs->imdb;
  // Without a first-air date the search goes without a year rather than with "N/A".
  std::optional<std::string> year;
  if (tvShow->firstAirDate) year = firstAirYear();
  std::shared_ptr<backend::OmbexApiService> backend = app_->ombexService ? app_->ombexService() : nullptr;
  // Made ready here, on the main thread, so that its first request leaves at once.
  auto search = life_.bind(app_->searchEpisodeStreams ? readyNow([&] {
    return app_->searchEpisodeStreams(title, seasonNumber, episode.episodeNumber, imdbId, year);
  }) : DetailApp::StreamSearch{});
  std::weak_ptr<TVShowDetailViewModel> weak = weak_from_this();
  // One search at a time: this one cancels the one before, whose end then publishes nothing.
  search_.start([=, onResults = std::move(onResults)](const BackgroundRun::Poster& post) {
    std::vector<streams::OmbexMovieStream> matched;
    try {
      // The episode's own TMDb identifier: the backend files episodes under it.
      if (backend) matched = streams::indexedStreams(*backend, std::to_string(episode.id), backend::ApiDataType::tv);
    } catch (...) {
      // The backend service writes its own line; its files are simply missing.
      matched.clear();
    }
    post([weak, matched] {
      if (auto self = weak.lock()) self->ombexResults = matched;
    });
    std::optional<std::vector<streams::OmbexMovieStream>> found;
    bool cancelled = false;
    Text failure;  // for the console
    std::string shown;
    try {
      if (!search) throw platform::LocalizedError("Stream search is not available");
      found = search();
    } catch (...) {
      // A cancellation is no failure: a later press or the screen's end asked for it, or it was
      // another's and this search just ends. Either way nothing is said.
      cancelled = platform::isCancellation(std::current_exception());
      if (!cancelled) {
        failure = platform::consoleText(std::current_exception());
        shown = playback::streamSearchFailureText(std::current_exception());
      }
    }
    post([weak, matched, found = std::move(found), cancelled, failure, shown, mine, episode, seasonNumber,
          onResults]() mutable {
      auto self = weak.lock();
      if (!self || mine != self->searchGeneration_) return;
      self->isSearchingWebshare = false;
      self->searchingEpisodeId.reset();
      if (cancelled) return;
      if (!found) {
        platform::logLine("\"Error searching WebShare: ", failure, "\"");
        self->errorMessage = shown;
        return;
      }
      EpisodeStreams streams;
      streams.id = static_cast<std::int64_t>(mine);
      streams.episode = episode;
      streams.seasonNumber = seasonNumber;
      streams.ombexResults = matched;
      streams.results = std::move(matched);
      streams.results.insert(streams.results.end(), found->begin(), found->end());
      self->ombexResults = streams.ombexResults;
      self->webshareResults = streams.results;
      if (onResults) onResults(streams);
    });
  });
}

std::optional<platform::Url> TVShowDetailViewModel::getWebshareDownloadLink(const streams::OmbexMovieStream& stream) {
  if (!app_->getDownloadLink) throw platform::LocalizedError("Stream links are not available");
  return app_->getDownloadLink(stream);
}

}  // namespace tavek::detail
