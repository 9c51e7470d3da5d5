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
  return std::chrono::duration<double>(time - Timestamp(kReferenceEpoch)).count();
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
  return std::chrono::duration<double>(now - *lastProcessedAt).count() > 300.0;
}

const char* CSVImportError::what() const noexcept {
  switch (case_) {
    case Case::missingTMDBId: return "TMDB ID is required for import";
    case Case::ignoreAdult: return "Ignored ID for adult content";
    case Case::unsupportedType: return "Unsuported type";
    case Case::applicationCrash: return "Import was interrupted (app crash/restart)";
  }
  return "";
}

}  // namespace tavek::csvimport
