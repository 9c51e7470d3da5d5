#pragma once
// One playable file of a title as measured by a video analysis, in the backend's JSON form.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "backend/json_coding.hpp"

namespace tavek::backend {

struct AudioStream {
  std::optional<std::string> audioCodec;
  std::int64_t audioChannels = 0;
  std::string audioLanguage;
  std::string audioChannelLayout;
  std::string audioFormat;
  std::int64_t audioBitrate = 0;  // bits per second
  std::int64_t trackIndex = 0;    // position among all audio streams; may have gaps

  bool operator==(const AudioStream&) const = default;
  static auto fields() {
    using coding::field;
    return std::tuple{field("audio_codec", &AudioStream::audioCodec),
                      field("audio_channels", &AudioStream::audioChannels),
                      field("audio_language", &AudioStream::audioLanguage),
                      field("audio_channel_layout", &AudioStream::audioChannelLayout),
                      field("audio_format", &AudioStream::audioFormat),
                      field("audio_bitrate", &AudioStream::audioBitrate),
                      field("track_index", &AudioStream::trackIndex)};
  }
};

// Members are declared in key order (so aggregate initialisation takes `available` after `season`).
struct MediaAssetInfo {
  std::int64_t titleId = 0;
  std::int64_t providerId = 0;
  std::string sourceStreamId;
  std::optional<std::string> sourceMovieId;
  std::optional<std::vector<AudioStream>> audioStreams;
  std::vector<std::string> audioLanguages;
  std::optional<std::string> audioCodec;
  std::optional<std::int64_t> audioChannels;
  std::optional<std::string> audioLanguage;
  std::optional<std::string> audioChannelLayout;
  std::optional<std::string> audioFormat;
  std::optional<std::int64_t> audioBitrate;
  std::int64_t videoHeight = 0;
  std::int64_t videoWidth = 0;
  std::string videoCodec;
  bool videoHdr = false;
  bool video3d = false;
  std::optional<std::string> hdrType;
  std::int64_t dvProfile = 0;
  std::optional<std::int64_t> videoBitrate;
  std::int64_t fps = 0;
  std::vector<std::string> subtitleLanguages;
  std::int64_t fileSize = 0;
  std::vector<std::string> tags;
  std::int64_t qualityScore = 0;
  std::optional<std::int64_t> episodeID;
  std::optional<std::int64_t> episode;  // "episode_number"
  std::optional<std::int64_t> season;   // "season_number"
  bool available = true;
  std::optional<std::string> password;
  std::optional<std::string> ffprobeData;
  std::optional<std::string> user;

  bool operator==(const MediaAssetInfo&) const = default;

  // Short label: resolution, HDR kind, audio languages, subtitles.
  std::string normalizedName() const;
  // Technical summary joined by " • ".
  std::string description() const;
  // "1920x1080".
  std::string resolution() const;

  // Reading order; five members are tolerant (see the readers in the source).
  static auto fields() {
    using M = MediaAssetInfo;
    using coding::custom;
    using coding::field;
    using coding::zeroWhenMissing;
    return std::tuple{
        field("title_id", &M::titleId), field("provider_id", &M::providerId),
        field("source_stream_id", &M::sourceStreamId), field("source_movie_id", &M::sourceMovieId),
        custom("audio_streams", &M::audioStreams, &readAudioStreams),
        field("audio_languages", &M::audioLanguages), field("audio_codec", &M::audioCodec),
        field("audio_channels", &M::audioChannels), field("audio_language", &M::audioLanguage),
        field("audio_channel_layout", &M::audioChannelLayout), field("audio_format", &M::audioFormat),
        field("audio_bitrate", &M::audioBitrate), field("video_height", &M::videoHeight),
        field("video_width", &M::videoWidth), field("video_codec", &M::videoCodec),
        field("video_hdr", &M::videoHdr), field("video_3d", &M::video3d), field("hdr_type", &M::hdrType),
        custom("video_bitrate", &M::videoBitrate, &readVideoBitrate), custom("fps", &M::fps, &readFps),
        field("subtitle_languages", &M::subtitleLanguages), zeroWhenMissing("file_size", &M::fileSize),
        field("tags", &M::tags), field("quality_score", &M::qualityScore), field("available", &M::available),
        field("episode_id", &M::episodeID), field("episode_number", &M::episode),
        field("season_number", &M::season), field("password", &M::password),
        field("ffprobe_data", &M::ffprobeData), field("user", &M::user),
        custom("dv_profile", &M::dvProfile, &readDvProfile)};
  }

  static std::optional<std::vector<AudioStream>> readAudioStreams(const coding::Json* value, const char* key);
  static std::optional<std::int64_t> readVideoBitrate(const coding::Json* value, const char* key);
  static std::int64_t readFps(const coding::Json* value, const char* key);
  static std::int64_t readDvProfile(const coding::Json* value, const char* key);
};

// Shared by the record texts and the analysis facts: "+12" / "-3" / "42" only, within 64 bits.
std::optional<std::int64_t> parseIntegerText(std::string_view text);
// One complete decimal number ("5.", ".5", "1e3"); no blanks, nothing after it.
std::optional<double> parseDecimalText(std::string_view text);
// Channel count as a short text: 1 and 2 give "1ch"/"2ch", n >= 3 gives "(n-1).1ch" (6 -> "5.1ch").
std::string channelText(std::int64_t channels);
// printf-like fixed formatting with a point as decimal separator, whatever the locale.
std::string fixed(double value, int decimals);

}  // namespace tavek::backend
