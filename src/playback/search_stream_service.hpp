#pragma once
// The stream search: every stream source asked under each of a title's name variants (its
// Wikidata names and the query title), Sosac too for a movie, the answers merged without
// duplicates and ordered best file first; and a chosen file turned into its playable link.
// Every operation blocks its (background) thread. Nothing is kept between calls.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/main_thread.hpp"
#include "platform/url.hpp"
#include "streams/ombex_movie_stream.hpp"
#include "streams/search_stream_service.hpp"
#include "streams/stream_provider.hpp"

namespace tavek::backend {
class OmbexApiService;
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

// The coordinator's members the search reads, each anew at every use and on the main thread
// (see readOnMainThread). The coordinator fills them with its own accessors.
struct SearchStreamApp {
  std::function<std::shared_ptr<wikidata::WikiData>()> wikiData;
  std::function<std::shared_ptr<SearchStreamServiceProtocol>()> webshareService;
  std::function<std::shared_ptr<SearchStreamServiceProtocol>()> fastShareService;
  std::function<std::shared_ptr<SearchStreamServiceProtocol>()> hellSpyService;
  std::function<std::shared_ptr<sosac::SosacService>()> sosacService;
  std::function<std::shared_ptr<backend::OmbexApiService>()> ombexService;
};

using platform::readOnMainThread;

class SearchStreamService {
 public:
  explicit SearchStreamService(SearchStreamApp app);

  const SearchStreamApp& app() const { return app_; }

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
  std::vector<std::string> titleVariants(const std::string& queryTitle,
                                         const std::optional<std::string>& imdbId, bool* hasTitles);
  std::vector<OmbexMovieStream> sosacPass(const std::string& title, const std::optional<std::string>& year,
                                          Attempts& attempts);
  std::vector<sosac::SosacMovie> catalogueMovies(const std::string& title, const std::optional<std::string>& year);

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
