/*
 * Turns one file record from the host into the values of a common stream record: type, quality,
 * normalized name and a one-line description. The file-type cache is the one state shared with
 * other objects: fileType() classifies the name with its help, while description() only looks up
 * what is already there. For a description to name season and episode, the file must therefore
 * have been classified before.
 */
#include "sources/webshare/webshare_file_model.hpp"

#include <cstdio>

#include "platform/localization.hpp"
#include "platform/text.hpp"
#include "streams/title_words.hpp"

namespace tavek::webshare {

std::string formatFileSize(std::int64_t bytes) {
  if (bytes == 0) return "Zero KB";
  // The lowest 64-bit value has no positive counterpart, so negating it would overflow; the
  // highest stands in, and the one byte of difference vanishes in the rounding.
  if (bytes < 0) return "-" + formatFileSize(bytes == INT64_MIN ? INT64_MAX : -bytes);
  if (bytes == 1) return "1 byte";
  if (bytes < 1000) return std::to_string(bytes) + " bytes";
  static const char* const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  static const int decimals[] = {0, 1, 2, 2, 2, 2};
  double value = static_cast<double>(bytes) / 1000.0;
  int unit = 0;
  // The limit is 999.5 and not 1000 because KB are rounded to whole numbers: 999500 bytes would
  // print as "1000 KB", but go up a unit to 0.9995 and come out as "1 MB".
  while (value >= 999.5 && unit < 5) {
    value /= 1000.0;
    ++unit;
  }
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f %s", decimals[unit], value, units[unit]);
  std::string text = buffer;
  // Trailing zeros of the fraction say nothing ("1.50 GB" -> "1.5 GB", "2.00 GB" -> "2 GB").
  if (auto dot = text.find('.'); dot != std::string::npos) {
    auto space = text.find(' ');
    auto end = space;
    while (end > dot + 1 && text[end - 1] == '0') --end;
    if (end == dot + 1) --end;
    text.erase(end, space - end);
    // Slovak and Czech write a decimal comma.
    std::string language = platform::uiLanguage();
    // When the whole fraction was erased, the position in dot now holds the blank before the unit,
    // so the comma is written only if a digit was left.
    if (end > dot + 1 && (language == "sk" || language == "cs")) text[dot] = ',';
  }
  return text;
}

// The cache is kept as a pointer and not owned, so it must outlive the model.
WebShareFileModel::WebShareFileModel(WebShareAPI::FileInfo file, streams::FileTypeCache& cache)
    : file_(std::move(file)), cache_(&cache) {}

// An empty type is treated like a missing one: removing "." + "" would glue the words together.
std::string WebShareFileModel::extension() const {
  return file_.type && !file_.type->empty() ? *file_.type : std::string("mkv");
}

streams::OmbexFileType WebShareFileModel::fileType() const {
  return streams::parseFileType(streams::StreamSource::webshare, file_.name, file_.ident, extension(), *cache_);
}

std::optional<std::int64_t> WebShareFileModel::year() const { return file_.year(); }

streams::StreamQuality WebShareFileModel::quality() const { return streams::parseQuality(file_.name); }

std::string WebShareFileModel::normalizedName() const {
  return streams::normalizedFileName(file_.name, extension());
}

std::string WebShareFileModel::description() const {
  using platform::localized;
  std::string text = localized("file_size") + formatFileSize(file_.size);
  if (file_.type && !file_.type->empty()) text += ",  " + platform::toUpper(*file_.type);
  if (file_.downloads > 0) text += ", " + localized("downloads") + std::to_string(file_.downloads);
  if (file_.positiveVotes && *file_.positiveVotes > 0)
    text += ", " + localized("positive_votes") + std::to_string(*file_.positiveVotes);
  if (file_.negativeVotes && *file_.negativeVotes > 0)
    text += ", " + localized("negative_votes") + "-" + std::to_string(*file_.negativeVotes);
  if (streams::mentionsDubbing(normalizedName())) text += ", " + localized("dubbed");
  if (auto cached = cache_->find(streams::StreamSource::webshare, file_.ident)) {
    auto season = cached->seasonNumber();
    auto episode = cached->episodeNumber();
    if (season && episode)
      text += ", " + localized("season") + ": " + std::to_string(*season) + " " + localized("episode") + ": " +
              std::to_string(*episode);
  }
  if (auto fileYear = file_.year(); fileYear && *fileYear > 0) text += ", " + localized("year") + ": " + std::to_string(*fileYear);
  return text;
}

}  // namespace tavek::webshare
