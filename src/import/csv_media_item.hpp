#pragma once
// One row of a CSV import: a title's identifiers, the link of the Webshare file to save for it,
// and the row's progress through the import. Rows are kept as a JSON array in the defaults store.
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "platform/coding.hpp"
#include "platform/error_text.hpp"
#include "streams/trakt_ids.hpp"

namespace tavek::csvimport {

using streams::TraktIds;
using Timestamp = platform::Timestamp;

// An optional moment written as seconds (with fraction) since 1 January 2001 00:00:00 UTC, the
// form the stored rows use; absent or null reads as no moment, and no moment is not written.
struct OptionalReferenceDate {
  static constexpr std::chrono::seconds kReferenceEpoch{978307200};
  static std::optional<Timestamp> read(const platform::Json& value);
  static double seconds(Timestamp time);

  template <class T>
  static void decode(const platform::Json* value, T& out, const platform::CodingOptions&) {
    out = value ? read(*value) : std::nullopt;
  }
  template <class T>
  static void encode(const T& in, platform::OrderedJson& object, const std::string& key,
                     const platform::CodingOptions&) {
    if (in) object[key] = seconds(*in);
  }
};

struct CSVMediaItem {
  TraktIds ids;
  std::string url;  // rows are matched by this text
  std::optional<std::string> title;
  bool isSaved = false;
  std::optional<std::string> errorMsg;
  bool isProcessing = false;
  std::optional<Timestamp> lastProcessedAt;

  CSVMediaItem() = default;
  // Only the CSV reader builds rows this way; slug and tvdb stay absent.
  CSVMediaItem(std::optional<std::string> imdb, std::optional<std::int64_t> tmdb, std::optional<std::int64_t> csfd,
               std::optional<std::int64_t> trakt, std::string url, std::optional<std::string> title, bool isSaved,
               std::optional<std::string> errorMsg, bool isProcessing, std::optional<Timestamp> lastProcessedAt);

  const std::optional<std::string>& imdb() const { return ids.imdb; }
  const std::optional<std::int64_t>& tmdb() const { return ids.tmdb; }
  const std::optional<std::int64_t>& csfd() const { return ids.csfd; }
  const std::optional<std::int64_t>& trakt() const { return ids.trakt; }

  // Marked as processing for more than 300 seconds before `now` (a time in the future is not).
  bool isStuck(Timestamp now) const;
  bool isStuck() const { return isStuck(std::chrono::system_clock::now()); }

  TAVEK_CODABLE(CSVMediaItem, ids, url, title, isSaved, errorMsg, isProcessing,
                (lastProcessedAt, "lastProcessedAt", OptionalReferenceDate))
};

// Why a row cannot be imported; what() is the text stored as the row's failure.
class CSVImportError : public std::exception, public platform::ConsoleText {
 public:
  enum class Case { missingTMDBId, ignoreAdult, unsupportedType, applicationCrash };
  explicit CSVImportError(Case errorCase) : case_(errorCase) {}
  Case errorCase() const { return case_; }
  const char* what() const noexcept override;
  platform::console::Text consoleText() const override;
  friend bool operator==(const CSVImportError& a, const CSVImportError& b) { return a.case_ == b.case_; }

 private:
  Case case_;
};

}  // namespace tavek::csvimport

// Errors hash by their case alone, like they compare, so sets and maps of them work.
template <>
struct std::hash<tavek::csvimport::CSVImportError> {
  std::size_t operator()(const tavek::csvimport::CSVImportError& error) const noexcept {
    return std::hash<tavek::csvimport::CSVImportError::Case>{}(error.errorCase());
  }
};
