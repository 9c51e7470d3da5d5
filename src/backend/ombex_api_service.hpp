#pragma once
// The application's one way to the product backend: fills in the fixed request values, turns the
// small enumerations into their wire texts, and decides per call whether a failure is passed on
// (as an OmbexApiError) or swallowed (the two statistics posts answer false).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/ombex_api.hpp"

namespace tavek::backend {

enum class ApiDataType { movie, tv };
enum class ApiLanguage { en, sk, cs };
enum class SortBy { dateAdded, dateReleased, tmdbRating, imdbRating };

std::string rawValue(ApiDataType value);
std::string rawValue(ApiLanguage value);
std::string rawValue(SortBy value);
// Exactly the raw values, case-sensitive; anything else gives nothing.
std::optional<ApiDataType> apiDataTypeFromRaw(const std::string& text);
std::optional<ApiLanguage> apiLanguageFromRaw(const std::string& text);
std::optional<SortBy> sortByFromRaw(const std::string& text);

// One stream of the backend's index, ready to become the common stream record (the stream module
// builds it: quality from `videoHeight`, source Webshare, no link and no file hash).
struct IndexedStream {
  std::string id;    // the host's file ident
  std::string name;  // the title's name
  std::int64_t size = 0;
  std::int64_t videoHeight = 0;
  bool isEpisode = false;  // a series reply: an episode with the numbers its record names
  std::optional<std::int64_t> season;
  std::optional<std::int64_t> episode;
  std::string normalizedName;
  std::string description;
  std::string language;  // audio languages joined by ", "
  bool operator==(const IndexedStream&) const = default;
};

class OmbexApiService {
 public:
  using DeviceIdentifier = std::function<std::string()>;

  // The endpoint, key and pins come from the configuration ("backend", or "backendTest" when
  // `useTestApi`); `deviceId` gives the identifier sent with the statistics (by default the
  // device's own).
  explicit OmbexApiService(bool useTestApi, DeviceIdentifier deviceId = {});
  // A ready client (tests and other deployments); `deviceId` empty means the device's own.
  OmbexApiService(std::shared_ptr<const OmbexApi> api, DeviceIdentifier deviceId);

  const std::shared_ptr<const OmbexApi>& api() const { return api_; }

  // Statistics: the reply's success flag; false (with a console line) on any failure.
  bool postTitleView(const std::string& externalId, const std::string& type, const std::string& source) const;
  bool postTitleWatch(const std::string& externalId, const std::string& type, const std::string& source) const;

  // The indexed streams of a title by its TMDb identifier (at most 100).
  std::vector<IndexedStream> streams(const std::string& tmdbId, ApiDataType type) const;

  TitlesWithStreamsResponse titlesWithStreams(ApiDataType type, const std::vector<ApiLanguage>& languages,
                                              SortBy sortBy, std::int64_t page, std::int64_t limit) const;
  // Slovak and Czech titles, newest first.
  TitlesWithStreamsResponse titlesWithStreams(ApiDataType type, std::int64_t page, std::int64_t limit) const;
  // Every language, newest first.
  TitlesWithStreamsResponse allTitlesWithStreams(ApiDataType type, std::int64_t page, std::int64_t limit) const;

  // The most watched titles of the last 14 days.
  std::vector<SimpleTopTitle> topTitles(ApiDataType type, const std::vector<ApiLanguage>& languages,
                                        std::int64_t page, std::int64_t limit) const;

  VideoAnalysisResponse analyzeVideo(const std::string& url, std::int64_t timeout) const;
  // The first title the backend knows under this TMDb identifier.
  std::optional<ExternalIdSearchResult> titleByExternalId(const std::string& id, const std::string& contentType) const;
  TitleSeasonsResponse seasons(std::int64_t titleId, const std::string& language) const;
  StreamSaveResponse saveStream(const MediaAssetInfo& stream) const;

 private:
  bool postStatistic(const std::string& externalId, const std::string& type, const std::string& source,
                     const std::string& kind) const;
  // The client, or notConfigured when the configuration has no address or key.
  const OmbexApi& client() const;
  std::shared_ptr<const OmbexApi> api_;
  DeviceIdentifier deviceId_;
  std::string configName_;
  std::vector<std::string> missing_;  // without a client: what the configuration lacks
};

}  // namespace tavek::backend
