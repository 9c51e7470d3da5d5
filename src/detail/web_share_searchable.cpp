/*
 * Answers requests for Trakt summaries, backend seasons and playable links. A summary or seasons
 * request first fetches its service through the coordinator on the main thread, then blocks the
 * calling thread with the request itself. A link request goes straight to the wrapped model
 * through a stored function. The role and its wrapper share the two summary helpers and differ
 * there only in whose coordinator they pass.
 */
#include "detail/web_share_searchable.hpp"

#include <utility>

#include "platform/error_text.hpp"
#include "platform/main_thread.hpp"

namespace tavek::detail {

namespace {

// The coordinator's services are read on the main thread, where the coordinator lives; the
// requests then run on the caller's thread.
std::shared_ptr<trakt::TraktService> traktServiceOf(const DetailAppPtr& app) {
  // A null coordinator, an unset accessor and an accessor that returns null end alike, in the
  // Failure below.
  auto service = platform::readOnMainThread<std::shared_ptr<trakt::TraktService>>(
      [&]() -> std::shared_ptr<trakt::TraktService> { return app && app->traktService ? app->traktService() : nullptr; });
  if (!service) throw platform::Failure(platform::console::Text("The Trakt service is not available"));
  return service;
}

trakt::TraktShowSummary showSummary(const DetailAppPtr& app, const std::string& id) {
  return traktServiceOf(app)->getShowSummary(id, false);
}

trakt::TraktMovieSummary movieSummary(const DetailAppPtr& app, const std::string& id) {
  return traktServiceOf(app)->getMovieSummary(id, false);
}

}  // namespace

trakt::TraktShowSummary WebShareSearchable::getShowSummary(const std::string& id) const { return showSummary(app(), id); }

trakt::TraktMovieSummary WebShareSearchable::getMovieSummary(const std::string& id) const {
  return movieSummary(app(), id);
}

// The stored function owns the shared pointer, so the model lives at least as long as this
// wrapper. It must not be null, because a link request dereferences it.
AnyWebShareSearchable::AnyWebShareSearchable(std::shared_ptr<WebShareSearchable> model, DetailAppPtr app)
    : app(std::move(app)),
      getWebshareDownloadLink_([model = std::move(model)](const streams::OmbexMovieStream& stream) {
        return model->getWebshareDownloadLink(stream);
      }) {}

std::optional<platform::Url> AnyWebShareSearchable::getWebshareDownloadLink(const streams::OmbexMovieStream& stream) {
  return getWebshareDownloadLink_(stream);
}

trakt::TraktShowSummary AnyWebShareSearchable::getShowSummary(const std::string& id) const { return showSummary(app, id); }

trakt::TraktMovieSummary AnyWebShareSearchable::getMovieSummary(const std::string& id) const {
  return movieSummary(app, id);
}

backend::TitleSeasonsResponse AnyWebShareSearchable::getSeasons(std::int64_t titleId) const {
  // One copy serves both reads, so they ask the same coordinator even if the public member is
  // reassigned in between.
  const DetailAppPtr coordinator = app;
  auto service = platform::readOnMainThread<std::shared_ptr<backend::OmbexApiService>>(
      [&]() -> std::shared_ptr<backend::OmbexApiService> {
        return coordinator && coordinator->ombexService ? coordinator->ombexService() : nullptr;
      });
  if (!service) throw platform::LocalizedError("The backend service is not available");
  // The coordinator needs no second null test: without one there is no service, and the throw
  // above has ended the call.
  const std::string language = platform::readOnMainThread<std::string>(
      [&] { return coordinator->selectedLanguage ? coordinator->selectedLanguage() : std::string(); });
  return service->seasons(titleId, language);
}

}  // namespace tavek::detail
