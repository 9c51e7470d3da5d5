/*
 * Turns movie calls into requests: each method builds one request object from its arguments and
 * passes it to the inherited send. The request type fixes the path, the query keys and the record
 * that comes back, so a change to any of these belongs in the header, not here. Methods keep
 * nothing between calls and depend on no call order. Provider lookup is the one method that works
 * on the reply before returning it.
 */
#include "tmdb/client/movie_service.hpp"

namespace tavek::tmdb {

Movie TMDbMovieService::details(std::int64_t movie, const OptionalText& language) {
  return send(MovieRequest(movie, language));
}
ShowCredits TMDbMovieService::credits(std::int64_t movie, const OptionalText& language) {
  return send(MovieCreditsRequest(movie, language));
}
PageableListResult<Review> TMDbMovieService::reviews(std::int64_t movie, const OptionalPage& page,
                                                                       const OptionalText& language) {
  return send(MovieReviewsRequest(movie, page, language));
}
ImageCollection TMDbMovieService::images(std::int64_t movie, const std::optional<MovieImageFilter>& filter) {
  // The filter goes on whole, even when absent; the request's constructor turns it into the image
  // language item.
  return send(MovieImagesRequest(movie, filter));
}
VideoCollection TMDbMovieService::videos(std::int64_t movie, const std::optional<MovieVideoFilter>& filter) {
  return send(MovieVideosRequest(movie, filter));
}
PageableListResult<MovieListItem> TMDbMovieService::recommendations(std::int64_t movie,
                                                                                      const OptionalPage& page,
                                                                                      const OptionalText& language) {
  return send(MovieRecommendationsRequest(movie, page, language));
}
PageableListResult<MovieListItem> TMDbMovieService::similar(std::int64_t movie,
                                                                              const OptionalPage& page,
                                                                              const OptionalText& language) {
  return send(SimilarMoviesRequest(movie, page, language));
}
PageableListResult<MovieListItem> TMDbMovieService::nowPlaying(const OptionalPage& page,
                                                                                 const OptionalText& country,
                                                                                 const OptionalText& language) {
  // Country and language have the same type, so swapping them would still compile and would send
  // each value under the other's key.
  return send(MoviesNowPlayingRequest(page, country, language));
}
PageableListResult<MovieListItem> TMDbMovieService::popular(const OptionalPage& page,
                                                                              const OptionalText& country,
                                                                              const OptionalText& language) {
  return send(PopularMoviesRequest(page, country, language));
}
PageableListResult<MovieListItem> TMDbMovieService::topRated(const OptionalPage& page,
                                                                               const OptionalText& country,
                                                                               const OptionalText& language) {
  return send(TopRatedMoviesRequest(page, country, language));
}
PageableListResult<MovieListItem> TMDbMovieService::upcoming(const OptionalPage& page,
                                                                               const OptionalText& country,
                                                                               const OptionalText& language) {
  return send(UpcomingMoviesRequest(page, country, language));
}
std::optional<ShowWatchProvider> TMDbMovieService::watchProviders(std::int64_t movie,
                                                                           const std::string& country) {
  // The request takes no country, so the choice is made here, on the reply's map.
  auto reply = send(MovieWatchProvidersRequest(movie));
  // Using find keeps an absent country apart from a present one; operator[] would insert a blank
  // entry and return that.
  auto found = reply.results.find(country);
  if (found == reply.results.end()) return std::nullopt;
  // The iterator points into the local reply, so the entry is returned by value before the reply
  // goes away.
  return found->second;
}
MovieExternalLinksCollection TMDbMovieService::externalLinks(std::int64_t movie) {
  return send(MovieExternalLinksRequest(movie));
}

}  // namespace tavek::tmdb
