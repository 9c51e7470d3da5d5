/*
 * Turns titles into comparison keys, changes letter case, trims white space, composes Unicode,
 * parses whole numbers and formats local dates. ICU does the Unicode work on UTF-16 strings, while
 * text that is plain ASCII, or has no code point from U+0300 on, skips it on some paths. The title
 * key is the longest path: fold marks, replace "'s", lower-case, then blank out and collapse, with
 * the ASCII and ICU branches taking the same steps in the same order so that their keys agree. The
 * shared ICU objects are built on first use and only read afterwards.
 */
#include "platform/text.hpp"

#include <unicode/locid.h>
#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <charconv>
#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace tavek::platform {
namespace {

bool isAscii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// ICU owns the instance, so it must not be deleted. If the lambda throws, the static stays
// uninitialised and the next call tries again.
const icu::Normalizer2& nfd() {
  static const icu::Normalizer2* normalizer = [] {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU NFD normaliser unavailable");
    return n;
  }();
  return *normalizer;
}

const icu::Normalizer2& nfc() {
  static const icu::Normalizer2* normalizer = [] {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU NFC normaliser unavailable");
    return n;
  }();
  return *normalizer;
}

// Canonical decomposition, nonspacing marks removed, recomposed: "Ť" -> "T", "é" -> "e".
// Letters without a decomposition ("ł", "ø") are not marks and stay.
icu::UnicodeString fold(const icu::UnicodeString& text) {
  // ICU calls do nothing once `status` holds a failure, so each result is checked before it is
  // used: a failed decomposition returns the input, a failed recomposition the stripped text.
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString decomposed = nfd().normalize(text, status);
  if (U_FAILURE(status)) return text;
  icu::UnicodeString stripped;
  // Reserves the final capacity up front, since stripping can only shorten the text; releasing
  // with length 0 leaves the string empty for the appends.
  stripped.getBuffer(decomposed.length());
  stripped.releaseBuffer(0);
  for (int32_t i = 0; i < decomposed.length();) {
    UChar32 c = decomposed.char32At(i);
    if (u_charType(c) != U_NON_SPACING_MARK) stripped.append(c);
    // Steps by one or two UTF-16 units, so a surrogate pair is read as a single code point.
    i += U16_LENGTH(c);
  }
  icu::UnicodeString composed = nfc().normalize(stripped, status);
  return U_FAILURE(status) ? stripped : composed;
}

// "[^a-zA-Z0-9 ]" matched without regard to case keeps what case-folds into the class:
// besides ASCII that is "ſ" (long s) and "K" (Kelvin sign), whatever ICU's data says.
const icu::UnicodeSet& keptCharacters() {
  static const icu::UnicodeSet* set = [] {
    UErrorCode status = U_ZERO_ERROR;
    auto* s = new icu::UnicodeSet(icu::UnicodeString(u"[a-zA-Z0-9 ]"), status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU set unavailable");
    // Closing over case can add multi-character strings as well as single code points; they are
    // removed because the set is asked about one code point at a time. Freezing makes it
    // immutable, so threads can share it.
    s->closeOver(USET_CASE_INSENSITIVE);
    s->removeAllStrings();
    s->freeze();
    return s;
  }();
  return *set;
}

bool keptAscii(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ';
}

// Single left-to-right pass over non-overlapping pairs of blanks (in place: the text only shrinks).
template <class String>
void collapsePairs(String& text) {
  std::size_t out = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    text[out++] = text[i];
    if (text[i] == ' ' && i + 1 < text.size() && text[i + 1] == ' ') ++i;
  }
  text.resize(out);
}

// Steps from ":" onwards, over single code points (char for ASCII text, char32_t otherwise).
template <class String, class Keep>
String finishSteps(String text, Keep keep) {
  for (auto& c : text)
    if (c == ':') c = ' ';
  collapsePairs(text);
  for (auto& c : text)
    if (!keep(static_cast<char32_t>(c))) c = ' ';
  collapsePairs(text);
  return text;
}

// Only a lower-case "s" matches, and the callers run this step before lower-casing: "Bob's" gives
// "Bob ", while "BOB'S" keeps its S and later becomes "bob s".
void replaceApostropheS(std::string& text) {
  std::size_t out = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\'' && i + 1 < text.size() && text[i + 1] == 's') {
      text[out++] = ' ';
      ++i;
    } else {
      text[out++] = text[i];
    }
  }
  text.resize(out);
}

std::string toUtf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::tm localTime(Date date) {
  // Flooring sends a time before 1970 with a fraction to the earlier second: -0.5 s becomes -1,
  // not 0, which could be another day.
  std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(date));
  std::tm tm{};
  if (!localtime_r(&seconds, &tm)) throw std::out_of_range("date outside the calendar");
  return tm;
}

// The year of the era, as the Gregorian calendar numbers it (1 BC is year 1 of the era before).
long long yearOfEra(const std::tm& tm) {
  // Widened before adding 1900 so that the sum cannot overflow an int. A result of 0 is 1 BC and
  // gives 1; -1 gives 2.
  long long y = static_cast<long long>(tm.tm_year) + 1900;
  return y > 0 ? y : 1 - y;
}

}  // namespace

// Walks inwards from both ends by code point, not by byte, so wide blanks such as U+00A0 go whole.
// Ill-formed UTF-8 decodes to a negative value and stops the walk, which keeps those bytes. For
// text that is all white space the first loop reaches the end, the second never runs, and the
// result is empty.
std::string trimmedWhitespace(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t start = 0;
  while (start < length) {
    int32_t next = start;
    UChar32 c;
    U8_NEXT(bytes, next, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    start = next;
  }
  int32_t end = length;
  while (end > start) {
    int32_t previous = end;
    UChar32 c;
    U8_PREV(bytes, 0, previous, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = previous;
  }
  return std::string(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

// The lead byte carries the top bits and each following byte six more: U+00E9 gives 0xC0 | 3 and
// 0x80 | 0x29, the bytes C3 A9.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string foldDiacritics(std::string_view text) {
  if (isAscii(text)) return std::string(text);
  return toUtf8(fold(icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))));
}

std::string toLower(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The root locale keeps the result independent of the user's language; under Turkish rules "I"
  // would become a dotless "ı".
  return toUtf8(u.toLower(icu::Locale::getRoot()));
}

// `text` is not touched until the final assignment, so positions found in it stay valid throughout
// the loop. Replacement text is not searched again.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  for (std::size_t found; (found = text.find(from, start)) != std::string::npos; start = found + from.size()) {
    out.append(text, start, found - start);
    out.append(to);
  }
  // `from` is not empty here, so a match always moves `start` past 0, even a match at the very
  // beginning.
  if (start == 0) return;  // nothing found
  out.append(text, start, std::string::npos);
  text = std::move(out);
}

std::optional<std::int64_t> wholeNumber(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  // Checking the digits after taking off one sign is what refuses "+-1"; from_chars alone would
  // accept the "-1" left once the "+" is gone.
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  // from_chars takes a "-" but no "+"; parsing with the sign keeps the most negative value.
  if (text.front() == '+') text.remove_prefix(1);
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number beyond 64 bits is reported as an error here and gives none instead of a clipped
  // value.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string toUpper(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  return toUtf8(u.toUpper(icu::Locale::getRoot()));
}

// "Čapek's: R.U.R." folds to "Capek's: R.U.R.", and ends as "capek r u r ". Letters outside the
// kept set, such as "ł" or Cyrillic ones, each turn into a blank.
std::string normalizedTitle(std::string_view title) {
  if (isAscii(title)) {
    // Folding and lower-casing leave ASCII as it is apart from the letter case.
    std::string text(title);
    replaceApostropheS(text);
    for (char& c : text)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return finishSteps(std::move(text), keptAscii);
  }
  icu::UnicodeString text =
      fold(icu::UnicodeString::fromUTF8(icu::StringPiece(title.data(), static_cast<int32_t>(title.size()))));
  text.findAndReplace(icu::UnicodeString(u"'s"), icu::UnicodeString(u" "));
  text.toLower(icu::Locale::getRoot());
  // One element per code point, so that a dropped character becomes exactly one blank instead of
  // one per UTF-8 byte.
  std::u32string points;
  points.reserve(static_cast<std::size_t>(text.length()));
  for (int32_t i = 0; i < text.length();) {
    UChar32 c = text.char32At(i);
    points.push_back(static_cast<char32_t>(c));
    i += U16_LENGTH(c);
  }
  const icu::UnicodeSet& kept = keptCharacters();
  points = finishSteps(std::move(points),
                       [&](char32_t c) { return keptAscii(c) || kept.contains(static_cast<UChar32>(c)); });
  std::string out;
  out.reserve(points.size());
  for (char32_t c : points) appendUtf8(out, c);
  return out;
}

int year(Date date) { return static_cast<int>(yearOfEra(localTime(date))); }

std::string dayString(Date date) {
  std::tm tm = localTime(date);
  // Large enough for the widest values the format can produce: 20 characters for the year, 11 for
  // each int and two dashes make 44, plus the terminator.
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%04lld-%02d-%02d", yearOfEra(tm), tm.tm_mon + 1, tm.tm_mday);
  return buffer;
}

bool mayNeedNFC(std::string_view text) {
  // Every code point below U+0300 is its own NFC form; their UTF-8 lead bytes are below 0xCC.
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0xCC) return true;
  return false;
}

std::string toNFC(std::string_view text) {
  if (!mayNeedNFC(text)) return std::string(text);
  UErrorCode status = U_ZERO_ERROR;
  const icu::StringPiece piece(text.data(), static_cast<std::int32_t>(text.size()));
  if (nfc().isNormalizedUTF8(piece, status) && U_SUCCESS(status)) return std::string(text);
  // The check above may have left a failure in `status`, which would make the next ICU call return
  // without doing anything.
  status = U_ZERO_ERROR;
  std::string out;
  icu::StringByteSink<std::string> sink(&out, static_cast<std::int32_t>(text.size()));
  nfc().normalizeUTF8(0, piece, sink, nullptr, status);
  // Ill-formed text (nothing ICU can normalise) is drawn as it came.
  return U_SUCCESS(status) ? out : std::string(text);
}

}  // namespace tavek::platform
