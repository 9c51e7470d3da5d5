#pragma once
// The backend's video analysis (an ffprobe-shaped report plus facts of its own), and the plain
// stream facts the application derives from it before saving a stream record.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "backend/json_coding.hpp"
#include "backend/media_asset.hpp"

namespace tavek::backend {

using TextMap = std::map<std::string, std::string>;

struct VideoAnalysisRequest {
  std::string url;
  std::optional<std::int64_t> timeout;
  static auto fields() {
    using R = VideoAnalysisRequest;
    return std::tuple{coding::field("url", &R::url), coding::field("timeout", &R::timeout)};
  }
};

struct FormatTags {
  std::optional<std::string> encoder, title, year, desc, description, artist, date, creationTime;
  bool operator==(const FormatTags&) const = default;
  // One "name: value" line per present tag, in a fixed order.
  std::vector<std::string> stringArray() const;
  static auto fields() {
    using R = FormatTags;
    using coding::field;
    return std::tuple{field("encoder", &R::encoder), field("title", &R::title),
                      field("year", &R::year),       field("desc", &R::desc),
                      field("description", &R::description), field("artist", &R::artist),
                      field("date", &R::date),       field("creation_time", &R::creationTime)};
  }
};

struct VideoFormat {
  std::optional<std::string> filename;
  std::string formatName;
  std::string duration;  // numbers as text stay text
  std::optional<std::string> size;
  std::optional<std::string> bitRate;
  std::int64_t nbStreams = 0;
  std::optional<std::int64_t> nbPrograms;
  std::optional<std::string> formatLongName;
  std::optional<std::string> startTime;
  std::optional<std::int64_t> probeScore;
  std::optional<FormatTags> tags;
  bool operator==(const VideoFormat&) const = default;
  static auto fields() {
    using R = VideoFormat;
    using coding::field;
    return std::tuple{field("filename", &R::filename),       field("format_name", &R::formatName),
                      field("duration", &R::duration),       field("size", &R::size),
                      field("bit_rate", &R::bitRate),        field("nb_streams", &R::nbStreams),
                      field("nb_programs", &R::nbPrograms),  field("format_long_name", &R::formatLongName),
                      field("start_time", &R::startTime),    field("probe_score", &R::probeScore),
                      field("tags", &R::tags)};
  }
};

struct Disposition {
  std::int64_t default_ = 0, dub = 0, original = 0, comment = 0, lyrics = 0, karaoke = 0, forced = 0,
               hearingImpaired = 0, visualImpaired = 0, cleanEffects = 0, attachedPic = 0, timedThumbnails = 0,
               nonDiegetic = 0, captions = 0, descriptions = 0, metadata = 0, dependent = 0, stillImage = 0;
  bool operator==(const Disposition&) const = default;
  static auto fields() {
    using R = Disposition;
    using coding::field;
    return std::tuple{field("default", &R::default_),
                      field("dub", &R::dub),
                      field("original", &R::original),
                      field("comment", &R::comment),
                      field("lyrics", &R::lyrics),
                      field("karaoke", &R::karaoke),
                      field("forced", &R::forced),
                      field("hearing_impaired", &R::hearingImpaired),
                      field("visual_impaired", &R::visualImpaired),
                      field("clean_effects", &R::cleanEffects),
                      field("attached_pic", &R::attachedPic),
                      field("timed_thumbnails", &R::timedThumbnails),
                      field("non_diegetic", &R::nonDiegetic),
                      field("captions", &R::captions),
                      field("descriptions", &R::descriptions),
                      field("metadata", &R::metadata),
                      field("dependent", &R::dependent),
                      field("still_image", &R::stillImage)};
  }
};

struct HDRMetadata {
  std::optional<std::string> hdrType;
  std::optional<bool> dolbyVision, hdr10, hdr10Plus, hlg;
  std::optional<std::int64_t> dvProfile;
  bool operator==(const HDRMetadata&) const = default;
  static auto fields() {
    using R = HDRMetadata;
    using coding::field;
    return std::tuple{field("hdr_type", &R::hdrType),     field("dolby_vision", &R::dolbyVision),
                      field("hdr10", &R::hdr10),          field("hdr10_plus", &R::hdr10Plus),
                      field("hlg", &R::hlg),              field("dv_profile", &R::dvProfile)};
  }
};

struct AudioMetadata {
  std::string language;
  std::int64_t channels = 0;
  std::string channelLayout;
  std::string formatType;
  bool operator==(const AudioMetadata&) const = default;
  static auto fields() {
    using R = AudioMetadata;
    using coding::field;
    return std::tuple{field("language", &R::language), field("channels", &R::channels),
                      field("channel_layout", &R::channelLayout), field("format_type", &R::formatType)};
  }
};

struct VideoStream {
  std::string codecName;
  std::string codecType;  // "video", "audio", "subtitle" or anything else
  std::optional<std::int64_t> width, height;
  std::optional<std::string> frameRate, bitRate, codecLongName, profile;
  std::optional<std::int64_t> hasBFrames;
  std::optional<std::string> displayAspectRatio, pixFmt;
  std::optional<std::int64_t> level;
  std::optional<std::string> colorRange, colorSpace, colorTransfer, colorPrimaries, chromaLocation;
  std::optional<std::int64_t> refs;
  std::optional<std::string> rFrameRate, avgFrameRate, timeBase;
  std::optional<std::int64_t> startPts;
  std::optional<Disposition> disposition;
  std::optional<HDRMetadata> hdrMetadata;
  std::optional<double> fps;
  std::optional<TextMap> tags;
  std::optional<AudioMetadata> audioMetadata;
  std::optional<double> audioBitrateKbps;
  bool operator==(const VideoStream&) const = default;
  static auto fields() {
    using R = VideoStream;
    using coding::field;
    return std::tuple{field("codec_name", &R::codecName),
                      field("codec_type", &R::codecType),
                      field("width", &R::width),
                      field("height", &R::height),
                      field("frame_rate", &R::frameRate),
                      field("bit_rate", &R::bitRate),
                      field("codec_long_name", &R::codecLongName),
                      field("profile", &R::profile),
                      field("has_b_frames", &R::hasBFrames),
                      field("display_aspect_ratio", &R::displayAspectRatio),
                      field("pix_fmt", &R::pixFmt),
                      field("level", &R::level),
                      field("color_range", &R::colorRange),
                      field("color_space", &R::colorSpace),
                      field("color_transfer", &R::colorTransfer),
                      field("color_primaries", &R::colorPrimaries),
                      field("chroma_location", &R::chromaLocation),
                      field("refs", &R::refs),
                      field("r_frame_rate", &R::rFrameRate),
                      field("avg_frame_rate", &R::avgFrameRate),
                      field("time_base", &R::timeBase),
                      field("start_pts", &R::startPts),
                      field("disposition", &R::disposition),
                      field("hdr_metadata", &R::hdrMetadata),
                      field("fps", &R::fps),
                      field("tags", &R::tags),
                      field("audio_metadata", &R::audioMetadata),
                      field("audio_bitrate_kbps", &R::audioBitrateKbps)};
  }
};

struct VideoChapter {
  std::int64_t id = 0;
  std::string timeBase;
  std::int64_t start = 0;
  std::string startTime;
  std::int64_t end = 0;
  std::string endTime;
  std::optional<TextMap> tags;
  bool operator==(const VideoChapter&) const = default;
  static auto fields() {
    using R = VideoChapter;
    using coding::field;
    return std::tuple{field("id", &R::id),       field("time_base", &R::timeBase), field("start", &R::start),
                      field("start_time", &R::startTime), field("end", &R::end), field("end_time", &R::endTime),
                      field("tags", &R::tags)};
  }
};

struct VideoAnalysisResponse {
  std::string url;
  VideoFormat format;
  std::vector<VideoStream> streams;
  std::optional<std::vector<VideoChapter>> chapters;
  double analysisTime = 0;
  std::optional<std::int64_t> fileSize;
  std::string ffprobeVersion;
  bool operator==(const VideoAnalysisResponse&) const = default;

  static auto fields() {
    using R = VideoAnalysisResponse;
    using coding::field;
    return std::tuple{field("url", &R::url),           field("format", &R::format),
                      field("streams", &R::streams),   field("chapters", &R::chapters),
                      field("analysis_time", &R::analysisTime), field("file_size", &R::fileSize),
                      field("ffprobe_version", &R::ffprobeVersion)};
  }

  // ---- facts; every one is computed from the streams on each call ----
  std::vector<VideoStream> videoStreams() const;
  std::vector<VideoStream> audioStreams() const;
  std::vector<VideoStream> subtitleStreams() const;
  std::vector<AudioStream> audiosStream() const;
  std::vector<std::string> audioLanguages() const;
  std::string audioCodec() const;
  std::int64_t audioChannels() const;
  std::string firstAudioLanguage() const;
  std::string audioChannelLayout() const;
  std::int64_t audioBitrate() const;
  std::int64_t videoHeight() const;
  std::int64_t videoWidth() const;
  std::string videoCodec() const;
  bool isHDR() const;
  std::string hdrType() const;
  std::int64_t dolbyVisionProfile() const;
  std::int64_t videoBitrate() const;
  std::int64_t fps() const;
  std::vector<std::string> subtitleLanguages() const;
  std::int64_t qualityScore() const;
  // The whole reply as compact JSON; empty (with one console line) when it cannot be written.
  std::optional<std::string> jsonString() const;
};

}  // namespace tavek::backend
