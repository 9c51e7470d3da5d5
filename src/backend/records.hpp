#pragma once
// Request and reply bodies of the backend: health, users, ratings, search, outside identifiers,
// statistics, top titles, streams, providers, titles with streams and seasons. Each record lists
// its members once, in reading order (see json_coding.hpp for the rules).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "backend/json_coding.hpp"
#include "backend/media_asset.hpp"

namespace tavek::backend {

using coding::Date;
using coding::field;

// ---- health, users, ratings ----

struct HealthCheckResponse {
  std::string status;
  std::map<std::string, std::string> services;
  bool operator==(const HealthCheckResponse&) const = default;
  static auto fields() {
    using R = HealthCheckResponse;
    return std::tuple{field("status", &R::status), field("services", &R::services)};
  }
};

struct User {
  std::string id;
  std::string username;
  std::string discriminator;
  std::optional<std::string> avatar;
  std::optional<std::string> banner;
  std::optional<std::string> bio;
  std::optional<std::string> pronouns;
  std::optional<std::string> locale;
  std::int64_t flags = 0;
  std::optional<std::int64_t> premium_type;
  std::optional<std::int64_t> public_flags;
  bool operator==(const User&) const = default;
  static auto fields() {
    using R = User;
    return std::tuple{field("id", &R::id),           field("username", &R::username),
                      field("discriminator", &R::discriminator), field("avatar", &R::avatar),
                      field("banner", &R::banner),   field("bio", &R::bio),
                      field("pronouns", &R::pronouns), field("locale", &R::locale),
                      field("flags", &R::flags),     field("premium_type", &R::premium_type),
                      field("public_flags", &R::public_flags)};
  }
};

struct UserRegister {
  std::string username;
  std::string email;
  std::string password;
  static auto fields() {
    using R = UserRegister;
    return std::tuple{field("username", &R::username), field("email", &R::email), field("password", &R::password)};
  }
};

struct UserLogin {
  std::string email;
  std::string password;
  static auto fields() {
    using R = UserLogin;
    return std::tuple{field("email", &R::email), field("password", &R::password)};
  }
};

struct UserUpdate {
  std::optional<std::string> displayName;
  std::optional<std::string> bio;
  std::optional<std::string> avatar;
  std::optional<std::string> banner;
  static auto fields() {
    using R = UserUpdate;
    return std::tuple{field("display_name", &R::displayName), field("bio", &R::bio), field("avatar", &R::avatar),
                      field("banner", &R::banner)};
  }
};

struct Rating {
  std::int64_t id = 0;
  std::int64_t userId = 0;
  std::int64_t titleId = 0;
  double value = 0;
  Date createdAt{};
  std::optional<Date> updatedAt;
  bool operator==(const Rating&) const = default;
  static auto fields() {
    using R = Rating;
    return std::tuple{field("id", &R::id),       field("user_id", &R::userId),         field("title_id", &R::titleId),
                      field("value", &R::value), field("created_at", &R::createdAt), field("updated_at", &R::updatedAt)};
  }
};

struct RatingCreate {
  std::int64_t titleId = 0;
  double value = 0;
  static auto fields() {
    using R = RatingCreate;
    return std::tuple{field("title_id", &R::titleId), field("value", &R::value)};
  }
};

// ---- search, outside identifiers, statistics, top titles ----

struct ContentTypeInfo {
  std::int64_t id = 0;
  std::string name;
  std::string localizedName;
  std::string langCode;
  std::string icon;
  bool operator==(const ContentTypeInfo&) const = default;
  static auto fields() {
    using R = ContentTypeInfo;
    return std::tuple{field("id", &R::id), field("name", &R::name), field("localized_name", &R::localizedName),
                      field("lang_code", &R::langCode), field("icon", &R::icon)};
  }
};

struct SearchResult {
  std::int64_t id = 0;
  std::string title;
  std::optional<std::int64_t> year;
  ContentTypeInfo contentType;
  std::string type;
  std::optional<std::string> posterPath;
  std::optional<double> voteAverage;
  std::optional<double> popularity;
  bool operator==(const SearchResult&) const = default;
  static auto fields() {
    using R = SearchResult;
    return std::tuple{field("id", &R::id),
                      field("title", &R::title),
                      field("year", &R::year),
                      field("type", &R::type),
                      field("content_type", &R::contentType),
                      field("poster_path", &R::posterPath),
                      field("vote_average", &R::voteAverage),
                      field("popularity", &R::popularity)};
  }
};

struct SearchResponse {
  std::vector<SearchResult> results;
  std::int64_t took = 0;
  std::int64_t total = 0;
  bool operator==(const SearchResponse&) const = default;
  static auto fields() {
    using R = SearchResponse;
    return std::tuple{field("results", &R::results), field("took", &R::took), field("total", &R::total)};
  }
};

struct ExternalIdSearchResult {
  std::int64_t id = 0;
  std::string title;
  std::string originalTitle;
  std::optional<std::int64_t> year;
  std::string type;
  std::optional<std::string> posterPath;
  std::optional<double> voteAverage;
  std::optional<double> voteAverageTrakt;
  std::optional<std::int64_t> tmdbId;
  std::optional<std::string> imdbId;
  std::optional<std::int64_t> traktId;
  std::optional<std::string> traktSlug;
  bool operator==(const ExternalIdSearchResult&) const = default;
  static auto fields() {
    using R = ExternalIdSearchResult;
    return std::tuple{field("id", &R::id),
                      field("title", &R::title),
                      field("year", &R::year),
                      field("type", &R::type),
                      field("original_title", &R::originalTitle),
                      field("poster_path", &R::posterPath),
                      field("vote_average", &R::voteAverage),
                      field("vote_average_trakt", &R::voteAverageTrakt),
                      field("tmdb_id", &R::tmdbId),
                      field("imdb_id", &R::imdbId),
                      field("trakt_id", &R::traktId),
                      field("trakt_slug", &R::traktSlug)};
  }
};

struct ViewStatsResponse {
  std::int64_t titleId = 0;
  std::int64_t views = 0;
  std::optional<std::int64_t> periodDays;
  bool operator==(const ViewStatsResponse&) const = default;
  static auto fields() {
    using R = ViewStatsResponse;
    return std::tuple{field("title_id", &R::titleId), field("views", &R::views), field("period_days", &R::periodDays)};
  }
};

struct ExternalIdTitleViewRequest {
  std::string externalId;
  std::string idType;
  static auto fields() {
    using R = ExternalIdTitleViewRequest;
    return std::tuple{field("external_id", &R::externalId), field("id_type", &R::idType)};
  }
};

struct SimpleTopTitle {
  std::int64_t titleId = 0;
  std::string title;
  std::string originalTitle;
  std::string type;
  std::optional<std::string> releaseDate;  // carried as text, never parsed
  std::optional<double> voteAverage;
  std::optional<std::string> posterPath;
  std::int64_t viewCount = 0;
  std::optional<std::int64_t> tmdbId;
  std::optional<std::int64_t> traktId;
  std::optional<std::int64_t> watchCount;
  std::optional<double> combinedScore;
  bool operator==(const SimpleTopTitle&) const = default;
  static auto fields() {
    using R = SimpleTopTitle;
    return std::tuple{field("title_id", &R::titleId),         field("title", &R::title),
                      field("original_title", &R::originalTitle), field("type", &R::type),
                      field("release_date", &R::releaseDate),   field("vote_average", &R::voteAverage),
                      field("poster_path", &R::posterPath),     field("view_count", &R::viewCount),
                      field("tmdb_id", &R::tmdbId),             field("trakt_id", &R::traktId),
                      field("watch_count", &R::watchCount),     field("combined_score", &R::combinedScore)};
  }
};

struct TopTitle {
  std::int64_t id = 0;
  std::string title;
  std::optional<std::string> originalTitle;
  std::optional<std::int64_t> year;
  std::string type;
  std::optional<std::string> posterPath;
  std::optional<std::string> backdropPath;
  std::optional<double> voteAverage;
  std::optional<double> voteAverageTmdb;
  std::optional<double> voteAverageTrakt;
  std::optional<double> popularity;
  std::int64_t views = 0;
  std::optional<double> viewsGrowth;
  std::int64_t rank = 0;
  std::optional<std::int64_t> previousRank;
  std::optional<ContentTypeInfo> contentType;
  std::optional<std::int64_t> tmdbId;
  std::optional<std::string> imdbId;
  std::optional<std::int64_t> traktId;
  std::optional<std::int64_t> streamCount;
  bool operator==(const TopTitle&) const = default;
  static auto fields() {
    using R = TopTitle;
    return std::tuple{field("id", &R::id),
                      field("title", &R::title),
                      field("year", &R::year),
                      field("type", &R::type),
                      field("rank", &R::rank),
                      field("views", &R::views),
                      field("popularity", &R::popularity),
                      field("original_title", &R::originalTitle),
                      field("poster_path", &R::posterPath),
                      field("backdrop_path", &R::backdropPath),
                      field("vote_average", &R::voteAverage),
                      field("vote_average_tmdb", &R::voteAverageTmdb),
                      field("vote_average_trakt", &R::voteAverageTrakt),
                      field("views_growth", &R::viewsGrowth),
                      field("previous_rank", &R::previousRank),
                      field("content_type", &R::contentType),
                      field("tmdb_id", &R::tmdbId),
                      field("imdb_id", &R::imdbId),
                      field("trakt_id", &R::traktId),
                      field("stream_count", &R::streamCount)};
  }
};

struct TopTitlesResponse {
  std::vector<TopTitle> results;
  std::int64_t total = 0;
  std::optional<std::int64_t> page;
  std::int64_t limit = 0;
  std::optional<std::int64_t> offset;
  std::optional<std::int64_t> periodDays;
  std::optional<Date> generatedAt;
  std::optional<std::int64_t> took;
  bool operator==(const TopTitlesResponse&) const = default;
  static auto fields() {
    using R = TopTitlesResponse;
    return std::tuple{field("results", &R::results), field("total", &R::total),
                      field("page", &R::page),       field("limit", &R::limit),
                      field("offset", &R::offset),   field("took", &R::took),
                      field("period_days", &R::periodDays), field("generated_at", &R::generatedAt)};
  }
};

template <class Payload>
struct ApiResponse {
  bool success = false;
  std::optional<Payload> data;
  std::optional<std::string> error;
  bool operator==(const ApiResponse&) const = default;
  static auto fields() {
    using R = ApiResponse;
    return std::tuple{field("success", &R::success), field("data", &R::data), field("error", &R::error)};
  }
};

struct ApiResponseStats {
  bool success = false;
  std::optional<std::int64_t> view_id;
  std::optional<std::int64_t> watch_id;
  std::int64_t internal_title_id = 0;
  std::int64_t external_id = 0;
  std::string source;
  std::string type;
  std::string title;
  bool operator==(const ApiResponseStats&) const = default;
  static auto fields() {
    using R = ApiResponseStats;
    return std::tuple{field("success", &R::success),     field("view_id", &R::view_id),
                      field("watch_id", &R::watch_id),   field("internal_title_id", &R::internal_title_id),
                      field("external_id", &R::external_id), field("source", &R::source),
                      field("type", &R::type),           field("title", &R::title)};
  }
};

// ---- streams, providers, availability, titles with streams, seasons ----

struct StreamSaveResponse {
  std::int64_t id = 0;
  std::string message;
  bool operator==(const StreamSaveResponse&) const = default;
  static auto fields() {
    using R = StreamSaveResponse;
    return std::tuple{field("id", &R::id), field("message", &R::message)};
  }
};

struct Streams {
  std::int64_t tmdb_id = 0;
  std::string type;
  std::int64_t title_id = 0;
  std::string title;
  std::int64_t stream_count = 0;
  std::vector<MediaAssetInfo> streams;
  bool operator==(const Streams&) const = default;
  static auto fields() {
    using R = Streams;
    return std::tuple{field("tmdb_id", &R::tmdb_id), field("type", &R::type),
                      field("title_id", &R::title_id), field("title", &R::title),
                      field("stream_count", &R::stream_count), field("streams", &R::streams)};
  }
};

struct StreamProvider {
  std::int64_t id = 0;
  std::string name;
  std::string url;
  std::optional<std::string> icon;
  std::string countryCode;
  std::string type;
  bool operator==(const StreamProvider&) const = default;
  static auto fields() {
    using R = StreamProvider;
    return std::tuple{field("id", &R::id),     field("name", &R::name), field("url", &R::url),
                      field("icon", &R::icon), field("type", &R::type), field("country_code", &R::countryCode)};
  }
};

struct StreamAvailability {
  std::int64_t titleId = 0;
  std::int64_t providerId = 0;
  std::string url;
  std::optional<std::string> quality;
  std::optional<double> price;
  std::optional<std::string> currency;
  Date lastChecked{};
  bool operator==(const StreamAvailability&) const = default;
  static auto fields() {
    using R = StreamAvailability;
    return std::tuple{field("title_id", &R::titleId), field("provider_id", &R::providerId),
                      field("url", &R::url),           field("quality", &R::quality),
                      field("price", &R::price),       field("currency", &R::currency),
                      field("last_checked", &R::lastChecked)};
  }
};

struct TitleWithStreamsProvider {
  std::int64_t id = 0;
  std::string name;
  std::string type;
  bool operator==(const TitleWithStreamsProvider&) const = default;
  static auto fields() {
    using R = TitleWithStreamsProvider;
    return std::tuple{field("id", &R::id), field("name", &R::name), field("type", &R::type)};
  }
};

struct TitleWithStreamsStream {
  std::int64_t id = 0;
  TitleWithStreamsProvider provider;
  std::int64_t qualityScore = 0;
  std::optional<std::int64_t> videoHeight;
  std::optional<std::string> videoCodec;
  bool operator==(const TitleWithStreamsStream&) const = default;
  static auto fields() {
    using R = TitleWithStreamsStream;
    return std::tuple{field("id", &R::id), field("provider", &R::provider), field("quality_score", &R::qualityScore),
                      field("video_height", &R::videoHeight), field("video_codec", &R::videoCodec)};
  }
};

struct TitleWithStreams {
  std::int64_t id = 0;
  std::optional<std::int64_t> tmdbId;
  std::string title;
  std::optional<std::string> originalTitle;
  std::string type;
  std::optional<std::int64_t> year;
  std::optional<std::string> posterPath;
  std::optional<double> voteAverageTmdb;
  std::int64_t streamCount = 0;
  std::vector<TitleWithStreamsStream> streams;
  bool operator==(const TitleWithStreams&) const = default;

  // The poster address exactly as given, only when it is a plain http or https address.
  std::optional<std::string> posterUrl() const;

  static auto fields() {
    using R = TitleWithStreams;
    return std::tuple{field("id", &R::id),
                      field("title", &R::title),
                      field("type", &R::type),
                      field("year", &R::year),
                      field("streams", &R::streams),
                      field("original_title", &R::originalTitle),
                      field("poster_path", &R::posterPath),
                      field("vote_average_tmdb", &R::voteAverageTmdb),
                      field("stream_count", &R::streamCount),
                      field("tmdb_id", &R::tmdbId)};
  }
};

struct TitlesWithStreamsResponse {
  std::vector<TitleWithStreams> results;
  std::int64_t total = 0;
  std::int64_t page = 0;
  std::int64_t totalPages = 0;
  std::int64_t limit = 0;
  bool operator==(const TitlesWithStreamsResponse&) const = default;
  static auto fields() {
    using R = TitlesWithStreamsResponse;
    return std::tuple{field("results", &R::results), field("total", &R::total), field("page", &R::page),
                      field("limit", &R::limit), field("total_pages", &R::totalPages)};
  }
};

struct Episode {
  std::int64_t id = 0;
  std::optional<std::int64_t> tmdbId;
  std::int64_t episodeNumber = 0;
  std::string name;
  std::optional<std::string> overview;
  std::optional<std::string> airDate;  // text, never parsed
  std::optional<std::string> stillPath;
  std::optional<double> voteAverage;
  std::optional<std::int64_t> voteCount;
  std::optional<std::int64_t> runtime;
  bool operator==(const Episode&) const = default;
  static auto fields() {
    using R = Episode;
    return std::tuple{field("id", &R::id),
                      field("name", &R::name),
                      field("overview", &R::overview),
                      field("runtime", &R::runtime),
                      field("tmdb_id", &R::tmdbId),
                      field("episode_number", &R::episodeNumber),
                      field("air_date", &R::airDate),
                      field("still_path", &R::stillPath),
                      field("vote_average", &R::voteAverage),
                      field("vote_count", &R::voteCount)};
  }
};

struct Season {
  std::int64_t id = 0;
  std::optional<std::int64_t> tmdbId;
  std::int64_t seasonNumber = 0;  // 0 when the backend leaves it out
  std::string name;
  std::optional<std::string> overview;
  std::optional<std::string> airDate;
  std::optional<std::string> posterPath;
  std::int64_t episodeCount = 0;  // 0 when the backend leaves it out
  std::vector<Episode> episodes;
  bool operator==(const Season&) const = default;
  static auto fields() {
    using R = Season;
    using coding::zeroWhenMissing;
    return std::tuple{field("id", &R::id),
                      field("name", &R::name),
                      field("tmdb_id", &R::tmdbId),
                      field("overview", &R::overview),
                      field("air_date", &R::airDate),
                      field("poster_path", &R::posterPath),
                      field("episodes", &R::episodes),
                      zeroWhenMissing("season_number", &R::seasonNumber),
                      zeroWhenMissing("episode_count", &R::episodeCount)};
  }
};

struct TitleSeasonsResponse {
  std::int64_t titleId = 0;
  std::string title;  // "title_name"
  std::string titleType;
  std::vector<Season> seasons;
  bool operator==(const TitleSeasonsResponse&) const = default;

  // The first season with that number, then the first episode with that number in it.
  std::optional<Episode> episode(std::optional<std::int64_t> number, std::optional<std::int64_t> season) const;

  static auto fields() {
    using R = TitleSeasonsResponse;
    return std::tuple{field("seasons", &R::seasons), field("title_id", &R::titleId), field("title_name", &R::title),
                      field("title_type", &R::titleType)};
  }
};

}  // namespace tavek::backend
