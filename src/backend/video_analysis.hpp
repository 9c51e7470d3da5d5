/*
 * Declares the records that carry a video analysis request and its reply, and the methods that
 * read facts from the reply. The reply nests a format block, a list of streams and optional
 * chapters; each stream may in turn hold disposition flags, HDR data, audio data and free tags.
 * The records are plain values that own their contents, with TAVEK_CODABLE listing the members
 * next to their JSON names. Optional members keep "not reported" apart from zero or empty, and the
 * fact methods fold that difference into defaults.
 */
#pragma once
// The backend's video analysis (an ffprobe-shaped report plus facts of its own), and the plain
// stream facts the application derives from it before saving a stream record.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "backend/coding_rules.hpp"
#include "backend/media_asset.hpp"

namespace tavek::backend {

using TextMap = std::map<std::string, std::string>;

struct VideoAnalysisRequest {
  std::string url;
  // Optional, so a request can leave the timeout unstated instead of sending a number.
  std::optional<std::int64_t> timeout;
  TAVEK_CODABLE(VideoAnalysisRequest,
                url,
                timeout)
};

struct FormatTags {
  // Presence matters even for empty text: stringArray prints a line for each field that is set,
  // whatever it holds.
  std::optional<std::string> encoder, title, year, desc, description, artist, date, creationTime;
  bool operator==(const FormatTags&) const = default;
  // One "name: value" line per present tag, in a fixed order.
  std::vector<std::string> stringArray() const;
  // A bare entry goes by the member's own name, and a parenthesised pair gives the JSON name where
  // it differs. A new member has to be added here as well as above, or it stays out of the coded
  // form.
  TAVEK_CODABLE(FormatTags,
                encoder,
                title,
                year,
                desc,
                description,
                artist,
                date,
                (creationTime, "creation_time"))
};

// The container-level part of the reply. mediaAssetFacts reads only its tags directly; the other
// members reach the record through the encoded reply.
struct VideoFormat {
  std::optional<std::string> filename;
  std::string formatName;
  std::string duration;  // numbers as text stay text
  std::optional<std::string> size;
  std::optional<std::string> bitRate;
  // A count as reported, which nothing here checks against the streams list; use streams.size() to
  // walk the streams.
  std::int64_t nbStreams = 0;
  std::optional<std::int64_t> nbPrograms;
  std::optional<std::string> formatLongName;
  std::optional<std::string> startTime;
  std::optional<std::int64_t> probeScore;
  std::optional<FormatTags> tags;
  bool operator==(const VideoFormat&) const = default;
  TAVEK_CODABLE(VideoFormat,
                filename,
                (formatName, "format_name"),
                duration,
                size,
                (bitRate, "bit_rate"),
                (nbStreams, "nb_streams"),
                (nbPrograms, "nb_programs"),
                (formatLongName, "format_long_name"),
                (startTime, "start_time"),
                (probeScore, "probe_score"),
                tags)
};

// Flags held as integers, as ffprobe writes them, with 0 for not set. None of the fact methods
// read them: the first stream of a kind is chosen by its place in the list, not by its default
// flag.
struct Disposition {
  // The trailing underscore is needed because default is a C++ keyword; the coding list maps the
  // member to "default".
  std::int64_t default_ = 0, dub = 0, original = 0, comment = 0, lyrics = 0, karaoke = 0, forced = 0,
               hearingImpaired = 0, visualImpaired = 0, cleanEffects = 0, attachedPic = 0, timedThumbnails = 0,
               nonDiegetic = 0, captions = 0, descriptions = 0, metadata = 0, dependent = 0, stillImage = 0;
  bool operator==(const Disposition&) const = default;
  TAVEK_CODABLE(Disposition,
                (default_, "default"),
                dub,
                original,
                comment,
                lyrics,
                karaoke,
                forced,
                (hearingImpaired, "hearing_impaired"),
                (visualImpaired, "visual_impaired"),
                (cleanEffects, "clean_effects"),
                (attachedPic, "attached_pic"),
                (timedThumbnails, "timed_thumbnails"),
                (nonDiegetic, "non_diegetic"),
                captions,
                descriptions,
                metadata,
                dependent,
                (stillImage, "still_image"))
};

// The type text and the flags are independent inputs: hdrType() reads only the text, isHDR() only
// the flags. Changing one does not change the other.
struct HDRMetadata {
  std::optional<std::string> hdrType;
  // Absent and false mean the same to isHDR() but differ under ==, and so do two replies that
  // differ only in this.
  std::optional<bool> dolbyVision, hdr10, hdr10Plus, hlg;
  std::optional<std::int64_t> dvProfile;
  bool operator==(const HDRMetadata&) const = default;
  TAVEK_CODABLE(HDRMetadata,
                (hdrType, "hdr_type"),
                (dolbyVision, "dolby_vision"),
                hdr10,
                (hdr10Plus, "hdr10_plus"),
                hlg,
                (dvProfile, "dv_profile"))
};

// Its presence on a stream steers the audio facts: audiosStream() lists only streams that have it,
// and audioLanguages() then takes its language instead of the "language" tag.
struct AudioMetadata {
  // Not optional, so a language that is not known can only show as an empty text, which is passed
  // on as it is.
  std::string language;
  std::int64_t channels = 0;
  std::string channelLayout;
  std::string formatType;
  bool operator==(const AudioMetadata&) const = default;
  TAVEK_CODABLE(AudioMetadata,
                language,
                channels,
                (channelLayout, "channel_layout"),
                (formatType, "format_type"))
};

// One shape for every kind of stream, so a member that makes no sense for a kind is simply absent,
// such as width on an audio stream. Check codecType before relying on the others.
struct VideoStream {
  std::string codecName;
  std::string codecType;  // "video", "audio", "subtitle" or anything else
  std::optional<std::int64_t> width, height;
  // bitRate is text in bits per second and is parsed when a fact is asked for; text that does not
  // parse counts as missing. frameRate is used by fps() only when the numeric fps is absent.
  std::optional<std::string> frameRate, bitRate, codecLongName, profile;
  std::optional<std::int64_t> hasBFrames;
  std::optional<std::string> displayAspectRatio, pixFmt;
  std::optional<std::int64_t> level;
  std::optional<std::string> colorRange, colorSpace, colorTransfer, colorPrimaries, chromaLocation;
  std::optional<std::int64_t> refs;
  // These are carried through for the encoded reply; fps() does not fall back to either of the two
  // rates.
  std::optional<std::string> rFrameRate, avgFrameRate, timeBase;
  std::optional<std::int64_t> startPts;
  std::optional<Disposition> disposition;
  std::optional<HDRMetadata> hdrMetadata;
  std::optional<double> fps;
  // Holds free names and values; the facts look up only "language" here, with that exact spelling.
  std::optional<TextMap> tags;
  std::optional<AudioMetadata> audioMetadata;
  // In kilobits, unlike bitRate. audiosStream() uses this value alone, while audioBitrate() turns
  // to it only after bitRate.
  std::optional<double> audioBitrateKbps;
  bool operator==(const VideoStream&) const = default;
  TAVEK_CODABLE(VideoStream,
                (codecName, "codec_name"),
                (codecType, "codec_type"),
                width,
                height,
                (frameRate, "frame_rate"),
                (bitRate, "bit_rate"),
                (codecLongName, "codec_long_name"),
                profile,
                (hasBFrames, "has_b_frames"),
                (displayAspectRatio, "display_aspect_ratio"),
                (pixFmt, "pix_fmt"),
                level,
                (colorRange, "color_range"),
                (colorSpace, "color_space"),
                (colorTransfer, "color_transfer"),
                (colorPrimaries, "color_primaries"),
                (chromaLocation, "chroma_location"),
                refs,
                (rFrameRate, "r_frame_rate"),
                (avgFrameRate, "avg_frame_rate"),
                (timeBase, "time_base"),
                (startPts, "start_pts"),
                disposition,
                (hdrMetadata, "hdr_metadata"),
                fps,
                tags,
                (audioMetadata, "audio_metadata"),
                (audioBitrateKbps, "audio_bitrate_kbps"))
};

// Each boundary is held twice. In ffprobe's output start and end count units of timeBase while the
// text times are in seconds: with a timeBase of "1/1000", a start of 90000 is 90 seconds.
struct VideoChapter {
  std::int64_t id = 0;
  std::string timeBase;
  std::int64_t start = 0;
  std::string startTime;
  std::int64_t end = 0;
  std::string endTime;
  std::optional<TextMap> tags;
  bool operator==(const VideoChapter&) const = default;
  TAVEK_CODABLE(VideoChapter,
                id,
                (timeBase, "time_base"),
                start,
                (startTime, "start_time"),
                end,
                (endTime, "end_time"),
                tags)
};

// The whole reply and the source of every fact below. The methods are const and return values, so
// results stay valid after the reply is gone.
struct VideoAnalysisResponse {
  std::string url;
  VideoFormat format;
  // The order carries meaning: the single-value facts take the first stream of a kind, so sorting
  // this list can change the codec, language, size and score.
  std::vector<VideoStream> streams;
  // Absent and an empty list are different values, both for == and for a reader that tests
  // presence.
  std::optional<std::vector<VideoChapter>> chapters;
  double analysisTime = 0;
  // When this is absent, mediaAssetFacts records a size of 1.
  std::optional<std::int64_t> fileSize;
  std::string ffprobeVersion;
  bool operator==(const VideoAnalysisResponse&) const = default;

  TAVEK_CODABLE(VideoAnalysisResponse,
                url,
                format,
                streams,
                chapters,
                (analysisTime, "analysis_time"),
                (fileSize, "file_size"),
                (ffprobeVersion, "ffprobe_version"))

  // ---- facts; every one is computed from the streams on each call ----
  std::vector<VideoStream> videoStreams() const;
  std::vector<VideoStream> audioStreams() const;
  std::vector<VideoStream> subtitleStreams() const;
  // Not the same as audioStreams(): that one copies the raw streams, while this one builds
  // AudioStream tracks and leaves out streams without audioMetadata.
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

// The technical facts of an analysed file as a stream record: codecs, tracks, sizes, the whole
// reply as ffprobeData, marked available. Who the file belongs to (title, provider, ids, user) is
// the caller's to fill.
MediaAssetInfo mediaAssetFacts(const VideoAnalysisResponse& analysis);

}  // namespace tavek::backend
