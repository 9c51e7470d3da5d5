/*
 * Loads one movie in stages and runs stream searches beside that, with background tasks posting
 * closures that change the state on the main thread. Details and credits are requested together;
 * the arrival of the credits starts the Trakt lookup, and finishLoad ends the load from whichever
 * stage comes last. The posted closures hold the model weakly, so a result that arrives after the
 * model is gone is dropped. This needs a model owned by a shared_ptr, since weak_from_this gives
 * an empty pointer otherwise. A search has its own flag, error and results and does not touch
 * those of the load.
 */
#include "detail/movie_detail_view_model.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <utility>

#include "detail/error_text.hpp"
#include "playback/search_stream_service.hpp"
#include "platform/cancellation.hpp"
#include "platform/error_text.hpp"
#include "platform/localization.hpp"
#include "platform/log.hpp"

namespace tavek::detail {

MovieDetailViewModel::MovieDetailViewModel(std::int64_t movieId, DetailAppPtr app)
    : app_(std::move(app)), movieId_(movieId) {}

MovieDetailViewModel::~MovieDetailViewModel() = default;

void MovieDetailViewModel::loadMovieDetails(std::function<void()> completion) {
  // A call during a running load keeps the first caller's completion in place and runs the new one
  // before the movie need be there.
  if (isLoading) {
    if (completion) completion();
    return;
  }
  isLoading = true;
  errorMessage.reset();
  loadCompletion_ = std::move(completion);

  // Each request takes the client and the content language on the main thread.
  std::shared_ptr<tmdb::TMDbClient> client = app_->tmdbApi ? app_->tmdbApi() : nullptr;
  const std::string detailsLanguage = app_->selectedLanguage ? app_->selectedLanguage() : std::string();
  const std::string creditsLanguage = app_->selectedLanguage ? app_->selectedLanguage() : std::string();
  std::weak_ptr<MovieDetailViewModel> weak = weak_from_this();
  const std::int64_t id = movieId_;
  load_.start([weak, client, id, detailsLanguage, creditsLanguage](const BackgroundRun::Poster& post) {
    try {
      // Thrown inside the try so that a missing client ends like a failed request: the message is
      // posted and isLoading is cleared.
      if (!client) throw tmdb::TMDbError::unknown();
      // Both requests run at once; the details are awaited first, so the movie is published
      // before the credits whichever answers first. Leaving this scope early cancels and
      // awaits the credits request.
      ParallelRequests requests;
      // Both lambdas borrow the client, id and language by reference; that holds because the
      // requests end before this task's captures go away.
      auto details = requests.start<tmdb::Movie>([&] { return client->movies()->details(id, detailsLanguage); });
      auto credits = requests.start<tmdb::ShowCredits>([&] { return client->movies()->credits(id, creditsLanguage); });
      tmdb::Movie movie = details->get();
      post([weak, movie = std::move(movie)]() mutable {
        if (auto self = weak.lock()) self->movie = std::move(movie);
      });
      // When this throws, the movie is already posted, so the model ends up holding both a movie
      // and an error message.
      tmdb::ShowCredits loaded = credits->get();
      post([weak, loaded = std::move(loaded)]() mutable {
        if (auto self = weak.lock()) {
          self->credits = std::move(loaded);
          // The load is not over here: isLoading stays true until the lookup calls finishLoad.
          self->lookUpTraktIds();
        }
      });
    } catch (...) {
      std::string text = platform::localized("Failed to load movie details: %@", {describeError(std::current_exception())});
      post([weak, text] {
        if (auto self = weak.lock()) self->finishLoad(text);
      });
    }
  });
}

// Runs on the main thread, after the closure that stored the movie. Without an IMDb identifier or
// a Trakt service the load still ends as a success, and traktIDs keeps the value it had.
void MovieDetailViewModel::lookUpTraktIds() {
  if (!movie || !movie->imdbID || !app_->traktService) {
    finishLoad(std::nullopt);
    return;
  }
  auto trakt = app_->traktService();
  if (!trakt) {
    finishLoad(std::nullopt);
    return;
  }
  std::weak_ptr<MovieDetailViewModel> weak = weak_from_this();
  // Started on the same load_ as the requests, so cancelLoad covers this stage too.
  load_.start([weak, trakt, imdb = *movie->imdbID](const BackgroundRun::Poster& post) {
    std::optional<streams::TraktIds> ids;
    try {
      ids = trakt->getMovieSummary(imdb, false).ids;
    } catch (...) {
      // A movie Trakt does not know is not an error of the screen.
    }
    // Posted after a failure as well: the empty ids then replace those of an earlier load, and the
    // load still ends.
    post([weak, ids] {
      if (auto self = weak.lock()) {
        self->traktIDs = ids;
        self->finishLoad(std::nullopt);
      }
    });
  });
}

void MovieDetailViewModel::finishLoad(std::optional<std::string> failure) {
  if (failure) errorMessage = std::move(failure);
  isLoading = false;
  // The completion is moved out and isLoading cleared before the call, so a completion that starts
  // another load is accepted and its own completion is not overwritten.
  auto completion = std::move(loadCompletion_);
  loadCompletion_ = nullptr;
  if (completion) completion();
}

// The stored completion is dropped without being called, so a view statistic that was waiting for
// this load is not sent.
void MovieDetailViewModel::cancelLoad() {
  if (!isLoading) return;
  load_.cancel();
  isLoading = false;
  loadCompletion_ = nullptr;
}

void MovieDetailViewModel::recordView() { recordStatistic(false); }
void MovieDetailViewModel::recordWatch() { recordStatistic(true); }

// The identifier is chosen when the call is made, so a view recorded after a failed load can still
// use what is held. Either source is a TMDb number, which is why both go out under "tmdb"; movie
// id 42 is sent as the text "42".
void MovieDetailViewModel::recordStatistic(bool watch) {
  std::optional<std::int64_t> id;
  if (movie) {
    id = movie->id;
  } else if (traktIDs && traktIDs->tmdb) {
    id = traktIDs->tmdb;
  }
  if (!id || !app_->ombexService) return;
  auto service = app_->ombexService();
  if (!service) return;
  // Runs to its end whatever happens to the screen (quitting cancels it); the service reports its
  // own failures.
  platform::runInBackground([service, externalId = std::to_string(*id), watch] {
    if (watch) {
      (void)service->postTitleWatch(externalId, "movie", "tmdb");
    } else {
      (void)service->postTitleView(externalId, "movie", "tmdb");
    }
  });
}

std::string MovieDetailViewModel::releaseYear() const {
  if (!movie || !movie->releaseDate) return "N/A";
  char buffer[16];
  // Pads to four digits, so the year 987 reads "0987"; the 16 bytes hold the longest int with its
  // sign and terminator.
  std::snprintf(buffer, sizeof buffer, "%04d", static_cast<int>(movie->releaseDate->year()));
  return buffer;
}

std::optional<tmdb::CrewMember> MovieDetailViewModel::director() const {
  if (!credits) return std::nullopt;
  for (const auto& member : credits->crew) {
    if (member.job == "Director") return member;
  }
  return std::nullopt;
}

// Returns copies. A list of 25 gives 10 entries and a list of 4 gives 4, as the minimum keeps the
// end iterator inside the list.
std::vector<tmdb::CastMember> MovieDetailViewModel::mainCast() const {
  if (!credits) return {};
  const auto& cast = credits->cast;
  return {cast.begin(), cast.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(cast.size(), 10))};
}

void MovieDetailViewModel::searchWebshare(std::function<void()> completion) {
  if (!movie) return;
  isSearchingWebshare = true;
  webshareError.reset();
  platform::logLine("LIGHT");
  webshareResults.clear();

  std::optional<std::string> year;
  // Absent without a release date, so the search never receives the "N/A" that releaseYear shows.
  if (movie->releaseDate) year = std::to_string(static_cast<int>(movie->releaseDate->year()));
  // Made ready here, on the main thread, so that its first request leaves at once.
  auto search = life_.bind(app_->searchMovieStreams ? readyNow([&] {
    return app_->searchMovieStreams(movie->title, year, movie->imdbID);
  }) : DetailApp::StreamSearch{});
  std::weak_ptr<MovieDetailViewModel> weak = weak_from_this();
  // Searches are not bound to the screen and may overlap; each publishes when it ends.
  platform::runInBackground([weak, search, completion = std::move(completion)] {
    std::optional<std::vector<streams::OmbexMovieStream>> found;
    bool cancelled = false;
    std::string failure;
    try {
      // Thrown here instead of being handled before the task starts, so that it reaches
      // webshareError and the completion by the same path as a failed search.
      if (!search) throw platform::LocalizedError("Stream search is not available");
      found = search();
    } catch (...) {
      // A cancellation is no failure: nothing is said and no results are presented.
      cancelled = platform::isCancellation(std::current_exception());
      if (!cancelled) failure = playback::streamSearchFailureText(std::current_exception());
    }
    platform::MainQueue::post([weak, found = std::move(found), cancelled, failure, completion]() mutable {
      auto self = weak.lock();
      if (!self) return;
      // The error was cleared when the search began, so a cancelled one leaves no message behind.
      if (cancelled) {
        self->isSearchingWebshare = false;
        return;
      }
      // An empty list still counts as found: no hits is a success with empty results, and only a
      // missing list sets the error.
      if (found) {
        self->webshareResults = std::move(*found);
      } else {
        self->webshareError = failure;
      }
      // Results or error are in place before the completion runs, because the movie screen's
      // callback reads webshareError to decide whether to present the results.
      self->isSearchingWebshare = false;
      if (completion) completion();
    });
  });
}

std::optional<platform::Url> MovieDetailViewModel::getWebshareDownloadLink(const streams::OmbexMovieStream& stream) {
  // Only a missing link function becomes an exception here; an empty answer from it is passed on
  // as it is.
  if (!app_->getDownloadLink) throw platform::LocalizedError("Stream links are not available");
  return app_->getDownloadLink(stream);
}

}  // namespace tavek::detail
