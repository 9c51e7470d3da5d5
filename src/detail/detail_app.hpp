#pragma once
// What the detail screens and their view models reach of the application: the coordinator's
// services, read afresh at each request, and the screens of other modules, made through
// factories because this module sits below them (or beside them, for the series screen). The
// coordinator fills one of these and every detail screen passes it on unchanged.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/ombex_api_service.hpp"
#include "platform/url.hpp"
#include "streams/legacy_records.hpp"
#include "streams/ombex_movie_stream.hpp"
#include "streams/trakt_ids.hpp"
#include "tmdb/client/client.hpp"
#include "trakt/trakt_service.hpp"
#include "ui/core.hpp"

namespace tavek::detail {

struct DetailApp;
using DetailAppPtr = std::shared_ptr<const DetailApp>;
class WebShareSearchable;

// The playable link of one found file; absent when the file's source gives none. Blocks its
// (background) thread and throws the source's error.
using StreamLinkResolver = std::function<std::optional<platform::Url>(const streams::OmbexMovieStream&)>;

// Everything the stream results screen is made from.
struct StreamResultsRequest {
  std::string movieTitle;
  std::int64_t movieID = 0;  // TMDb identifier of the movie or the series
  std::optional<streams::TraktIds> traktIDs;
  std::vector<streams::OmbexMovieStream> results;
  std::vector<streams::OmbexMovieStream> ombexResults;
  // The detail view model in its stream-link role (it resolves a picked file's link), and the
  // coordinator: the presenter of the results screen wraps the two (AnyWebShareSearchable).
  std::shared_ptr<WebShareSearchable> viewModel;
  DetailAppPtr app;
  std::optional<std::int64_t> seasonNumber;
  std::optional<std::int64_t> episodeNumber;
  streams::MediaEntryType type = streams::MediaEntryType::movie;
  // Called after each pick whose link request did not fail.
  std::function<void(const streams::OmbexMovieStream&)> onSelectStream;
};

struct DetailApp {
  std::function<std::shared_ptr<tmdb::TMDbClient>()> tmdbApi;
  // The content language code, read again for every language-dependent request.
  std::function<std::string()> selectedLanguage;
  std::function<std::shared_ptr<trakt::TraktService>()> traktService;
  std::function<std::shared_ptr<backend::OmbexApiService>()> ombexService;

  // A stream search made ready to run: blocks, and throws when a source's search throws.
  using StreamSearch = std::function<std::vector<streams::OmbexMovieStream>()>;
  // The stream search over the file hosts: title, year digits, IMDb identifier. Called on the
  // main thread as the viewer starts the search: what the search needs from the main thread (the
  // signed-in sources) is read there and then, so the returned search starts its first request at
  // once on a background thread instead of waiting for the frame being drawn.
  std::function<StreamSearch(const std::string& title, const std::optional<std::string>& year,
                             const std::optional<std::string>& imdbId)>
      searchMovieStreams;
  // The same for one episode: series title, season and episode numbers, IMDb identifier, year.
  std::function<StreamSearch(const std::string& title, std::int64_t season, std::int64_t episode,
                             const std::optional<std::string>& imdbId, const std::optional<std::string>& year)>
      searchEpisodeStreams;
  StreamLinkResolver getDownloadLink;

  // The stream results screen.
  std::function<ui::ScreenPtr(StreamResultsRequest)> makeResultsScreen;
  // The series detail screen of a TMDb series identifier.
  std::function<ui::ScreenPtr(std::int64_t tvShowId, DetailAppPtr app)> makeTVShowDetail;
};

// The search `prepare` returns, made ready now (on the main thread, as the viewer starts it); a
// failure to get ready becomes the search's own failure when it runs.
inline DetailApp::StreamSearch readyNow(const std::function<DetailApp::StreamSearch()>& prepare) {
  try {
    return prepare();
  } catch (...) {
    return [failure = std::current_exception()]() -> std::vector<streams::OmbexMovieStream> {
      std::rethrow_exception(failure);
    };
  }
}

}  // namespace tavek::detail
