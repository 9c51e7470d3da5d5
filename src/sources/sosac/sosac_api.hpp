#pragma once
// The one client of the Sosac service. Sosac has three HTTP surfaces: configuration mirrors
// that say where the other two currently live, a catalogue API (searches, lists, series
// details, queues) and a player API (account check and video links).
//
// All addresses come from the configuration: "sosac" gives the catalogue API's address (its
// "/settings" is the first configuration address and, until a discovery succeeds, the catalogue
// address) and the mirrors (each asked for "/settings.json"); "sosacPlayer" may give a player
// address for use until a discovery finds one. Plain http is used only where the configuration
// allows it; discovered addresses are always https.
//
// Discovery starts when the client is made. Every request waits for a discovery in flight; a
// failed discovery is tried again by the first request after `discoveryRetryInterval`.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/coding.hpp"
#include "platform/concurrency.hpp"
#include "platform/config.hpp"
#include "platform/http.hpp"
#include "sources/sosac/sosac_error.hpp"
#include "sources/sosac/sosac_records.hpp"
#include "sources/sosac/sosac_show_records.hpp"
#include "streams/catalogue_items.hpp"

namespace tavek::sosac {

// The reply of a configuration address.
struct SosacConfiguration {
  std::optional<std::string> domain;             // host of the catalogue API
  std::string domainLabel;
  std::optional<std::string> streamingProvider;  // host of the player API
  std::string streamingProviderLabel;
  std::optional<std::string> news;

  bool operator==(const SosacConfiguration&) const = default;
  TAVEK_CODABLE_WITH_KEYS(SosacConfiguration, platform::KeyStrategy::exact, domain, (domainLabel, "domain_label"),
                          (streamingProvider, "streaming_provider"),
                          (streamingProviderLabel, "streaming_provider_label"), news)
};

// The reply of requests whose body does not matter: any JSON document reads as it.
struct EmptyResponse {};

}  // namespace tavek::sosac

namespace tavek::platform {
template <>
struct Coder<sosac::EmptyResponse> {
  static sosac::EmptyResponse decode(const Json&, const CodingOptions&) { return {}; }
  static OrderedJson encode(const sosac::EmptyResponse&, const CodingOptions&) { return OrderedJson::object(); }
};
}  // namespace tavek::platform

namespace tavek::sosac {

// The config.json name of the player host, whose requests the console names apart from the
// catalogue's.
inline constexpr const char* kPlayerService = "sosacPlayer";

class SosacAPI {
 public:
  using Parameters = std::map<std::string, std::string>;
  using SosacQuality = sosac::SosacQuality;
  using SosacMovie = sosac::SosacMovie;
  using SosacSeries = sosac::SosacSeries;
  using Stream = sosac::Stream;
  using StreamExtended = sosac::StreamExtended;
  using SosacTVShowItem = sosac::SosacTVShowItem;
  using SosacTVShowResponse = sosac::SosacTVShowResponse;
  using SosacListedEpisode = sosac::SosacListedEpisode;

  bool connectsAheadOfGates() const { return http_ && http_->connectsAheadOfGates(); }

  static constexpr std::int64_t pageSize = 400;
  static constexpr const char* defaultUserAgent =
      "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/110.0.0.0 "
      "Safari/537.36";

  struct Options {
    std::shared_ptr<platform::HttpClient> http;      // the default client when empty
    std::optional<platform::ServiceConfig> service;  // Config::shared().service("sosac") when empty
    std::optional<platform::ServiceConfig> player;   // Config::shared().service("sosacPlayer") when empty
    std::shared_ptr<platform::Clock> clock;          // the system clock when empty
    std::chrono::milliseconds discoveryRetryInterval{std::chrono::minutes(1)};
    // Per configuration address, so that dead mirrors do not hold requests for long.
    std::chrono::milliseconds configurationTimeout{std::chrono::seconds(15)};
  };

  // ---- Player replies ------------------------------------------------------------------------
  struct CheckUserResponse {
    std::int64_t result = 0;  // 2 signed in, 0 refused, 1 no access
    std::optional<std::string> expiration;
    std::optional<std::string> errorMessage;
    TAVEK_CODABLE_WITH_KEYS(CheckUserResponse, platform::KeyStrategy::exact, result, expiration,
                            (errorMessage, "errormessage"))
  };
  struct LanguageURLs {
    std::optional<std::string> TVRIP;
    std::optional<std::string> KINORIP;
    std::optional<std::string> SD;
    std::optional<std::string> HD;
    std::optional<std::string> FHD;
    std::optional<std::string> UHD;
    std::optional<std::map<std::string, std::string>> subtitles;
    // Quality name ("TVRIP" ... "UHD") -> link text, for each quality present (empty text too).
    std::map<std::string, std::string> urlsByQuality() const;
    TAVEK_CODABLE_WITH_KEYS(LanguageURLs, platform::KeyStrategy::exact, TVRIP, KINORIP, SD, HD, FHD, UHD, subtitles)
  };
  struct StreamResponse {
    std::string version;
    std::string action;
    std::int64_t timestamp = 0;
    std::int64_t result = 0;  // 0: the streaming credentials were refused
    std::optional<std::map<std::string, LanguageURLs>> URL;  // per language key
    std::optional<std::string> errorMessage;
    TAVEK_CODABLE_WITH_KEYS(StreamResponse, platform::KeyStrategy::exact, version, action, timestamp, result, URL,
                            (errorMessage, "errormessage"))
  };

  SosacAPI();
  explicit SosacAPI(Options options);
  ~SosacAPI();
  SosacAPI(const SosacAPI&) = delete;
  SosacAPI& operator=(const SosacAPI&) = delete;

  // ---- Fields (each read and replaced whole) -------------------------------------------------
  const std::vector<std::string>& configAddresses() const { return configAddresses_; }
  // Base of the catalogue API, ending in "/"; absent when neither configured nor discovered.
  std::optional<std::string> apiAddress() const;
  void setApiAddress(std::optional<std::string> value);
  std::optional<std::string> apiLabel() const;
  // Base of the player API, ending in "/"; absent until configured or discovered.
  std::optional<std::string> streamingAddress() const;
  void setStreamingAddress(std::optional<std::string> value);
  std::optional<std::string> streamingLabel() const;
  // "News from <label>: <news>" from the last configuration, when it had news.
  std::optional<std::string> news() const;
  // Catalogue credentials: sent with every catalogue request when both are present.
  std::optional<std::string> username() const;
  void setUsername(std::optional<std::string> value);
  std::optional<std::string> password() const;
  void setPassword(std::optional<std::string> value);
  // The streaming account: the user name and the MD5 of the password as lowercase hex.
  std::optional<std::string> streamingUsername() const;
  std::optional<std::string> streamingPassword() const;
  std::optional<std::string> expiration() const;
  bool hasStreamingCredentials() const;
  // Signs the streaming account out of this client (user name, digest and expiry).
  void clearStreamingCredentials();

  // ---- Configuration and transport -----------------------------------------------------------
  // Asks each configuration address in order and takes the first usable configuration; throws
  // SosacError::configurationFailed when none gives one. The client runs it itself.
  void loadConfiguration();
  // Waits for a discovery in flight, or runs a retry that is due, on the calling thread.
  void waitForDiscovery();

  // A GET of the catalogue API decoded as T. Decoding failures are passed on unchanged.
  // `endpoint`: the words `path` is written with, below the API's address ("/movies/lists/{}"),
  // for the request's trace.
  template <class T>
  T apiRequest(const std::string& path, platform::console::Endpoint endpoint, const Parameters& parameters = {}) {
    platform::HttpResponse reply = catalogueReply(path, endpoint, parameters);
    try {
      return platform::decodeText<T>(reply.body);
    } catch (platform::DecodingError& error) {
      logCatalogueDecodingFailure(error, reply.body);
      error.from("sosac", platform::console::Reply(reply));
      throw;
    }
  }
  // The same, read as a list of JSON objects (anything else gives an empty list).
  std::vector<platform::Json> apiRequestJSON(const std::string& path, platform::console::Endpoint endpoint,
                                             const Parameters& parameters = {});

  // A GET of the player API ("json_api_player.php?action=...") decoded as T.
  template <class T>
  T playerRequest(const std::string& action, const Parameters& parameters = {}) {
    return decodePlayerReply<T>(playerReply(action, parameters, std::nullopt));
  }

  // The address a catalogue request for the path and parameters goes to.
  std::string catalogueURL(const std::string& path, const Parameters& parameters) const;

  // ---- Catalogue ------------------------------------------------------------------------------
  // Movies whose display title holds every keyword word (articles dropped) and whose year, when
  // both are known, is the given one. Every failure becomes streamingError.
  std::vector<SosacMovie> searchMovies(const std::string& keyword, const std::optional<std::string>& year,
                                       std::int64_t page);
  std::vector<streams::MovieItem> movieList(const std::string& list, std::int64_t page,
                                            const std::optional<std::string>& l = std::nullopt,
                                            const std::optional<std::string>& g = std::nullopt,
                                            const std::optional<std::int64_t>& y = std::nullopt,
                                            const std::optional<std::string>& q = std::nullopt);
  // The first show with a title equal to the normalised keyword.
  std::optional<SosacTVShowItem> searchSerials(const std::string& keyword, const std::optional<std::string>& year);
  SosacTVShowResponse serialDetail(const std::string& id);
  // The episode's links joined with the show, lowest quality first; empty without the episode
  // or its stream identifier.
  std::vector<StreamExtended> episodeStreams(const SosacTVShowItem& show, std::int64_t season, std::int64_t episode);
  std::vector<streams::SeriesItem> seriesList(const std::string& list, std::int64_t page,
                                              const std::optional<std::string>& l = std::nullopt,
                                              const std::optional<std::string>& g = std::nullopt,
                                              const std::optional<std::int64_t>& y = std::nullopt);
  std::vector<streams::MovieItem> simpleSearch(const std::string& type, const std::string& query, std::int64_t page);
  // These need the catalogue credentials: without them, unauthorized and nothing is sent.
  void addToQueue(const std::string& type, const std::string& id);
  void removeFromQueue(const std::string& type, const std::string& id);
  void reportWatchingTime(const std::string& type, const std::string& id);

  // ---- Player ---------------------------------------------------------------------------------
  // Checks the streaming account and keeps it on success; returns the given user name. A failed
  // check leaves the credentials the client had before. `mayKeep`, when given, is asked (under the
  // lock of the credentials) just before an accepted account is kept: false keeps nothing and
  // ends the check with platform::Cancelled (a newer sign-in or a sign-out came first).
  std::optional<std::string> checkStreamingLogin(const std::optional<std::string>& username,
                                                 const std::optional<std::string>& password,
                                                 const std::function<bool()>& mayKeep = {});
  // The links of a movie or an episode, lowest quality first; only http and https links.
  std::vector<Stream> getStreams(const std::string& itemId);
  // Makes the connection of the next player request now (platform::HttpClient::preconnect) and
  // blocks until that request has used it or it is let go; nothing while the player address is
  // not known yet. Sends nothing of its own.
  void preconnectPlayer();

  // The checksum salt from the configuration ("sosac" extra "loginChecksumSalt").
  std::optional<std::string> checksumSalt() const { return checksumSalt_; }

 private:
  enum class DiscoveryState { running, succeeded, failed };
  using Credentials = std::pair<std::string, std::string>;

  std::optional<std::string> field(const std::optional<std::string> SosacAPI::*member) const;
  void setField(std::optional<std::string> SosacAPI::*member, std::optional<std::string> value);
  void runDiscovery();
  bool retryDue() const;
  // `told` becomes false when the address failed in a way the console has not heard of (the
  // transport names an address it could not reach itself).
  // `why` gains the address's setting and what failed (the transfer's cause, or the reply's facts).
  bool tryConfiguration(const std::string& address, const platform::console::Setting& setting,
                        platform::console::Endpoint endpoint, bool& told, platform::console::Text& why);
  // Whether an address gave a usable configuration; `told` says whether the console has heard
  // why every one that failed did, `why` what failed at each address tried.
  bool tryEveryConfiguration(bool& told, platform::console::Text& why);

  // `service` names the request for the console when it is not Sosac's catalogue ("sosacPlayer").
  // `endpoint`: the words `url` is written with below its base, for the request's trace.
  platform::HttpResponse get(const std::string& url, std::chrono::milliseconds timeout, std::string service,
                             platform::console::Endpoint endpoint);
  // A reply of status 200; SosacError for any other.
  platform::HttpResponse catalogueReply(const std::string& path, platform::console::Endpoint endpoint,
                                        const Parameters& parameters);
  static void logCatalogueDecodingFailure(const platform::DecodingError& error, const std::string& body);
  platform::HttpResponse playerReply(const std::string& action, const Parameters& parameters,
                                     const std::optional<Credentials>& credentials);
  static void logPlayerDecodingFailure(const platform::DecodingError& error);
  template <class T>
  static T decodePlayerReply(const platform::HttpResponse& reply) {
    try {
      return platform::decodeText<T>(reply.body);
    } catch (platform::DecodingError& error) {
      logPlayerDecodingFailure(error);
      error.from("sosacPlayer", platform::console::Reply(reply));
      throw;
    }
  }
  void requireCatalogueCredentials() const;

  std::shared_ptr<platform::HttpClient> http_;
  std::shared_ptr<platform::Clock> clock_;
  std::chrono::milliseconds retryInterval_;
  std::chrono::milliseconds configurationTimeout_;
  std::vector<std::string> configAddresses_;
  std::vector<platform::console::Setting> configSettings_;  // the setting each address comes from
  std::vector<platform::console::Endpoint> configEndpoints_;  // and the words its path is written with
  std::string userAgent_;
  std::optional<std::string> checksumSalt_;
  bool anythingConfigured_ = false;

  mutable std::mutex fieldsMutex_;
  std::optional<std::string> apiAddress_;
  std::optional<std::string> apiLabel_;
  std::optional<std::string> streamingAddress_;
  std::optional<std::string> streamingLabel_;
  std::optional<std::string> news_;
  std::optional<std::string> username_;
  std::optional<std::string> password_;
  std::optional<std::string> streamingUsername_;
  std::optional<std::string> streamingPassword_;
  std::optional<std::string> expiration_;

  mutable std::mutex discoveryMutex_;
  std::condition_variable_any discoveryChanged_;
  DiscoveryState discoveryState_ = DiscoveryState::running;
  std::optional<std::chrono::system_clock::time_point> lastFailure_;  // nullopt: try again at once

  // Declared last: cancelled and joined before everything it uses goes away.
  std::unique_ptr<platform::Task<void>> discovery_;
};

// MD5 of the text's UTF-8 bytes as 32 lowercase hexadecimal digits.
std::string md5Hex(std::string_view text);
// md5Hex(md5Hex(username + ":" + password) + salt).
std::string loginChecksum(const std::string& username, const std::string& password, const std::string& salt);
// The same with the salt from the configuration; notConfigured without one.
std::string loginChecksum(const std::string& username, const std::string& password);

}  // namespace tavek::sosac
