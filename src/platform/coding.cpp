/*
 * Converts between JSON text and records that are described by field tables. Text passes the
 * nesting and size checks in parseJson before a tree is built; decodeRecord then matches the
 * object's keys to the table and hands the values to the fields, whose readers check type and
 * range. A failure travels outward as a DecodingError that gains a place at each record it leaves.
 * Writing and hashing walk the same table in its own order, so the order of fields is part of both
 * results. Key conversion between snake case and camel case goes through ICU once a piece is not
 * plain ASCII.
 */
#include "platform/coding.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace tavek::platform {
namespace {

using Kind = DecodingError::Kind;

// Sizes the fixed arrays in decodeRecord. The FieldTable constructor refuses a longer list, which
// is why the indexing there needs no check of its own.
constexpr std::size_t kMaxFields = 64;
// 512 open containers pass; the bracket that opens the 513th is refused.
constexpr std::size_t kMaxDepth = 512;

bool isAscii(std::string_view text) {
  for (char c : text) {
    // Without the cast, a platform with signed char would see bytes from 0x80 up as negative
    // numbers and take them for ASCII.
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

void appendCodePoint(std::string& out, UChar32 c) {
  char buffer[4];
  int32_t length = 0;
  UBool error = false;
  U8_APPEND(reinterpret_cast<uint8_t*>(buffer), length, 4, c, error);
  // U8_APPEND reports a value that is no encodable code point through `error`; nothing is appended
  // then. Four bytes are the longest UTF-8 form.
  if (!error) out.append(buffer, static_cast<std::size_t>(length));
}

// Locale-independent simple case mappings, code point by code point.
void appendLower(std::string& out, std::string_view piece) {
  if (isAscii(piece)) {
    for (char c : piece) out += asciiLower(c);
    return;
  }
  int32_t i = 0;
  const auto* s = reinterpret_cast<const uint8_t*>(piece.data());
  const auto n = static_cast<int32_t>(piece.size());
  while (i < n) {
    UChar32 c;
    U8_NEXT(s, i, n, c);
    // U8_NEXT gives a negative value for ill-formed bytes but still moves `i` on, so the loop ends
    // and the bad bytes become U+FFFD.
    appendCodePoint(out, c < 0 ? 0xFFFD : u_tolower(c));
  }
}

// Changes the whole piece, not just its start: "PATH" becomes "Path".
void appendCapitalized(std::string& out, std::string_view piece) {
  if (isAscii(piece)) {
    for (std::size_t i = 0; i < piece.size(); ++i) out += i == 0 ? asciiUpper(piece[i]) : asciiLower(piece[i]);
    return;
  }
  int32_t i = 0;
  const auto* s = reinterpret_cast<const uint8_t*>(piece.data());
  const auto n = static_cast<int32_t>(piece.size());
  bool first = true;
  while (i < n) {
    UChar32 c;
    U8_NEXT(s, i, n, c);
    if (c < 0) c = 0xFFFD;
    // Title case differs from upper case for a few letters: U+01C6 becomes U+01C5 here, where
    // upper case would give U+01C4.
    appendCodePoint(out, first ? u_totitle(c) : u_tolower(c));
    first = false;
  }
}

// True when reading through the snake-case strategy changes the key.
bool needsCamelConversion(std::string_view key) {
  // Underscores at either end do not count: "_id_" has the middle "id" and stays as it is, while
  // "_a_b" has the middle "a_b" and is converted. An empty key, or one of underscores alone, has
  // no middle.
  std::size_t first = key.find_first_not_of('_');
  if (first == std::string_view::npos) return false;
  std::size_t last = key.find_last_not_of('_');
  std::string_view middle = key.substr(first, last - first + 1);
  return middle.find('_') != std::string_view::npos;
}

// Keeps the outer underscores and joins the pieces between them: "_poster_path" gives "_",
// "poster", "Path", so "_posterPath". The first piece is lowered, so "ISO_639_1" gives "iso6391",
// but a key without an inner underscore is copied untouched and "ID" stays "ID". `out` is cleared
// before `key` is read, so the two must not share storage.
void snakeToCamelInto(std::string_view key, std::string& out) {
  out.clear();
  if (!needsCamelConversion(key)) {
    out.append(key);
    return;
  }
  std::size_t first = key.find_first_not_of('_');
  std::size_t last = key.find_last_not_of('_');
  out.append(key.substr(0, first));
  std::string_view middle = key.substr(first, last - first + 1);
  bool firstPiece = true;
  std::size_t pos = 0;
  while (pos <= middle.size()) {
    std::size_t end = middle.find('_', pos);
    if (end == std::string_view::npos) end = middle.size();
    std::string_view piece = middle.substr(pos, end - pos);
    // Two underscores in a row leave an empty piece between them, which is dropped: "a__b" gives
    // "aB".
    if (!piece.empty()) {
      if (firstPiece) {
        appendLower(out, piece);
      } else {
        appendCapitalized(out, piece);
      }
      firstPiece = false;
    }
    // After the last piece `end` is middle.size(), so `pos` becomes one more than that and the
    // loop stops.
    pos = end + 1;
  }
  out.append(key.substr(last + 1));
}

// One code point of a key. The offset counts bytes, so that camelToSnake can cut words out of the
// original text; digits, signs and ill-formed bytes are neither upper nor lower.
struct CodePoint {
  std::size_t offset;
  std::size_t length;
  bool upper;
  bool lower;
};

std::vector<CodePoint> codePoints(std::string_view key) {
  std::vector<CodePoint> out;
  const auto* s = reinterpret_cast<const uint8_t*>(key.data());
  const auto n = static_cast<int32_t>(key.size());
  int32_t i = 0;
  while (i < n) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, n, c);
    bool upper = false;
    bool lower = false;
    if (c >= 0 && c < 0x80) {
      upper = c >= 'A' && c <= 'Z';
      lower = c >= 'a' && c <= 'z';
    } else if (c >= 0) {
      int8_t type = u_charType(c);
      upper = type == U_UPPERCASE_LETTER || type == U_TITLECASE_LETTER;
      lower = type == U_LOWERCASE_LETTER;
    }
    out.push_back({static_cast<std::size_t>(start), static_cast<std::size_t>(i - start), upper, lower});
  }
  return out;
}

console::Words describeFound(const Json& json) {
  switch (json.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::object: return "object";
    case Json::value_t::array: return "array";
    case Json::value_t::string: return "string";
    case Json::value_t::boolean: return "boolean";
    case Json::value_t::binary: return "binary";
    case Json::value_t::discarded: return "discarded";
    // The three number types of the library (signed, unsigned, floating) share one word.
    default: return "number";
  }
}

// Being noreturn, these let a function end on the failing branch without a return value, as
// decodeEnumValue does.
[[noreturn]] void corrupted(console::Text detail) { throw DecodingError(Kind::dataCorrupted, std::move(detail)); }
[[noreturn]] void corrupted(console::Words detail) { throw DecodingError(Kind::dataCorrupted, detail); }

// What an error says of a value it could not read. The error's text reaches console lines, and
// the value is the reply's text, which may echo a request or hold a secret: the error names the
// value's place (the path) and its size, never the value.
console::Text quoteText(std::string_view text) { return console::Text("of ", text.size(), " bytes"); }

// Whole seconds either side of 1970 that a Timestamp holds, with one second to spare for a fraction.
constexpr std::int64_t kTimestampSecondsLimit =
    std::chrono::floor<std::chrono::seconds>(Timestamp::duration::max()).count() - 1;

// Accepts exactly `count` ASCII digits, with no sign or blank. The bounds check comes first, so
// callers may pass a `from` near or past the end; after a failure `value` may hold a partial
// number.
bool digits(std::string_view text, std::size_t from, std::size_t count, int& value) {
  if (from + count > text.size()) return false;
  value = 0;
  for (std::size_t i = from; i < from + count; ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

// "yyyy-MM-dd" at the start of text.
std::optional<CivilDate> parseDay(std::string_view text) {
  int y = 0, m = 0, d = 0;
  // The length test must come first, as it guards text[4] and text[7]. What follows the ten
  // characters is ignored, so a caller that wants a day and nothing else checks the length itself.
  if (text.size() < 10 || !digits(text, 0, 4, y) || text[4] != '-' || !digits(text, 5, 2, m) || text[7] != '-' ||
      !digits(text, 8, 2, d)) {
    return std::nullopt;
  }
  CivilDate date{std::chrono::year(y), std::chrono::month(static_cast<unsigned>(m)),
                 std::chrono::day(static_cast<unsigned>(d))};
  // Refuses days the calendar lacks, such as month 13 or 2023-02-29.
  if (!date.ok()) return std::nullopt;
  return date;
}

// "HH:mm:ss" at `from`.
std::optional<std::chrono::seconds> parseTimeOfDay(std::string_view text, std::size_t from) {
  int h = 0, mi = 0, s = 0;
  if (!digits(text, from, 2, h) || from + 2 >= text.size() || text[from + 2] != ':' || !digits(text, from + 3, 2, mi) ||
      from + 5 >= text.size() || text[from + 5] != ':' || !digits(text, from + 6, 2, s)) {
    return std::nullopt;
  }
  // A leap second written as 60 is refused, and so is 24:00:00.
  if (h > 23 || mi > 59 || s > 59) return std::nullopt;
  return std::chrono::hours(h) + std::chrono::minutes(mi) + std::chrono::seconds(s);
}

// Reads a date, "T", a time, an optional fraction and a required zone; a time without a zone gives
// none. "2024-05-01T10:00:00.25+02:00" becomes 08:00:00.25 UTC on that day.
std::optional<Timestamp> parseIso8601(std::string_view text) {
  auto day = parseDay(text);
  if (!day || text.size() < 19 || (text[10] != 'T' && text[10] != 't')) return std::nullopt;
  auto time = parseTimeOfDay(text, 11);
  if (!time) return std::nullopt;
  std::size_t pos = 19;
  std::chrono::nanoseconds fraction{0};
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    std::size_t start = pos;
    // The first digit is worth 100,000,000 ns and each further one a tenth of that: ".25" adds
    // 200,000,000 and 50,000,000. From the tenth digit on the scale is 0, so longer fractions are
    // accepted and their excess adds nothing.
    std::int64_t scale = 100000000;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      fraction += std::chrono::nanoseconds((text[pos] - '0') * scale);
      scale /= 10;
      ++pos;
    }
    if (pos == start) return std::nullopt;
  }
  std::chrono::minutes offset{0};
  if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z')) {
    ++pos;
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    int sign = text[pos] == '-' ? -1 : 1;
    int oh = 0, om = 0;
    if (!digits(text, pos + 1, 2, oh)) return std::nullopt;
    // Steps over the sign and the two hour digits. The colon and the minutes are optional: "+02",
    // "+0200" and "+02:00" are the same offset.
    pos += 3;
    if (pos < text.size() && text[pos] == ':') ++pos;
    if (pos < text.size()) {
      if (!digits(text, pos, 2, om)) return std::nullopt;
      pos += 2;
    }
    if (oh > 23 || om > 59) return std::nullopt;
    offset = sign * (std::chrono::hours(oh) + std::chrono::minutes(om));
  } else {
    return std::nullopt;
  }
  if (pos != text.size()) return std::nullopt;
  // The text holds local time, so the offset is subtracted to reach UTC. The range is checked in
  // whole seconds before the fraction is added; the spare second in the limit leaves room for it.
  auto utc = timestampFrom(std::chrono::sys_seconds(std::chrono::sys_days(*day)) + *time - offset);
  if (!utc) return std::nullopt;
  return *utc + std::chrono::duration_cast<Timestamp::duration>(fraction);
}

std::optional<Timestamp> parseAuth(std::string_view text) {
  // "yyyy-MM-dd HH:mm:ss UTC", with or without one trailing blank.
  if (text.size() == 24 && text.back() == ' ') text.remove_suffix(1);
  // 19 characters of date and time and 4 of " UTC" make 23. The length is tested first because
  // substr(19) throws on a shorter text.
  if (text.size() != 23 || text.substr(19) != " UTC") return std::nullopt;
  auto day = parseDay(text);
  if (!day || text[10] != ' ') return std::nullopt;
  auto time = parseTimeOfDay(text, 11);
  if (!time) return std::nullopt;
  return timestampFrom(std::chrono::sys_seconds(std::chrono::sys_days(*day)) + *time);
}

std::string formatDay(CivilDate date) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return buffer;
}

}  // namespace

// Compares in whole seconds before the cast, because scaling an extreme moment to the Timestamp's
// finer ticks could overflow.
std::optional<Timestamp> timestampFrom(std::chrono::sys_seconds moment) {
  const std::int64_t seconds = moment.time_since_epoch().count();
  if (seconds > kTimestampSecondsLimit || seconds < -kTimestampSecondsLimit) return std::nullopt;
  return std::chrono::time_point_cast<Timestamp::duration>(moment);
}

// `seconds` counts from an origin that lies `epoch` seconds after 1970: 2.5 with an epoch of 100
// is 102.5 seconds after 1970. NaN, infinities and sums outside the limit give none before the
// cast, since converting a floating value that does not fit an integer is undefined.
std::optional<Timestamp> timestampFromSeconds(double seconds, std::chrono::seconds epoch) {
  if (!std::isfinite(seconds)) return std::nullopt;
  const double total = seconds + static_cast<double>(epoch.count());
  const auto limit = static_cast<double>(kTimestampSecondsLimit);
  if (!(total < limit && total > -limit)) return std::nullopt;
  return Timestamp(std::chrono::duration_cast<Timestamp::duration>(std::chrono::duration<double>(total)));
}

// Rejects text nested deeper than any reply we read, before a recursive walk could overflow.
bool jsonNestingWithin(std::string_view text, std::size_t limit) {
  // One pass with a counter and no recursion. With a limit of 2, "[[1]]" passes and "[[[" fails at
  // its third bracket. Syntax is left to the parser, so a stray closing bracket at depth 0 is
  // skipped.
  std::size_t depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (c == '\\') {
        // Skips the escaped character, so that \" does not end the string and brackets inside
        // strings are not counted.
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

// Estimates the parsed size from the text alone, without building anything. [1,2] counts 16 for
// the root, 40 for the array and 32 for each element: 120 bytes. {"a":1} counts 16, 64 for the
// object and 96 for the member: 176 bytes. It does not validate the text.
std::size_t jsonTreeBytes(std::string_view text) {
  // The costs of nlohmann::json in libstdc++: a value is 16 bytes in its slot; an object is a
  // heap std::map, each member a tree node holding the key and the value; an array is a heap
  // std::vector whose capacity can be twice its size; a string longer than the small-string
  // buffer has its own heap block. Each heap block costs about 16 bytes more in the allocator.
  constexpr std::size_t kBlock = 16;
  constexpr std::size_t kSlot = 16;
  constexpr std::size_t kObject = 48 + kBlock;
  constexpr std::size_t kArray = 24 + kBlock;
  constexpr std::size_t kMember = 32 + 32 + kSlot + kBlock;  // node links, key, value
  constexpr std::size_t kElement = 2 * kSlot;
  constexpr std::size_t kString = 32 + kBlock;
  constexpr std::size_t kSmallString = 15;

  std::size_t bytes = kSlot;
  std::vector<bool> inArray;  // the open containers, innermost last
  bool arrayJustOpened = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    if (arrayJustOpened) {
      // Later elements are counted at their commas, but the first has none, so the character after
      // "[" decides: anything but "]" means one element.
      arrayJustOpened = false;
      if (c != ']') bytes += kElement;  // the first element of a non-empty array
    }
    if (c == '"') {
      std::size_t start = ++i;
      while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
      const std::size_t length = std::min(i, text.size()) - start;  // escapes only shorten it
      // Only a following colon tells a key from a value, so the blanks after the closing quote are
      // skipped to look for it. `i` itself stays at the quote.
      std::size_t next = i + 1;
      while (next < text.size() && (text[next] == ' ' || text[next] == '\t' || text[next] == '\n' || text[next] == '\r'))
        ++next;
      const bool key = next < text.size() && text[next] == ':';  // held in its member's node
      // A value of 20 characters costs 48 + 20 + 1 + 16 = 85 bytes. A key of that length costs 37
      // here, and the rest of its cost is added at the colon.
      bytes += (key ? 0 : kString) + (length > kSmallString ? length + 1 + kBlock : 0);
    } else if (c == '{') {
      bytes += kObject;
      inArray.push_back(false);
    } else if (c == '[') {
      bytes += kArray;
      inArray.push_back(true);
      arrayJustOpened = true;
    } else if (c == '}' || c == ']') {
      if (!inArray.empty()) inArray.pop_back();
    } else if (c == ':') {
      bytes += kMember;
    } else if (c == ',' && !inArray.empty() && inArray.back()) {
      // Commas between object members add nothing, as members are counted at their colons.
      bytes += kElement;
    }
  }
  return bytes;
}

// ---- key conversion --------------------------------------------------------------------------

std::string snakeToCamel(std::string_view key) {
  std::string out;
  snakeToCamelInto(key, out);
  return out;
}

// Cuts the key before capitals and lowers the words: "posterPath" gives "poster_path". In
// "imageURLPath" the run "URLP" is followed by a lower-case letter, so its "P" opens a word too
// and the result is "image_url_path". Digits open no word, so "iso6391" stays whole and does not
// return to "iso_639_1".
std::string camelToSnake(std::string_view key) {
  if (key.empty()) return std::string();
  std::vector<CodePoint> cps = codePoints(key);
  std::vector<std::size_t> starts{0};  // indices into cps where a word begins
  // The first character opens the first word whatever its case, so the search starts at the
  // second: "Id" gives "id" without a leading underscore.
  std::size_t i = 1;
  while (i < cps.size()) {
    if (!cps[i].upper) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < cps.size() && cps[j].upper) ++j;
    starts.push_back(i);
    // A run of capitals followed by a lower-case letter: its last capital begins the next word.
    if (j - i >= 2 && j < cps.size() && cps[j].lower) starts.push_back(j - 1);
    i = j;
  }
  std::string out;
  out.reserve(key.size() + 4);
  for (std::size_t w = 0; w < starts.size(); ++w) {
    std::size_t from = cps[starts[w]].offset;
    // A word runs up to the start of the next one, and the last to the end of the key.
    std::size_t to = w + 1 < starts.size() ? cps[starts[w + 1]].offset : key.size();
    if (w > 0) out += '_';
    appendLower(out, key.substr(from, to - from));
  }
  return out;
}

// ---- errors ----------------------------------------------------------------------------------

console::Words kindName(DecodingError::Kind kind) {
  switch (kind) {
    case Kind::keyNotFound: return "key not found";
    case Kind::valueNotFound: return "value not found";
    case Kind::typeMismatch: return "type mismatch";
    case Kind::dataCorrupted: return "data corrupted";
  }
  return "decoding failure";
}

DecodingError::DecodingError(Kind kind, console::Words detail) : kind_(kind), detail_(detail) { rebuild(); }
DecodingError::DecodingError(Kind kind, console::Text detail) : kind_(kind), detail_(std::move(detail)) { rebuild(); }

// Called while the exception travels outward, innermost record first, so putting each name in
// front yields a path that reads from the outside in.
void DecodingError::prependField(std::string_view field) {
  place_.prependField(field);
  rebuild();
}

void DecodingError::prependMapKey(std::string_view replyKey, std::size_t ordinal) {
  place_.prependKey(replyKey, ordinal);
  rebuild();
}

void DecodingError::prependIndex(std::size_t index) {
  place_.prependIndex(index);
  rebuild();
}

void DecodingError::prepend(const console::Place& outer) {
  place_.prepend(outer);
  rebuild();
}

// Composes both texts anew from the parts, so every change to a part must be followed by this
// call. The message has the form "type mismatch at PLACE: expected a string, found number",
// without " at PLACE" while the place is empty; the console text puts the service before it and
// the reply after it in parentheses, where they are set.
void DecodingError::rebuild() {
  message_ = console::Text(kindName(kind_));
  if (!place_.empty()) message_ += console::Text(" at ", place_);
  message_ += console::Text(": ", detail_);
  consoleText_ = console::Text();
  if (service_) consoleText_ += console::Text(*service_, ": ");
  consoleText_ += message_;
  if (reply_) consoleText_ += console::Text(" (", *reply_, ")");
}

// Adds the origin to the console text; the message stays the same. Returns the error itself so
// that the call can be chained.
DecodingError& DecodingError::from(console::Service service, const console::Reply& reply) {
  service_ = service;
  reply_ = reply;
  rebuild();
  return *this;
}

Json parseJson(std::string_view text, std::size_t treeBudget) {
  // Both limits are checked on the raw text, so refused text never gets a tree. The nesting check
  // needs just a counter and goes first.
  if (!jsonNestingWithin(text, kMaxDepth)) corrupted("the JSON text is nested too deeply");
  // The largest size_t means no budget and saves the second pass over the text.
  if (treeBudget != std::numeric_limits<std::size_t>::max() && jsonTreeBytes(text) > treeBudget)
    corrupted(console::Text("the JSON text holds too many values to read (more than ", treeBudget >> 20,
              " MB once parsed)"));
  try {
    // The library's exceptions are turned into DecodingError, so callers have one kind of failure
    // to handle for syntax and content.
    return Json::parse(text);
  } catch (const Json::exception& e) {
    corrupted(console::Text("the text is not valid JSON: ", console::SystemMessage(parseErrorText(e))));
  }
}

// The checks of parseJson without the exception; a limit changed there must change here too. True
// does not mean that the text is valid JSON.
bool jsonWithinParseLimits(std::string_view text, std::size_t treeBudget) {
  if (!jsonNestingWithin(text, kMaxDepth)) return false;
  return treeBudget == std::numeric_limits<std::size_t>::max() || jsonTreeBytes(text) <= treeBudget;
}

// Keeps the library's account of what went wrong and cuts its prefix and the input it quotes, for
// the reason given at quoteText.
std::string parseErrorText(const Json::exception& error) {
  std::string text = error.what();
  // "[json.exception.parse_error.101] parse error at line 1, column 5: ...; last read: '...'"
  if (auto prefixEnd = text.find("] "); text.starts_with("[json.exception.") && prefixEnd != std::string::npos) {
    text.erase(0, prefixEnd + 2);
  }
  if (auto quoted = text.find("; last read"); quoted != std::string::npos) text.resize(quoted);
  // "[json.exception.out_of_range.406] number overflow parsing '1e999'": the place is unknown,
  // and the quoted text stays out.
  if (auto quoted = text.find(" parsing '"); quoted != std::string::npos) text.resize(quoted);
  return text;
}

// ---- hashing ---------------------------------------------------------------------------------

void Hasher::combine(std::uint64_t value) {
  // splitmix64 finaliser over the running state.
  std::uint64_t z = state_ ^ (value + 0x9e3779b97f4a7c15ULL + (state_ << 6) + (state_ >> 2));
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  // The old state went into this value, so the order of the calls matters as well as the values.
  state_ = z ^ (z >> 31);
}

void Hasher::combineBytes(std::string_view bytes) {
  // The length goes in as a value of its own, ahead of the hash of the content. std::hash promises
  // equal results only within one run of a program, so a hash built from this must not be stored
  // or sent.
  combine(bytes.size());
  combine(std::hash<std::string_view>{}(bytes));
}

// ---- enums -----------------------------------------------------------------------------------

const EnumTable::Entry* findEnumEntry(const EnumTable& table, std::int64_t value) {
  // The first entry with the value wins. The pointer leads into the table and lasts no longer than
  // its entries.
  for (const auto& e : table.entries) {
    if (e.value == value) return &e;
  }
  return nullptr;
}

// The fallback covers unlisted values, not wrong types: a number where the table is textual still
// throws. Entries may share a value, in which case each of their texts reads as it and
// encodeEnumValue writes the first.
std::int64_t decodeEnumValue(const Json& json, const EnumTable& table) {
  if (table.textual) {
    const std::string& raw = detail::readString(json);
    for (const auto& e : table.entries) {
      if (e.text == raw) return e.value;
    }
    if (table.fallback) return *table.fallback;
    corrupted(console::Text("cannot read a text ", quoteText(raw), " as one of the listed values"));
  }
  // The full 64-bit range is allowed here because the table decides which numbers count.
  std::int64_t raw = detail::readInteger(json, std::numeric_limits<std::int64_t>::min(),
                                         std::numeric_limits<std::int64_t>::max());
  for (const auto& e : table.entries) {
    if (e.number == raw) return e.value;
  }
  if (table.fallback) return *table.fallback;
  corrupted("cannot read the number as one of the listed values");
}

OrderedJson encodeEnumValue(std::int64_t value, const EnumTable& table) {
  const auto* e = findEnumEntry(table, value);
  if (!e) throw EncodingError("an enumeration value without a raw value: " + std::to_string(value));
  if (table.textual) return OrderedJson(e->text);
  return OrderedJson(e->number);
}

// ---- records ---------------------------------------------------------------------------------

FieldTable::FieldTable(std::initializer_list<FieldInfo> list, std::optional<KeyStrategy> strategy)
    : fields(list), keys(strategy) {
  // A logic_error, since the length depends on the program's own table and not on any input.
  if (fields.size() > kMaxFields) throw std::logic_error("a coded record has more than 64 fields");
}

// Stores the order as positions in `fields`. It decides which of several bad fields is reported,
// as decodeRecord stops at the first; encoding and hashing keep the order of the list.
FieldTable::FieldTable(std::initializer_list<std::string_view> order, std::initializer_list<FieldInfo> list)
    : FieldTable(list) {
  for (std::string_view key : order) {
    std::size_t i = 0;
    while (i < fields.size() && fields[i].key != key) ++i;
    if (i == fields.size()) throw std::logic_error("reading order names an unknown key: " + std::string(key));
    readOrder.push_back(i);
  }
  // Sorting a copy brings repeats together. Fields a, b, c with the order c, a, a give 2, 0, 0,
  // sorted 0, 0, 2, which is refused. No repeats and an equal count together mean that every field
  // is named once.
  std::vector<std::size_t> sorted = readOrder;
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end() || sorted.size() != fields.size()) {
    throw std::logic_error("reading order must name every field once");
  }
}

namespace detail {

FieldInfo makeFieldInfo(std::string_view key, bool literal) {
  FieldInfo info;
  info.key = std::string(key);
  // Converted once, when the table is built, so that encoding a record needs no key conversion.
  info.snakeKey = camelToSnake(key);
  info.literal = literal;
  return info;
}

}  // namespace detail

namespace {
// The key as it is written and as error places name it. A literal field keeps its own spelling
// under either strategy.
const std::string& wireKeyOf(const FieldInfo& field, KeyStrategy keys) {
  if (field.literal || keys == KeyStrategy::exact) return field.key;
  return field.snakeKey;
}
}  // namespace

// Works in two passes: the first notes where each field's value is, the second decodes in the
// table's reading order. The error that surfaces thus depends on the table and not on the order of
// keys in the object. Keys that match no field are ignored.
void decodeRecord(const Json& json, void* record, const FieldTable& table, const CodingOptions& options) {
  if (!json.is_object()) detail::throwTypeMismatch("an object", json);
  // A strategy set on the table wins over the caller's options.
  const KeyStrategy keys = table.keys.value_or(options.keys);
  const std::size_t count = table.fields.size();
  std::array<const Json*, kMaxFields> found{};
  std::array<const std::string*, kMaxFields> foundKeys{};
  // Reused to spare an allocation per key. Nested records share it within a thread, which works
  // because their decoding starts in the second loop, when this call no longer needs the buffer.
  thread_local std::string converted;
  for (const auto& [key, value] : json.get_ref<const Json::object_t&>()) {
    std::string_view matchKey = key;
    if (keys == KeyStrategy::snakeCase && needsCamelConversion(key)) {
      snakeToCamelInto(key, converted);
      matchKey = converted;
    }
    for (std::size_t i = 0; i < count; ++i) {
      const FieldInfo& field = table.fields[i];
      // The first matching key keeps the field. Objects are held in key order, so of "posterPath"
      // and "poster_path" the former is taken, "P" sorting before "_".
      if (found[i]) continue;
      // A literal field compares the key as the reply wrote it, even when a converted form exists.
      if (field.literal ? key == field.key : matchKey == field.key) {
        found[i] = &value;
        foundKeys[i] = &key;
        break;
      }
    }
  }
  for (std::size_t n = 0; n < count; ++n) {
    const std::size_t i = table.readOrder.empty() ? n : table.readOrder[n];
    try {
      // A field without a matching key gets a null pointer, so its own decode settles what absence
      // means.
      table.fields[i].decode(found[i], record, options);
    } catch (DecodingError& e) {
      // The field's own name, not the key as the reply wrote it: the two match, but only the
      // record's name is the source's.
      e.prependField(wireKeyOf(table.fields[i], keys));
      // Passes on the same exception object, so an enclosing record puts its field in front of
      // this one.
      throw;
    }
  }
}

OrderedJson encodeRecord(const void* record, const FieldTable& table, const CodingOptions& options) {
  const KeyStrategy keys = table.keys.value_or(options.keys);
  // The ordered type keeps insertion order, so the output follows the table.
  OrderedJson object = OrderedJson::object();
  for (const FieldInfo& field : table.fields) {
    const std::string& key = wireKeyOf(field, keys);
    try {
      field.encode(record, object, key, options);
    } catch (const EncodingError& e) {
      // Each enclosing record adds its key in front, giving "outer: inner: reason".
      throw EncodingError(key + ": " + e.what());
    }
  }
  return object;
}

void hashRecord(const void* record, const FieldTable& table, Hasher& hasher) {
  for (const FieldInfo& field : table.fields) field.hash(record, hasher);
}

// ---- value kinds -----------------------------------------------------------------------------

namespace detail {

void throwTypeMismatch(console::Words expected, const Json& found) {
  throw DecodingError(Kind::typeMismatch, console::Text("expected ", expected, ", found ", describeFound(found)));
}

// Null has its own kind, apart from a type mismatch, so that a handler can tell the two cases
// apart.
void throwNull(console::Words expected) {
  throw DecodingError(Kind::valueNotFound, console::Text("expected ", expected, ", found null"));
}

std::int64_t readInteger(const Json& json, std::int64_t min, std::int64_t max) {
  // The library parses non-negative integers as unsigned, and is_number_integer() is true for
  // those as well, so this test must come first. The branch compares with `max` alone and relies
  // on `min` being zero or less and `max` zero or more.
  if (json.is_number_unsigned()) {
    auto value = json.get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(max)) corrupted("the number does not fit");
    return static_cast<std::int64_t>(value);
  }
  if (json.is_number_integer()) {
    auto value = json.get<std::int64_t>();
    if (value < min || value > max) corrupted("the number does not fit");
    return value;
  }
  if (json.is_number_float()) {
    double value = json.get<double>();
    // 5.0 and 1e3 are accepted as integers, 5.5 is not. NaN fails here as well, since it differs
    // from itself.
    if (std::trunc(value) != value) corrupted("the number is not a whole number");
    // The bounds are -2^63 and 2^63. The upper one is excluded because the largest int64 has no
    // exact double and would round up to it; a cast from outside this range is undefined.
    if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0)) {
      corrupted("the number does not fit");
    }
    auto whole = static_cast<std::int64_t>(value);
    if (whole < min || whole > max) corrupted("the number does not fit");
    return whole;
  }
  throwTypeMismatch("an integer", json);
}

// Integers are accepted too; beyond 2^53 they may be rounded to the nearest double.
double readReal(const Json& json) {
  if (!json.is_number()) throwTypeMismatch("a number", json);
  return json.get<double>();
}

float readFloat(const Json& json) {
  double value = readReal(json);
  auto single = static_cast<float>(value);
  // A value such as 1e39 becomes infinite in single precision and is refused; mere rounding, as
  // with 0.1, is accepted.
  if (std::isinf(single)) corrupted("the number does not fit a single-precision real");
  return single;
}

bool readBool(const Json& json) {
  if (!json.is_boolean()) throwTypeMismatch("a boolean", json);
  return json.get<bool>();
}

// The reference points into `json` and must not outlive it.
const std::string& readString(const Json& json) {
  if (!json.is_string()) throwTypeMismatch("a string", json);
  return json.get_ref<const std::string&>();
}

Url readUrl(const Json& json) {
  const std::string& text = readString(json);
  auto url = Url::parse(text);
  if (!url) corrupted(console::Text("invalid URL text ", quoteText(text)));
  return *url;
}

CivilDate readCivilDate(const Json& json) {
  const std::string& text = readString(json);
  // The length test refuses a full timestamp, whose first ten characters parseDay would accept.
  auto date = text.size() == 10 ? parseDay(text) : std::nullopt;
  if (!date) corrupted(console::Text("date text ", quoteText(text), " is not in the form yyyy-MM-dd"));
  return *date;
}

Timestamp readTimestamp(const Json& json, DateFormat format) {
  const std::string& text = readString(json);
  std::optional<Timestamp> time;
  switch (format) {
    case DateFormat::iso8601:
      time = parseIso8601(text);
      break;
    case DateFormat::day:
      if (auto day = text.size() == 10 ? parseDay(text) : std::nullopt) {
        // A day alone stands for its midnight in UTC.
        time = timestampFrom(std::chrono::sys_seconds(std::chrono::sys_days(*day)));
      }
      break;
    case DateFormat::tmdbAuth:
      time = parseAuth(text);
      break;
  }
  if (!time) corrupted(console::Text("date text ", quoteText(text), " does not match the expected format"));
  return *time;
}

OrderedJson writeReal(double value) {
  // JSON has no form for NaN or infinity, and the library would write null in their place.
  if (!std::isfinite(value)) throw EncodingError("a real number that is not finite cannot be written");
  return OrderedJson(value);
}

OrderedJson writeFloat(float value) {
  if (!std::isfinite(value)) throw EncodingError("a real number that is not finite cannot be written");
  // The shortest text that reads back as this single-precision value, so 0.667f writes 0.667.
  char buffer[64];
  // Widening 0.667f directly would give about 0.6669999957. The detour through the shortest text
  // gives the double nearest to 0.667 instead. The buffer has ample room for that text, so the
  // result's error code is not looked at.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  double widened = value;
  std::from_chars(buffer, result.ptr, widened);
  return OrderedJson(widened);
}

OrderedJson writeCivilDate(CivilDate date) { return OrderedJson(formatDay(date)); }

OrderedJson writeTimestamp(Timestamp time, DateFormat format) {
  // Floor, not truncation, keeps times before 1970 right: one second before 1970 falls on
  // 1969-12-31 and leaves 23:59:59, where rounding toward zero would leave a negative time of day.
  auto day = std::chrono::floor<std::chrono::days>(time);
  CivilDate date{day};
  std::string text = formatDay(date);
  if (format == DateFormat::day) return OrderedJson(text);
  auto sinceMidnight = time - day;
  auto seconds = std::chrono::floor<std::chrono::seconds>(sinceMidnight);
  std::chrono::hh_mm_ss<std::chrono::seconds> hms{seconds};
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", static_cast<int>(hms.hours().count()),
                static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()));
  // The text ends in a blank, which parseAuth accepts on the way back.
  if (format == DateFormat::tmdbAuth) return OrderedJson(text + " " + buffer + " UTC ");
  text += 'T';
  text += buffer;
  // Anything finer than a millisecond is cut off, not rounded: 0.2509 s writes ".250". A whole
  // second gets no fraction, and 5 ms is padded to ".005".
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(sinceMidnight - seconds).count();
  if (millis != 0) {
    std::snprintf(buffer, sizeof buffer, ".%03d", static_cast<int>(millis));
    text += buffer;
  }
  text += 'Z';
  return OrderedJson(text);
}

}  // namespace detail
}  // namespace tavek::platform
