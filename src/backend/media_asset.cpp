/*
 * Builds the display texts of a media record and holds the tolerant number readers used while it
 * is decoded. Both text methods collect their parts in a list and join them at the end, so a part
 * left out leaves no stray separator. The readers called by the header's field coders fall back to
 * 0 where the strict decoding fails, while the text parsers return nothing for text they do not
 * accept.
 */
#include "backend/media_asset.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>

#include "platform/text.hpp"

namespace tavek::backend {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

// Whole number toward zero, or nothing when it does not fit 64 bits.
std::optional<std::int64_t> truncated(double value) {
  // Catches NaN as well, which would pass both range comparisons below.
  if (!std::isfinite(value)) return std::nullopt;
  double t = std::trunc(value);
  if (t < -9223372036854775808.0 || t >= 9223372036854775808.0) return std::nullopt;
  return static_cast<std::int64_t>(t);
}

}  // namespace

std::optional<std::int64_t> parseIntegerText(std::string_view text) { return platform::wholeNumber(text); }

// Scans the whole text against the accepted form first and only then converts it, so that blanks,
// "inf" and "nan" are turned away before from_chars sees them.
std::optional<double> parseDecimalText(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t mantissaStart = i, intDigits = 0, fracDigits = 0;
  while (i < text.size() && isDigit(text[i])) ++i, ++intDigits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && isDigit(text[i])) ++i, ++fracDigits;
  }
  // One digit on either side of the point is enough: "5." and ".5" pass, "." and "-" do not.
  if (intDigits + fracDigits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t expDigits = 0;
    while (i < text.size() && isDigit(text[i])) ++i, ++expDigits;
    if (expDigits == 0) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  // The sign is left out because from_chars does not accept a leading plus; a minus is applied to
  // the result at the end.
  std::string_view number = text.substr(mantissaStart);
  double value = 0;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  // Tested before the error code, since from_chars also reports the end of the number when the
  // value is out of range.
  if (end != number.data() + number.size()) return std::nullopt;
  if (error == std::errc::result_out_of_range) {
    value = std::numeric_limits<double>::infinity();  // callers treat a non-finite value as no number
  } else if (error != std::errc()) {
    return std::nullopt;
  }
  return text[0] == '-' ? -value : value;
}

std::string channelText(std::int64_t channels) {
  // The channel count itself is written before ".1ch": six channels give "6.1ch".
  if (channels >= 3) return std::to_string(channels) + ".1ch";
  return std::to_string(channels) + "ch";
}

// A value whose text does not fit the buffer, such as 1e80 with its 81 digits, gives "0".
std::string fixed(double value, int decimals) {
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (error != std::errc()) return "0";
  return std::string(buffer, end);
}

// Strict integer decoding comes first, so that large integers do not pass through a double. What
// it refuses is cut toward zero, so 23.976 gives 23, and a value beyond 64 bits gives 0.
std::int64_t lenientFps(const Json& value) {
  if (!value.is_number()) return 0;
  try {
    return platform::decodeValue<std::int64_t>(value, platform::exactCoding);
  } catch (const platform::DecodingError&) {
  }
  return truncated(value.get<double>()).value_or(0);
}

// Unlike the frame rate, a number with a fraction is not cut but gives 0. Text must hold a whole
// number: "7" gives 7, and "7.1" gives 0.
std::int64_t lenientDvProfile(const Json& value) {
  if (value.is_string()) return parseIntegerText(value.get_ref<const std::string&>()).value_or(0);
  if (!value.is_number()) return 0;
  try {
    return platform::decodeValue<std::int64_t>(value, platform::exactCoding);  // 5 and 5.0; 8.1 is no profile
  } catch (const platform::DecodingError&) {
    return 0;
  }
}

std::string MediaAssetInfo::resolution() const {
  return std::to_string(videoWidth) + "x" + std::to_string(videoHeight);
}

std::string MediaAssetInfo::normalizedName() const {
  std::vector<std::string> parts;
  struct Exact {
    std::int64_t w, h;
    const char* label;
  };
  static constexpr Exact exact[] = {{720, 480, "SD"},      {854, 480, "SD"},       {1280, 720, "HD Ready"},
                                    {1920, 1080, "Full HD"}, {2560, 1440, "QHD"},   {3840, 2160, "4K UHD"},
                                    {7680, 4320, "8K UHD"}};
  std::string label;
  // Width and height must both match; any other size is named by its height alone below. So
  // 3840x2160 is "4K UHD", but 3840x1600 becomes "Full HD" and 1920x800 becomes "HD".
  for (const auto& e : exact) {
    if (e.w == videoWidth && e.h == videoHeight) label = e.label;
  }
  if (label.empty()) {
    label = videoHeight >= 2160 ? "4K+" : videoHeight >= 1080 ? "Full HD" : videoHeight >= 720 ? "HD" : "SD";
  }
  parts.push_back(label);
  if (videoHdr) parts.push_back(hdrType && !hdrType->empty() ? *hdrType : "HDR");
  // Only the first source that has something is used: the tracks, then the language list in its
  // given order, then the single language.
  if (audioStreams && !audioStreams->empty()) {
    std::set<std::string> languages;  // byte order equals code-point order for UTF-8
    // The set sorts and drops repeats: tracks in sk, en, sk give "en, sk".
    for (const auto& track : *audioStreams) languages.insert(track.audioLanguage);
    parts.push_back("Audio: " + join(std::vector<std::string>(languages.begin(), languages.end()), ", "));
  } else if (!audioLanguages.empty()) {
    parts.push_back("Audio: " + join(audioLanguages, ", "));
  } else if (audioLanguage && !audioLanguage->empty()) {
    parts.push_back("Audio: " + *audioLanguage);
  }
  if (!subtitleLanguages.empty()) parts.push_back("Subs: " + join(subtitleLanguages, ", "));
  return join(parts, " ");
}

// Numbers below 1 count as unknown and are left out, which covers the 0 that the tolerant readers
// fall back to.
std::string MediaAssetInfo::description() const {
  std::vector<std::string> parts;
  parts.push_back(videoCodec);
  if (fps >= 1) parts.push_back(std::to_string(fps) + "fps");
  if (videoBitrate && *videoBitrate >= 1) parts.push_back(fixed(static_cast<double>(*videoBitrate) / 1e6, 1) + " Mbps");
  if (audioStreams && !audioStreams->empty()) {
    for (std::size_t i = 0; i < audioStreams->size(); ++i) {
      const auto& track = (*audioStreams)[i];
      std::string text = track.audioLanguage;
      if (track.audioCodec && !track.audioCodec->empty()) text += " " + *track.audioCodec;
      if (track.audioChannels >= 1) text += " " + channelText(track.audioChannels);
      // Whole division drops the rest: 192500 bits per second is shown as 192kbps.
      if (track.audioBitrate >= 1) text += " " + std::to_string(track.audioBitrate / 1000) + "kbps";
      // A single track gets no number. Several are counted from 1 by their place in the list, not
      // by trackIndex, which may have gaps.
      parts.push_back(audioStreams->size() == 1 ? "Audio: " + text
                                                 : "Audio " + std::to_string(i + 1) + ": " + text);
    }
  } else {
    // Without tracks the record's own audio fields are used, with the bit rate ahead of the
    // channels.
    std::string text = "Audio: " + audioCodec.value_or("");
    if (audioBitrate && *audioBitrate >= 1) text += " " + std::to_string(*audioBitrate / 1000) + "kbps";
    if (audioChannels && *audioChannels >= 1) text += " " + channelText(*audioChannels);
    parts.push_back(text);
  }
  if (fileSize >= 1) {
    // Units are decimal: 1500000000 bytes give "1.5 GB", and 700000000 stay below one gigabyte and
    // give "700 MB".
    double gigabytes = static_cast<double>(fileSize) / 1e9;
    parts.push_back(gigabytes >= 1 ? fixed(gigabytes, 1) + " GB"
                                   : fixed(static_cast<double>(fileSize) / 1e6, 0) + " MB");
  }
  if (qualityScore >= 1) parts.push_back("Quality: " + std::to_string(qualityScore));
  return join(parts, " \u2022 ");
}

}  // namespace tavek::backend
