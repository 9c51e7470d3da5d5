// The import of one row: the Webshare link, the title through Trakt and TMDb (movies only), the
// backend's analysis of the file, and the stream record saved through both stream APIs.
#include <unicode/regex.h>

#include <memory>

#include "backend/ombex_api_service.hpp"
#include "import/csv_import_view_model.hpp"
#include "platform/error_text.hpp"
#include "platform/log.hpp"
#include "platform/main_thread.hpp"
#include "sources/webshare/webshare_service.hpp"
#include "streams/legacy_records.hpp"
#include "streams/media_search_api.hpp"
#include "streams/stream_provider.hpp"
#include "tmdb/client/client.hpp"
#include "tmdb/client/login_service.hpp"
#include "trakt/trakt_service.hpp"

namespace tavek::csvimport {

namespace {

// Carries one row from its link to two saved records. importItem collects the services on the main
// thread and hands them to importRow, which does the work as a straight sequence in which each
// step feeds the next. The ids found along the way gather in one TraktIds value, and the TMDb id
// taken from it keys the later lookups and the record. Rows that are not movies, lack a TMDb id or
// are marked adult leave by a CSVImportError before the analysis and before either save.
constexpr const char* kWebshareHost = "webshare.cz";

// Called where a service is first needed, so a missing one fails the row only when its step is
// reached. The result is the caller's own reference, not a new owner.
template <class T>
const std::shared_ptr<T>& required(const std::shared_ptr<T>& service, platform::console::Words name) {
  if (!service) throw platform::Failure(platform::console::Text("The ", name, " service is not available"));
  return service;
}

// Calling an empty std::function would throw std::bad_function_call; an unset factory gives null
// instead, which required() later reports by name.
template <class T>
std::shared_ptr<T> made(const std::function<std::shared_ptr<T>()>& service) {
  return service ? service() : nullptr;
}

// The record for the legacy stream API; the backend's copy differs in titleId and ffprobeData.
backend::MediaAssetInfo streamRecord(const backend::VideoAnalysisResponse& analysis, std::int64_t titleId,
                                     const std::string& ident, std::int64_t tmdbId,
                                     const std::optional<std::string>& user) {
  backend::MediaAssetInfo info = backend::mediaAssetFacts(analysis);
  info.titleId = titleId;
  info.providerId = streams::rawValue(streams::StreamProvider::webshare);
  info.sourceStreamId = ident;
  info.sourceMovieId = std::to_string(tmdbId);
  info.user = user;
  return info;
}

}  // namespace

// Text after "#/file/" up to the next slash is the ident: "abc123/film.mkv" there gives "abc123".
// Input without the host, or that the pattern does not match, comes back unchanged, so a bare
// ident passes through.
std::string CSVImportViewModel::extractWebshareIdent(const std::string& link) {
  if (link.find(kWebshareHost) == std::string::npos) return link;
  UErrorCode status = U_ZERO_ERROR;
  // Compiled once, on the first call that gets here. If that fails, the pointer stays null and
  // later calls return their input.
  static const std::unique_ptr<icu::RegexPattern> pattern = [] {
    UErrorCode s = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> p(icu::RegexPattern::compile(
        icu::UnicodeString::fromUTF8("webshare\\.cz/#/file/([^/]+)"), UREGEX_CASE_INSENSITIVE, s));
    return U_SUCCESS(s) ? std::move(p) : nullptr;
  }();
  if (!pattern) return link;
  icu::UnicodeString subject = icu::UnicodeString::fromUTF8(link);
  // The matcher refers to subject without copying it, so subject must outlive it.
  std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(subject, status));
  if (U_FAILURE(status) || !matcher || !matcher->find(status) || U_FAILURE(status)) return link;
  icu::UnicodeString group = matcher->group(1, status);
  if (U_FAILURE(status)) return link;
  std::string ident;
  group.toUTF8String(ident);
  return ident;
}

ResolvedImportServices ImportServices::resolve() const {
  // The values are matched to the struct's fields by position, so the order here must follow the
  // declaration.
  return ResolvedImportServices{made(webshareService), made(traktService), made(tmdbService), made(tmdbApi),
                                made(ombexService),    made(media),
                                tmdbUsername ? tmdbUsername() : std::nullopt};
}

void CSVImportViewModel::importItem(const CSVMediaItem& item) {
  const auto services = platform::readOnMainThread<ResolvedImportServices>([this] { return services_.resolve(); });
  importRow(services, item, titleShower(weak_from_this(), item.url));
}

void importRow(const ResolvedImportServices& services, const CSVMediaItem& item,
               const std::function<void(const std::optional<std::string>&)>& showTitle) {
  const std::string ident = CSVImportViewModel::extractWebshareIdent(item.url);
  const platform::Url link = required(services.webshareService, "Webshare")->fileLink(ident, std::nullopt);

  TraktIds ids = TraktIds::orEmpty(item.ids);
  // Episode stands for "not shown to be a movie"; only a Trakt hit with a movie changes it.
  streams::MediaEntryType contentType = streams::MediaEntryType::episode;
  std::optional<trakt::TraktSearchResult> hit;
  // Tells a lookup that found nothing, which passes an empty title to showTitle, from no lookup at
  // all, which leaves showTitle uncalled.
  bool looked = false;
  if (ids.imdb) {
    hit = required(services.traktService, "Trakt")->searchByImdbId(ids.imdb, 1, 20);
    looked = true;
  } else if (item.tmdb()) {
    hit = required(services.traktService, "Trakt")->searchByTmdbId(std::to_string(*item.tmdb()), 1, 20);
    looked = true;
  }
  if (looked) {
    const std::optional<trakt::TraktMovieSummary>& movie = hit ? hit->movie : std::nullopt;
    // Must come before the TMDb step, which reads the ids as they stand after this.
    if (movie) ids.update(movie->ids);
    if (showTitle) showTitle(movie ? std::optional<std::string>(movie->title) : std::nullopt);
    if (movie) contentType = streams::MediaEntryType::movie;
  }
  // Rows with no id to look up, no hit, or a hit without a movie all end here.
  if (contentType != streams::MediaEntryType::movie) throw CSVImportError(CSVImportError::Case::unsupportedType);

  if (ids.imdb) {
    auto found = required(services.tmdbService, "TMDb")->find(ids.imdb);
    // TMDb's first movie result replaces an id already held: 10 from the row becomes 603 if that
    // is what TMDb returns. With no result the earlier id stays.
    if (found && !found->movieResults.empty()) ids.tmdb = found->movieResults.front().id;
  }
  if (!ids.tmdb) throw CSVImportError(CSVImportError::Case::missingTMDBId);
  const std::int64_t tmdbId = *ids.tmdb;

  std::optional<tmdb::Movie> movie;
  try {
    movie = required(services.tmdbApi, "TMDb")->movies()->details(tmdbId, std::string("en"));
  } catch (const platform::Cancelled&) {
    // Cancellation must end the row, not be swallowed like a failed details request.
    throw;
  } catch (const std::exception&) {
    // Without the details the adult test is skipped.
  }
  // A missing adult flag counts as false.
  if (movie && movie->isAdultOnly.value_or(false)) throw CSVImportError(CSVImportError::Case::ignoreAdult);

  auto backendService = required(services.ombexService, "backend");
  const auto analysis = backendService->analyzeVideo(link.text(), 120);

  std::optional<backend::ExternalIdSearchResult> backendTitle;
  try {
    backendTitle = backendService->titleByExternalId(std::to_string(tmdbId), streams::rawValue(contentType));
  } catch (const platform::Cancelled&) {
    throw;
  } catch (const std::exception&) {
    // The service has written the failure; the legacy search goes on without it.
  }

  auto media = required(services.media, "legacy stream");
  const auto legacyTitle = media->searchMedia(ids, backendTitle, "movie");

  backend::MediaAssetInfo record = streamRecord(analysis, legacyTitle.id, ident, tmdbId, services.tmdbUsername);
  backend::MediaAssetInfo backendCopy = record;
  // With legacy id 7 and backend id 42, record keeps 7 and the copy gets 42; with no backend title
  // both carry 7.
  if (backendTitle) backendCopy.titleId = backendTitle->id;
  // Clears the copy only; record still holds its ffprobeData for the legacy save.
  backendCopy.ffprobeData.reset();

  // Both saves are tried; the later failure is the one reported.
  std::exception_ptr saveError;
  try {
    const auto reply = media->saveStream(record);
    // The replies' texts are the services': the lines name the saved stream's number only.
    using platform::console::Part;
    platform::logLine("Legacy stream saved",
                      reply.streamId ? Part(platform::console::Text(" (stream ", *reply.streamId, ")")) : Part());
  } catch (const platform::Cancelled&) {
    // A cancel here also skips the backend save.
    throw;
  } catch (...) {
    saveError = std::current_exception();
  }
  try {
    const auto reply = backendService->saveStream(backendCopy);
    platform::logLine("Backend stream saved (stream ", reply.id, ")");
  } catch (const platform::Cancelled&) {
    throw;
  } catch (...) {
    saveError = std::current_exception();
  }
  // Reached after both attempts, so a row reported as failed may still have one of its records
  // stored.
  if (saveError) std::rethrow_exception(saveError);
}

}  // namespace tavek::csvimport
