#pragma once
// The stream-link role of the detail view models and the wrapper the stream results screen is
// given in their place. The results screen (a lower module) knows only the link part of the
// role (playback::WebShareSearchable); the coordinator's services that the rest of the role
// reaches are visible from here.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "backend/records.hpp"
#include "detail/detail_app.hpp"
#include "playback/web_share_searchable.hpp"
#include "trakt/trakt_records.hpp"

namespace tavek::detail {

// What the movie and the series detail view models offer the results screen: a found file's
// playable link, and the coordinator they were made with.
class WebShareSearchable : public playback::WebShareSearchable {
 public:
  virtual const DetailAppPtr& app() const = 0;

  // Trakt's summaries of a show and of a movie (by a Trakt or IMDb identifier, unchanged, not
  // extended), through the coordinator's Trakt service. Block their background thread and throw
  // the service's error.
  trakt::TraktShowSummary getShowSummary(const std::string& id) const;
  trakt::TraktMovieSummary getMovieSummary(const std::string& id) const;
};

// The results screen's one handle on either detail view model: forwards the link request to the
// model (which it keeps alive) and reaches the coordinator it was given, not the model's own.
// It passes on no change announcements of the model.
class AnyWebShareSearchable : public playback::WebShareSearchable {
 public:
  // Makes no request.
  AnyWebShareSearchable(std::shared_ptr<WebShareSearchable> model, DetailAppPtr app);

  DetailAppPtr app;

  // The model's answer or error, unchanged; absent stays absent.
  std::optional<platform::Url> getWebshareDownloadLink(const streams::OmbexMovieStream& stream) override;
  // The same as the role's operations, over this wrapper's coordinator.
  trakt::TraktShowSummary getShowSummary(const std::string& id) const;
  trakt::TraktMovieSummary getMovieSummary(const std::string& id) const;
  // The backend's seasons of one of its titles, in the coordinator's content language. Throws
  // the backend's error (which the backend service has already written to the console).
  backend::TitleSeasonsResponse getSeasons(std::int64_t titleId) const;

 private:
  std::function<std::optional<platform::Url>(const streams::OmbexMovieStream&)> getWebshareDownloadLink_;
};

}  // namespace tavek::detail
