#include "catalogue/catalogue_loading.hpp"

#include "backend/ombex_api_error.hpp"
#include "platform/config.hpp"
#include "platform/error_text.hpp"
#include "platform/http.hpp"
#include "platform/localization.hpp"
#include "platform/service_log.hpp"
#include "platform/text.hpp"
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
    return {true, e.what(), e.consoleText()};
  } catch (const std::exception& e) {
    return {false, platform::viewerText(e), platform::consoleText(e)};
  } catch (...) {
    return {false, "Unknown error", platform::console::Text("Unknown error")};
  }
}

namespace {

struct Unconfigured {
  std::string service;
  std::vector<std::string> missing;  // the settings it lacks, where the failure tells them
};

// The service a failure says is left out of the configuration, if that is what it says.
std::optional<Unconfigured> unconfiguredService(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const platform::NotConfigured& e) {
    return Unconfigured{e.service(), {}};
  } catch (const backend::OmbexApiError& e) {
    if (e.kind() == backend::OmbexApiError::Kind::notConfigured) return Unconfigured{e.underlying(), e.missing()};
  } catch (...) {
  }
  return std::nullopt;
}

// A setting a backend lacks, among its own fields (backend::missingSettings()).
platform::console::Words settingWords(const std::string& name) {
  for (platform::console::Words known : {platform::console::Words("baseUrl"), platform::console::Words("apiKey"),
                                         platform::console::Words("pins")})
    if (known.text() == name) return known;
  return "a setting";
}

// "missing \"apiKey\" and \"pins\"; " for a service that tells what it lacks, else nothing.
platform::console::Text missingText(const std::vector<std::string>& missing) {
  using platform::console::Words;
  platform::console::Text text;
  for (std::size_t i = 0; i < missing.size(); ++i)
    text += platform::console::Text(i == 0 ? Words("missing ") : i + 1 == missing.size() ? Words(" and ") : Words(", "),
                                    "\"", settingWords(missing[i]), "\"");
  if (!text.empty()) text += platform::console::Part("; ");
  return text;
}

bool isTMDbService(const std::string& service) { return platform::toLower(service) == "tmdb"; }

}  // namespace

bool toldAlready(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const tmdb::TMDbError& e) {
    return platform::needsNoLine(e.cause());
  } catch (const backend::OmbexApiError& e) {
    return e.needsNoLine();
  } catch (...) {
  }
  return platform::needsNoLine(error);
}

void RowFailures::reset() { shown_.reset(); }

bool RowFailures::report(std::optional<std::string>& message, platform::console::Words name,
                         platform::console::Words kind, std::size_t position, const std::exception_ptr& error) {
  const auto failure = describeFailure(error);
  const auto unconfigured = unconfiguredService(error);
  std::tuple<int, int, std::size_t> rank;
  std::string text;
  if (unconfigured) {
    // Named as config.json (and the README's table of services) spells it: the one place the
    // viewer can change it. The configuration stays as it is while Tavek runs, so once a run.
    const std::string service = platform::configServiceName(unconfigured->service);
    platform::reportServiceOnce(
        service, "not configured",
        isTMDbService(service)
            ? platform::console::Text("The service \"tmdb\" has no API key (its \"apiKey\" in config.json; see the "
                                      "README's table of services): no film or series loads")
            : platform::console::Text("The service \"", platform::console::Service::named(service),
                                      "\" is not configured in config.json (", missingText(unconfigured->missing),
                                      "see the README's table of services): its rows stay empty"));
    if (!isTMDbService(service)) return false;
    rank = {0, 0, position};
    text = platform::localized("home_configure_tmdb");
  } else {
    if (!toldAlready(error)) platform::logLine("Error fetching ", name, " ", kind, ": ", failure.console);
    rank = {1, failure.isTMDb ? 0 : 1, position};
    // The viewer reads a sentence in the interface language; the row's internal name is for the
    // console only.
    const char* format = failure.isTMDb       ? "TMDb Error: %@"
                         : kind.text() == "series" ? "Failed to load series: %@"
                                            : "Failed to load movies: %@";
    text = platform::localized(format, {failure.description});
  }
  if (shown_ && *shown_ <= rank) return false;
  shown_ = rank;
  message = std::move(text);
  return true;
}

bool cancelledHere() { return platform::currentStopToken().stop_requested(); }

}  // namespace tavek::catalogue
