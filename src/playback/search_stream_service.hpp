#pragma once
// The stream search: every stream source asked under each of a title's name variants (its
// Wikidata names and the query title), Sosac too for a movie, the answers merged without
// duplicates and ordered best file first; and a chosen file turned into its playable link.
// Every operation blocks its (background) thread. Nothing is kept between calls.
//
// What a search uses from the coordinator is read once, on the main thread, before its first
// request (SearchStreamSources): a read per request would wait for the next frame every time.
// Within one search a source that failed for a transport reason (time-out, refused, reset, TLS)
// is not asked again, and a cancelled search (its screen went) sends nothing more.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/error_text.hpp"
#include "platform/main_thread.hpp"
#include "platform/url.hpp"
#include "streams/ombex_movie_stream.hpp"
#include "streams/search_stream_service.hpp"
#include "streams/stream_provider.hpp"

namespace tavek::backend {
class OmbexApiService;
}
namespace tavek::platform {
class SendGate;
}
namespace tavek::wikidata {
class WikiData;
}
namespace tavek::sosac {
class SosacService;
struct SosacMovie;
struct StreamExtended;
struct SosacTVShowItem;
enum class SosacQuality;
}  // namespace tavek::sosac

namespace tavek::playback {

using streams::OmbexMovieStream;
using streams::SearchStreamServiceProtocol;
using streams::StreamProvider;
using streams::StreamQuality;

// A search in which every source failed ends with the first failure and the source it came from.
// what() is that failure's own text, for the console; viewerText() says what happened in words,
// in the interface language ("HellSpy did not answer in time.").
class StreamSearchFailed : public std::runtime_error, public platform::ConsoleText {
 public:
  // `serverError`: the source's host answered with a 5xx status during the failed call.
  StreamSearchFailed(std::string source, std::exception_ptr cause, bool serverError);
  const std::string& source() const { return source_; }
  const std::exception_ptr& cause() const { return cause_; }
  std::string viewerText() const;
  // The cause's console text.
  platform::console::Text consoleText() const override;

 private:
  std::string source_;
  std::exception_ptr cause_;
  bool serverError_ = false;
};

// The text a viewer reads for a failed stream search: viewerText() of a StreamSearchFailed, the
// error's own text otherwise.
std::string streamSearchFailureText(std::exception_ptr error);

// The coordinator's members the search reads, on the main thread, once per operation (see
// SearchStreamSources). The coordinator fills them with its own accessors.
struct SearchStreamApp {
  std::function<std::shared_ptr<wikidata::WikiData>()> wikiData;
  std::function<std::shared_ptr<SearchStreamServiceProtocol>()> webshareService;
  std::function<std::shared_ptr<SearchStreamServiceProtocol>()> fastShareService;
  std::function<std::shared_ptr<SearchStreamServiceProtocol>()> hellSpyService;
  std::function<std::shared_ptr<sosac::SosacService>()> sosacService;
  std::function<std::shared_ptr<backend::OmbexApiService>()> ombexService;
};

using platform::readOnMainThread;

// The services one operation uses, read from the coordinator together.
struct SearchStreamSources {
  std::shared_ptr<wikidata::WikiData> wikiData;
  std::shared_ptr<SearchStreamServiceProtocol> webshare;
  std::shared_ptr<SearchStreamServiceProtocol> fastShare;
  std::shared_ptr<SearchStreamServiceProtocol> hellSpy;
  std::shared_ptr<sosac::SosacService> sosac;
  std::shared_ptr<backend::OmbexApiService> ombex;
  std::optional<std::string> sosacUsername;  // absent: signed out of Sosac

  std::shared_ptr<SearchStreamServiceProtocol> source(StreamProvider provider) const;
};

class SearchStreamService {
 public:
  explicit SearchStreamService(SearchStreamApp app);

  const SearchStreamApp& app() const { return app_; }

  // Reads the coordinator's services: in place on the main thread, else with one wait for it.
  // Sosac (made on first use, when it starts its discovery) only when asked for.
  SearchStreamSources sources(bool withSosac = true) const;
  // The operations below read sources() once at their start; these take them already read (a
  // caller that is on the main thread anyway reads them there and saves the wait).
  std::vector<OmbexMovieStream> searchMovieStreams(const SearchStreamSources& sources, const std::string& title,
                                                   const std::optional<std::string>& year,
                                                   const std::optional<std::string>& imdbId);
  std::vector<OmbexMovieStream> searchEpisodeStreams(const SearchStreamSources& sources, const std::string& title,
                                                     std::int64_t season, std::int64_t episode,
                                                     const std::optional<std::string>& imdbId,
                                                     const std::optional<std::string>& year);
  std::optional<platform::Url> getDownloadLink(const SearchStreamSources& sources, const OmbexMovieStream& stream);

  // The movie's files on Webshare, FastShare and HellSpy under every title variant, then Sosac.
  std::vector<OmbexMovieStream> searchMovieStreams(const std::string& title, const std::optional<std::string>& year,
                                                   const std::optional<std::string>& imdbId);
  // One episode's files on Webshare, FastShare and HellSpy; without Wikidata names the title is
  // passed exactly as given.
  std::vector<OmbexMovieStream> searchEpisodeStreams(const std::string& title, std::int64_t season,
                                                     std::int64_t episode, const std::optional<std::string>& imdbId,
                                                     const std::optional<std::string>& year);
  // The playable link of a found file; absent for a Sosac record without an address. The
  // source's errors pass on unchanged.
  std::optional<platform::Url> getDownloadLink(const OmbexMovieStream& stream);

  // One source's movie search (sktorrent: nothing, without a request).
  std::vector<OmbexMovieStream> searchSource(const std::string& title, const std::optional<std::string>& year,
                                             StreamProvider provider);
  // Sosac's movies and their streams; nothing without a stored Sosac user name. A failing
  // catalogue search is logged and gives nothing; a failing stream lookup throws.
  std::vector<OmbexMovieStream> searchSosacMovieStreams(const std::string& title,
                                                        const std::optional<std::string>& year);
  // Catalogue page 1, unique by Sosac id, best quality first. Never throws (but on cancellation).
  std::vector<sosac::SosacMovie> sosacMovies(const std::string& title, const std::optional<std::string>& year);
  std::vector<sosac::SosacMovie> fetchSosacMovies(const std::string& title, const std::optional<std::string>& year);

  // What the product backend holds for a movie.
  std::vector<OmbexMovieStream> backendMovieStreams(std::int64_t tmdbId);
  // A series' episode on Sosac; nothing without a stored Sosac user name.
  std::vector<OmbexMovieStream> searchSosacEpisodeStreams(const std::string& title,
                                                          const std::optional<std::string>& year,
                                                          std::int64_t season, std::int64_t episode);
  std::optional<sosac::SosacTVShowItem> findSosacShow(const std::string& title, const std::optional<std::string>& year);
  std::vector<sosac::StreamExtended> sosacEpisodeStreams(const sosac::SosacTVShowItem& show, std::int64_t season,
                                                         std::int64_t episode);

  static OmbexMovieStream streamRecord(const sosac::StreamExtended& stream);
  static OmbexMovieStream episodeStreamRecord(const sosac::StreamExtended& stream,
                                              const sosac::SosacTVShowItem& show, std::int64_t season,
                                              std::int64_t episode);
  static OmbexMovieStream streamRecord(const sosac::SosacMovie& movie);

 private:
  struct Attempts;
  struct SourceCall;
  static void runInOrder(const std::vector<SourceCall>& calls, Attempts& attempts, std::vector<OmbexMovieStream>& out,
                         const std::function<std::shared_ptr<platform::SendGate>()>& beforeLast);
  static std::vector<std::string> titleVariants(const SearchStreamSources& sources, const std::string& queryTitle,
                                                const std::optional<std::string>& imdbId, bool* hasTitles);
  // `readyCatalogue`, when set, gives the catalogue search's answer (made ahead) in place of asking;
  // it runs its argument once that search's request is let go.
  static std::vector<OmbexMovieStream> sosacPass(
      const SearchStreamSources& sources, const std::string& title, const std::optional<std::string>& year,
      Attempts& attempts,
      const std::function<std::vector<sosac::SosacMovie>(const std::function<void()>&)>& readyCatalogue = {});
  static std::vector<sosac::SosacMovie> catalogueMovies(const SearchStreamSources& sources, const std::string& title,
                                                        const std::optional<std::string>& year);

  SearchStreamApp app_;
};

// The query title: lower-cased, normalised for comparison, without blanks at either end.
std::string queryTitle(const std::string& title);
std::optional<StreamQuality> streamQuality(std::optional<sosac::SosacQuality> quality);

// Drops later records equal to an earlier one (same id and file hash).
std::vector<OmbexMovieStream> removingDuplicates(std::vector<OmbexMovieStream> records);
// Best first: records with a quality by resolution, then size; those without by size; the two
// lists merged by size. Ties keep the order they came in. Every record comes back exactly once.
std::vector<OmbexMovieStream> sortedBestFirst(std::vector<OmbexMovieStream> records);
// removingDuplicates, then sortedBestFirst.
std::vector<OmbexMovieStream> mergedAndOrdered(std::vector<OmbexMovieStream> records);

}  // namespace tavek::playback
