// Derived members of the Sosac records: quality classes, display titles, normalised names,
// description lines and the conversions into catalogue items.
#include <initializer_list>

#include "platform/localization.hpp"
#include "platform/text.hpp"
#include "sources/sosac/sosac_records.hpp"

namespace tavek::sosac {

namespace {

using Titles = std::map<std::string, std::vector<std::string>>;

// The order of `languages` is the order of preference. A language that is missing or has an empty
// list is passed over: {"en": [], "cs": ["Kolja"]} asked for en, cs, sk gives "Kolja".
std::string firstTitle(const Titles& titles, std::initializer_list<const char*> languages) {
  for (const char* language : languages) {
    auto it = titles.find(language);
    if (it != titles.end() && !it->second.empty()) return it->second.front();
  }
  return "Unknown";
}

// The order of the steps matters: ".mkv" has to go while its dot is still a dot, or "mkv" would
// stay behind as a word. "A - B.mkv" becomes "A - B", then "A   B" with three blanks, and ends as
// "A  B" with two.
std::string normalizedFileName(std::string text) {
  platform::replaceAll(text, ".mkv", "");
  platform::replaceAll(text, "_", " ");
  platform::replaceAll(text, "-", " ");
  platform::replaceAll(text, ".", " ");
  platform::replaceAll(text, "  ", " ");  // one pass: a run of three blanks keeps two
  return text;
}

// The match is case-sensitive, so "hd" reads as hd but "HD" ends as tvrip, just as a missing text
// does.
SosacQuality qualityOf(const std::optional<std::string>& text) {
  if (!text) return SosacQuality::tvrip;
  return sosacQuality(*text).value_or(SosacQuality::tvrip);
}

// A missing image and one that does not parse both give nullopt, so a bad address costs an item
// its picture and not its place in the catalogue.
std::optional<platform::Url> imageAddress(const std::optional<std::string>& image) {
  return image ? platform::Url::parse(*image) : std::nullopt;
}

// The map hands out its languages sorted by code, and that is the order of the result. Duplicates
// stay: a film with the same title in two languages is listed twice.
std::vector<std::string> searchTitlesOf(const Titles& titles) {
  std::vector<std::string> out;
  for (const auto& [language, list] : titles)
    if (!list.empty()) out.push_back(platform::toLower(platform::normalizedTitle(list.front())));
  return out;
}

}  // namespace

SosacQuality SosacMovie::quality() const { return qualityOf(quailty); }
SosacQuality SosacSeries::quality() const { return qualityOf(quailty); }

std::string SosacMovie::displayTitle() const { return firstTitle(title, {"en", "cs", "sk"}); }
std::string StreamExtended::displayTitle() const { return firstTitle(title, {"en", "cs", "sk"}); }

std::string SosacMovie::normalizedName() const { return normalizedFileName(displayTitle()); }
std::string StreamExtended::normalizedName() const { return normalizedFileName(displayTitle()); }

std::string SosacMovie::streamDescription() const {
  if (!year) return "";
  return platform::localized("year") + ": " + *year;
}

std::string StreamExtended::streamDescription() const {
  std::string text;
  if (year) text += platform::localized("year") + ": " + *year;
  if (quailty) text += " " + *quailty;
  text += " " + language;
  return text;
}

// Builds on the other overload, so both describe a link alike. With year 2010, quality "hd",
// language "cz", season 1 and episode 2 the text is "<year>: 2010 hd cz, <season>: 1 <episode>:
// 2", the words in brackets being localised.
std::string StreamExtended::streamDescription(std::int64_t season, std::int64_t episode) const {
  return streamDescription() + ", " + platform::localized("season") + ": " + std::to_string(season) + " " +
         platform::localized("episode") + ": " + std::to_string(episode);
}

std::vector<std::string> SosacMovie::searchTitles() const { return searchTitlesOf(title); }

// The preference runs opposite to displayTitle(): a film titled in both "sk" and "en" appears in
// the catalogue under its Slovak title, while its links are named by the English one.
streams::MovieItem SosacMovie::toMovieItem() const {
  return streams::MovieItem(id, firstTitle(title, {"sk", "cs", "en"}), imageAddress(image), std::nullopt);
}

streams::SeriesItem SosacSeries::toSeriesItem() const {
  return streams::SeriesItem(id, firstTitle(title, {"cs", "en"}), imageAddress(image), std::nullopt);
}

}  // namespace tavek::sosac
