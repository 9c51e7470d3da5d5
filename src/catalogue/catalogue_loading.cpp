#include "catalogue/catalogue_loading.hpp"

#include "tmdb/models/errors.hpp"

namespace tavek::catalogue {

CatalogueServices CatalogueServices::of(CatalogueApp& app, bool withTrakt) {
  CatalogueServices services;
  services.tmdb = app.tmdbApi();
  services.ombex = app.ombexService();
  if (withTrakt) services.trakt = app.traktService();
  services.language = app.selectedLanguage();
  return services;
}

FailureText describeFailure(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const tmdb::TMDbError& e) {
    return {true, e.what()};
  } catch (const std::exception& e) {
    return {false, e.what()};
  } catch (...) {
    return {false, "Unknown error"};
  }
}

bool reportRowFailure(std::optional<std::string>& errorMessage, std::string_view name, std::string_view kind,
                      const std::exception_ptr& error) {
  const auto failure = describeFailure(error);
  const std::string category(name);
  const std::string noun(kind);
  platform::logLine("Error fetching " + category + " " + noun + ": " + failure.description);
  if (errorMessage) return false;
  errorMessage = failure.isTMDb ? "TMDb Error (" + category + "): " + failure.description
                                : "Failed to load " + category + " " + noun + ": " + failure.description;
  return true;
}

bool cancelledHere() { return platform::currentStopToken().stop_requested(); }

}  // namespace tavek::catalogue
