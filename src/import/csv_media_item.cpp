#include "import/csv_media_item.hpp"

#include <cmath>

namespace tavek::csvimport {

std::optional<Timestamp> OptionalReferenceDate::read(const platform::Json& value) {
  using platform::DecodingError;
  if (value.is_null()) return std::nullopt;
  if (!value.is_number()) throw DecodingError(DecodingError::Kind::typeMismatch, "expected a number");
  // A moment the clock cannot hold is as unreadable as a date of the wrong type.
  auto moment = platform::timestampFromSeconds(value.get<double>(), kReferenceEpoch);
  if (!moment) throw DecodingError(DecodingError::Kind::dataCorrupted, "the date is out of range");
  return moment;
}

double OptionalReferenceDate::seconds(Timestamp time) {
  Timestamp::rep since = 0;
  if (!__builtin_sub_overflow(time.time_since_epoch().count(), Timestamp(kReferenceEpoch).time_since_epoch().count(), &since)) {
    return std::chrono::duration<double>(Timestamp::duration(since)).count();
  }
  // Centuries before the clock's epoch: the difference does not fit in nanoseconds.
  return std::chrono::duration<double>(time.time_since_epoch()).count() - static_cast<double>(kReferenceEpoch.count());
}

CSVMediaItem::CSVMediaItem(std::optional<std::string> imdb, std::optional<std::int64_t> tmdb,
                           std::optional<std::int64_t> csfd, std::optional<std::int64_t> trakt, std::string url,
                           std::optional<std::string> title, bool isSaved, std::optional<std::string> errorMsg,
                           bool isProcessing, std::optional<Timestamp> lastProcessedAt)
    : ids{trakt, std::nullopt, std::nullopt, std::move(imdb), tmdb, csfd},
      url(std::move(url)),
      title(std::move(title)),
      isSaved(isSaved),
      errorMsg(std::move(errorMsg)),
      isProcessing(isProcessing),
      lastProcessedAt(lastProcessedAt) {}

bool CSVMediaItem::isStuck(Timestamp now) const {
  if (!isProcessing || !lastProcessedAt) return false;
  // A stored date can lie centuries away, further than nanoseconds can count.
  Timestamp::rep elapsed = 0;
  if (__builtin_sub_overflow(now.time_since_epoch().count(), lastProcessedAt->time_since_epoch().count(), &elapsed)) {
    return *lastProcessedAt < now;
  }
  return Timestamp::duration(elapsed) > std::chrono::seconds(300);
}

namespace {

// Each case's words, the same in English on the screen and on the console.
platform::console::Words caseWords(CSVImportError::Case errorCase) {
  switch (errorCase) {
    case CSVImportError::Case::missingTMDBId: return "TMDB ID is required for import";
    case CSVImportError::Case::ignoreAdult: return "Ignored ID for adult content";
    case CSVImportError::Case::unsupportedType: return "Unsuported type";
    case CSVImportError::Case::applicationCrash: return "Import was interrupted (app crash/restart)";
  }
  return "";
}

}  // namespace

// A literal's characters: the words end with the literal's terminating zero.
const char* CSVImportError::what() const noexcept { return caseWords(case_).text().data(); }

platform::console::Text CSVImportError::consoleText() const { return platform::console::Text(caseWords(case_)); }

}  // namespace tavek::csvimport
