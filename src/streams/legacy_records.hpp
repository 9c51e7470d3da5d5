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

#include "platform/coding.hpp"
#include "platform/error_text.hpp"
#include "streams/stream_provider.hpp"

namespace tavek::streams {

// The kind of a title entry; coded as its raw text ("movie", "episode").
enum class MediaEntryType { movie, episode };
TAVEK_ENUM_CODING(MediaEntryType, {MediaEntryType::movie, "movie"}, {MediaEntryType::episode, "episode"})
std::string rawValue(MediaEntryType type);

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
  TAVEK_CODABLE_WITH_KEYS(MediaSearchRequest, ::tavek::platform::KeyStrategy::exact,
      imdb, csfd, tmdb, tvdb, rotten_tomatos, trakt, slug, fanart, type)
};

struct MediaSearchResponse {
  bool success = false;
  std::int64_t id = 0;  // the legacy API's identifier of the title
  std::optional<std::string> action{};
  std::optional<std::string> error{};

  bool operator==(const MediaSearchResponse&) const = default;
  TAVEK_CODABLE_WITH_KEYS(MediaSearchResponse, ::tavek::platform::KeyStrategy::exact,
      success, id, action, error)
};

struct StreamValue {
  std::optional<std::int64_t> id{};
  std::optional<std::string> sourceStreamId{};
  std::optional<bool> available{};
  std::optional<std::string> createdAt{};

  bool operator==(const StreamValue&) const = default;
  TAVEK_CODABLE_WITH_KEYS(StreamValue, ::tavek::platform::KeyStrategy::exact,
      id, (sourceStreamId, "source_stream_id"), available, (createdAt, "created_at"))
};

struct StreamCheckResponse {
  bool exists = false;
  std::optional<StreamValue> stream{};

  bool operator==(const StreamCheckResponse&) const = default;
  TAVEK_CODABLE_WITH_KEYS(StreamCheckResponse, ::tavek::platform::KeyStrategy::exact,
      exists, stream)
};

struct MyStreamResponse {
  bool success = false;
  std::optional<std::int64_t> streamId{};
  std::optional<std::string> action{};
  std::optional<std::string> message{};
  std::optional<std::string> error{};

  bool operator==(const MyStreamResponse&) const = default;
  TAVEK_CODABLE_WITH_KEYS(MyStreamResponse, ::tavek::platform::KeyStrategy::exact,
      success, (streamId, "stream_id"), action, message, error)
};

struct Pagination {
  std::int64_t total = 0;
  std::int64_t page = 0;
  std::int64_t perPage = 0;
  std::int64_t totalPages = 0;

  bool operator==(const Pagination&) const = default;
  TAVEK_CODABLE_WITH_KEYS(Pagination, ::tavek::platform::KeyStrategy::exact,
      total, page, (perPage, "per_page"), (totalPages, "total_pages"))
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
  TAVEK_CODABLE_WITH_KEYS(MediaStream, ::tavek::platform::KeyStrategy::exact,
      id, (titleId, "title_id"), (providerId, "provider_id"), (sourceStreamId, "source_stream_id"),
      (sourceMovieId, "source_movie_id"), (audioLanguages, "audio_languages"),
      (audioCodecId, "audio_codec_id"), (audioChannels, "audio_channels"), (audioLanguage, "audio_language"),
      (audioChannelLayout, "audio_channel_layout"), (audioFormat, "audio_format"),
      (audioBitrate, "audio_bitrate"), (videoHeight, "video_height"), (videoWidth, "video_width"),
      (videoCodecId, "video_codec_id"), (videoHdr, "video_hdr"), (video3d, "video_3d"),
      (hdrTypeId, "hdr_type_id"), (dvProfile, "dv_profile"), (videoBitrate, "video_bitrate"), fps,
      (subtitleLanguages, "subtitle_languages"), (fileSize, "file_size"), tags,
      (qualityScore, "quality_score"), available, (downloadStatusId, "download_status_id"),
      (createdAt, "created_at"), (updatedAt, "updated_at"))
};

struct MediaWithStreams {
  std::int64_t id = 0;
  std::vector<MediaStream> streams{};
  std::optional<std::string> imdbId{};
  std::string tmdbId{};  // the TMDb identifier as text
  std::optional<std::string> traktId{};

  bool operator==(const MediaWithStreams&) const = default;
  TAVEK_CODABLE_WITH_KEYS(MediaWithStreams, ::tavek::platform::KeyStrategy::exact,
      id, streams, (imdbId, "imdb_id"), (tmdbId, "tmdb_id"), (traktId, "trakt_id"))
};

struct MediaStreamsResponse {
  std::vector<MediaWithStreams> media{};
  Pagination pagination{};

  bool operator==(const MediaStreamsResponse&) const = default;
  TAVEK_CODABLE_WITH_KEYS(MediaStreamsResponse, ::tavek::platform::KeyStrategy::exact,
      media, pagination)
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
class MyStreamAPIError : public std::exception, public platform::ConsoleText {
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
  // The same for the console, after the service and followed by the facts of the reply when one
  // was read, with only the size of the service's message (its text, which may echo the
  // request): "legacyStreams: HTTP error: 500 (12 bytes, text/html)", the status once.
  platform::console::Text consoleText() const override;

  // Where the failure came from: the service as config.json names it, and the reply's facts.
  MyStreamAPIError& from(platform::console::Service service,
                         std::optional<platform::console::Reply> reply = std::nullopt) {
    service_ = service;
    reply_ = std::move(reply);
    return *this;
  }

 private:
  Case case_;
  std::string description_{};
  std::optional<platform::console::Service> service_;
  std::optional<platform::console::Reply> reply_;
};

}  // namespace tavek::streams
