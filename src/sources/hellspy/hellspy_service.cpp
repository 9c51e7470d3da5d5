/*
 * Search results from the HellSpy API become common stream records here, and a chosen record is
 * led back to an address to play. Both searches send a query through searchItems, drop the hits
 * that do not match and build records with makeStream, which reads its values through a
 * VideoItemFileModel. A record carries the hit's id and file hash, and getDownloadLink needs both
 * to ask for the entries it then orders by height. Failures in the searches and in getDownloadLink
 * reach the caller, while streams() turns them into an empty list.
 */
#include "sources/hellspy/hellspy_service.hpp"

#include <algorithm>

#include "platform/concurrency.hpp"
#include "platform/config.hpp"
#include "platform/localization.hpp"
#include "platform/log.hpp"
#include "platform/text.hpp"
#include "sources/webshare/webshare_file_model.hpp"
#include "streams/title_words.hpp"

namespace tavek::hellspy {

namespace {

// A transfer failure is said on the console by the transport, once for the service and its cause;
// a line of the service's own would only repeat it.
bool toldByTransport(const std::exception& error) {
  // HellSpyError wraps a transport failure in its NetworkError case, so the wrapped error is the
  // one to ask about; other errors are asked about themselves.
  if (const auto* hellspy = dynamic_cast<const HellSpyError*>(&error))
    if (const auto* network = std::get_if<HellSpyError::NetworkError>(&hellspy->value()))
      return platform::needsNoLine(network->underlying);
  return platform::needsNoLine(error);
}

}  // namespace

// ---- VideoItemFileModel --------------------------------------------------------------------

VideoItemFileModel::VideoItemFileModel(HellSpyAPI::VideoItem item, streams::FileTypeCache& cache)
    : item_(std::move(item)), cache_(&cache) {}

std::string VideoItemFileModel::ident() const { return std::to_string(item_.id) + ":" + item_.fileHash; }

streams::OmbexFileType VideoItemFileModel::fileType() const {
  return streams::parseFileType(streams::StreamSource::hellspy, item_.title, ident(), "mkv", *cache_);
}

std::optional<std::int64_t> VideoItemFileModel::year() const { return streams::parseYear(item_.title); }

std::string VideoItemFileModel::normalizedName() const {
  return streams::normalizedFileName(item_.title, "mkv");
}

std::string VideoItemFileModel::description() const {
  using platform::localized;
  std::string text = localized("file_size") + webshare::formatFileSize(item_.size) + ",  MKV";
  if (streams::mentionsDubbing(normalizedName())) text += ", " + localized("dubbed");
  // Only a cached classification is read here: describing never starts an analysis.
  if (auto cached = cache_->find(streams::StreamSource::hellspy, ident())) {
    auto season = cached->seasonNumber();
    auto episode = cached->episodeNumber();
    // Season and episode are told only as a pair: with a season cached but no episode, neither
    // appears.
    if (season && episode)
      text += ", " + localized("season") + ": " + std::to_string(*season) + " " + localized("episode") + ": " +
              std::to_string(*episode);
  }
  if (auto fileYear = year(); fileYear && *fileYear > 0)
    text += ", " + localized("year") + ": " + std::to_string(*fileYear);
  return text;
}

// ---- HellSpyService ------------------------------------------------------------------------

HellSpyService::HellSpyService() : HellSpyService(HellSpyAPI::Options{}) {}

HellSpyService::HellSpyService(HellSpyAPI::Options options) : api_(std::move(options)) {}

std::vector<HellSpyAPI::StreamInfo> HellSpyService::playbackOrder(std::vector<HellSpyAPI::StreamInfo> entries) {
  // An entry without a height counts as -1, so heights 360, none and 1080 come out as 1080, 360
  // and none.
  std::stable_sort(entries.begin(), entries.end(), [](const auto& lhs, const auto& rhs) {
    return lhs.height().value_or(-1) > rhs.height().value_or(-1);
  });
  return entries;
}

std::optional<platform::Url> HellSpyService::getDownloadLink(const streams::OmbexMovieStream& stream) {
  if (!stream.fileHash) return std::nullopt;
  // makeStream wrote the id as decimal text; here it is turned back into the number the API takes.
  auto id = platform::wholeNumber(stream.id);
  if (!id) return std::nullopt;
  std::vector<HellSpyAPI::StreamInfo> entries;
  try {
    entries = api_.streams(*id, *stream.fileHash);
  } catch (const HellSpyError& error) {
    // The error is thrown on after the line is printed: unlike streams(), this method lets its
    // caller tell a failure from a hit with nothing to play.
    if (!toldByTransport(error)) platform::logLine("Stream error: ", platform::console::Error(error));
    throw;
  }
  entries = playbackOrder(std::move(entries));
  // front() on an empty vector is undefined, so this check must stay before it.
  if (entries.empty()) return std::nullopt;
  return entries.front().streamURL();
}

std::vector<HellSpyAPI::VideoItem> HellSpyService::searchItems(const std::string& query) {
  // No line of its own: the stream search reports the failure once, with what it did about it.
  return api_.search(query).items;
}

std::vector<streams::OmbexMovieStream> HellSpyService::searchMovie(const std::string& title,
                                                                   const std::optional<std::string>& year) {
  std::string query = platform::normalizedTitle(title);
  if (year) query += " " + *year;
  auto hits = searchItems(query);
  // The words come from the title and not from the query, so the year appended above never becomes
  // a word the hit must hold.
  const auto words = streams::withoutArticles(streams::splitAtBlanks(platform::toLower(title)));
  std::vector<streams::OmbexMovieStream> records;
  for (const auto& hit : hits) {
    // Without a wanted year the hit's title is not parsed for one, and matchesMovieSearch gets
    // both years as absent.
    const auto hitYear = year ? VideoItemFileModel(hit).year() : std::nullopt;
    if (!streams::matchesMovieSearch(hit.title, hitYear, year, words)) continue;
    records.push_back(makeStream(hit, streams::StreamType::movie()));
  }
  return records;
}

std::vector<streams::OmbexMovieStream> HellSpyService::searchEpisode(const std::string& title, std::int64_t season,
                                                                     std::int64_t episode,
                                                                     const std::optional<std::string>&) {
  const std::string name = platform::normalizedTitle(title);
  // A title that normalises to nothing ends here, before a request is sent that would hold only
  // the season and episode.
  if (streams::isBlank(name)) return {};
  const auto words = streams::withoutArticles(streams::splitAtBlanks(name));
  const std::string query = name + " s" + streams::twoDigits(season) + "e" + streams::twoDigits(episode);
  auto hits = searchItems(query);
  std::vector<streams::OmbexMovieStream> records;
  for (const auto& hit : hits) {
    // The word check comes first, so that only hits that pass it are classified.
    if (!streams::containsAllWords(hit.title, words)) continue;
    auto type = VideoItemFileModel(hit).fileType();
    // An absent season or episode is unequal to any wanted number, so a hit without one is dropped
    // too.
    if (!type.isEpisode() || type.seasonNumber() != season || type.episodeNumber() != episode) continue;
    // fileType() above has cached the classification under the hit's ident, which is where
    // description(), called in makeStream, looks for the season and episode.
    records.push_back(makeStream(hit, streams::streamType(type)));
  }
  return records;
}

streams::OmbexMovieStream HellSpyService::makeStream(const HellSpyAPI::VideoItem& item,
                                                     const streams::StreamType& type) {
  VideoItemFileModel model(item);
  // The fields are filled by position, so their order must follow the declaration of
  // OmbexMovieStream. The id and the file hash are what getDownloadLink later reads back.
  return streams::OmbexMovieStream{std::to_string(item.id),
                                   item.title,
                                   item.size,
                                   streams::StreamSource::hellspy,
                                   model.quality(),
                                   type,
                                   model.normalizedName(),
                                   model.description(),
                                   std::nullopt,
                                   std::nullopt,
                                   item.fileHash};
}

std::vector<HellSpyAPI::StreamInfo> HellSpyService::streams(const HellSpyAPI::VideoItem& item) {
  // Never fails: whatever goes wrong (the gateway not configured included) is printed and
  // reads as no streams. Only a cancellation ends the caller's task.
  try {
    return api_.streams(item.id, item.fileHash);
  } catch (const platform::Cancelled&) {
    throw;
  } catch (const std::exception& error) {
    if (!toldByTransport(error)) platform::logLine("Stream error: ", platform::console::Error(error));
    return {};
  }
}

}  // namespace tavek::hellspy
