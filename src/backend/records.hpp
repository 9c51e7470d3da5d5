/*
 * Defines plain value types that carry data to and from the backend; they do no I/O and share no
 * state. In each record the coding list ties members to JSON keys: a bare entry uses the member's
 * own name, a parenthesised one gives the key and sometimes a rule. Larger records hold smaller
 * ones by value, so the smaller are defined first. An optional member keeps "not given" apart from
 * zero or empty text. Plain numbers start at zero, so a default-built record can be compared
 * without reading indeterminate values.
 */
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

#include "backend/coding_rules.hpp"
#include "backend/media_asset.hpp"

namespace tavek::backend {


// ---- health, users, ratings ----

struct HealthCheckResponse {
  std::string status;
  // A std::map is ordered by key, so two replies that list the same services in a different order
  // still compare equal.
  std::map<std::string, std::string> services;
  bool operator==(const HealthCheckResponse&) const = default;
  TAVEK_CODABLE(HealthCheckResponse,
                status,
                services)
};

// The id is text here, while Rating::userId is a 64-bit integer, so matching a rating to a user
// needs a conversion that can fail. The flags member is plain and starts at 0, whereas
// public_flags can be empty.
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
  // The snake_case name is also the JSON key, because its entry in the list has no rename.
  // Renaming the member would change what is read and written.
  std::optional<std::int64_t> premium_type;
  std::optional<std::int64_t> public_flags;
  bool operator==(const User&) const = default;
  TAVEK_CODABLE(User,
                id,
                username,
                discriminator,
                avatar,
                banner,
                bio,
                pronouns,
                locale,
                flags,
                premium_type,
                public_flags)
};

// A request body without operator==, unlike the reply records, so comparing two of these does not
// compile.
struct UserRegister {
  std::string username;
  std::string email;
  std::string password;
  TAVEK_CODABLE(UserRegister,
                username,
                email,
                password)
};

// The account is identified by email alone; a User record holds no email, so it cannot supply this
// body.
struct UserLogin {
  std::string email;
  std::string password;
  TAVEK_CODABLE(UserLogin,
                email,
                password)
};

// Each member is optional, so a caller can set just the fields to change. An empty optional is
// distinct from an empty string, which is a value in its own right.
struct UserUpdate {
  std::optional<std::string> displayName;
  std::optional<std::string> bio;
  std::optional<std::string> avatar;
  std::optional<std::string> banner;
  TAVEK_CODABLE(UserUpdate,
                (displayName, "display_name"),
                bio,
                avatar,
                banner)
};

// The title and user are held as numeric ids, not as embedded records, so showing their names
// takes a separate lookup. The range of value is not checked here.
struct Rating {
  std::int64_t id = 0;
  std::int64_t userId = 0;
  std::int64_t titleId = 0;
  double value = 0;
  // The braces value-initialise the time, so a default-built rating does not carry an
  // indeterminate one into operator==.
  Timestamp createdAt{};
  // Empty means no update time was given, which a default Timestamp could not express. Both times
  // use the WholeSecondDate rule, so they must change together if the date format does.
  std::optional<Timestamp> updatedAt;
  bool operator==(const Rating&) const = default;
  TAVEK_CODABLE(Rating,
                id,
                (userId, "user_id"),
                (titleId, "title_id"),
                value,
                (createdAt, "created_at", WholeSecondDate),
                (updatedAt, "updated_at", WholeSecondDate))
};

// Carries no user id, rating id or time: the body alone does not say who is rating, and a caller
// gets those values from a Rating instead.
struct RatingCreate {
  std::int64_t titleId = 0;
  double value = 0;
  TAVEK_CODABLE(RatingCreate,
                (titleId, "title_id"),
                value)
};

// ---- search, outside identifiers, statistics, top titles ----

struct ContentTypeInfo {
  // This record must stay above SearchResult and TopTitle: the first holds it by value and the
  // second in an optional, and both need the complete type.
  std::int64_t id = 0;
  std::string name;
  std::string localizedName;
  std::string langCode;
  std::string icon;
  bool operator==(const ContentTypeInfo&) const = default;
  TAVEK_CODABLE(ContentTypeInfo,
                id,
                name,
                (localizedName, "localized_name"),
                (langCode, "lang_code"),
                icon)
};

// The type text and the contentType record are separate keys, and nothing here keeps them in
// agreement. Declaration order also differs from the coding list, where type comes before
// content_type; the list decides the reading order.
struct SearchResult {
  std::int64_t id = 0;
  std::string title;
  std::optional<std::int64_t> year;
  ContentTypeInfo contentType;
  std::string type;
  // The text is kept as received. The http and https check belongs to
  // TitleWithStreams::posterUrl(), so code that loads this path has to do its own checking.
  std::optional<std::string> posterPath;
  std::optional<double> voteAverage;
  std::optional<double> popularity;
  bool operator==(const SearchResult&) const = default;
  TAVEK_CODABLE(SearchResult,
                id,
                title,
                year,
                type,
                (contentType, "content_type"),
                (posterPath, "poster_path"),
                (voteAverage, "vote_average"),
                popularity)
};

struct SearchResponse {
  std::vector<SearchResult> results;
  std::int64_t took = 0;
  // Decoded on its own and not computed from results, so it may differ from results.size(); use
  // the vector's size when indexing.
  std::int64_t total = 0;
  bool operator==(const SearchResponse&) const = default;
  TAVEK_CODABLE(SearchResponse,
                results,
                took,
                total)
};

// Unlike SearchResult, this record has no content type or popularity but requires an original
// title, so the two cannot be swapped for one another when decoding.
struct ExternalIdSearchResult {
  std::int64_t id = 0;
  std::string title;
  std::string originalTitle;
  std::optional<std::int64_t> year;
  std::string type;
  std::optional<std::string> posterPath;
  std::optional<double> voteAverage;
  std::optional<double> voteAverageTrakt;
  // TMDB and Trakt ids are integers, while an IMDb id is text because it has a letter prefix and
  // may have leading zeros, as in "tt0012345". Each is optional on its own, so a result can carry
  // one without the others.
  std::optional<std::int64_t> tmdbId;
  std::optional<std::string> imdbId;
  std::optional<std::int64_t> traktId;
  std::optional<std::string> traktSlug;
  bool operator==(const ExternalIdSearchResult&) const = default;
  TAVEK_CODABLE(ExternalIdSearchResult,
                id,
                title,
                year,
                type,
                (originalTitle, "original_title"),
                (posterPath, "poster_path"),
                (voteAverage, "vote_average"),
                (voteAverageTrakt, "vote_average_trakt"),
                (tmdbId, "tmdb_id"),
                (imdbId, "imdb_id"),
                (traktId, "trakt_id"),
                (traktSlug, "trakt_slug"))
};

struct ViewStatsResponse {
  std::int64_t titleId = 0;
  std::int64_t views = 0;
  // Empty means the reply named no period; reading that as 0 days would change its meaning.
  std::optional<std::int64_t> periodDays;
  bool operator==(const ViewStatsResponse&) const = default;
  TAVEK_CODABLE(ViewStatsResponse,
                (titleId, "title_id"),
                views,
                (periodDays, "period_days"))
};

// The id travels as text so that one field can hold both numeric and lettered ids, with idType
// telling them apart. ApiResponseStats::external_id is an integer, so the two need converting
// before a comparison.
struct ExternalIdTitleViewRequest {
  std::string externalId;
  std::string idType;
  TAVEK_CODABLE(ExternalIdTitleViewRequest,
                (externalId, "external_id"),
                (idType, "id_type"))
};

// Close to TopTitle but not interchangeable with it: this record reads "title_id" and "view_count"
// where TopTitle reads "id" and "views", and it requires an original title where TopTitle lets it
// be empty.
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
  // A double compared exactly by operator==, so two scores that differ in the last bit make the
  // records unequal, and a NaN makes a record unequal even to itself.
  std::optional<double> combinedScore;
  bool operator==(const SimpleTopTitle&) const = default;
  TAVEK_CODABLE(SimpleTopTitle,
                (titleId, "title_id"),
                title,
                (originalTitle, "original_title"),
                type,
                (releaseDate, "release_date"),
                (voteAverage, "vote_average"),
                (posterPath, "poster_path"),
                (viewCount, "view_count"),
                (tmdbId, "tmdb_id"),
                (traktId, "trakt_id"),
                (watchCount, "watch_count"),
                (combinedScore, "combined_score"))
};

// The coding list groups the bare keys first and the renamed ones after, so it does not follow the
// declarations. A new member has to be added in both places; one that is only declared would take
// part in operator== but not in the JSON.
struct TopTitle {
  std::int64_t id = 0;
  std::string title;
  std::optional<std::string> originalTitle;
  std::optional<std::int64_t> year;
  std::string type;
  std::optional<std::string> posterPath;
  std::optional<std::string> backdropPath;
  std::optional<double> voteAverage;
  // Three averages are kept side by side under separate keys, and none is derived from another
  // here, so one may be present while the others are empty.
  std::optional<double> voteAverageTmdb;
  std::optional<double> voteAverageTrakt;
  std::optional<double> popularity;
  std::int64_t views = 0;
  std::optional<double> viewsGrowth;
  std::int64_t rank = 0;
  // Empty when no earlier rank was given. Test it before subtracting from rank: treating an empty
  // value as 0 would show a false movement.
  std::optional<std::int64_t> previousRank;
  std::optional<ContentTypeInfo> contentType;
  std::optional<std::int64_t> tmdbId;
  std::optional<std::string> imdbId;
  std::optional<std::int64_t> traktId;
  std::optional<std::int64_t> streamCount;
  bool operator==(const TopTitle&) const = default;
  TAVEK_CODABLE(TopTitle,
                id,
                title,
                year,
                type,
                rank,
                views,
                popularity,
                (originalTitle, "original_title"),
                (posterPath, "poster_path"),
                (backdropPath, "backdrop_path"),
                (voteAverage, "vote_average"),
                (voteAverageTmdb, "vote_average_tmdb"),
                (voteAverageTrakt, "vote_average_trakt"),
                (viewsGrowth, "views_growth"),
                (previousRank, "previous_rank"),
                (contentType, "content_type"),
                (tmdbId, "tmdb_id"),
                (imdbId, "imdb_id"),
                (traktId, "trakt_id"),
                (streamCount, "stream_count"))
};

// The position may come as a page, an offset, both or neither, as both are optional; limit is
// plain. Code that pages through results has to test which one it received.
struct TopTitlesResponse {
  std::vector<TopTitle> results;
  std::int64_t total = 0;
  std::optional<std::int64_t> page;
  std::int64_t limit = 0;
  std::optional<std::int64_t> offset;
  std::optional<std::int64_t> periodDays;
  std::optional<Timestamp> generatedAt;
  std::optional<std::int64_t> took;
  bool operator==(const TopTitlesResponse&) const = default;
  TAVEK_CODABLE(TopTitlesResponse,
                results,
                total,
                page,
                limit,
                offset,
                took,
                (periodDays, "period_days"),
                (generatedAt, "generated_at", WholeSecondDate))
};

// Wraps a payload of a chosen type. The three members are decoded independently, so success being
// true does not prove that data is set; test data before dereferencing it. Payload needs its own
// operator== only where two responses are compared.
template <class Payload>
struct ApiResponse {
  bool success = false;
  std::optional<Payload> data;
  std::optional<std::string> error;
  bool operator==(const ApiResponse&) const = default;
  TAVEK_CODABLE(ApiResponse,
                success,
                data,
                error)
};

// A flat reply, unlike ApiResponse: the result fields sit beside success instead of under data.
// The member names are the JSON keys as they stand, so renaming one changes the format.
struct ApiResponseStats {
  bool success = false;
  // The view and watch ids are separate optionals, so a reply can carry either one, and an empty
  // one is not confused with id 0.
  std::optional<std::int64_t> view_id;
  std::optional<std::int64_t> watch_id;
  std::int64_t internal_title_id = 0;
  std::int64_t external_id = 0;
  std::string source;
  std::string type;
  std::string title;
  bool operator==(const ApiResponseStats&) const = default;
  TAVEK_CODABLE(ApiResponseStats,
                success,
                view_id,
                watch_id,
                internal_title_id,
                external_id,
                source,
                type,
                title)
};

// ---- streams, providers, availability, titles with streams, seasons ----

struct StreamSaveResponse {
  // There is no success flag here: a default-built record has id 0 and an empty message, so it
  // should not be taken for a saved stream.
  std::int64_t id = 0;
  std::string message;
  bool operator==(const StreamSaveResponse&) const = default;
  TAVEK_CODABLE(StreamSaveResponse,
                id,
                message)
};

// Comparing two of these compares the stream lists element by element and in order, so the same
// assets in another sequence are unequal. It relies on MediaAssetInfo having an operator==.
struct Streams {
  std::int64_t tmdb_id = 0;
  std::string type;
  std::int64_t title_id = 0;
  std::string title;
  // Read from its own key and not taken from streams.size(), so loops should be bounded by the
  // vector.
  std::int64_t stream_count = 0;
  std::vector<MediaAssetInfo> streams;
  bool operator==(const Streams&) const = default;
  TAVEK_CODABLE(Streams,
                tmdb_id,
                type,
                title_id,
                title,
                stream_count,
                streams)
};

// The full provider record, with address and country. TitleWithStreamsProvider is the shorter form
// nested in streams and cannot fill url or countryCode.
struct StreamProvider {
  std::int64_t id = 0;
  std::string name;
  std::string url;
  std::optional<std::string> icon;
  std::string countryCode;
  std::string type;
  bool operator==(const StreamProvider&) const = default;
  TAVEK_CODABLE(StreamProvider,
                id,
                name,
                url,
                icon,
                type,
                (countryCode, "country_code"))
};

// Links a title to a provider by their numeric ids, so the provider's name has to come from
// another record.
struct StreamAvailability {
  std::int64_t titleId = 0;
  std::int64_t providerId = 0;
  std::string url;
  std::optional<std::string> quality;
  // An empty price means none was given, while 0.0 is an actual price of zero. Currency is
  // optional separately, so a price can arrive without one.
  std::optional<double> price;
  std::optional<std::string> currency;
  Timestamp lastChecked{};
  bool operator==(const StreamAvailability&) const = default;
  TAVEK_CODABLE(StreamAvailability,
                (titleId, "title_id"),
                (providerId, "provider_id"),
                url,
                quality,
                price,
                currency,
                (lastChecked, "last_checked", WholeSecondDate))
};

// Defined ahead of TitleWithStreamsStream, which holds it by value and therefore needs the
// complete type.
struct TitleWithStreamsProvider {
  std::int64_t id = 0;
  std::string name;
  std::string type;
  bool operator==(const TitleWithStreamsProvider&) const = default;
  TAVEK_CODABLE(TitleWithStreamsProvider,
                id,
                name,
                type)
};

struct TitleWithStreamsStream {
  std::int64_t id = 0;
  TitleWithStreamsProvider provider;
  std::int64_t qualityScore = 0;
  // Height and codec may each be empty although qualityScore is plain, so sorting by score needs
  // no test but showing the height does.
  std::optional<std::int64_t> videoHeight;
  std::optional<std::string> videoCodec;
  bool operator==(const TitleWithStreamsStream&) const = default;
  TAVEK_CODABLE(TitleWithStreamsStream,
                id,
                provider,
                (qualityScore, "quality_score"),
                (videoHeight, "video_height"),
                (videoCodec, "video_codec"))
};

// Combines a title with its streams in one record. The streams vector can be empty, and
// streamCount is a separate decoded number that need not match its size.
struct TitleWithStreams {
  std::int64_t id = 0;
  std::optional<std::int64_t> tmdbId;
  std::string title;
  std::optional<std::string> originalTitle;
  std::string type;
  std::optional<std::int64_t> year;
  // Raw text from the reply, which may be a bare path such as "/p.jpg"; posterUrl() returns
  // nullopt for that, so use it where a full address is needed.
  std::optional<std::string> posterPath;
  std::optional<double> voteAverageTmdb;
  std::int64_t streamCount = 0;
  std::vector<TitleWithStreamsStream> streams;
  bool operator==(const TitleWithStreams&) const = default;

  // The poster address exactly as given, only when it is a plain http or https address.
  std::optional<std::string> posterUrl() const;

  TAVEK_CODABLE(TitleWithStreams,
                id,
                title,
                type,
                year,
                streams,
                (originalTitle, "original_title"),
                (posterPath, "poster_path"),
                (voteAverageTmdb, "vote_average_tmdb"),
                (streamCount, "stream_count"),
                (tmdbId, "tmdb_id"))
};

// Here page is a plain number, unlike in TopTitlesResponse, and totalPages is read from the reply
// rather than worked out from total and limit.
struct TitlesWithStreamsResponse {
  std::vector<TitleWithStreams> results;
  std::int64_t total = 0;
  std::int64_t page = 0;
  std::int64_t totalPages = 0;
  std::int64_t limit = 0;
  bool operator==(const TitlesWithStreamsResponse&) const = default;
  TAVEK_CODABLE(TitlesWithStreamsResponse,
                results,
                total,
                page,
                limit,
                (totalPages, "total_pages"))
};

// Defined before Season, which holds a vector of these. The episode does not store its season's
// number, so keep that alongside when passing an episode on.
struct Episode {
  std::int64_t id = 0;
  std::optional<std::int64_t> tmdbId;
  // The number that TitleSeasonsResponse::episode() searches by; it is distinct from id and from
  // the position in the vector.
  std::int64_t episodeNumber = 0;
  std::string name;
  std::optional<std::string> overview;
  std::optional<std::string> airDate;  // text, never parsed
  std::optional<std::string> stillPath;
  std::optional<double> voteAverage;
  std::optional<std::int64_t> voteCount;
  std::optional<std::int64_t> runtime;
  bool operator==(const Episode&) const = default;
  TAVEK_CODABLE(Episode,
                id,
                name,
                overview,
                runtime,
                (tmdbId, "tmdb_id"),
                (episodeNumber, "episode_number"),
                (airDate, "air_date"),
                (stillPath, "still_path"),
                (voteAverage, "vote_average"),
                (voteCount, "vote_count"))
};

// Reading and writing use different orders, and both lists must name the same nine keys. If
// tmdb_id and overview are both malformed, reading reports tmdb_id, third in its list, although
// overview is written earlier. Because an absent season_number becomes 0, a lookup for season 0
// also finds a season whose number was left out.
struct Season {
  std::int64_t id = 0;
  std::optional<std::int64_t> tmdbId;
  std::int64_t seasonNumber = 0;  // 0 when the backend leaves it out
  std::string name;
  std::optional<std::string> overview;
  std::optional<std::string> airDate;
  std::optional<std::string> posterPath;
  std::int64_t episodeCount = 0;  // 0 when the backend leaves it out
  // Kept in the order received and not sorted by episodeNumber, so a position in the vector says
  // nothing about the episode's number.
  std::vector<Episode> episodes;
  bool operator==(const Season&) const = default;
  // Written in the backend's key order; read in the order that names the first failing key.
  TAVEK_CODABLE_READ_ORDER(Season,
                           ("id", "name", "tmdb_id", "overview", "air_date", "poster_path", "episodes",
                            "season_number", "episode_count"),
                           id,
                           name,
                           overview,
                           episodes,
                           (tmdbId, "tmdb_id"),
                           (seasonNumber, "season_number", platform::DefaultIfAbsent),
                           (airDate, "air_date"),
                           (posterPath, "poster_path"),
                           (episodeCount, "episode_count", platform::DefaultIfAbsent))
};

// The root of the season tree: it owns its seasons, which own their episodes. episode() returns a
// copy, so the result stays valid after this response is destroyed.
struct TitleSeasonsResponse {
  std::int64_t titleId = 0;
  std::string title;  // "title_name"
  std::string titleType;
  std::vector<Season> seasons;
  bool operator==(const TitleSeasonsResponse&) const = default;

  // The first season with that number, then the first episode with that number in it.
  std::optional<Episode> episode(std::optional<std::int64_t> number, std::optional<std::int64_t> season) const;

  // Seasons come first in the list, so a malformed season is reported ahead of a bad title_id.
  TAVEK_CODABLE(TitleSeasonsResponse,
                seasons,
                (titleId, "title_id"),
                (title, "title_name"),
                (titleType, "title_type"))
};

}  // namespace tavek::backend
