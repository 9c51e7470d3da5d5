/*
 * Turns an analysis reply into the plain facts a stream record needs. The anonymous helpers pick
 * streams by their codecType and turn bit rates and frame rates into whole numbers; the const
 * methods build on them, most looking only at the first stream of a kind, while the list-returning
 * ones walk all streams. mediaAssetFacts calls these methods one by one and fills the record.
 * Nothing is cached, so the answers follow the current contents of streams, and missing data ends
 * in a zero, an empty text or "sdr" rather than an error.
 */
#include "backend/video_analysis.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "platform/log.hpp"

namespace tavek::backend {

namespace {

// Returns copies in their original order; the kind is compared as exact text, so "Audio" would not
// match "audio".
std::vector<VideoStream> ofKind(const std::vector<VideoStream>& streams, const char* kind) {
  std::vector<VideoStream> out;
  for (const auto& s : streams) {
    if (s.codecType == kind) out.push_back(s);
  }
  return out;
}

// The pointer leads into the caller's vector, so it is valid only while that vector lives and is
// not changed. Callers must handle null, which means that there is no stream of this kind.
const VideoStream* firstOfKind(const std::vector<VideoStream>& streams, const char* kind) {
  for (const auto& s : streams) {
    if (s.codecType == kind) return &s;
  }
  return nullptr;
}

std::string lowered(std::string text) {
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char can hold for non-ASCII bytes.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Kilobits to whole bits per second: cut toward zero, then times 1000; 0 when it cannot fit.
std::int64_t kilobitsToBits(std::optional<double> kbps) {
  double value = kbps.value_or(0);
  if (!std::isfinite(value)) return 0;
  double bits = std::trunc(value) * 1000;
  // The bound lies just inside the 64-bit range (about 9.22e18), since casting a double that does
  // not fit is undefined. In the normal case 127.9 becomes 127 and then 127000.
  if (bits < -9.2e18 || bits > 9.2e18) return 0;
  return static_cast<std::int64_t>(bits);
}

// Rounded up to a whole number; 0 when not finite or out of range.
std::int64_t roundedUp(double value) {
  // Both checks are needed before the cast: this one stops NaN and infinities, the one after it
  // stops finite values beyond 64 bits.
  if (!std::isfinite(value)) return 0;
  double up = std::ceil(value);
  if (up < -9.2e18 || up > 9.2e18) return 0;
  return static_cast<std::int64_t>(up);
}

// Empty both when the stream has no tag map and when the map lacks the name. A tag that is present
// with an empty value is returned as an empty text.
std::optional<std::string> tag(const VideoStream& s, const char* name) {
  if (!s.tags) return std::nullopt;
  auto it = s.tags->find(name);
  if (it == s.tags->end()) return std::nullopt;
  return it->second;
}

}  // namespace

std::vector<std::string> FormatTags::stringArray() const {
  std::vector<std::string> lines;
  // The table holds pointers to the fields, so no text is copied until a line is built, and its
  // order is the order of the output.
  const std::pair<const std::optional<std::string>*, const char*> order[] = {
      {&encoder, "encoder: "}, {&title, "title: "},   {&year, "year: "}, {&desc, "desc: "},
      {&description, "description: "}, {&artist, "artist: "}, {&date, "date: "},
      {&creationTime, "creation_time: "}};
  for (const auto& [value, prefix] : order) {
    // Presence decides, not content: a title set to "" still yields the line "title: ".
    if (*value) lines.push_back(prefix + **value);
  }
  return lines;
}

std::vector<VideoStream> VideoAnalysisResponse::videoStreams() const { return ofKind(streams, "video"); }
std::vector<VideoStream> VideoAnalysisResponse::audioStreams() const { return ofKind(streams, "audio"); }
std::vector<VideoStream> VideoAnalysisResponse::subtitleStreams() const { return ofKind(streams, "subtitle"); }

// Lists only audio streams that carry audioMetadata, but numbers them among all audio streams.
// With three audio streams of which the second has no metadata, the result holds two tracks with
// positions 0 and 2.
std::vector<AudioStream> VideoAnalysisResponse::audiosStream() const {
  std::vector<AudioStream> tracks;
  std::int64_t position = 0;
  for (const auto& s : streams) {
    if (s.codecType != "audio") continue;
    if (s.audioMetadata) {
      const auto& m = *s.audioMetadata;
      tracks.push_back(AudioStream{s.codecName, m.channels, m.language, m.channelLayout, m.formatType,
                                   kilobitsToBits(s.audioBitrateKbps), position});
    }
    // Outside the metadata check on purpose: a skipped audio stream still uses up a number, so
    // later tracks keep their place among the audio streams.
    ++position;
  }
  return tracks;
}

std::vector<std::string> VideoAnalysisResponse::audioLanguages() const {
  std::vector<std::string> languages;
  for (const auto& s : streams) {
    if (s.codecType != "audio") continue;
    // Metadata wins over the tag even when its language is empty. A stream with neither adds
    // nothing, and repeated languages are kept, so an index in this list need not match a track's
    // position.
    if (s.audioMetadata) {
      languages.push_back(s.audioMetadata->language);
    } else if (auto language = tag(s, "language")) {
      languages.push_back(*language);
    }
  }
  return languages;
}

std::vector<std::string> VideoAnalysisResponse::subtitleLanguages() const {
  std::vector<std::string> languages;
  for (const auto& s : streams) {
    if (s.codecType != "subtitle") continue;
    if (auto language = tag(s, "language")) languages.push_back(*language);
  }
  return languages;
}

std::string VideoAnalysisResponse::audioCodec() const {
  const auto* a = firstOfKind(streams, "audio");
  return a ? a->codecName : "";
}

std::int64_t VideoAnalysisResponse::audioChannels() const {
  const auto* a = firstOfKind(streams, "audio");
  // The condition groups as (a && a->audioMetadata), so a missing stream and missing metadata both
  // give 0.
  return a && a->audioMetadata ? a->audioMetadata->channels : 0;
}

// Looks at the first audio stream alone: if that one names no language the result is empty, even
// when a later stream has one.
std::string VideoAnalysisResponse::firstAudioLanguage() const {
  const auto* a = firstOfKind(streams, "audio");
  if (!a) return "";
  if (a->audioMetadata) return a->audioMetadata->language;
  return tag(*a, "language").value_or("");
}

std::string VideoAnalysisResponse::audioChannelLayout() const {
  const auto* a = firstOfKind(streams, "audio");
  return a && a->audioMetadata ? a->audioMetadata->channelLayout : "";
}

std::int64_t VideoAnalysisResponse::audioBitrate() const {
  const auto* a = firstOfKind(streams, "audio");
  if (!a) return 0;
  // The stream's own bitRate text is preferred. When it is absent or does not parse, the kilobit
  // figure is used instead, so 640.0 there gives 640000.
  if (a->bitRate) {
    if (auto bits = parseIntegerText(*a->bitRate)) return *bits;
  }
  return kilobitsToBits(a->audioBitrateKbps);
}

std::int64_t VideoAnalysisResponse::videoHeight() const {
  const auto* v = firstOfKind(streams, "video");
  return v ? v->height.value_or(0) : 0;
}

std::int64_t VideoAnalysisResponse::videoWidth() const {
  const auto* v = firstOfKind(streams, "video");
  return v ? v->width.value_or(0) : 0;
}

std::string VideoAnalysisResponse::videoCodec() const {
  const auto* v = firstOfKind(streams, "video");
  std::string name = v ? v->codecName : "";
  // The lowered copy serves only the comparisons. A codec outside the list comes back in its own
  // spelling, so "HEVC" gives "h265" while "H264" stays "H264".
  std::string lower = lowered(name);
  if (lower == "mpeg1video") return "mpeg1";
  if (lower == "mpeg2video") return "mpeg2";
  if (lower == "mpeg4video") return "mpeg4";
  if (lower == "hevc") return "h265";
  return name;
}

// One flag set to true is enough, and an absent flag counts as false. The hdrType text is not
// consulted, so this answer and hdrType() come from separate fields.
bool VideoAnalysisResponse::isHDR() const {
  const auto* v = firstOfKind(streams, "video");
  if (!v || !v->hdrMetadata) return false;
  const auto& h = *v->hdrMetadata;
  return h.hdr10.value_or(false) || h.hdr10Plus.value_or(false) || h.dolbyVision.value_or(false) ||
         h.hlg.value_or(false);
}

std::string VideoAnalysisResponse::hdrType() const {
  const auto* v = firstOfKind(streams, "video");
  std::string kind = v && v->hdrMetadata ? v->hdrMetadata->hdrType.value_or("") : "";
  std::string lower = lowered(kind);
  if (lower == "dolby_vision") return "dolby vision";
  // Missing metadata, a missing type and "none" in any letter case all become "sdr"; any other
  // type except Dolby Vision passes through with its spelling intact.
  if (kind.empty() || lower == "none") return "sdr";
  return kind;
}

std::int64_t VideoAnalysisResponse::dolbyVisionProfile() const {
  const auto* v = firstOfKind(streams, "video");
  return v && v->hdrMetadata ? v->hdrMetadata->dvProfile.value_or(0) : 0;
}

std::int64_t VideoAnalysisResponse::videoBitrate() const {
  const auto* v = firstOfKind(streams, "video");
  if (!v || !v->bitRate) return 0;
  return parseIntegerText(*v->bitRate).value_or(0);
}

std::int64_t VideoAnalysisResponse::fps() const {
  const auto* v = firstOfKind(streams, "video");
  if (!v) return 0;
  // The numeric field wins whenever it is present, even if it is 0; the text is tried only without
  // it. Rounding up turns 23.976 into 24 and leaves 25.0 at 25.
  if (v->fps) return roundedUp(*v->fps);
  if (v->frameRate) {
    if (auto rate = parseDecimalText(*v->frameRate)) return roundedUp(*rate);
  }
  return 0;
}

std::int64_t VideoAnalysisResponse::qualityScore() const {
  const auto* v = firstOfKind(streams, "video");
  std::int64_t height = v ? v->height.value_or(0) : 0;
  // The height sets the base, with 50 also standing for a missing video stream or height. A
  // 2160-line HDR video with six-channel audio reaches 80 + 15 + 10 = 105 and is capped at 100; a
  // 1080-line one without HDR and with stereo audio stays at 70.
  std::int64_t score = height >= 2160 ? 80 : height >= 1080 ? 70 : height >= 720 ? 60 : 50;
  if (isHDR()) score += 15;
  const auto* a = firstOfKind(streams, "audio");
  if (a && a->audioMetadata && a->audioMetadata->channels >= 6) score += 10;
  return std::min<std::int64_t>(score, 100);
}

std::optional<std::string> VideoAnalysisResponse::jsonString() const {
  try {
    return encodeBody(*this);
  } catch (const std::exception& e) {
    platform::logLine("Failed to encode VideoAnalysisResponse to JSON: ", platform::console::Error(e));
    return std::nullopt;
  }
}

MediaAssetInfo mediaAssetFacts(const VideoAnalysisResponse& analysis) {
  MediaAssetInfo info;
  info.audioStreams = analysis.audiosStream();
  info.audioLanguages = analysis.audioLanguages();
  info.audioCodec = analysis.audioCodec();
  info.audioChannels = analysis.audioChannels();
  info.audioLanguage = analysis.firstAudioLanguage();
  info.audioChannelLayout = analysis.audioChannelLayout();
  // The format is filled from the same source as audioCodec, so the two fields are equal here; the
  // metadata's formatType reaches the record only through audioStreams.
  info.audioFormat = analysis.audioCodec();
  info.audioBitrate = analysis.audioBitrate();
  info.videoHeight = analysis.videoHeight();
  info.videoWidth = analysis.videoWidth();
  info.videoCodec = analysis.videoCodec();
  info.videoHdr = analysis.isHDR();
  info.video3d = false;
  info.hdrType = analysis.hdrType();
  info.dvProfile = analysis.dolbyVisionProfile();
  info.videoBitrate = analysis.videoBitrate();
  info.fps = analysis.fps();
  info.subtitleLanguages = analysis.subtitleLanguages();
  // An unknown size is recorded as 1, not 0 or absent, so readers of the record cannot tell it
  // from a real one-byte file.
  info.fileSize = analysis.fileSize.value_or(1);
  info.tags = analysis.format.tags ? analysis.format.tags->stringArray() : std::vector<std::string>{};
  info.qualityScore = analysis.qualityScore();
  info.available = true;
  info.ffprobeData = analysis.jsonString();
  return info;
}

}  // namespace tavek::backend
