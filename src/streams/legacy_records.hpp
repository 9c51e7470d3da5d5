#pragma once
// Records exchanged with the backend's older stream API (the "legacy" scripts): the title lookup,
// the file-existence check, the stream save, the paged listing of titles with matched files, the
// form-encoded title entry, and the client's two error types.
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "streams/legacy_coding.hpp"
#include "streams/stream_provider.hpp"

namespace tavek::streams {

// The kind of a title entry; coded as its raw text ("movie", "episode").
enum class MediaEntryType { movie, episode };
std::string rawValue(MediaEntryType type);
std::optional<MediaEntryType> mediaEntryTypeFromRawValue(const std::string& raw);
void to_json(nlohmann::json& json, MediaEntryType type);
void from_json(const nlohmann::json& json, MediaEntryType& type);

// A form field's value: a text, or an integer written in decimal.
using FormValue = std::variant<std::string, std::int64_t>;
std::string formValueText(const FormValue& value);

// A title with one file location, sent only as form fields.
struct MediaEntry {
  std::optional<std::string> imdb{};
  std::optional<std::string> csfd{};
  std::optional<std::string> tmdb{};
  std::optional<std::string> tvdb{};
  std::optional<std::string> rottenTomatos{};
  std::optional<std::string> trakt{};
  std::optional<std::string> slug{};
  std::optional<std::string> fanart{};
  MediaEntryType type = MediaEntryType::movie;
  std::optional<std::int64_t> season{};
  std::optional<std::int64_t> episode{};
  StreamProvider providerNumericId = StreamProvider::webshare;
  std::optional<std::string> providerUrl{};
  std::string providerId{};  // the provider's own identifier of the file
  std::string username{};

  // The form fields, in field order; absent optionals are left out, empty texts are sent.
  std::vector<std::pair<std::string, FormValue>> formParameters() const;

  bool operator==(const MediaEntry&) const = default;
};

// The body of the title lookup; numeric identifiers travel as decimal text.
struct MediaSearchRequest {
  std::optional<std::string> imdb{};
  std::optional<std::string> csfd{};
  std::optional<std::string> tmdb{};
  std::optional<std::string> tvdb{};
  std::optional<std::string> rotten_tomatos{};
  std::optional<std::string> trakt{};
  std::optional<std::string> slug{};
  std::optional<std::string> fanart{};
  std::string type{};

  bool operator==(const MediaSearchRequest&) const = default;
  static auto fields() {
    using coding::field;
    using R = MediaSearchRequest;
    return std::tuple{field("imdb", &R::imdb),   field("csfd", &R::csfd),
                      field("tmdb", &R::tmdb),   field("tvdb", &R::tvdb),
                      field("rotten_tomatos", &R::rotten_tomatos),
                      field("trakt", &R::trakt), field("slug", &R::slug),
                      field("fanart", &R::fanart), field("type", &R::type)};
  }
};

struct MediaSearchResponse {
  bool success = false;
  std::int64_t id = 0;  // the legacy API's identifier of the title
  std::optional<std::string> action{};
  std::optional<std::string> error{};

  bool operator==(const MediaSearchResponse&) const = default;
  static auto fields() {
    using coding::field;
    using R = MediaSearchResponse;
    return std::tuple{field("success", &R::success), field("id", &R::id), field("action", &R::action),
                      field("error", &R::error)};
  }
};

struct StreamValue {
  std::optional<std::int64_t> id{};
  std::optional<std::string> sourceStreamId{};
  std::optional<bool> available{};
  std::optional<std::string> createdAt{};

  bool operator==(const StreamValue&) const = default;
  static auto fields() {
    using coding::field;
    using R = StreamValue;
    return std::tuple{field("id", &R::id), field("source_stream_id", &R::sourceStreamId),
                      field("available", &R::available), field("created_at", &R::createdAt)};
  }
};

struct StreamCheckResponse {
  bool exists = false;
  std::optional<StreamValue> stream{};

  bool operator==(const StreamCheckResponse&) const = default;
  static auto fields() {
    using coding::field;
    using R = StreamCheckResponse;
    return std::tuple{field("exists", &R::exists), field("stream", &R::stream)};
  }
};

struct MyStreamResponse {
  bool success = false;
  std::optional<std::int64_t> streamId{};
  std::optional<std::string> action{};
  std::optional<std::string> message{};
  std::optional<std::string> error{};

  bool operator==(const MyStreamResponse&) const = default;
  static auto fields() {
    using coding::field;
    using R = MyStreamResponse;
    return std::tuple{field("success", &R::success), field("stream_id", &R::streamId),
                      field("action", &R::action),   field("message", &R::message),
                      field("error", &R::error)};
  }
};

struct Pagination {
  std::int64_t total = 0;
  std::int64_t page = 0;
  std::int64_t perPage = 0;
  std::int64_t totalPages = 0;

  bool operator==(const Pagination&) const = default;
  static auto fields() {
    using coding::field;
    using R = Pagination;
    return std::tuple{field("total", &R::total), field("page", &R::page), field("per_page", &R::perPage),
                      field("total_pages", &R::totalPages)};
  }
};

// One matched file with its technical facts; every member is required.
struct MediaStream {
  std::int64_t id = 0;
  std::int64_t titleId = 0;
  std::int64_t providerId = 0;  // a StreamProvider raw value
  std::string sourceStreamId{};   // the file's identifier at its provider
  std::string sourceMovieId{};
  std::vector<std::string> audioLanguages{};
  std::int64_t audioCodecId = 0;
  std::int64_t audioChannels = 0;
  std::string audioLanguage{};
  std::string audioChannelLayout{};
  std::string audioFormat{};
  std::int64_t audioBitrate = 0;
  std::int64_t videoHeight = 0;
  std::int64_t videoWidth = 0;
  std::int64_t videoCodecId = 0;
  bool videoHdr = false;
  bool video3d = false;
  std::int64_t hdrTypeId = 0;
  std::string dvProfile{};
  std::int64_t videoBitrate = 0;
  std::int64_t fps = 0;
  std::vector<std::string> subtitleLanguages{};
  std::int64_t fileSize = 0;
  std::vector<std::string> tags{};
  std::int64_t qualityScore = 0;
  bool available = false;
  std::int64_t downloadStatusId = 0;
  std::string createdAt{};
  std::string updatedAt{};

  bool operator==(const MediaStream&) const = default;
  static auto fields() {
    using coding::field;
    using R = MediaStream;
    return std::tuple{field("id", &R::id),
                      field("title_id", &R::titleId),
                      field("provider_id", &R::providerId),
                      field("source_stream_id", &R::sourceStreamId),
                      field("source_movie_id", &R::sourceMovieId),
                      field("audio_languages", &R::audioLanguages),
                      field("audio_codec_id", &R::audioCodecId),
                      field("audio_channels", &R::audioChannels),
                      field("audio_language", &R::audioLanguage),
                      field("audio_channel_layout", &R::audioChannelLayout),
                      field("audio_format", &R::audioFormat),
                      field("audio_bitrate", &R::audioBitrate),
                      field("video_height", &R::videoHeight),
                      field("video_width", &R::videoWidth),
                      field("video_codec_id", &R::videoCodecId),
                      field("video_hdr", &R::videoHdr),
                      field("video_3d", &R::video3d),
                      field("hdr_type_id", &R::hdrTypeId),
                      field("dv_profile", &R::dvProfile),
                      field("video_bitrate", &R::videoBitrate),
                      field("fps", &R::fps),
                      field("subtitle_languages", &R::subtitleLanguages),
                      field("file_size", &R::fileSize),
                      field("tags", &R::tags),
                      field("quality_score", &R::qualityScore),
                      field("available", &R::available),
                      field("download_status_id", &R::downloadStatusId),
                      field("created_at", &R::createdAt),
                      field("updated_at", &R::updatedAt)};
  }
};

struct MediaWithStreams {
  std::int64_t id = 0;
  std::vector<MediaStream> streams{};
  std::optional<std::string> imdbId{};
  std::string tmdbId{};  // the TMDb identifier as text
  std::optional<std::string> traktId{};

  bool operator==(const MediaWithStreams&) const = default;
  static auto fields() {
    using coding::field;
    using R = MediaWithStreams;
    return std::tuple{field("id", &R::id), field("streams", &R::streams), field("imdb_id", &R::imdbId),
                      field("tmdb_id", &R::tmdbId), field("trakt_id", &R::traktId)};
  }
};

struct MediaStreamsResponse {
  std::vector<MediaWithStreams> media{};
  Pagination pagination{};

  bool operator==(const MediaStreamsResponse&) const = default;
  static auto fields() {
    using coding::field;
    using R = MediaStreamsResponse;
    return std::tuple{field("media", &R::media), field("pagination", &R::pagination)};
  }
};

// The legacy client's own failures.
class APIError : public std::exception {
 public:
  enum class Case { invalidURL, invalidIDs, invalidResponse, noData };
  explicit APIError(Case value) : case_(value) {}
  Case errorCase() const { return case_; }
  const char* what() const noexcept override;
  bool operator==(const APIError& other) const { return case_ == other.case_; }

 private:
  Case case_;
};

// The failures of the stream save (and of the listing's status check).
class MyStreamAPIError : public std::exception {
 public:
  struct NetworkError {
    std::string description;      // the underlying failure's text
    std::exception_ptr underlying;
  };
  struct ApiError {
    std::string message;
  };
  struct HttpError {
    int statusCode = 0;
  };
  struct InvalidResponse {};
  struct EncodingError {};
  using Case = std::variant<NetworkError, ApiError, HttpError, InvalidResponse, EncodingError>;

  explicit MyStreamAPIError(Case value);
  static MyStreamAPIError networkError(std::exception_ptr underlying);
  static MyStreamAPIError apiError(std::string message) { return MyStreamAPIError(ApiError{std::move(message)}); }
  static MyStreamAPIError httpError(int statusCode) { return MyStreamAPIError(HttpError{statusCode}); }

  const Case& errorCase() const { return case_; }
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  Case case_;
  std::string description_{};
};

}  // namespace tavek::streams
