/*
 * Covers series, their seasons and their episodes in three services of the same build: an abstract
 * class for callers and a TMDb class that turns each method into one request and passes it to
 * send(). Paths grow in steps, as tvBase() is extended by seasonBase() and that by episodeBase(),
 * and the request structs append the last words. Most replies are returned as decoded;
 * watchProviders() and contentRatings() instead pick one country out of a reply and give nullopt
 * when it is absent. Season and episode calls take their numbers from the innermost outwards, the
 * reverse of the path helpers, and the compiler cannot notice a swap.
 */
#pragma once
// The TV-series area.
#include <cstdint>
#include <optional>
#include <string>

#include "tmdb/client/movie_service.hpp"

namespace tavek::tmdb {

// The common start of the paths for one series: id 50 gives "/tv/50", to which the requests append
// their own words. It has no trailing slash, so each suffix must begin with one.
inline std::string tvBase(std::int64_t id) { return "/tv/" + std::to_string(id); }
using TVSeriesPage = PageableListResult<TVSeriesListItem>;

struct TVSeriesRequest : DecodableAPIRequest<TVSeries> {
  // The trace template is written out by hand beside the path. When a path changes, its template
  // must be changed with it, since nothing derives one from the other.
  TVSeriesRequest(std::int64_t id, const OptionalText& language) : DecodableAPIRequest(tvBase(id), "/tv/{}", languageOnly(language)) {}
};
struct TVSeriesCreditsRequest : DecodableAPIRequest<ShowCredits> {
  TVSeriesCreditsRequest(std::int64_t id, const OptionalText& language)
      : DecodableAPIRequest(tvBase(id) + "/credits", "/tv/{}/credits", languageOnly(language)) {}
};
struct TVSeriesAggregateCreditsRequest : DecodableAPIRequest<TVSeriesAggregateCredits> {
  // A different endpoint with a different reply type from TVSeriesCreditsRequest; the two results
  // are not interchangeable, although both take a series and a language.
  TVSeriesAggregateCreditsRequest(std::int64_t id, const OptionalText& language)
      : DecodableAPIRequest(tvBase(id) + "/aggregate_credits", "/tv/{}/aggregate_credits", languageOnly(language)) {}
};
struct TVSeriesReviewsRequest : DecodableAPIRequest<PageableListResult<Review>> {
  TVSeriesReviewsRequest(std::int64_t id, const OptionalPage& page, const OptionalText& language)
      : DecodableAPIRequest(tvBase(id) + "/reviews", "/tv/{}/reviews", pageAndLanguage(page, language)) {}
};
struct TVSeriesImagesRequest : DecodableAPIRequest<ImageCollection> {
  // The filter ends up in a single item, "include_image_language". No plain "language" item is
  // sent, which is why the service method has no language parameter either.
  TVSeriesImagesRequest(std::int64_t id, const std::optional<TVSeriesImageFilter>& filter)
      : DecodableAPIRequest(tvBase(id) + "/images", "/tv/{}/images", QueryItems().add("include_image_language", imageLanguagesItem(filter))) {}
};
struct TVSeriesVideosRequest : DecodableAPIRequest<VideoCollection> {
  // Same shape as the image request, but the item is named "include_video_language" and its value
  // comes from videoLanguagesItem().
  TVSeriesVideosRequest(std::int64_t id, const std::optional<TVSeriesVideoFilter>& filter)
      : DecodableAPIRequest(tvBase(id) + "/videos", "/tv/{}/videos", QueryItems().add("include_video_language", videoLanguagesItem(filter))) {}
};
struct TVSeriesRecommendationsRequest : DecodableAPIRequest<TVSeriesPage> {
  TVSeriesRecommendationsRequest(std::int64_t id, const OptionalPage& page, const OptionalText& language)
      : DecodableAPIRequest(tvBase(id) + "/recommendations", "/tv/{}/recommendations", pageAndLanguage(page, language)) {}
};
struct SimilarTVSeriesRequest : DecodableAPIRequest<TVSeriesPage> {
  SimilarTVSeriesRequest(std::int64_t id, const OptionalPage& page, const OptionalText& language)
      : DecodableAPIRequest(tvBase(id) + "/similar", "/tv/{}/similar", pageAndLanguage(page, language)) {}
};
struct PopularTVSeriesRequest : DecodableAPIRequest<TVSeriesPage> {
  // A list over the whole catalogue, so there is no id: "popular" stands where the id would be,
  // and path and template are the same text. The three lists that follow are built alike.
  PopularTVSeriesRequest(const OptionalPage& page, const OptionalText& language)
      : DecodableAPIRequest("/tv/popular", "/tv/popular", pageAndLanguage(page, language)) {}
};
struct TopRatedTVSeriesRequest : DecodableAPIRequest<TVSeriesPage> {
  TopRatedTVSeriesRequest(const OptionalPage& page, const OptionalText& language)
      : DecodableAPIRequest("/tv/top_rated", "/tv/top_rated", pageAndLanguage(page, language)) {}
};
struct OnTheAirTVSeriesRequest : DecodableAPIRequest<TVSeriesPage> {
  OnTheAirTVSeriesRequest(const OptionalPage& page, const OptionalText& language)
      : DecodableAPIRequest("/tv/on_the_air", "/tv/on_the_air", pageAndLanguage(page, language)) {}
};
struct AiringTodayTVSeriesRequest : DecodableAPIRequest<TVSeriesPage> {
  AiringTodayTVSeriesRequest(const OptionalPage& page, const OptionalText& language)
      : DecodableAPIRequest("/tv/airing_today", "/tv/airing_today", pageAndLanguage(page, language)) {}
};
struct TVSeriesWatchProvidersRequest : DecodableAPIRequest<ShowWatchProviderResult> {
  // Takes no country, because the endpoint is addressed by series only;
  // TMDbTVSeriesService::watchProviders() picks the country from the reply afterwards.
  explicit TVSeriesWatchProvidersRequest(std::int64_t id) : DecodableAPIRequest(tvBase(id) + "/watch/providers", "/tv/{}/watch/providers") {}
};
struct TVSeriesExternalLinksRequest : DecodableAPIRequest<TVSeriesExternalLinksCollection> {
  explicit TVSeriesExternalLinksRequest(std::int64_t id) : DecodableAPIRequest(tvBase(id) + "/external_ids", "/tv/{}/external_ids") {}
};
struct ContentRatingRequest : DecodableAPIRequest<ContentRatingResult> {
  // Also without a country: the reply holds a list of ratings, which contentRatings() searches.
  explicit ContentRatingRequest(std::int64_t id) : DecodableAPIRequest(tvBase(id) + "/content_ratings", "/tv/{}/content_ratings") {}
};

// What callers program against, so that another implementation can stand in for the TMDb one. The
// defaults declared here apply only to calls made through this type, because the overrides repeat
// none of them.
class TVSeriesService {
 public:
  virtual ~TVSeriesService() = default;
  virtual TVSeries details(std::int64_t tvSeries, const OptionalText& language = {}) = 0;
  virtual ShowCredits credits(std::int64_t tvSeries, const OptionalText& language = {}) = 0;
  virtual TVSeriesAggregateCredits aggregateCredits(std::int64_t tvSeries, const OptionalText& language = {}) = 0;
  virtual PageableListResult<Review> reviews(std::int64_t tvSeries, const OptionalPage& page = {},
                                                               const OptionalText& language = {}) = 0;
  virtual ImageCollection images(std::int64_t tvSeries, const std::optional<TVSeriesImageFilter>& filter = {}) = 0;
  virtual VideoCollection videos(std::int64_t tvSeries, const std::optional<TVSeriesVideoFilter>& filter = {}) = 0;
  virtual TVSeriesPage recommendations(std::int64_t tvSeries, const OptionalPage& page = {}, const OptionalText& language = {}) = 0;
  virtual TVSeriesPage similar(std::int64_t tvSeries, const OptionalPage& page = {}, const OptionalText& language = {}) = 0;
  virtual TVSeriesPage popular(const OptionalPage& page = {}, const OptionalText& language = {}) = 0;
  // Unlike popular(), this method and the next two have no defaults: a caller must pass both page
  // and language, if need be as empty optionals. Adding defaults here would not reach calls made
  // on the concrete class.
  virtual TVSeriesPage topRated(const OptionalPage& page, const OptionalText& language) = 0;
  virtual TVSeriesPage onTheAir(const OptionalPage& page, const OptionalText& language) = 0;
  virtual TVSeriesPage airingToday(const OptionalPage& page, const OptionalText& language) = 0;
  // The providers of one country (exact key), or nullopt.
  virtual std::optional<ShowWatchProvider> watchProviders(std::int64_t tvSeries, const std::string& country) = 0;
  virtual TVSeriesExternalLinksCollection externalLinks(std::int64_t tvSeries) = 0;
  // The first rating whose country code equals `country` exactly, or nullopt.
  virtual std::optional<ContentRating> contentRatings(std::int64_t tvSeries, const std::string& country) = 0;
};

// Holds nothing but the client pointer from TMDbServiceBase and caches no reply, so each call
// sends a request of its own, even for a series just asked for.
class TMDbTVSeriesService : public TVSeriesService, public TMDbServiceBase {
 public:
  using TMDbServiceBase::TMDbServiceBase;
  TVSeries details(std::int64_t id, const OptionalText& language) override { return send(TVSeriesRequest(id, language)); }
  ShowCredits credits(std::int64_t id, const OptionalText& language) override {
    return send(TVSeriesCreditsRequest(id, language));
  }
  TVSeriesAggregateCredits aggregateCredits(std::int64_t id, const OptionalText& language) override {
    return send(TVSeriesAggregateCreditsRequest(id, language));
  }
  PageableListResult<Review> reviews(std::int64_t id, const OptionalPage& page,
                                                       const OptionalText& language) override {
    return send(TVSeriesReviewsRequest(id, page, language));
  }
  ImageCollection images(std::int64_t id, const std::optional<TVSeriesImageFilter>& filter) override {
    return send(TVSeriesImagesRequest(id, filter));
  }
  VideoCollection videos(std::int64_t id, const std::optional<TVSeriesVideoFilter>& filter) override {
    return send(TVSeriesVideosRequest(id, filter));
  }
  TVSeriesPage recommendations(std::int64_t id, const OptionalPage& page, const OptionalText& language) override {
    return send(TVSeriesRecommendationsRequest(id, page, language));
  }
  TVSeriesPage similar(std::int64_t id, const OptionalPage& page, const OptionalText& language) override {
    return send(SimilarTVSeriesRequest(id, page, language));
  }
  TVSeriesPage popular(const OptionalPage& page, const OptionalText& language) override {
    return send(PopularTVSeriesRequest(page, language));
  }
  TVSeriesPage topRated(const OptionalPage& page, const OptionalText& language) override {
    return send(TopRatedTVSeriesRequest(page, language));
  }
  TVSeriesPage onTheAir(const OptionalPage& page, const OptionalText& language) override {
    return send(OnTheAirTVSeriesRequest(page, language));
  }
  TVSeriesPage airingToday(const OptionalPage& page, const OptionalText& language) override {
    return send(AiringTodayTVSeriesRequest(page, language));
  }
  std::optional<ShowWatchProvider> watchProviders(std::int64_t id, const std::string& country) override {
    // The reply is fetched whole even though one entry is wanted. A caller that needs several
    // countries pays for one request per country.
    auto reply = send(TVSeriesWatchProvidersRequest(id));
    auto found = reply.results.find(country);
    // Reached when the request succeeded but has no entry for this country. A failed request does
    // not come here: send() throws a TMDbError, so nullopt and failure stay distinct.
    if (found == reply.results.end()) return std::nullopt;
    // Copies the entry into the returned optional; the reply it came from is local and ends with
    // this call.
    return found->second;
  }
  TVSeriesExternalLinksCollection externalLinks(std::int64_t id) override {
    return send(TVSeriesExternalLinksRequest(id));
  }
  std::optional<ContentRating> contentRatings(std::int64_t id, const std::string& country) override {
    auto reply = send(ContentRatingRequest(id));
    for (auto& rating : reply.results) {
      // The first match wins: with entries DE, US, US, the country "US" returns the second entry
      // and the third is not looked at. The rating is moved out of the local reply, which is
      // discarded on return; the loop variable is a non-const reference so that this move is
      // possible.
      if (rating.countryCode == country) return std::move(rating);
    }
    // Covers an empty list as well as one without the country. The comparison is exact, so "us"
    // does not match an entry "US".
    return std::nullopt;
  }
};

// ---- seasons and episodes ----------------------------------------------------------------------

inline std::string seasonBase(std::int64_t tvSeries, std::int64_t season) {
  // Series 50, season 2 gives "/tv/50/season/2". The second argument is the number that follows
  // "season" in the path.
  return tvBase(tvSeries) + "/season/" + std::to_string(season);
}
inline std::string episodeBase(std::int64_t tvSeries, std::int64_t season, std::int64_t episode) {
  // Builds on seasonBase(), so a change there moves the episode paths too: series 50, season 2,
  // episode 3 gives "/tv/50/season/2/episode/3".
  return seasonBase(tvSeries, season) + "/episode/" + std::to_string(episode);
}

struct TVSeasonRequest : DecodableAPIRequest<TVSeason> {
  // The constructor takes the season first and the series second, while seasonBase() takes the
  // series first; the swap in the call is intended. Both are 64-bit integers, so an exchanged pair
  // compiles and quietly asks for another season of another series. The season and episode structs
  // below keep the same order.
  TVSeasonRequest(std::int64_t season, std::int64_t tvSeries, const OptionalText& language)
      : DecodableAPIRequest(seasonBase(tvSeries, season), "/tv/{}/season/{}", languageOnly(language)) {}
};
struct TVSeasonAggregateCreditsRequest : DecodableAPIRequest<TVSeasonAggregateCredits> {
  TVSeasonAggregateCreditsRequest(std::int64_t season, std::int64_t tvSeries, const OptionalText& language)
      : DecodableAPIRequest(seasonBase(tvSeries, season) + "/aggregate_credits", "/tv/{}/season/{}/aggregate_credits", languageOnly(language)) {}
};
struct TVSeasonImagesRequest : DecodableAPIRequest<TVSeasonImageCollection> {
  // The reply type is specific to seasons, unlike the video request, which shares VideoCollection
  // with series and episodes.
  TVSeasonImagesRequest(std::int64_t season, std::int64_t tvSeries, const std::optional<TVSeasonImageFilter>& filter)
      : DecodableAPIRequest(seasonBase(tvSeries, season) + "/images", "/tv/{}/season/{}/images",
                            QueryItems().add("include_image_language", imageLanguagesItem(filter))) {}
};
struct TVSeasonVideosRequest : DecodableAPIRequest<VideoCollection> {
  TVSeasonVideosRequest(std::int64_t season, std::int64_t tvSeries, const std::optional<TVSeasonVideoFilter>& filter)
      : DecodableAPIRequest(seasonBase(tvSeries, season) + "/videos", "/tv/{}/season/{}/videos",
                            QueryItems().add("include_video_language", videoLanguagesItem(filter))) {}
};
struct TVEpisodeRequest : DecodableAPIRequest<TVEpisode> {
  // The arguments run episode, season, series: (3, 2, 50) becomes "/tv/50/season/2/episode/3". The
  // template has three placeholders in path order, so the trace shows the shape of the path
  // without its numbers.
  TVEpisodeRequest(std::int64_t episode, std::int64_t season, std::int64_t tvSeries, const OptionalText& language)
      : DecodableAPIRequest(episodeBase(tvSeries, season, episode), "/tv/{}/season/{}/episode/{}", languageOnly(language)) {}
};
struct TVEpisodeImagesRequest : DecodableAPIRequest<TVEpisodeImageCollection> {
  // Takes its own filter type, though it is turned into a query item by the same
  // imageLanguagesItem() call as for series and seasons.
  TVEpisodeImagesRequest(std::int64_t episode, std::int64_t season, std::int64_t tvSeries,
                         const std::optional<TVEpisodeImageFilter>& filter)
      : DecodableAPIRequest(episodeBase(tvSeries, season, episode) + "/images", "/tv/{}/season/{}/episode/{}/images",
                            QueryItems().add("include_image_language", imageLanguagesItem(filter))) {}
};
struct TVEpisodeVideosRequest : DecodableAPIRequest<VideoCollection> {
  TVEpisodeVideosRequest(std::int64_t episode, std::int64_t season, std::int64_t tvSeries,
                         const std::optional<TVEpisodeVideoFilter>& filter)
      : DecodableAPIRequest(episodeBase(tvSeries, season, episode) + "/videos", "/tv/{}/season/{}/episode/{}/videos",
                            QueryItems().add("include_video_language", videoLanguagesItem(filter))) {}
};

// A season is addressed by its number together with its series, so both are required; language and
// filters may be left out when calling through this interface.
class TVSeasonService {
 public:
  virtual ~TVSeasonService() = default;
  virtual TVSeason details(std::int64_t season, std::int64_t tvSeries, const OptionalText& language = {}) = 0;
  virtual TVSeasonAggregateCredits aggregateCredits(std::int64_t season, std::int64_t tvSeries,
                                                             const OptionalText& language = {}) = 0;
  // The filter is the only means of choosing languages here; there is no separate language
  // argument as in details().
  virtual TVSeasonImageCollection images(std::int64_t season, std::int64_t tvSeries,
                                                  const std::optional<TVSeasonImageFilter>& filter = {}) = 0;
  virtual VideoCollection videos(std::int64_t season, std::int64_t tvSeries,
                                          const std::optional<TVSeasonVideoFilter>& filter = {}) = 0;
};

// Passes its arguments to the request structs in the order it receives them; the turn into path
// order happens once, in the request constructors.
class TMDbTVSeasonService : public TVSeasonService, public TMDbServiceBase {
 public:
  using TMDbServiceBase::TMDbServiceBase;
  TVSeason details(std::int64_t season, std::int64_t tvSeries, const OptionalText& language) override {
    return send(TVSeasonRequest(season, tvSeries, language));
  }
  TVSeasonAggregateCredits aggregateCredits(std::int64_t season, std::int64_t tvSeries,
                                                     const OptionalText& language) override {
    return send(TVSeasonAggregateCreditsRequest(season, tvSeries, language));
  }
  TVSeasonImageCollection images(std::int64_t season, std::int64_t tvSeries,
                                          const std::optional<TVSeasonImageFilter>& filter) override {
    return send(TVSeasonImagesRequest(season, tvSeries, filter));
  }
  VideoCollection videos(std::int64_t season, std::int64_t tvSeries,
                                  const std::optional<TVSeasonVideoFilter>& filter) override {
    return send(TVSeasonVideosRequest(season, tvSeries, filter));
  }
};

// An episode needs three numbers, innermost first. They share one type, so a call with the series
// in front still compiles; check the order at each call site.
class TVEpisodeService {
 public:
  virtual ~TVEpisodeService() = default;
  virtual TVEpisode details(std::int64_t episode, std::int64_t season, std::int64_t tvSeries,
                                     const OptionalText& language = {}) = 0;
  virtual TVEpisodeImageCollection images(std::int64_t episode, std::int64_t season, std::int64_t tvSeries,
                                                   const std::optional<TVEpisodeImageFilter>& filter = {}) = 0;
  virtual VideoCollection videos(std::int64_t episode, std::int64_t season, std::int64_t tvSeries,
                                          const std::optional<TVEpisodeVideoFilter>& filter = {}) = 0;
};

// Has its own pointer to the client like the other services, so it can be used without a season or
// series service.
class TMDbTVEpisodeService : public TVEpisodeService, public TMDbServiceBase {
 public:
  using TMDbServiceBase::TMDbServiceBase;
  TVEpisode details(std::int64_t episode, std::int64_t season, std::int64_t tvSeries,
                             const OptionalText& language) override {
    // The temporary request lives until send() has returned, so handing it over by reference is
    // enough.
    return send(TVEpisodeRequest(episode, season, tvSeries, language));
  }
  TVEpisodeImageCollection images(std::int64_t episode, std::int64_t season, std::int64_t tvSeries,
                                           const std::optional<TVEpisodeImageFilter>& filter) override {
    return send(TVEpisodeImagesRequest(episode, season, tvSeries, filter));
  }
  VideoCollection videos(std::int64_t episode, std::int64_t season, std::int64_t tvSeries,
                                  const std::optional<TVEpisodeVideoFilter>& filter) override {
    // The reply comes back as decoded, with no selection by language on this side; the narrowing
    // is left to the query item.
    return send(TVEpisodeVideosRequest(episode, season, tvSeries, filter));
  }
};

}  // namespace tavek::tmdb
