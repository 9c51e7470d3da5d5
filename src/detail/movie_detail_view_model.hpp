#pragma once
// The state behind the movie detail screen: one TMDb movie's details and credits (loaded
// together), its Trakt identifiers, the release year, director and main cast derived from them,
// the stream search over the file hosts, and the view and watch statistics sent to the backend.
// Touched on the main thread only; requests run on background tasks and post their results.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "detail/background_run.hpp"
#include "detail/detail_app.hpp"
#include "detail/screen_life.hpp"
#include "detail/web_share_searchable.hpp"
#include "streams/ombex_movie_stream.hpp"
#include "streams/trakt_ids.hpp"
#include "tmdb/models/models.hpp"

namespace tavek::detail {

class MovieDetailViewModel : public WebShareSearchable, public std::enable_shared_from_this<MovieDetailViewModel> {
 public:
  // Makes no request.
  MovieDetailViewModel(std::int64_t movieId, DetailAppPtr app);
  ~MovieDetailViewModel();
  MovieDetailViewModel(const MovieDetailViewModel&) = delete;
  MovieDetailViewModel& operator=(const MovieDetailViewModel&) = delete;

  // ---- published (main thread) ---------------------------------------------------------------
  std::optional<tmdb::Movie> movie;
  std::optional<streams::TraktIds> traktIDs;  // absent when the Trakt lookup failed
  std::optional<tmdb::ShowCredits> credits;
  bool isLoading = false;
  std::optional<std::string> errorMessage;
  bool isSearchingWebshare = false;
  std::optional<std::string> webshareError;
  std::vector<streams::OmbexMovieStream> webshareResults;
  // The backend's files already matched to the movie. Nothing fills it for movies yet; the
  // results screen gets it beside the search results.
  std::vector<streams::OmbexMovieStream> ombexResults;

  const DetailAppPtr& app() const override { return app_; }
  std::int64_t movieId() const { return movieId_; }

  // Loads details and credits at the same time, publishes the details as soon as they arrive,
  // then looks up the Trakt identifiers by the IMDb identifier. Returns at once; `completion`
  // runs on the main thread when the load has ended (at once when a load already runs).
  void loadMovieDetails(std::function<void()> completion = {});
  // Stops a running load (the screen went away): nothing more of it is published, and the
  // model is ready to load again.
  void cancelLoad();

  // Send the view or the watch statistic of the movie (by its own identifier, else the Trakt
  // TMDb one, else nothing) and return at once.
  void recordView();
  void recordWatch();

  // "yyyy" of the release date, or "N/A".
  std::string releaseYear() const;
  // The first crew entry whose job is exactly "Director".
  std::optional<tmdb::CrewMember> director() const;
  // The first ten cast entries.
  std::vector<tmdb::CastMember> mainCast() const;

  // Searches the file hosts for the movie. Returns at once; `completion` runs on the main
  // thread once the outcome is published (not when there is no movie, nor for a search that was
  // cancelled, which ends silently).
  void searchWebshare(std::function<void()> completion = {});

  // The stream-link role: the playable link of one found file. Blocks the calling
  // (background) thread; the search service's error reaches the caller unchanged.
  std::optional<platform::Url> getWebshareDownloadLink(const streams::OmbexMovieStream& stream) override;

 private:
  void recordStatistic(bool watch);
  void finishLoad(std::optional<std::string> failure);
  void lookUpTraktIds();

  DetailAppPtr app_;
  std::int64_t movieId_;
  BackgroundRun load_;
  std::function<void()> loadCompletion_;
  ScreenLife life_;  // ends the searches this screen started when it goes
};

}  // namespace tavek::detail
