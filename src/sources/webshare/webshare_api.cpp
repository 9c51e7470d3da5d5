/*
 * Turns parsed Webshare XML replies into typed records. Each fromXMLDictionary builder picks
 * elements by literal key through the xmlread helpers, which decide what a missing or unreadable
 * element becomes, and nested records go through record and recordList back into another builder.
 * The builders report no errors, so a caller has to look at status, code and message itself.
 * FileInfo also derives a year from its name, using one shared compiled pattern, and a vote
 * balance.
 */
#include "sources/webshare/webshare_api.hpp"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <charconv>
#include <chrono>
#include <limits>
#include <memory>

#include "platform/log.hpp"
#include "platform/text.hpp"
#include "streams/file_model.hpp"

namespace tavek::webshare {

namespace xmlread {

// Gives a borrowed pointer, not a copy, so the helpers below can tell "no text" (null) from empty
// text. Null covers both a missing key and an entry that yields no text.
const std::string* textOf(const XmlDictionary& dictionary, const std::string& key) {
  auto found = dictionary.find(key);
  return found == dictionary.end() ? nullptr : found->second.text();
}

std::string textOrEmpty(const XmlDictionary& dictionary, const std::string& key) {
  auto value = textOf(dictionary, key);
  return value ? *value : std::string();
}

std::optional<std::string> text(const XmlDictionary& dictionary, const std::string& key) {
  auto value = textOf(dictionary, key);
  if (!value) return std::nullopt;
  return *value;
}

std::optional<std::int64_t> parseInteger(std::string_view text) { return platform::wholeNumber(text); }

// The checks ahead of from_chars narrow what it would accept, since it also reads "inf" and "nan".
// It does not take a leading plus, so that is dropped first: "+1.5e3" gives 1500. "+-5" is already
// refused because the character after the sign must be a digit or a point.
std::optional<double> parseDouble(std::string_view text) {
  std::string_view body = text;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.remove_prefix(1);
  if (body.empty() || !((body[0] >= '0' && body[0] <= '9') || body[0] == '.')) return std::nullopt;
  for (char c : body) {
    bool allowed = (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
    if (!allowed) return std::nullopt;
  }
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // The whole text must be used up: "1e" passes the character check, but from_chars stops after
  // the 1, so the result is nullopt.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Missing and unreadable both end as 0, so a caller cannot tell them from a real zero.
std::int64_t count(const XmlDictionary& dictionary, const std::string& key) {
  auto value = textOf(dictionary, key);
  return parseInteger(value ? *value : "0").value_or(0);
}

// A missing element reads as "0" and so gives 0; nullopt is left for text that is present but not
// a whole number, such as "abc".
std::optional<std::int64_t> numberOrAbsent(const XmlDictionary& dictionary, const std::string& key) {
  auto value = textOf(dictionary, key);
  return parseInteger(value ? *value : "0");
}

// Just the exact text "1" counts as true; "true", "01" or a missing element give false.
bool flag(const XmlDictionary& dictionary, const std::string& key) {
  auto value = textOf(dictionary, key);
  return value && *value == "1";
}

// Follows numberOrAbsent: missing gives 0.0, unreadable text gives nullopt.
std::optional<double> fraction(const XmlDictionary& dictionary, const std::string& key) {
  auto value = textOf(dictionary, key);
  return parseDouble(value ? *value : "0");
}

// Keeps empty parts and does not trim: "a,,b" gives "a", "" and "b", and an empty text gives a
// list with one empty string. Only missing text gives nullopt.
std::optional<std::vector<std::string>> commaList(const XmlDictionary& dictionary, const std::string& key) {
  auto value = textOf(dictionary, key);
  if (!value) return std::nullopt;
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t comma = value->find(',', start);
    if (comma == std::string::npos) {
      // The piece after the last comma, or the whole text when there is no comma, is added here,
      // so the list is never empty.
      parts.push_back(value->substr(start));
      break;
    }
    parts.push_back(value->substr(start, comma - start));
    start = comma + 1;
  }
  return parts;
}

}  // namespace xmlread

namespace WebShareAPI {

using namespace xmlread;

LoginResponse LoginResponse::fromXMLDictionary(const XmlDictionary& d) {
  return {textOrEmpty(d, "status"), text(d, "token"), text(d, "code"), text(d, "message")};
}

RegisterResponse RegisterResponse::fromXMLDictionary(const XmlDictionary& d) {
  return {textOrEmpty(d, "status"), text(d, "code"), text(d, "message")};
}

LogoutResponse LogoutResponse::fromXMLDictionary(const XmlDictionary& d) { return {textOrEmpty(d, "status")}; }

// The values are matched to the fields by position. Neighbours such as size, time and downloads
// share a type, so swapping two lines would still compile and silently mix them up.
FileInfo FileInfo::fromXMLDictionary(const XmlDictionary& d) {
  return {textOrEmpty(d, "ident"),
          textOrEmpty(d, "name"),
          count(d, "size"),
          count(d, "time"),
          count(d, "downloads"),
          flag(d, "password"),
          flag(d, "virus"),
          text(d, "type"),
          text(d, "description"),
          commaList(d, "tags"),
          textOrEmpty(d, "img"),
          textOrEmpty(d, "stripe"),
          numberOrAbsent(d, "stripe_count"),
          numberOrAbsent(d, "positive_votes"),
          numberOrAbsent(d, "negative_votes")};
}

namespace {

// "\b\d{4}\b" with Unicode word boundaries and digits; compiled once, shared read-only.
const icu::RegexPattern* yearPattern() {
  // The initialiser of a local static runs once even when threads race for it. A failed compile is
  // stored as null, so it is logged a single time and year() then gives 0 for every name.
  static const std::unique_ptr<icu::RegexPattern> pattern = [] {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8("\\b\\d{4}\\b"), 0, parseError, status));
    if (U_FAILURE(status)) {
      platform::logLine("\"Chyba pri vytváraní regex ", platform::console::SystemMessage(u_errorName(status)), "\"");
      return std::unique_ptr<icu::RegexPattern>();
    }
    return compiled;
  }();
  return pattern.get();
}

}  // namespace

std::optional<std::int64_t> FileInfo::year() const {
  const icu::RegexPattern* pattern = yearPattern();
  if (!pattern) return 0;
  UErrorCode status = U_ZERO_ERROR;
  // The matcher refers to this string instead of copying it, so subject has to stay alive and
  // unchanged until the group has been read.
  icu::UnicodeString subject = icu::UnicodeString::fromUTF8(name);
  std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(subject, status));
  // Only the first match is tried: "Film 2160 2019" finds 2160, which lies after the current year,
  // and gives 0 without looking at 2019. In "Film.1999.1080p.mkv" the match is 1999.
  if (U_FAILURE(status) || !matcher || !matcher->find(status) || U_FAILURE(status)) return 0;
  icu::UnicodeString matched = matcher->group(status);
  if (U_FAILURE(status)) return 0;
  std::string digits;
  matched.toUTF8String(digits);
  // The pattern accepts any Unicode digit; only ASCII digits count as a year.
  auto value = xmlread::parseInteger(digits);
  if (!value || digits[0] == '+' || digits[0] == '-') return 0;
  if (*value < 1900) return 0;
  if (*value > streams::currentCalendarYear()) return 0;
  return *value;
}

std::int64_t FileInfo::voteBalance() const {
  std::int64_t positive = positiveVotes.value_or(0);
  std::int64_t negative = negativeVotes.value_or(0);
  std::int64_t balance = 0;
  // The difference can only pass the upper limit when negative is below zero, and the lower limit
  // when it is above, so its sign picks the bound. The largest value minus -1 gives the largest
  // value.
  if (__builtin_sub_overflow(positive, negative, &balance))
    return negative < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  return balance;
}

FileInfoResponse FileInfoResponse::fromXMLDictionary(const XmlDictionary& d) {
  return {textOrEmpty(d, "status"), record<FileInfo>(d, "file"), text(d, "code"), text(d, "message")};
}

FilesResponse FilesResponse::fromXMLDictionary(const XmlDictionary& d) {
  return {textOrEmpty(d, "status"), recordList<FileInfo>(d, "files"), numberOrAbsent(d, "total"),
          text(d, "code"), text(d, "message")};
}

// The vote elements here are "votes_positive" and "votes_negative", while FileInfo reads
// "positive_votes" and "negative_votes"; the keys are not interchangeable.
FileComment FileComment::fromXMLDictionary(const XmlDictionary& d) {
  return {textOrEmpty(d, "ident"), textOrEmpty(d, "user"), count(d, "time"),
          textOrEmpty(d, "body"), count(d, "votes_positive"), count(d, "votes_negative")};
}

FileCommentsResponse FileCommentsResponse::fromXMLDictionary(const XmlDictionary& d) {
  return {textOrEmpty(d, "status"), recordList<FileComment>(d, "comments"), text(d, "code"), text(d, "message")};
}

FileLinkResponse FileLinkResponse::fromXMLDictionary(const XmlDictionary& d) {
  return {textOrEmpty(d, "status"), text(d, "link"), text(d, "code"), text(d, "message")};
}

// Builds the middle level of a folder reply: FolderResponse calls this through record, and this
// calls FileInfo's builder through recordList.
Folder Folder::fromXMLDictionary(const XmlDictionary& d) {
  return {textOrEmpty(d, "ident"), textOrEmpty(d, "name"), recordList<FileInfo>(d, "files")};
}

FolderResponse FolderResponse::fromXMLDictionary(const XmlDictionary& d) {
  return {textOrEmpty(d, "status"), record<Folder>(d, "folder"), text(d, "code"), text(d, "message")};
}

CreateFolderResponse CreateFolderResponse::fromXMLDictionary(const XmlDictionary& d) {
  return {textOrEmpty(d, "status"), text(d, "ident"), text(d, "code"), text(d, "message")};
}

UploadURLResponse UploadURLResponse::fromXMLDictionary(const XmlDictionary& d) {
  return {textOrEmpty(d, "status"), text(d, "url"), text(d, "code"), text(d, "message")};
}

// A reply without "progress" reports 0.0, not nullopt, so check the status before taking it as a
// real value.
UploadProgressResponse UploadProgressResponse::fromXMLDictionary(const XmlDictionary& d) {
  return {textOrEmpty(d, "status"), fraction(d, "progress"), text(d, "code"), text(d, "message")};
}

// The key is "file" here but "files" in FilesResponse, although both fill a field called files.
SearchResponse SearchResponse::fromXMLDictionary(const XmlDictionary& d) {
  return {textOrEmpty(d, "status"), recordList<FileInfo>(d, "file"), numberOrAbsent(d, "total"),
          text(d, "code"), text(d, "message")};
}

// Missing "vip_until" and "credit" become 0; they are nullopt only when their text is not a whole
// number.
UserData UserData::fromXMLDictionary(const XmlDictionary& d) {
  return {textOrEmpty(d, "username"), textOrEmpty(d, "email"), flag(d, "vip"),
          numberOrAbsent(d, "vip_until"), numberOrAbsent(d, "credit")};
}

UserDataResponse UserDataResponse::fromXMLDictionary(const XmlDictionary& d) {
  return {textOrEmpty(d, "status"), record<UserData>(d, "user"), text(d, "code"), text(d, "message")};
}

FilePasswordSaltResponse FilePasswordSaltResponse::fromXMLDictionary(const XmlDictionary& d) {
  return {textOrEmpty(d, "status"), text(d, "salt"), text(d, "code"), text(d, "message")};
}

SaltResponse SaltResponse::fromXMLDictionary(const XmlDictionary& d) {
  return {textOrEmpty(d, "status"), text(d, "salt"), text(d, "code"), text(d, "message")};
}

}  // namespace WebShareAPI
}  // namespace tavek::webshare
