#pragma once
// The state behind the series detail screen: one TMDb series' details, external identifiers and
// credits (loaded strictly one after another), the credit shown as its creator, its Trakt
// identifiers, its seasons and the episodes of the selected season, the stream search for one
// episode (the backend's matched files first, then the file hosts) and the view and watch
// statistics sent to the backend. Touched on the main thread only; requests run in the
// background and post their results.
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

// The crew credit shown as a series' creator: the first "Directing"/"Director" credit, else the
// first "Production"/"Executive Producer", else the first "Writing"/"Writer" (exact texts).
std::optional<tmdb::CrewMember> creatorOf(const std::vector<tmdb::CrewMember>& crew);

// "S01E05": both numbers in at least two digits.
std::string episodeCode(std::int64_t season, std::int64_t episode);

// What one episode's stream search found, with the episode it was made for.
struct EpisodeStreams {
  std::int64_t id = 0;  // the search's sequence number: each press presents anew
  tmdb::TVEpisode episode;
  std::int64_t seasonNumber = 0;
  std::vector<streams::OmbexMovieStream> results;       // the backend's files, then the search's
  std::vector<streams::OmbexMovieStream> ombexResults;  // the backend's files alone
};

class TVShowDetailViewModel : public WebShareSearchable, public std::enable_shared_from_this<TVShowDetailViewModel> {
 public:
  // Makes no request.
  TVShowDetailViewModel(std::int64_t tvShowId, DetailAppPtr app);
  ~TVShowDetailViewModel();
  TVShowDetailViewModel(const TVShowDetailViewModel&) = delete;
  TVShowDetailViewModel& operator=(const TVShowDetailViewModel&) = delete;

  // ---- published (main thread) ---------------------------------------------------------------
  std::optional<tmdb::TVSeries> tvShow;
  std::optional<streams::TraktIds> traktIDs;  // absent when the Trakt lookup failed
  std::vector<tmdb::TVSeason> seasons;        // season 0 (specials) included
  std::vector<tmdb::CastMember> mainCast;
  std::optional<tmdb::CrewMember> director;   // the creator
  bool isLoading = false;                     // the series load or the latest season load runs
  // The last failure of the series load, a season load or an episode search. Without a series
  // it is the page's error; with one it stands beside the columns until the next action.
  std::optional<std::string> errorMessage;
  std::optional<tmdb::TVSeason> selectedSeason;  // set as soon as a selection starts
  std::vector<tmdb::TVEpisode> episodes;         // of `episodesSeason`
  std::optional<tmdb::TVSeason> episodesSeason;  // the season whose episodes arrived last
  std::optional<tmdb::TVEpisode> selectedEpisode;
  std::optional<std::vector<streams::OmbexMovieStream>> webshareResults;
  bool isSearchingWebshare = false;
  // The episode (TMDb id) whose stream search runs: its row is busy while it does.
  std::optional<std::int64_t> searchingEpisodeId;
  std::vector<streams::OmbexMovieStream> ombexResults;

  std::int64_t tvShowId() const { return tvShowId_; }
  const DetailAppPtr& app() const override { return app_; }

  // Details, external identifiers, credits, the Trakt identifiers (by the IMDb identifier), one
  // after another; then the seasons are published and the first season numbered above 0 is
  // selected; last the view statistic. Does nothing while a series is held or a load runs.
  // `completion` runs on the main thread when the load has ended.
  void loadTVShowDetails(std::function<void()> completion = {});
  // Stops a running load before its series is published (the screen went away).
  void cancelLoad();

  // Selects `season` at once and loads its episodes; a reply that arrives after another season
  // was selected is dropped. `completion` runs on the main thread when the reply arrived.
  void selectSeason(const tmdb::TVSeason& season, std::function<void()> completion = {});

  // The first-air year in digits, or "N/A".
  std::string firstAirYear() const;

  // Send the view or the watch statistic (by the Trakt TMDb identifier, else the series' own)
  // and return at once.
  void recordView();
  void recordWatch();

  // Searches the streams of `episode` of the season the shown episodes belong to. Returns at
  // once; `onResults` runs on the main thread with what was found when this search succeeded
  // and no later search was started meanwhile. A search of another episode replaces (cancels)
  // the running one; a second search of the episode whose search runs is dropped. A search that
  // was cancelled ends silently: no error, no results.
  void searchWebShare(const tmdb::TVEpisode& episode, std::function<void(const EpisodeStreams&)> onResults = {});

  // The stream-link role: the playable link of one found file. Blocks the calling
  // (background) thread; the search service's error reaches the caller unchanged.
  std::optional<platform::Url> getWebshareDownloadLink(const streams::OmbexMovieStream& stream) override;

 private:
  void recordStatistic(bool watch);
  void publishSeries(tmdb::TVSeries series);
  void finishLoad();
  void updateLoading() { isLoading = seriesLoading_ || seasonLoading_; }

  DetailAppPtr app_;
  std::int64_t tvShowId_;
  BackgroundRun load_;
  bool seriesLoading_ = false;
  bool seasonLoading_ = false;
  std::uint64_t seasonGeneration_ = 0;
  BackgroundRun search_;  // the running episode search; starting another cancels it
  std::uint64_t searchGeneration_ = 0;
  std::function<void()> loadCompletion_;
  ScreenLife life_;  // ends the searches this screen started when it goes
};

}  // namespace tavek::detail
