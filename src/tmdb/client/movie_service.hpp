/*
 * Describes movie endpoints as small request types and offers them through an abstract service
 * with one sending implementation. A request's base class names the record to decode, and its
 * constructor supplies the concrete path, the endpoint pattern and the query items. A call enters
 * through the service, becomes a request and leaves through send in the shared base. The path and
 * query helpers at the top serve several requests here and are also used by the person requests,
 * so a change to them reaches beyond movies.
 */
#pragma once
// The movie area: details, credits, reviews, images, videos, related lists, the four catalogue
// lists, watch providers and outside identifiers.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "tmdb/client/api_client.hpp"
#include "tmdb/client/filters.hpp"
#include "tmdb/models/models.hpp"
#include "tmdb/client/request.hpp"
#include "tmdb/client/service_base.hpp"

namespace tavek::tmdb {

using OptionalPage = std::optional<std::int64_t>;
using OptionalText = std::optional<std::string>;

// Gives the prefix that the per-movie requests extend: 603 becomes "/movie/603", and the credits
// request appends "/credits". The id is not range-checked, so -1 would give "/movie/-1".
inline std::string movieBase(std::int64_t id) { return "/movie/" + std::to_string(id); }
// The page is handed on as given, with no default and no lower bound applied here.
inline QueryItems pageAndLanguage(const OptionalPage& page, const OptionalText& language) {
  return QueryItems().add("page", page).add("language", language);
}
// For endpoints without paging; shared by the details and credits requests for movies and people.
inline QueryItems languageOnly(const OptionalText& language) { return QueryItems().add("language", language); }

// Two strings go to the base: the real path, such as "/movie/603", and the pattern "/movie/{}",
// which stays the same for every id. The other requests with an id follow the same scheme, so a
// path edit needs the matching edit in its pattern.
struct MovieRequest : DecodableAPIRequest<Movie> {
  MovieRequest(std::int64_t id, const OptionalText& language) : DecodableAPIRequest(movieBase(id), "/movie/{}", languageOnly(language)) {}
};
struct MovieCreditsRequest : DecodableAPIRequest<ShowCredits> {
  MovieCreditsRequest(std::int64_t id, const OptionalText& language)
      : DecodableAPIRequest(movieBase(id) + "/credits", "/movie/{}/credits", languageOnly(language)) {}
};
struct MovieReviewsRequest : DecodableAPIRequest<PageableListResult<Review>> {
  MovieReviewsRequest(std::int64_t id, const OptionalPage& page, const OptionalText& language)
      : DecodableAPIRequest(movieBase(id) + "/reviews", "/movie/{}/reviews", pageAndLanguage(page, language)) {}
};
// Sends its language choice as include_image_language, built from the filter by
// imageLanguagesItem; it has no plain language item, unlike the details request.
struct MovieImagesRequest : DecodableAPIRequest<ImageCollection> {
  MovieImagesRequest(std::int64_t id, const std::optional<MovieImageFilter>& filter)
      : DecodableAPIRequest(movieBase(id) + "/images", "/movie/{}/images",
                            QueryItems().add("include_image_language", imageLanguagesItem(filter))) {}
};
// Same build as the images request but with its own key, include_video_language, and its own
// filter type, so the two filters can't be mixed up.
struct MovieVideosRequest : DecodableAPIRequest<VideoCollection> {
  MovieVideosRequest(std::int64_t id, const std::optional<MovieVideoFilter>& filter)
      : DecodableAPIRequest(movieBase(id) + "/videos", "/movie/{}/videos",
                            QueryItems().add("include_video_language", videoLanguagesItem(filter))) {}
};
struct MovieRecommendationsRequest : DecodableAPIRequest<PageableListResult<MovieListItem>> {
  MovieRecommendationsRequest(std::int64_t id, const OptionalPage& page, const OptionalText& language)
      : DecodableAPIRequest(movieBase(id) + "/recommendations", "/movie/{}/recommendations", pageAndLanguage(page, language)) {}
};
struct SimilarMoviesRequest : DecodableAPIRequest<PageableListResult<MovieListItem>> {
  SimilarMoviesRequest(std::int64_t id, const OptionalPage& page, const OptionalText& language)
      : DecodableAPIRequest(movieBase(id) + "/similar", "/movie/{}/similar", pageAndLanguage(page, language)) {}
};
// The four catalogue lists share their shape: page, region and language.
struct MovieListRequest : DecodableAPIRequest<PageableListResult<MovieListItem>> {
  // The path is taken by value and moved into the base. Country is sent under the key "region",
  // while the parameter keeps the name used in the service methods.
  MovieListRequest(std::string path, platform::console::Endpoint endpoint, const OptionalPage& page, const OptionalText& country, const OptionalText& language)
      : DecodableAPIRequest(std::move(path), endpoint,
                            QueryItems().add("page", page).add("region", country).add("language", language)) {}
};
// With no id in the path, the path and the endpoint pattern are the same text. The three list
// requests after it differ from this one just in that text.
struct MoviesNowPlayingRequest : MovieListRequest {
  MoviesNowPlayingRequest(const OptionalPage& page, const OptionalText& country, const OptionalText& language)
      : MovieListRequest("/movie/now_playing", "/movie/now_playing", page, country, language) {}
};
struct PopularMoviesRequest : MovieListRequest {
  PopularMoviesRequest(const OptionalPage& page, const OptionalText& country, const OptionalText& language)
      : MovieListRequest("/movie/popular", "/movie/popular", page, country, language) {}
};
struct TopRatedMoviesRequest : MovieListRequest {
  TopRatedMoviesRequest(const OptionalPage& page, const OptionalText& country, const OptionalText& language)
      : MovieListRequest("/movie/top_rated", "/movie/top_rated", page, country, language) {}
};
struct UpcomingMoviesRequest : MovieListRequest {
  UpcomingMoviesRequest(const OptionalPage& page, const OptionalText& country, const OptionalText& language)
      : MovieListRequest("/movie/upcoming", "/movie/upcoming", page, country, language) {}
};
// Takes the id alone, so the reply is not narrowed to a country; the service picks one afterwards.
// The constructor is explicit so that a bare integer does not silently turn into a request.
struct MovieWatchProvidersRequest : DecodableAPIRequest<ShowWatchProviderResult> {
  explicit MovieWatchProvidersRequest(std::int64_t id) : DecodableAPIRequest(movieBase(id) + "/watch/providers", "/movie/{}/watch/providers") {}
};
// The path segment is external_ids, although the type and the service method speak of links.
struct MovieExternalLinksRequest : DecodableAPIRequest<MovieExternalLinksCollection> {
  explicit MovieExternalLinksRequest(std::int64_t id) : DecodableAPIRequest(movieBase(id) + "/external_ids", "/movie/{}/external_ids") {}
};

// Callers that hold this interface can leave out the optional arguments, because the defaults are
// declared here. C++ takes default arguments from the static type, and the overrides in
// TMDbMovieService declare none, so a call through that class must pass them all: details(603)
// compiles on a MovieService reference but not on a TMDbMovieService one.
class MovieService {
 public:
  // Virtual so that deleting an implementation through a MovieService pointer runs the derived
  // destructor.
  virtual ~MovieService() = default;
  virtual Movie details(std::int64_t movie, const OptionalText& language = {}) = 0;
  virtual ShowCredits credits(std::int64_t movie, const OptionalText& language = {}) = 0;
  virtual PageableListResult<Review> reviews(std::int64_t movie, const OptionalPage& page = {},
                                                               const OptionalText& language = {}) = 0;
  virtual ImageCollection images(std::int64_t movie, const std::optional<MovieImageFilter>& filter = {}) = 0;
  virtual VideoCollection videos(std::int64_t movie, const std::optional<MovieVideoFilter>& filter = {}) = 0;
  virtual PageableListResult<MovieListItem> recommendations(std::int64_t movie,
                                                                              const OptionalPage& page = {},
                                                                              const OptionalText& language = {}) = 0;
  virtual PageableListResult<MovieListItem> similar(std::int64_t movie, const OptionalPage& page = {},
                                                                      const OptionalText& language = {}) = 0;
  // In the catalogue lists the page comes first, as there is no movie id, and country stands
  // before language. To set just the country, pass {} for the page.
  virtual PageableListResult<MovieListItem> nowPlaying(const OptionalPage& page = {},
                                                                         const OptionalText& country = {},
                                                                         const OptionalText& language = {}) = 0;
  virtual PageableListResult<MovieListItem> popular(const OptionalPage& page = {},
                                                                      const OptionalText& country = {},
                                                                      const OptionalText& language = {}) = 0;
  virtual PageableListResult<MovieListItem> topRated(const OptionalPage& page = {},
                                                                       const OptionalText& country = {},
                                                                       const OptionalText& language = {}) = 0;
  virtual PageableListResult<MovieListItem> upcoming(const OptionalPage& page = {},
                                                                       const OptionalText& country = {},
                                                                       const OptionalText& language = {}) = 0;
  // The providers of one country (exact key), or nullopt.
  virtual std::optional<ShowWatchProvider> watchProviders(std::int64_t movie, const std::string& country) = 0;
  virtual MovieExternalLinksCollection externalLinks(std::int64_t movie) = 0;
};

// Joins the interface to the sending base and takes over that base's constructors, so it is built
// with the same arguments. It adds no fields of its own. A new movie call needs a request type, a
// pure virtual method above and an override here.
class TMDbMovieService : public MovieService, public TMDbServiceBase {
 public:
  using TMDbServiceBase::TMDbServiceBase;
  Movie details(std::int64_t movie, const OptionalText& language) override;
  ShowCredits credits(std::int64_t movie, const OptionalText& language) override;
  PageableListResult<Review> reviews(std::int64_t movie, const OptionalPage& page,
                                                       const OptionalText& language) override;
  ImageCollection images(std::int64_t movie, const std::optional<MovieImageFilter>& filter) override;
  VideoCollection videos(std::int64_t movie, const std::optional<MovieVideoFilter>& filter) override;
  PageableListResult<MovieListItem> recommendations(std::int64_t movie, const OptionalPage& page,
                                                                      const OptionalText& language) override;
  PageableListResult<MovieListItem> similar(std::int64_t movie, const OptionalPage& page,
                                                              const OptionalText& language) override;
  PageableListResult<MovieListItem> nowPlaying(const OptionalPage& page, const OptionalText& country,
                                                                 const OptionalText& language) override;
  PageableListResult<MovieListItem> popular(const OptionalPage& page, const OptionalText& country,
                                                              const OptionalText& language) override;
  PageableListResult<MovieListItem> topRated(const OptionalPage& page, const OptionalText& country,
                                                               const OptionalText& language) override;
  PageableListResult<MovieListItem> upcoming(const OptionalPage& page, const OptionalText& country,
                                                               const OptionalText& language) override;
  // The country never reaches the request; it selects an entry from the decoded reply.
  std::optional<ShowWatchProvider> watchProviders(std::int64_t movie, const std::string& country) override;
  MovieExternalLinksCollection externalLinks(std::int64_t movie) override;
};

}  // namespace tavek::tmdb
