#pragma once
// The client of the Daredu Rovudi catalogue service: one lookup of a movie or one episode by its
// identifiers in other catalogues, sent with the user's Kra token and this device's identifier.
// The site's address comes from the configuration ("daredurovudi"); without it a lookup throws
// platform::NotConfigured.
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "accounts/networking.hpp"
#include "platform/error_text.hpp"
#include "sources/daredurovudi/dr_records.hpp"

namespace tavek::daredurovudi {

struct DareduRovudiBaronRequestType {
  struct TVShow {
    std::int64_t season = 0;
    std::int64_t episode = 0;
    bool operator==(const TVShow&) const = default;
  };
  struct Movie {
    bool operator==(const Movie&) const = default;
  };
  std::variant<TVShow, Movie> value;

  static DareduRovudiBaronRequestType tvshow(std::int64_t season, std::int64_t episode) {
    return {TVShow{season, episode}};
  }
  static DareduRovudiBaronRequestType movie() { return {Movie{}}; }
  // tvshow, season and episode give an episode request; movie and unknown a movie request.
  static DareduRovudiBaronRequestType make(DRType type, std::int64_t season, std::int64_t episode);

  // "movie" or "tvshow".
  std::string queryValue() const;
  bool operator==(const DareduRovudiBaronRequestType&) const = default;
};

namespace DeviceIdentifier {
// This installation's one persistent identifier (the same for every request and header).
std::string current();
}  // namespace DeviceIdentifier

// "REZ-tvos<system version>", or the configured "userAgent" text of "daredurovudi".
std::string baronUserAgent();

class DareduRovudiBaronRequest : public accounts::TargetType {
 public:
  struct ReadIdentFor {
    DareduRovudiBaronRequestType type;
    std::optional<std::string> imdbID;
    std::optional<std::string> csfd;
    std::optional<std::string> trakt;
    std::optional<std::string> tmdb;
    std::string kraToken;
  };

  explicit DareduRovudiBaronRequest(ReadIdentFor value) : value_(std::move(value)) {}
  static DareduRovudiBaronRequest readIdentFor(DareduRovudiBaronRequestType type, std::optional<std::string> imdbID,
                                               std::optional<std::string> csfd, std::optional<std::string> trakt,
                                               std::optional<std::string> tmdb, std::string kraToken);
  const ReadIdentFor& value() const { return value_; }

  std::string baseURL() const override;  // "" when not configured
  std::string path() const override { return "/kodi/Filter/service"; }
  platform::console::Endpoint endpoint() const override { return "/kodi/Filter/service"; }
  accounts::Method method() const override { return accounts::Method::get; }
  accounts::NetworkingTask task() const override;
  std::optional<std::map<std::string, std::string>> headers() const override;
  std::optional<platform::console::Service> service() const override { return platform::console::Service("daredurovudi"); }

  accounts::Parameters parameters() const;

 private:
  ReadIdentFor value_;
};

class DareduRovudiBaronServiceError : public std::exception, public platform::ConsoleText {
 public:
  enum class Case { decodingData, tokenNotFound };
  explicit DareduRovudiBaronServiceError(Case errorCase);
  Case errorCase() const { return case_; }
  // "Decoding baron data error", "Token not found" (localised).
  std::string message() const;
  const char* what() const noexcept override { return text_.c_str(); }
  // The same in English.
  platform::console::Text consoleText() const override;
  bool operator==(const DareduRovudiBaronServiceError& other) const { return case_ == other.case_; }

 private:
  Case case_;
  std::string text_;
};

class DareduRovudiBaronService {
 public:
  // An empty client means the platform's default one.
  explicit DareduRovudiBaronService(std::shared_ptr<platform::HttpClient> http = nullptr);

  std::optional<std::string> token() const;
  void setToken(std::optional<std::string> token);

  // The title the identifiers name: of the reply's records, the first (in the reply's order)
  // whose identifier matches one that was asked for, else the first. Throws
  // DareduRovudiBaronServiceError (no token: nothing sent; an empty reply), the request layer's
  // TraktServiceError (a refused status, an undecodable reply), platform::HttpError or
  // platform::NotConfigured.
  DRMovieStreamInfo readIdent(const DareduRovudiBaronRequestType& type, const std::optional<std::string>& imdbID,
                              const std::optional<std::string>& csfd, const std::optional<std::string>& trakt,
                              const std::optional<std::string>& tmdb);

 private:
  class BaronProvider;
  std::shared_ptr<BaronProvider> provider_;
  mutable std::mutex tokenMutex_;
  std::optional<std::string> token_;
};

}  // namespace tavek::daredurovudi
