#pragma once
// One playable file of a title as measured by a video analysis, in the backend's JSON form.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "backend/coding_rules.hpp"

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
  TAVEK_CODABLE(AudioStream,
                (audioCodec, "audio_codec"),
                (audioChannels, "audio_channels"),
                (audioLanguage, "audio_language"),
                (audioChannelLayout, "audio_channel_layout"),
                (audioFormat, "audio_format"),
                (audioBitrate, "audio_bitrate"),
                (trackIndex, "track_index"))
};

std::int64_t lenientFps(const Json& value);
std::int64_t lenientDvProfile(const Json& value);

// Field coders of the stream record's tolerant members. Each reads its member, or falls back;
// writing is the ordinary one.
struct TolerantField : platform::StandardField {};
// A track list that does not read (absent, null, malformed, a bad track) is left empty.
struct TracksOrEmpty : TolerantField {
  template <class T>
  static void decode(const Json* value, T& out, const platform::CodingOptions& options) {
    out.reset();
    if (!value || value->is_null()) return;
    try {
      out = platform::decodeValue<typename T::value_type>(*value, options);
    } catch (const platform::DecodingError&) {
    }
  }
};
// An optional integer that reads as a present 0 when absent or null; a wrong type still fails.
struct ZeroIfAbsent : TolerantField {
  template <class T>
  static void decode(const Json* value, T& out, const platform::CodingOptions& options) {
    if (!value || value->is_null()) {
      out = 0;
    } else {
      out = platform::decodeValue<std::int64_t>(*value, options);
    }
  }
};
// Frames per second: an integer, else a number cut toward zero, else 0. Never fails.
struct LenientFps : TolerantField {
  template <class T>
  static void decode(const Json* value, T& out, const platform::CodingOptions&) {
    out = value ? lenientFps(*value) : 0;
  }
};
// Dolby Vision profile: an integer, or a text holding one; anything else is 0. Never fails.
struct LenientDvProfile : TolerantField {
  template <class T>
  static void decode(const Json* value, T& out, const platform::CodingOptions&) {
    out = value ? lenientDvProfile(*value) : 0;
  }
};
// Members are declared in key order, so aggregate initialisation (the record's initialiser) takes
// them in that order, `available` after `season`. A made record holds `audioChannels`,
// `audioBitrate` and `videoBitrate` (0 unless given); a read one holds what the reply says.
struct MediaAssetInfo {
  std::int64_t titleId = 0;
  std::int64_t providerId = 0;
  std::string sourceStreamId;
  std::optional<std::string> sourceMovieId;
  std::optional<std::vector<AudioStream>> audioStreams;
  std::vector<std::string> audioLanguages;
  std::optional<std::string> audioCodec;
  std::optional<std::int64_t> audioChannels = 0;
  std::optional<std::string> audioLanguage;
  std::optional<std::string> audioChannelLayout;
  std::optional<std::string> audioFormat;
  std::optional<std::int64_t> audioBitrate = 0;
  std::int64_t videoHeight = 0;
  std::int64_t videoWidth = 0;
  std::string videoCodec;
  bool videoHdr = false;
  bool video3d = false;
  std::optional<std::string> hdrType;
  std::int64_t dvProfile = 0;
  std::optional<std::int64_t> videoBitrate = 0;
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

  // Written in key order (`dv_profile` after `hdr_type`, `available` after `season_number`) and
  // read in the order below, which names the first failing key; five members are tolerant (see
  // the readers in the source).
  TAVEK_CODABLE_READ_ORDER(MediaAssetInfo,
                           ("title_id", "provider_id", "source_stream_id", "source_movie_id", "audio_streams",
                            "audio_languages", "audio_codec", "audio_channels", "audio_language",
                            "audio_channel_layout", "audio_format", "audio_bitrate", "video_height", "video_width",
                            "video_codec", "video_hdr", "video_3d", "hdr_type", "video_bitrate", "fps",
                            "subtitle_languages", "file_size", "tags", "quality_score", "available", "episode_id",
                            "episode_number", "season_number", "password", "ffprobe_data", "user", "dv_profile"),
                           (titleId, "title_id"),
                           (providerId, "provider_id"),
                           (sourceStreamId, "source_stream_id"),
                           (sourceMovieId, "source_movie_id"),
                           (audioStreams, "audio_streams", TracksOrEmpty),
                           (audioLanguages, "audio_languages"),
                           (audioCodec, "audio_codec"),
                           (audioChannels, "audio_channels"),
                           (audioLanguage, "audio_language"),
                           (audioChannelLayout, "audio_channel_layout"),
                           (audioFormat, "audio_format"),
                           (audioBitrate, "audio_bitrate"),
                           (videoHeight, "video_height"),
                           (videoWidth, "video_width"),
                           (videoCodec, "video_codec"),
                           (videoHdr, "video_hdr"),
                           (video3d, "video_3d"),
                           (hdrType, "hdr_type"),
                           (dvProfile, "dv_profile", LenientDvProfile),
                           (videoBitrate, "video_bitrate", ZeroIfAbsent),
                           (fps, "fps", LenientFps),
                           (subtitleLanguages, "subtitle_languages"),
                           (fileSize, "file_size", platform::DefaultIfAbsent),
                           tags,
                           (qualityScore, "quality_score"),
                           (episodeID, "episode_id"),
                           (episode, "episode_number"),
                           (season, "season_number"),
                           available,
                           password,
                           (ffprobeData, "ffprobe_data"),
                           user)

};

// Shared by the record texts and the analysis facts: "+12" / "-3" / "42" only, within 64 bits.
std::optional<std::int64_t> parseIntegerText(std::string_view text);
// One complete decimal number ("5.", ".5", "1e3"); no blanks, nothing after it.
std::optional<double> parseDecimalText(std::string_view text);
// Channel count as a short text: 1 and 2 give "1ch"/"2ch", n >= 3 gives "n.1ch" (6 -> "6.1ch").
std::string channelText(std::int64_t channels);
// printf-like fixed formatting with a point as decimal separator, whatever the locale.
std::string fixed(double value, int decimals);

}  // namespace tavek::backend
