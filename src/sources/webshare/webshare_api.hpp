/*
 * Defines plain value structs for what goes to the Webshare API and what comes back, plus the
 * templates that build nested replies. A reply type meets XMLDecodable by having a static
 * fromXMLDictionary; record and recordList accept any such type and call its builder for a nested
 * element, which is how FolderResponse reaches Folder and then FileInfo. The macro in each struct
 * lists its fields for coding under the snake-case key strategy, separately from the literal keys
 * that the XML builders use. FileInfo is identified by ident alone, in its equality and in the
 * std::hash specialisation at the end.
 */
#pragma once
// The request and reply records of the Webshare XML API. Requests mirror the form fields that an
// operation sends; replies are filled leniently from the reply dictionary by their
// fromXMLDictionary builders (a builder never fails: missing or unreadable elements take their
// defaults) and are judged afterwards by the operation from status, code and message.
#include <concepts>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/coding.hpp"
#include "sources/webshare/xml_to_dict.hpp"

namespace tavek::webshare {

// A reply record that can be built from a reply dictionary.
template <class T>
concept XMLDecodable = requires(const XmlDictionary& dictionary) {
  { T::fromXMLDictionary(dictionary) } -> std::same_as<T>;
};

namespace WebShareAPI {

// ---- Account -------------------------------------------------------------------------------

struct LoginRequest {
  // One field takes either a user name or an e-mail address; nothing here tells the two apart.
  std::string usernameOrEmail;
  std::string password;  // the salted digest, never the clear password
  // A number instead of a bool, and 0 unless the caller sets it.
  std::int64_t keepLoggedIn = 0;
  bool operator==(const LoginRequest&) const = default;
  // The field list is written by hand, here and in the other structs, so a new field has to be
  // added to it as well as to the struct.
  TAVEK_CODABLE_WITH_KEYS(LoginRequest, ::tavek::platform::KeyStrategy::snakeCase,
                          usernameOrEmail, password, keepLoggedIn)
};

struct LoginResponse {
  // Empty when the reply has no status element. The optional fields below keep the difference
  // between a missing element (nullopt) and empty text, a pattern that the other replies share.
  std::string status;
  // Can be nullopt whatever the status says, because the builder does not compare the two; check
  // it before use.
  std::optional<std::string> token;
  std::optional<std::string> code;
  std::optional<std::string> message;
  static LoginResponse fromXMLDictionary(const XmlDictionary& dictionary);
  bool operator==(const LoginResponse&) const = default;
  TAVEK_CODABLE_WITH_KEYS(LoginResponse, ::tavek::platform::KeyStrategy::snakeCase,
                          status, token, code, message)
};

struct RegisterRequest {
  std::string username;
  std::string password;
  std::string email;
  // Starts at 0, so the caller has to state acceptance explicitly.
  std::int64_t tosAccepted = 0;
  bool operator==(const RegisterRequest&) const = default;
  TAVEK_CODABLE_WITH_KEYS(RegisterRequest, ::tavek::platform::KeyStrategy::snakeCase,
                          username, password, email, tosAccepted)
};

// Also the reply of "/add_file_comment/".
struct RegisterResponse {
  // Carries no data beyond the outcome, which is why a second operation can use it.
  std::string status;
  std::optional<std::string> code;
  std::optional<std::string> message;
  static RegisterResponse fromXMLDictionary(const XmlDictionary& dictionary);
  bool operator==(const RegisterResponse&) const = default;
  TAVEK_CODABLE_WITH_KEYS(RegisterResponse, ::tavek::platform::KeyStrategy::snakeCase,
                          status, code, message)
};

struct LogoutResponse {
  // The builder reads nothing else, so a code or message sent with a refused log-out is dropped.
  std::string status;
  static LogoutResponse fromXMLDictionary(const XmlDictionary& dictionary);
  bool operator==(const LogoutResponse&) const = default;
  TAVEK_CODABLE_WITH_KEYS(LogoutResponse, ::tavek::platform::KeyStrategy::snakeCase,
                          status)
};

// ---- Files ---------------------------------------------------------------------------------

// One hosted file. Two values are the same file exactly when their idents are equal.
struct FileInfo {
  // The identity of the record: operator== and std::hash use this field and no other.
  std::string ident;
  std::string name;
  // For size, time and downloads the builder stores 0 when the element is missing or unreadable,
  // so 0 can also mean "unknown".
  std::int64_t size = 0;
  std::int64_t time = 0;
  std::int64_t downloads = 0;
  // Tells whether the reply's "password" element was "1"; it does not hold a password.
  bool password = false;
  bool virus = false;
  std::optional<std::string> type;
  std::optional<std::string> description;
  // Split at commas without trimming. An empty element text gives one empty tag, so a present list
  // does not prove there are real tags.
  std::optional<std::vector<std::string>> tags;
  // The builder fills img and stripe with an empty string when the element is missing, so test a
  // parsed record for emptiness and not just for presence.
  std::optional<std::string> img;
  std::optional<std::string> stripe;
  // After parsing, a missing element shows as 0 here and in the two vote fields; nullopt means the
  // text could not be read as a whole number.
  std::optional<std::int64_t> stripeCount;
  std::optional<std::int64_t> positiveVotes;
  std::optional<std::int64_t> negativeVotes;

  static FileInfo fromXMLDictionary(const XmlDictionary& dictionary);

  // The first four-digit group of the name taken as a year; 0 when it is below 1900, after the
  // current year, or when there is none. Always present.
  std::optional<std::int64_t> year() const;
  // Positive minus negative votes (absent counts as 0); saturates instead of overflowing.
  std::int64_t voteBalance() const;

  // A refreshed copy with new votes or another name still equals the old one, so this cannot be
  // used to detect changes. Two records that both lack an ident compare equal too. Any change here
  // must be made in std::hash as well.
  bool operator==(const FileInfo& other) const { return ident == other.ident; }
  TAVEK_CODABLE_WITH_KEYS(FileInfo, ::tavek::platform::KeyStrategy::snakeCase,
                          ident, name, size, time, downloads, password, virus, type, description, tags, img, stripe, stripeCount, positiveVotes, negativeVotes)
};

struct FileInfoResponse {
  std::string status;
  // nullopt when the "file" element is missing or is not a nested dictionary. The struct declares
  // no operator==; one built on FileInfo's would compare the file by ident alone.
  std::optional<FileInfo> file;
  std::optional<std::string> code;
  std::optional<std::string> message;
  static FileInfoResponse fromXMLDictionary(const XmlDictionary& dictionary);
  TAVEK_CODABLE_WITH_KEYS(FileInfoResponse, ::tavek::platform::KeyStrategy::snakeCase,
                          status, file, code, message)
};

struct FilesRequest {
  // Offset and limit both start at 0, so a caller that wants a page has to set the limit.
  std::int64_t offset = 0;
  std::int64_t limit = 0;
  // nullopt means no sort order was chosen, which differs from an empty string.
  std::optional<std::string> sort;
  bool operator==(const FilesRequest&) const = default;
  TAVEK_CODABLE_WITH_KEYS(FilesRequest, ::tavek::platform::KeyStrategy::snakeCase,
                          offset, limit, sort)
};

struct FilesResponse {
  std::string status;
  // One nested element gives a one-item list. nullopt means the element was missing or had another
  // shape, which is not the same as an empty vector.
  std::optional<std::vector<FileInfo>> files;
  // Taken from the reply as it stands and not compared with the length of files. Missing gives 0,
  // unreadable gives nullopt.
  std::optional<std::int64_t> total;
  std::optional<std::string> code;
  std::optional<std::string> message;
  static FilesResponse fromXMLDictionary(const XmlDictionary& dictionary);
  TAVEK_CODABLE_WITH_KEYS(FilesResponse, ::tavek::platform::KeyStrategy::snakeCase,
                          status, files, total, code, message)
};

struct FileCommentRequest {
  // Ident of the file being commented on, not of a comment.
  std::string fileIdent;
  std::string body;
  bool operator==(const FileCommentRequest&) const = default;
  TAVEK_CODABLE_WITH_KEYS(FileCommentRequest, ::tavek::platform::KeyStrategy::snakeCase,
                          fileIdent, body)
};

struct FileComment {
  std::string ident;
  std::string user;
  // 0 also stands for a missing or unreadable time.
  std::int64_t time = 0;
  std::string body;
  // Plain counts, unlike the optional votes of FileInfo: unreadable text becomes 0 here instead of
  // nullopt.
  std::int64_t votesPositive = 0;
  std::int64_t votesNegative = 0;
  static FileComment fromXMLDictionary(const XmlDictionary& dictionary);
  bool operator==(const FileComment&) const = default;
  TAVEK_CODABLE_WITH_KEYS(FileComment, ::tavek::platform::KeyStrategy::snakeCase,
                          ident, user, time, body, votesPositive, votesNegative)
};

struct FileCommentsResponse {
  std::string status;
  // Unlike the file lists, comments compare field by field, so operator== on this reply notices a
  // changed body or vote count.
  std::optional<std::vector<FileComment>> comments;
  std::optional<std::string> code;
  std::optional<std::string> message;
  static FileCommentsResponse fromXMLDictionary(const XmlDictionary& dictionary);
  bool operator==(const FileCommentsResponse&) const = default;
  TAVEK_CODABLE_WITH_KEYS(FileCommentsResponse, ::tavek::platform::KeyStrategy::snakeCase,
                          status, comments, code, message)
};

struct FileLinkRequest {
  std::string ident;
  // nullopt and an empty string are different values, also under operator==; leave it unset when
  // no password is to be given.
  std::optional<std::string> password;
  bool operator==(const FileLinkRequest&) const = default;
  TAVEK_CODABLE_WITH_KEYS(FileLinkRequest, ::tavek::platform::KeyStrategy::snakeCase,
                          ident, password)
};

struct FileLinkResponse {
  std::string status;
  // nullopt only when the reply has no link text. An empty text would still count as present, so
  // check for both before opening it.
  std::optional<std::string> link;
  std::optional<std::string> code;
  std::optional<std::string> message;
  static FileLinkResponse fromXMLDictionary(const XmlDictionary& dictionary);
  bool operator==(const FileLinkResponse&) const = default;
  TAVEK_CODABLE_WITH_KEYS(FileLinkResponse, ::tavek::platform::KeyStrategy::snakeCase,
                          status, link, code, message)
};

// ---- Folders -------------------------------------------------------------------------------

struct Folder {
  std::string ident;
  std::string name;
  // nullopt does not prove that the folder is empty: it covers a missing "files" element as well
  // as one that is not made of dictionaries.
  std::optional<std::vector<FileInfo>> files;
  static Folder fromXMLDictionary(const XmlDictionary& dictionary);
  TAVEK_CODABLE_WITH_KEYS(Folder, ::tavek::platform::KeyStrategy::snakeCase,
                          ident, name, files)
};

struct FolderResponse {
  std::string status;
  // nullopt when "folder" is missing or not nested. A folder with no readable fields is still
  // present, with empty ident and name.
  std::optional<Folder> folder;
  std::optional<std::string> code;
  std::optional<std::string> message;
  static FolderResponse fromXMLDictionary(const XmlDictionary& dictionary);
  TAVEK_CODABLE_WITH_KEYS(FolderResponse, ::tavek::platform::KeyStrategy::snakeCase,
                          status, folder, code, message)
};

struct CreateFolderRequest {
  std::string name;
  bool operator==(const CreateFolderRequest&) const = default;
  TAVEK_CODABLE_WITH_KEYS(CreateFolderRequest, ::tavek::platform::KeyStrategy::snakeCase,
                          name)
};

struct CreateFolderResponse {
  std::string status;
  // Ident read from the top level of the reply, not from a nested folder record.
  std::optional<std::string> ident;
  std::optional<std::string> code;
  std::optional<std::string> message;
  static CreateFolderResponse fromXMLDictionary(const XmlDictionary& dictionary);
  bool operator==(const CreateFolderResponse&) const = default;
  TAVEK_CODABLE_WITH_KEYS(CreateFolderResponse, ::tavek::platform::KeyStrategy::snakeCase,
                          status, ident, code, message)
};

// ---- Uploads -------------------------------------------------------------------------------

struct UploadURLRequest {
  std::string fileName;
  // Stays 0 unless set; nothing in this struct checks it against the file.
  std::int64_t fileSize = 0;
  bool operator==(const UploadURLRequest&) const = default;
  TAVEK_CODABLE_WITH_KEYS(UploadURLRequest, ::tavek::platform::KeyStrategy::snakeCase,
                          fileName, fileSize)
};

struct UploadURLResponse {
  std::string status;
  // Copied as text without being checked as a URL.
  std::optional<std::string> url;
  std::optional<std::string> code;
  std::optional<std::string> message;
  static UploadURLResponse fromXMLDictionary(const XmlDictionary& dictionary);
  bool operator==(const UploadURLResponse&) const = default;
  TAVEK_CODABLE_WITH_KEYS(UploadURLResponse, ::tavek::platform::KeyStrategy::snakeCase,
                          status, url, code, message)
};

struct UploadProgressRequest {
  std::string ident;
  bool operator==(const UploadProgressRequest&) const = default;
  TAVEK_CODABLE_WITH_KEYS(UploadProgressRequest, ::tavek::platform::KeyStrategy::snakeCase,
                          ident)
};

struct UploadProgressResponse {
  std::string status;
  // No range is enforced: "250" would arrive as 250.0. A reply without the element gives 0.0, and
  // unreadable text gives nullopt.
  std::optional<double> progress;
  std::optional<std::string> code;
  std::optional<std::string> message;
  static UploadProgressResponse fromXMLDictionary(const XmlDictionary& dictionary);
  bool operator==(const UploadProgressResponse&) const = default;
  TAVEK_CODABLE_WITH_KEYS(UploadProgressResponse, ::tavek::platform::KeyStrategy::snakeCase,
                          status, progress, code, message)
};

// ---- Search --------------------------------------------------------------------------------

struct SearchRequest {
  // The search text, kept as given; no trimming or escaping happens in this struct.
  std::string what;
  std::int64_t offset = 0;
  std::int64_t limit = 0;
  std::optional<std::string> sort;
  bool operator==(const SearchRequest&) const = default;
  TAVEK_CODABLE_WITH_KEYS(SearchRequest, ::tavek::platform::KeyStrategy::snakeCase,
                          what, offset, limit, sort)
};

// The list is read from the repeated element "file".
struct SearchResponse {
  std::string status;
  // With a single hit the element occurs once and still gives a one-item list. With no "file"
  // element at all this is nullopt, so code that shows results must handle that as well as an
  // empty vector.
  std::optional<std::vector<FileInfo>> files;
  std::optional<std::int64_t> total;
  std::optional<std::string> code;
  std::optional<std::string> message;
  static SearchResponse fromXMLDictionary(const XmlDictionary& dictionary);
  TAVEK_CODABLE_WITH_KEYS(SearchResponse, ::tavek::platform::KeyStrategy::snakeCase,
                          status, files, total, code, message)
};

// ---- Account data --------------------------------------------------------------------------

struct UserData {
  std::string username;
  std::string email;
  // True only for the exact text "1"; vipUntil is read independently and may disagree with it.
  bool vip = false;
  // 0 when the element is missing, so do not treat 0 as a real date.
  std::optional<std::int64_t> vipUntil;
  std::optional<std::int64_t> credit;
  static UserData fromXMLDictionary(const XmlDictionary& dictionary);
  bool operator==(const UserData&) const = default;
  TAVEK_CODABLE_WITH_KEYS(UserData, ::tavek::platform::KeyStrategy::snakeCase,
                          username, email, vip, vipUntil, credit)
};

struct UserDataResponse {
  std::string status;
  // Unlike the file replies, this one can be compared in full, since UserData compares all its
  // fields.
  std::optional<UserData> user;
  std::optional<std::string> code;
  std::optional<std::string> message;
  static UserDataResponse fromXMLDictionary(const XmlDictionary& dictionary);
  bool operator==(const UserDataResponse&) const = default;
  TAVEK_CODABLE_WITH_KEYS(UserDataResponse, ::tavek::platform::KeyStrategy::snakeCase,
                          status, user, code, message)
};

// ---- Salts ---------------------------------------------------------------------------------

struct FilePasswordSaltRequest {
  // The file whose password salt is wanted; SaltResponse below has the same shape but is a
  // separate type, so the two salts are not mixed up by accident.
  std::string ident;
  bool operator==(const FilePasswordSaltRequest&) const = default;
  TAVEK_CODABLE_WITH_KEYS(FilePasswordSaltRequest, ::tavek::platform::KeyStrategy::snakeCase,
                          ident)
};

struct FilePasswordSaltResponse {
  std::string status;
  // Check for nullopt before hashing. HashPass::md5Crypt accepts an empty salt, so it would not
  // report one as an error.
  std::optional<std::string> salt;
  std::optional<std::string> code;
  std::optional<std::string> message;
  static FilePasswordSaltResponse fromXMLDictionary(const XmlDictionary& dictionary);
  bool operator==(const FilePasswordSaltResponse&) const = default;
  TAVEK_CODABLE_WITH_KEYS(FilePasswordSaltResponse, ::tavek::platform::KeyStrategy::snakeCase,
                          status, salt, code, message)
};

struct SaltResponse {
  std::string status;
  std::optional<std::string> salt;
  std::optional<std::string> code;
  std::optional<std::string> message;
  static SaltResponse fromXMLDictionary(const XmlDictionary& dictionary);
  bool operator==(const SaltResponse&) const = default;
  TAVEK_CODABLE_WITH_KEYS(SaltResponse, ::tavek::platform::KeyStrategy::snakeCase,
                          status, salt, code, message)
};

}  // namespace WebShareAPI

// The reading rules of the reply builders, exposed for the builders of other records.
namespace xmlread {
// Returns a pointer that the caller does not own; use it only while the dictionary is alive and
// unchanged.
const std::string* textOf(const XmlDictionary& dictionary, const std::string& key);
std::string textOrEmpty(const XmlDictionary& dictionary, const std::string& key);
std::optional<std::string> text(const XmlDictionary& dictionary, const std::string& key);
// The numeric readers differ in their fallback. For a missing element, count, numberOrAbsent and
// fraction all give zero; for unreadable text, count still gives 0 while the other two give
// nullopt.
std::int64_t count(const XmlDictionary& dictionary, const std::string& key);
std::optional<std::int64_t> numberOrAbsent(const XmlDictionary& dictionary, const std::string& key);
bool flag(const XmlDictionary& dictionary, const std::string& key);
std::optional<double> fraction(const XmlDictionary& dictionary, const std::string& key);
std::optional<std::vector<std::string>> commaList(const XmlDictionary& dictionary, const std::string& key);
// Strict conversions: optional sign and ASCII digits only, within the 64-bit range; a decimal
// number with optional sign, fraction and exponent (no "inf", "nan" or hexadecimal).
std::optional<std::int64_t> parseInteger(std::string_view text);
// Spaces are not skipped, so " 1.5" and "1.5 " both give nullopt.
std::optional<double> parseDouble(std::string_view text);

// Builds one nested record. A missing key and an entry that is plain text or a list both give
// nullopt, so the caller cannot tell which it was. The nested builder itself does not report
// failure: an empty dictionary still gives a record full of defaults.
template <XMLDecodable T>
std::optional<T> record(const XmlDictionary& dictionary, const std::string& key) {
  auto found = dictionary.find(key);
  if (found == dictionary.end()) return std::nullopt;
  if (auto nested = found->second.dictionary()) return T::fromXMLDictionary(*nested);
  return std::nullopt;
}

// A list of dictionaries gives one record per item; a single dictionary (an element that occurs
// once) gives a one-item list. Anything else gives no list.
template <XMLDecodable T>
std::optional<std::vector<T>> recordList(const XmlDictionary& dictionary, const std::string& key) {
  auto found = dictionary.find(key);
  if (found == dictionary.end()) return std::nullopt;
  // The single form is tested first because one occurrence of an element arrives as a dictionary,
  // not as a list of one.
  if (auto single = found->second.dictionary()) return std::vector<T>{T::fromXMLDictionary(*single)};
  auto list = found->second.list();
  if (!list) return std::nullopt;
  std::vector<T> out;
  out.reserve(list->size());
  for (const auto& item : *list) {
    auto nested = item.dictionary();
    // One item that is not a dictionary discards the whole list, including records already built:
    // with two good items and a text as the third, the result is nullopt, not two records.
    if (!nested) return std::nullopt;
    out.push_back(T::fromXMLDictionary(*nested));
  }
  // An empty list ends here as an empty vector, which stays distinct from nullopt.
  return out;
}
}  // namespace xmlread

}  // namespace tavek::webshare

// Lets FileInfo be a key in unordered containers. It has to be visible before the first such
// container is instantiated.
template <>
struct std::hash<tavek::webshare::WebShareAPI::FileInfo> {
  std::size_t operator()(const tavek::webshare::WebShareAPI::FileInfo& file) const noexcept {
    // Hashes the same field that operator== compares, so equal files get equal hashes, as
    // unordered containers require.
    return std::hash<std::string>{}(file.ident);
  }
};
