/*
 * Offers lookups by movie, by episode and by title type as thin calls into one baronService_, and
 * picks streams out of the record they return. A caller first looks a title up and then passes the
 * record to bestStream, streams or one of the HDR filters. Those read only the record they are
 * given, send nothing and return copies. The lookups share baronService_ and therefore its token,
 * and whatever readIdent throws reaches the caller unchanged.
 */
#include "sources/daredurovudi/daredu_rovudi_service.hpp"

#include <algorithm>

#include "platform/concurrency.hpp"
#include "platform/error_text.hpp"
#include "platform/log.hpp"

namespace tavek::daredurovudi {

namespace {

// Takes the test as a pointer to a const member function of DRStream, so the filters differ only
// in the test they name. Record order is kept, and the copies do not depend on info staying alive.
std::vector<DRStream> keep(const DRMovieStreamInfo& info, bool (DRStream::*test)() const) {
  std::vector<DRStream> kept;
  for (const auto& stream : info.data)
    if ((stream.*test)()) kept.push_back(stream);
  return kept;
}

}  // namespace

DareduRovudiService::DareduRovudiService(std::shared_ptr<platform::HttpClient> http)
    : baronService_(std::move(http)) {}

DRMovieStreamInfo DareduRovudiService::movieStreamInfo(const std::optional<std::string>& imdbID,
                                                       const std::optional<std::string>& csfd,
                                                       const std::optional<std::string>& trakt,
                                                       const std::optional<std::string>& tmdb) {
  return baronService_.readIdent(DareduRovudiBaronRequestType::movie(), imdbID, csfd, trakt, tmdb);
}

// Season 1, episode 1 goes out as type=tvshow, s=1 and e=1 beside the identifiers that are set.
DRMovieStreamInfo DareduRovudiService::episodeStreamInfo(std::int64_t season, std::int64_t episode,
                                                         const std::optional<std::string>& imdbID,
                                                         const std::optional<std::string>& csfd,
                                                         const std::optional<std::string>& trakt,
                                                         const std::optional<std::string>& tmdb) {
  return baronService_.readIdent(DareduRovudiBaronRequestType::tvshow(season, episode), imdbID, csfd, trakt, tmdb);
}

// For types that make() turns into a movie request, season and episode have no effect.
DRMovieStreamInfo DareduRovudiService::titleStreamInfo(DRType type, std::int64_t season, std::int64_t episode,
                                                       const std::optional<std::string>& imdbID,
                                                       const std::optional<std::string>& csfd,
                                                       const std::optional<std::string>& trakt,
                                                       const std::optional<std::string>& tmdb) {
  return baronService_.readIdent(DareduRovudiBaronRequestType::make(type, season, episode), imdbID, csfd, trakt,
                                 tmdb);
}

// Works in tiers, each searching the whole list: a stream 3840 wide in last place beats a
// 1080-high one in first place. Within a tier the first listed wins, not the largest. A stream
// without video details, or without the dimension asked about, counts as not reaching the tier.
std::optional<DRStream> DareduRovudiService::bestStream(const DRMovieStreamInfo& info) {
  const auto& list = info.data;
  auto wide = std::find_if(list.begin(), list.end(),
                           [](const DRStream& s) { return s.video && s.video->width.value_or(0) >= 3840; });
  if (wide != list.end()) return *wide;
  auto high = std::find_if(list.begin(), list.end(),
                           [](const DRStream& s) { return s.video && s.video->height.value_or(0) >= 1080; });
  if (high != list.end()) return *high;
  // Any stream is better than none, so the result is empty only for a record without streams.
  if (!list.empty()) return list.front();
  return std::nullopt;
}

std::vector<DRStream> DareduRovudiService::streams(const DRMovieStreamInfo& info, const std::string& audioLanguage) {
  std::vector<DRStream> kept;
  for (const auto& stream : info.data) {
    // Kept in a local so that begin and end below come from the same container.
    auto languages = stream.audioLanguages();
    // A stream is added once however many of its tracks match, and one that lists no languages is
    // left out.
    if (std::any_of(languages.begin(), languages.end(),
                    [&](const AudioLanguage& language) { return language.code == audioLanguage; }))
      kept.push_back(stream);
  }
  return kept;
}

// Asked separately from the Dolby Vision test, so a stream that passes both appears in both lists.
std::vector<DRStream> DareduRovudiService::hdrStreams(const DRMovieStreamInfo& info) {
  return keep(info, &DRStream::isHdr);
}

std::vector<DRStream> DareduRovudiService::dolbyVisionStreams(const DRMovieStreamInfo& info) {
  return keep(info, &DRStream::isDoVi);
}

void DareduRovudiService::runSelfTest() {
  DareduRovudiService service;
  try {
    auto movie = service.movieStreamInfo("tt0133093", std::nullopt, std::nullopt, std::nullopt);
    // Names and idents are the service's text: the lines say what was found, not what it holds.
    namespace console = platform::console;
    platform::logLine("Found movie: ", console::ReplyText(movie.name));
    // A record without streams simply gets no line here.
    if (auto best = bestStream(movie)) platform::logLine("Best stream ident: ", console::ReplyText(best->ident));
    auto episode = service.episodeStreamInfo(1, 1, "tt0903747", std::nullopt, std::nullopt, std::nullopt);
    platform::logLine("Found episode: ", console::ReplyText(episode.name));
    platform::logLine("Found ", hdrStreams(episode).size(), " HDR streams");
  } catch (const platform::Cancelled&) {
    // Cancellation has to reach the caller, so it is caught ahead of the general handler, which
    // would log an exception and end it there.
    throw;
  } catch (const std::exception& error) {
    platform::logLine("Error: ", platform::console::Error(error));
  }
}

}  // namespace tavek::daredurovudi
