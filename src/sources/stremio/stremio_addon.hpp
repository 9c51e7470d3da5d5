#pragma once
// The client of one Stremio add-on (manifest, catalogues, streams, meta items) and the manager that
// holds the add-on's last loaded manifest. The shared manager's add-on address comes from the
// configuration ("stremio": the add-on's base address, "/manifest.json" is added); without it its
// requests throw platform::NotConfigured.
#include <chrono>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/error_text.hpp"
#include "platform/http.hpp"
#include "sources/stremio/stremio_records.hpp"

namespace tavek::stremio {

class StremioError : public std::exception, public platform::ConsoleText {
 public:
  enum class Case { invalidURL, networkError, decodingError, manifestNotFound, resourceNotSupported };
  explicit StremioError(Case errorCase) : case_(errorCase) {}
  Case errorCase() const { return case_; }
  // The Slovak user text, e.g. "Chyba siete alebo servera".
  const char* what() const noexcept override;
  // The same words: the add-on's errors have no English of their own. After from(), the service
  // before them and the reply's facts after them.
  platform::console::Text consoleText() const override;
  bool operator==(const StremioError& other) const { return case_ == other.case_; }

  // The reply the failure was made of (a status other than 200).
  StremioError& from(platform::console::Service service, const platform::console::Reply& reply) {
    service_ = service;
    reply_ = reply;
    return *this;
  }

 private:
  platform::console::Words words() const;
  Case case_;
  std::optional<platform::console::Service> service_;
  std::optional<platform::console::Reply> reply_;
};

struct StremioClientOptions {
  std::shared_ptr<platform::HttpClient> http;  // the default client when empty
  std::chrono::milliseconds timeout{std::chrono::seconds(60)};
  std::size_t maxReplyBytes = 8 * 1024 * 1024;  // a catalogue page is well under 1 MB
};

class StremioAddonClient {
 public:
  using Options = StremioClientOptions;

  // The add-on's address, usually ".../manifest.json" (possibly with a query, which every request
  // carries). Absent: an add-on that is not configured.
  explicit StremioAddonClient(std::optional<std::string> addonURL, Options options = {});

  // The address without its manifest file name, query and fragment; "" when not configured.
  const std::string& baseURL() const { return baseURL_; }
  // The query of the add-on's address ("" when none).
  const std::string& baseQuery() const { return baseQuery_; }

  // Request addresses; type and id are each one encoded path segment. Throw StremioError
  // (invalidURL) or platform::NotConfigured.
  std::string manifestURL() const;
  std::string catalogURL(const std::string& type, const std::string& id,
                         const std::map<std::string, std::string>& extra) const;
  std::string streamsURL(const std::string& type, const std::string& id) const;
  std::string metaURL(const std::string& type, const std::string& id) const;

  // Each sends one GET. A status other than 200 is StremioError(networkError); transport failures
  // stay platform::HttpError; a body that does not decode is the decoder's platform::DecodingError.
  StremioManifest fetchManifest() const;
  MetaResponse fetchCatalog(const std::string& type, const std::string& id,
                            const std::map<std::string, std::string>& extra) const;
  StreamResponse fetchStreams(const std::string& type, const std::string& id) const;
  // Reads {"meta": {...}} as the protocol sends it, and a bare item as well.
  MetaItem fetchMeta(const std::string& type, const std::string& id) const;

 private:
  std::string resourceURL(const std::string& resource, const std::string& type, const std::string& id,
                          const std::map<std::string, std::string>& extra) const;
  // A reply of status 200. `endpoint`: the words of `url`'s path below the add-on's address, for the
  // request's trace.
  platform::HttpResponse get(const std::string& url, platform::console::Endpoint endpoint) const;
  // The body decoded as T; a failure says whose reply it was and what it was.
  template <class T>
  static T decodeReply(const platform::HttpResponse& reply);

  Options options_;
  std::shared_ptr<platform::HttpClient> http_;
  bool configured_ = false;
  std::string baseURL_;
  std::string baseQuery_;
};

class StremioAddonManager {
 public:
  explicit StremioAddonManager(std::optional<std::string> addonURL, StremioClientOptions options = {});

  // Made once, from the configured add-on ("stremio").
  static StremioAddonManager& shared();

  const StremioAddonClient& client() const { return client_; }

  // The last loaded manifest; guarded, so loads and reads may come from any thread.
  std::optional<StremioManifest> manifest() const;
  void setManifest(std::optional<StremioManifest> manifest);

  // Fetches and keeps the manifest; a failure passes on and keeps the earlier one.
  void loadManifest();
  bool supportsResource(const std::string& resource) const;
  bool supportsType(const std::string& type) const;
  std::vector<StremioCatalog> availableCatalogs() const;
  // Sends "search" and "genre" when given (an empty text too), whatever the manifest declares.
  MetaResponse fetchCatalog(const std::string& type, const std::string& id, const std::optional<std::string>& search,
                            const std::optional<std::string>& genre) const;

 private:
  StremioAddonClient client_;
  mutable std::mutex mutex_;
  std::optional<StremioManifest> manifest_;
};

}  // namespace tavek::stremio
