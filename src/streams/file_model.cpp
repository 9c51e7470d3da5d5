#include "streams/file_model.hpp"

#include "platform/log.hpp"
#include "platform/text.hpp"
#include "streams/title_words.hpp"

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

#include <array>
#include <charconv>
#include <chrono>
#include <mutex>
#include <memory>
#include <vector>

namespace tavek::streams {

// ---------------------------------------------------------------------------------------------
// OmbexFileType

StreamType streamType(const OmbexFileType& fileType) {
  switch (fileType.kind) {
    case OmbexFileType::Kind::episode: return StreamType::makeEpisode(fileType.season, fileType.episode);
    case OmbexFileType::Kind::trailer: return StreamType::trailer();
    case OmbexFileType::Kind::movie: return StreamType::movie();
    case OmbexFileType::Kind::other: return StreamType::other();
  }
  return StreamType::other();
}

std::string describe(const OmbexFileType& type) { return describe(streamType(type)); }

std::ostream& operator<<(std::ostream& out, const OmbexFileType& type) { return out << describe(type); }

// ---------------------------------------------------------------------------------------------
// FileTypeCache

FileTypeCache& FileTypeCache::shared() {
  static FileTypeCache cache;
  return cache;
}

std::optional<OmbexFileType> FileTypeCache::find(StreamSource source, const std::string& ident) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find({source, ident});
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

OmbexFileType FileTypeCache::insert(StreamSource source, const std::string& ident, OmbexFileType type) {
  std::lock_guard lock(mutex_);
  return entries_.try_emplace({source, ident}, std::move(type)).first->second;
}

std::size_t FileTypeCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

// ---------------------------------------------------------------------------------------------
// Patterns. Compiled once per process (a compiled RegexPattern is safe to share between threads);
// each thread keeps its own matchers over them, since a RegexMatcher is not.

namespace {

struct EpisodeRow {
  const char* pattern;
  int seasonGroup;  // 0: the pattern names no season
  int episodeGroup;
};

struct QualityRow {
  const char* pattern;
  StreamQuality quality;
};

constexpr std::array<QualityRow, 6> kQualityRows{{
    {R"(\b(4k|2160p|uhd)\b)", StreamQuality::UHD2160p},
    {R"(\b(1080p|fullhd|fhd)\b)", StreamQuality::HD1080p},
    {R"(\b(720p|hd)\b)", StreamQuality::HD720p},
    {R"(\b(480p|sd)\b)", StreamQuality::SD},
    {R"(\b(dvd|dvdscr)\b)", StreamQuality::unknown},
    {R"(\b(kinorip|cam|camrip|ts|telesync|r5|dvdscr)\b)", StreamQuality::unknown},
}};

// Tried in this order; the first row that matches decides. Several rows overlap on purpose
// (matching ignores case); the order is what makes "10x100" read as season 10, episode 10.
constexpr std::array<EpisodeRow, 14> kEpisodeRows{{
    {R"(S(\d{1,2})E(\d{1,2}))", 1, 2},
    {R"(S(\d{1,2})\s*x\s*E(\d{1,2}))", 1, 2},
    {R"(s(\d{1,2})e(\d{1,2}))", 1, 2},
    {R"(s(\d{1,2})\s*x\s*e(\d{1,2}))", 1, 2},
    {R"((\d{1,2})\s*x(\d{1,2}))", 1, 2},
    {R"(s(\d{1,2})\s+e(\d{1,2}))", 1, 2},
    {R"((\d{1,2})x(\d{1,2}))", 1, 2},
    {R"(Season\s*(\d{1,2})\s*Episode\s*(\d{1,2}))", 1, 2},
    {R"(Episode\s*(\d{1,2}))", 0, 1},
    {R"(Ep\s*(\d{1,2}))", 0, 1},
    {R"(E(\d{1,2}))", 0, 1},
    {R"(\b(\d{1,2})\s+(\d{2})\b)", 1, 2},
    {R"(\[(\d+)x(\d+)\])", 1, 2},
    {R"(\(s\s*(\d+)\s*e\s*(\d+)\))", 1, 2},
}};

constexpr const char* kYearPattern = R"(\b\d{4}\b)";
// A frame size such as 1920x1080; run on the lower-cased name, case significant. A match can
// only start where a run of digits starts (the leftmost match always does), and saying so keeps
// a name with a long run of digits from being scanned again from each of its digits.
constexpr const char* kFrameSizePattern = R"((?<!\d)\d{3,}x\d{3,})";

constexpr std::array<const char*, 7> kVideoExtensions{"mp4", "mkv", "avi", "webm", "mov", "flv", "wmv"};

// nullptr when the pattern does not compile (such a row is skipped).
std::unique_ptr<icu::RegexPattern> compile(const char* pattern, uint32_t flags, bool report = false) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError;
  std::unique_ptr<icu::RegexPattern> compiled(
      icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), flags, parseError, status));
  if (U_FAILURE(status)) {
    if (report) platform::logLine("\"Chyba pri vytváraní regex ", platform::console::SystemMessage(u_errorName(status)), "\"");
    return nullptr;
  }
  return compiled;
}

struct Patterns {
  std::vector<std::unique_ptr<icu::RegexPattern>> quality;
  std::vector<std::unique_ptr<icu::RegexPattern>> episode;
  std::unique_ptr<icu::RegexPattern> year;
  std::unique_ptr<icu::RegexPattern> frameSize;

  Patterns() {
    for (const auto& row : kQualityRows) quality.push_back(compile(row.pattern, UREGEX_CASE_INSENSITIVE));
    for (const auto& row : kEpisodeRows) episode.push_back(compile(row.pattern, UREGEX_CASE_INSENSITIVE));
    year = compile(kYearPattern, UREGEX_CASE_INSENSITIVE, true);
    frameSize = compile(kFrameSizePattern, 0);
  }
};

const Patterns& patterns() {
  // Never destroyed: a search's thread may still read the patterns while the process ends (the
  // first search builds them beside its own work).
  static const Patterns* shared = new Patterns();
  return *shared;
}

std::unique_ptr<icu::RegexMatcher> makeMatcher(const icu::RegexPattern* pattern) {
  if (pattern == nullptr) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(status));
  if (U_FAILURE(status)) return nullptr;
  return matcher;
}

// This thread's matchers over the shared patterns. A matcher keeps a reference to the text it was
// last reset to; every use resets it first, so a stale reference is never read.
struct Matchers {
  std::vector<std::unique_ptr<icu::RegexMatcher>> quality;
  std::vector<std::unique_ptr<icu::RegexMatcher>> episode;
  std::unique_ptr<icu::RegexMatcher> year;
  std::unique_ptr<icu::RegexMatcher> frameSize;

  Matchers() {
    const Patterns& p = patterns();
    for (const auto& pattern : p.quality) quality.push_back(makeMatcher(pattern.get()));
    for (const auto& pattern : p.episode) episode.push_back(makeMatcher(pattern.get()));
    year = makeMatcher(p.year.get());
    frameSize = makeMatcher(p.frameSize.get());
  }
};

Matchers& matchers() {
  thread_local Matchers perThread;
  return perThread;
}

bool findIn(icu::RegexMatcher& matcher, const icu::UnicodeString& text) {
  matcher.reset(text);
  UErrorCode status = U_ZERO_ERROR;
  const bool found = matcher.find(0, status);
  return U_SUCCESS(status) && found;
}

// A decimal integer made of ASCII digits only ("٣" or an overflow gives none).
std::optional<std::int64_t> parseInteger(const std::string& text) {
  std::int64_t value = 0;
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (begin == end) return std::nullopt;
  auto [ptr, error] = std::from_chars(begin, end, value);
  if (error != std::errc() || ptr != end) return std::nullopt;
  return value;
}

std::optional<std::int64_t> groupNumber(icu::RegexMatcher& matcher, int group) {
  if (group <= 0 || group > matcher.groupCount()) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  if (matcher.start(group, status) < 0 || U_FAILURE(status)) return std::nullopt;  // did not take part
  icu::UnicodeString value = matcher.group(group, status);
  if (U_FAILURE(status)) return std::nullopt;
  std::string utf8;
  value.toUTF8String(utf8);
  return parseInteger(utf8);
}

std::string lowercased(std::string_view text) {
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  unicode.toLower(icu::Locale::getRoot());
  std::string result;
  unicode.toUTF8String(result);
  return result;
}

// The text without any occurrence of `what`, found left to right without overlaps, built in one
// pass: findAndReplace moves the rest of the text at every removal, which a name made of many
// occurrences turns into quadratic time.
icu::UnicodeString withoutAll(const icu::UnicodeString& text, const icu::UnicodeString& what) {
  icu::UnicodeString out;
  int32_t start = 0;
  for (int32_t found; (found = text.indexOf(what, start)) >= 0; start = found + what.length())
    out.append(text, start, found - start);
  out.append(text, start, text.length() - start);
  return out;
}

icu::UnicodeString unicodeOf(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

// The lower-cased last non-empty dot-separated piece of the name, else the fallback lower-cased.
std::string extensionOf(std::string_view name, std::string_view fallback) {
  if (name.find('.') != std::string_view::npos) {
    std::string_view trimmed = name;
    while (!trimmed.empty() && trimmed.back() == '.') trimmed.remove_suffix(1);
    if (!trimmed.empty()) {
      const auto dot = trimmed.rfind('.');
      return lowercased(dot == std::string_view::npos ? trimmed : trimmed.substr(dot + 1));
    }
  }
  return lowercased(fallback);
}

bool isVideoExtension(const std::string& extension) {
  for (const char* video : kVideoExtensions) {
    if (extension == video) return true;
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Analysis

StreamQuality parseQuality(std::string_view text) {
  const icu::UnicodeString unicode = unicodeOf(text);
  Matchers& m = matchers();
  for (std::size_t row = 0; row < kQualityRows.size(); ++row) {
    if (m.quality[row] && findIn(*m.quality[row], unicode)) return kQualityRows[row].quality;
  }
  return StreamQuality::unknown;
}

namespace {

std::int64_t calendarYearNow() {
  UErrorCode status = U_ZERO_ERROR;
  icu::GregorianCalendar calendar(status);  // now, in the default time zone
  if (U_FAILURE(status)) return 0;
  const std::int32_t year = calendar.get(UCAL_EXTENDED_YEAR, status);
  return U_SUCCESS(status) ? year : 0;
}

}  // namespace

std::int64_t currentCalendarYear() {
  // Every file name of a search reply asks (hundreds a reply), and a calendar costs tens of
  // microseconds to make on a fresh thread; the year is read again once a minute, so a new
  // year or another time zone shows within that.
  static std::mutex mutex;
  static std::int64_t year = 0;
  static std::chrono::steady_clock::time_point readAt;
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex);
  if (year == 0 || now - readAt >= std::chrono::minutes(1)) {
    year = calendarYearNow();
    readAt = now;
  }
  return year;
}

void prepareFileNameAnalysis() {
  (void)parseYear("Title.1999.1080p.mkv");  // the patterns and the calendar year
  (void)parseQuality("Title.1999.1080p.mkv");
  (void)normalizedFileName("Title.1999.1080p.mkv", "mkv");
  (void)platform::normalizedTitle("Title");
  (void)platform::toLower("Title");
}

std::optional<std::int64_t> parseYear(std::string_view text) { return parseYear(text, currentCalendarYear()); }

std::optional<std::int64_t> parseYear(std::string_view text, std::int64_t currentYear) {
  Matchers& m = matchers();
  if (!m.year) return std::nullopt;
  const icu::UnicodeString unicode = unicodeOf(text);
  if (!findIn(*m.year, unicode)) return std::nullopt;  // only the first four-digit group counts
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString matched = m.year->group(status);
  if (U_FAILURE(status)) return std::nullopt;
  std::string utf8;
  matched.toUTF8String(utf8);
  const auto year = parseInteger(utf8);
  if (!year || *year < 1900 || *year > currentYear) return std::nullopt;
  return year;
}

OmbexFileType classifyFileName(std::string_view name, std::string_view fileExtension) {
  if (!isVideoExtension(extensionOf(name, fileExtension))) return OmbexFileType::other();

  icu::UnicodeString cleaned = unicodeOf(name);
  cleaned.findAndReplace(u"_", u" ");
  cleaned.findAndReplace(u"-", u" ");
  cleaned.findAndReplace(u".", u" ");
  cleaned.toLower(icu::Locale::getRoot());
  cleaned = withoutAll(cleaned, u"x264");
  cleaned = withoutAll(cleaned, u"x265");

  Matchers& m = matchers();
  if (m.frameSize) {
    m.frameSize->reset(cleaned);
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString withoutFrameSize = m.frameSize->replaceAll(icu::UnicodeString(), status);
    if (U_SUCCESS(status)) cleaned = withoutFrameSize;
  }

  std::optional<OmbexFileType> episode;
  for (std::size_t row = 0; row < kEpisodeRows.size() && !episode; ++row) {
    icu::RegexMatcher* matcher = m.episode[row].get();
    if (matcher == nullptr || !findIn(*matcher, cleaned)) continue;
    episode = OmbexFileType::makeEpisode(groupNumber(*matcher, kEpisodeRows[row].seasonGroup),
                                         groupNumber(*matcher, kEpisodeRows[row].episodeGroup));
  }

  if (cleaned.indexOf(u"teaser") >= 0 || cleaned.indexOf(u"trailer") >= 0) return OmbexFileType::trailer();
  return episode ? *episode : OmbexFileType::movie();
}

OmbexFileType parseFileType(StreamSource source, std::string_view name, const std::string& ident,
                            std::string_view fileExtension, FileTypeCache& cache) {
  if (auto cached = cache.find(source, ident)) return *cached;
  return cache.insert(source, ident, classifyFileName(name, fileExtension));
}

}  // namespace tavek::streams
