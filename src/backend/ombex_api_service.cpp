/*
 * Translates the application's calls into calls of the backend client and reshapes some of the
 * replies. A constructor either takes a client or tries to make one from the configuration;
 * without one the object still exists, and each request fails in client() with notConfigured.
 * Requests other than statistics run inside reporting(), which prints a failure unless leftOut()
 * says to stay silent, and then rethrows it. Statistics go through postStatistic(), which turns a
 * failure into false. One table per enumeration serves both directions of the wire text
 * conversion.
 */
#include "backend/ombex_api_service.hpp"

#include "accounts/device.hpp"
#include "platform/config.hpp"
#include "platform/log.hpp"

namespace tavek::backend {

namespace {

// Pairs an enumerator with its wire text. A new enumerator needs a row in its table, or rawOf()
// gives an empty text for it and fromRaw() can't produce it.
template <class E>
struct RawTable {
  E value;
  const char* raw;
};

constexpr RawTable<ApiDataType> kDataTypes[] = {{ApiDataType::movie, "movie"}, {ApiDataType::tv, "tv"}};
constexpr RawTable<ApiLanguage> kLanguages[] = {
    {ApiLanguage::en, "en"}, {ApiLanguage::sk, "sk"}, {ApiLanguage::cs, "cs"}};
constexpr RawTable<SortBy> kSortKeys[] = {{SortBy::dateAdded, "date_added"},
                                          {SortBy::dateReleased, "date_released"},
                                          {SortBy::tmdbRating, "tmdb_rating"},
                                          {SortBy::imdbRating, "imdb_rating"}};

// N is deduced from the array, so a table can grow without a separate count to keep in step.
template <class E, std::size_t N>
std::string rawOf(const RawTable<E> (&table)[N], E value) {
  for (const auto& entry : table) {
    if (entry.value == value) return entry.raw;
  }
  return "";
}

template <class E, std::size_t N>
std::optional<E> fromRaw(const RawTable<E> (&table)[N], const std::string& text) {
  for (const auto& entry : table) {
    if (text == entry.raw) return entry.value;
  }
  return std::nullopt;
}

// {sk, cs} becomes "sk,cs" without a space. An empty list gives an empty text, which is what
// allTitlesWithStreams() sends.
std::string joined(const std::vector<ApiLanguage>& languages) {
  std::string out;
  for (auto language : languages) {
    if (!out.empty()) out += ",";
    out += rawValue(language);
  }
  return out;
}

// A backend the configuration leaves out is no failure of a call: whoever shows the outcome says
// so once, in words, where every call would otherwise repeat it. Nor is a transfer the program
// cancelled, or one whose cause the transport has told already.
bool leftOut(const std::exception& error) {
  // The pointer form of the cast gives null for any other exception type, so such errors count as
  // real failures and are printed.
  const auto* backendError = dynamic_cast<const OmbexApiError*>(&error);
  return backendError && (backendError->kind() == OmbexApiError::Kind::notConfigured || backendError->needsNoLine());
}

// Runs `work`; on failure prints `prefix` + the error (unless the backend is left out) and
// passes the error on.
template <class Work>
auto reporting(platform::console::Words prefix, Work&& work) -> decltype(work()) {
  try {
    return work();
  } catch (const std::exception& e) {
    if (!leftOut(e)) platform::logLine("\"", prefix, platform::console::Error(e), "\"");
    // A bare throw passes on the original object with its full type; `throw e` would slice it to
    // std::exception and callers could no longer read the kind.
    throw;
  }
}

// A client that fails every call with notConfigured, for a configuration without address or key.
std::shared_ptr<const OmbexApi> configuredClient(bool useTestApi) {
  // The result is null, not a client, when the address or key is absent; client() turns that null
  // into the error. Pins don't affect this choice and are handed on to the client.
  auto service = platform::Config::shared().service(useTestApi ? "backendTest" : "backend");
  if (service.baseUrl && service.apiKey) {
    return std::make_shared<const OmbexApi>(service.apiKey, service.pins, useTestApi);
  }
  return nullptr;
}

}  // namespace

std::string rawValue(ApiDataType value) { return rawOf(kDataTypes, value); }
std::string rawValue(ApiLanguage value) { return rawOf(kLanguages, value); }
std::string rawValue(SortBy value) { return rawOf(kSortKeys, value); }
std::optional<ApiDataType> apiDataTypeFromRaw(const std::string& text) { return fromRaw(kDataTypes, text); }
std::optional<ApiLanguage> apiLanguageFromRaw(const std::string& text) { return fromRaw(kLanguages, text); }
std::optional<SortBy> sortByFromRaw(const std::string& text) { return fromRaw(kSortKeys, text); }

// The configuration is read during construction, so a later change to it does not reach an
// existing service. configName_ repeats the name used by configuredClient(), so that the error
// names the section that was looked up.
OmbexApiService::OmbexApiService(bool useTestApi, DeviceIdentifier deviceId)
    : api_(configuredClient(useTestApi)), deviceId_(std::move(deviceId)), configName_(useTestApi ? "backendTest" : "backend") {
  // Stores a way to get the identifier, not the identifier itself: the device is asked when a
  // statistic is posted, not here.
  if (!deviceId_) deviceId_ = [] { return accounts::Device::shared().deviceUUIDIdentifier(); };
  if (!api_) {
    const auto service = platform::Config::shared().service(configName_);
    // Pins are listed too, although their absence alone would not have led here: an address with
    // no key and no pins gives {"apiKey", "pins"}.
    missing_ = missingSettings(service.baseUrl.has_value(), service.apiKey.has_value(), !service.pins.empty());
  }
}

// A null `api` is accepted; calls then fail with notConfigured for "backend" and an empty list of
// missing settings.
OmbexApiService::OmbexApiService(std::shared_ptr<const OmbexApi> api, DeviceIdentifier deviceId)
    : api_(std::move(api)), deviceId_(std::move(deviceId)), configName_("backend") {
  if (!deviceId_) deviceId_ = [] { return accounts::Device::shared().deviceUUIDIdentifier(); };
}

// The reference stays valid as long as this service holds api_, so use it within the call and
// don't keep it.
const OmbexApi& OmbexApiService::client() const {
  if (!api_) throw OmbexApiError::notConfigured(configName_, missing_);
  return *api_;
}

bool OmbexApiService::postStatistic(const std::string& externalId, const std::string& type,
                                    const std::string& source, const std::string& kind) const {
  try {
    // client() and deviceId_() are both evaluated inside the try block, so a missing configuration
    // or a failing identifier lookup also ends as false. The missing configuration leaves no
    // console line.
    return client().recordTitleByExternalId(externalId, type, source, deviceId_(), kind);
  } catch (const std::exception& e) {
    if (!leftOut(e)) platform::logLine("\"OmbexApiService stats error: ", platform::console::Error(e), "\"");
    return false;
  }
}

bool OmbexApiService::postTitleView(const std::string& externalId, const std::string& type,
                                    const std::string& source) const {
  return postStatistic(externalId, type, source, "view");
}

bool OmbexApiService::postTitleWatch(const std::string& externalId, const std::string& type,
                                     const std::string& source) const {
  return postStatistic(externalId, type, source, "watch");
}

std::vector<IndexedStream> OmbexApiService::streams(const std::string& tmdbId, ApiDataType type) const {
  auto reply = reporting("OmbexApiService streams error: ", [&] { return client().stream(tmdbId, rawValue(type), 100); });
  std::vector<IndexedStream> out;
  out.reserve(reply.streams.size());
  for (const auto& s : reply.streams) {
    IndexedStream stream;
    stream.id = s.sourceStreamId;
    // The name comes from the reply as a whole, so all streams of one title share it; the fields
    // below tell them apart.
    stream.name = reply.title;
    stream.size = s.fileSize;
    stream.videoHeight = s.videoHeight;
    // A series reply names the episode of each stream; typing it as a movie would lose that.
    stream.isEpisode = type == ApiDataType::tv;
    // For a movie, season and episode stay empty even if the record carries numbers.
    if (stream.isEpisode) {
      stream.season = s.season;
      stream.episode = s.episode;
    }
    stream.normalizedName = s.normalizedName();
    stream.description = s.description();
    for (const auto& language : s.audioLanguages) {
      // The separator goes before every language but the first, so "sk" and "cs" give "sk, cs"
      // with no trailing comma.
      if (!stream.language.empty()) stream.language += ", ";
      stream.language += language;
    }
    out.push_back(std::move(stream));
  }
  return out;
}

TitlesWithStreamsResponse OmbexApiService::titlesWithStreams(ApiDataType type, const std::vector<ApiLanguage>& languages,
                                                             SortBy sortBy, std::int64_t page,
                                                             std::int64_t limit) const {
  // With an empty prefix the console line holds just the error's own text.
  return reporting("", [&] {
    return client().titlesWithStreams(std::nullopt, joined(languages), rawValue(type), page, limit, std::nullopt,
                                      std::nullopt, std::nullopt, rawValue(sortBy), std::nullopt);
  });
}

TitlesWithStreamsResponse OmbexApiService::titlesWithStreams(ApiDataType type, std::int64_t page,
                                                             std::int64_t limit) const {
  return titlesWithStreams(type, {ApiLanguage::sk, ApiLanguage::cs}, SortBy::dateAdded, page, limit);
}

TitlesWithStreamsResponse OmbexApiService::allTitlesWithStreams(ApiDataType type, std::int64_t page,
                                                                std::int64_t limit) const {
  // The empty language list means no language filter, in contrast to the overload above with its
  // fixed pair.
  return titlesWithStreams(type, {}, SortBy::dateAdded, page, limit);
}

std::vector<SimpleTopTitle> OmbexApiService::topTitles(ApiDataType type, const std::vector<ApiLanguage>& languages,
                                                       std::int64_t page, std::int64_t limit) const {
  return reporting("", [&] {
    // The limit goes before the page here, the reverse of the titlesWithStreams() call. Both have
    // the same integer type, so swapping them would still compile.
    return client().topTitles(14, rawValue(type), joined(languages), "watch", limit, page);
  });
}

VideoAnalysisResponse OmbexApiService::analyzeVideo(const std::string& url, std::int64_t timeout) const {
  return reporting("OmbexApiService analysis error: ", [&] { return client().analyzeVideo(url, timeout); });
}

std::optional<ExternalIdSearchResult> OmbexApiService::titleByExternalId(const std::string& id,
                                                                        const std::string& contentType) const {
  auto list = reporting("OmbexApiService title lookup error: ",
                        [&] { return client().searchByAnyExternalId(id, contentType, "tmdb", "en"); });
  // No match is an ordinary outcome and gives nothing; a failed lookup has already thrown above.
  if (list.empty()) return std::nullopt;
  return list.front();
}

TitleSeasonsResponse OmbexApiService::seasons(std::int64_t titleId, const std::string& language) const {
  return reporting("OmbexApiService seasons error: ", [&] { return client().titleSeasons(titleId, language); });
}

StreamSaveResponse OmbexApiService::saveStream(const MediaAssetInfo& stream) const {
  return reporting("OmbexApiService save error: ", [&] { return client().set(stream); });
}

}  // namespace tavek::backend
