#pragma once
// Service addresses, keys, client credentials and certificate pins, read once from
// $XDG_CONFIG_HOME/tavek/config.json. Public services have built-in defaults; the others
// are absent until configured, and their features throw NotConfigured.
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.hpp"

namespace tavek::platform {

struct ServiceConfig {
  std::optional<std::string> baseUrl;        // "scheme://host[:port]/path", validated
  std::vector<std::string> mirrors;          // extra base addresses (Sosac configuration mirrors)
  std::optional<std::string> apiKey;
  std::optional<std::string> clientId;
  std::optional<std::string> clientSecret;
  std::vector<std::string> pins;             // Base64 SHA-256 key pins
  std::map<std::string, std::string> extra;  // other named texts a service needs (user agents, salts...)
  bool allowPlainHttp = false;               // http:// accepted only when this is set explicitly
};

// A file that names settings or services Tavek does not know, a setting on a service that does
// not read it, or gives a name twice in one object: one problem per name, each naming its place
// ("unknown service \"services.tmbd\" (did you mean \"tmdb\"?)", "setting \"services.kra.pins\"
// is not read by kra (only backend and backendTest read pins)", "setting \"services\" is given
// more than once"); what() joins them. The names given twice come first.
class ConfigError : public std::runtime_error {
 public:
  explicit ConfigError(std::vector<std::string> problems, std::size_t repeated = 0);
  const std::vector<std::string>& problems() const { return problems_; }
  // How many of the problems are names given more than once.
  std::size_t repeated() const { return repeated_; }
 private:
  std::vector<std::string> problems_;
  std::size_t repeated_ = 0;
};

class NotConfigured : public std::runtime_error {
 public:
  explicit NotConfigured(const std::string& service);
  const std::string& service() const { return service_; }
  console::Text consoleText() const { return console::Text(console::Service::named(service_), " is not configured"); }
 private:
  std::string service_;
};

// A request that carries a password, a token, a session or an API secret would go to a plain
// http address (allowed by allowPlainHttp for public content only): nothing was sent.
class NeedsHttps : public std::runtime_error {
 public:
  explicit NeedsHttps(const std::string& service);  // "<service> needs https to sign in"
  const std::string& service() const { return service_; }
 private:
  std::string service_;
};

// Where secrets go when no Secret Service answers: memory for the run only (the default), or a
// private file the user chose with "secretStore": "file".
enum class SecretStoreChoice { memory, file };

// Where a configuration's values came from: the file; the built-in defaults because there is no
// file; or the built-in defaults because the file could not be used (load() said why).
enum class ConfigOrigin { file, noFile, refused };

class Config {
 public:
  // The process-wide configuration; loaded from the file on first use.
  static Config& shared();

  // Reads a file (a missing file is no error). A file that cannot be used prints one console
  // line naming the file and the problem (one for each unknown name, the first twenty of them and
  // a line that counts the rest), and leaves the defaults in force. The file is never written.
  static Config load(const std::string& path);
  static Config defaults();
  // Throws ConfigError when the text names unknown settings or services, or settings on services
  // that do not read them, std::runtime_error for any other bad input.
  static Config fromJsonText(const std::string& text);

  // A copy of the shared configuration (its fields can then be read while another thread calls
  // setShared()).
  static Config sharedSnapshot();
  // Replaces the shared configuration (tests point services at loopback servers this way).
  // service(), requireBaseUrl() and setService() of any configuration are safe against it.
  static void setShared(Config config);
  // Reads the file again into the shared configuration (tests that write a file first).
  static void reloadShared();

  // Known names: "tmdb", "tmdbImages", "tmdbWeb", "trakt", "wikidata", "webshare", "backend",
  // "backendTest", "probe", "legacyStreams", "sosac", "sosacPlayer", "hellspy", "fastshare", "kra",
  // "daredurovudi", "stremio"; a file that names another is refused. Unknown names give an empty
  // ServiceConfig.
  ServiceConfig service(const std::string& name) const;
  // The base URL or NotConfigured.
  std::string requireBaseUrl(const std::string& name) const;
  void setService(const std::string& name, ServiceConfig config);

  // Extra trust for tests and private deployments: a CA bundle file added to the system store.
  std::optional<std::string> caFile;
  // The folder of the cloud key-value store (an absolute path), when the user keeps it elsewhere
  // than $XDG_DATA_HOME/tavek/cloud, e.g. in a folder a sync tool shares between devices.
  std::optional<std::string> cloudFolder;
  // Top-level "secretStore": "memory" or "file".
  SecretStoreChoice secretStore = SecretStoreChoice::memory;
  ConfigOrigin origin = ConfigOrigin::noFile;

 private:
  // One console line for each pin that can match no certificate, naming its place in `path`.
  void reportUnusablePins(const std::string& path) const;

  std::map<std::string, ServiceConfig> services_;
};

// A service's name as config.json spells it ("Trakt" -> "trakt"); an unknown name as given.
std::string configServiceName(std::string_view service);
// Every service name config.json knows, in the README's order.
std::span<const std::string_view> knownServiceNames();

// Every address the configuration names for a service, as written: each service's base, its
// mirrors and the other bases it names ("extra" settings whose name ends in "BaseUrl"). The hosts
// the console may print (console::Host, console::Authority, console::Redirect).
std::vector<std::string> configuredAddresses(const Config& config);

// What a console line may quote of a configured address: "scheme://host", or "" when no host
// can be told for sure; never its user info, port, path, query or fragment.
std::string quotableAddress(std::string_view url);

// $XDG_CONFIG_HOME/tavek (or ~/.config/tavek), created with mode 0700 on demand.
std::string configDirectory();
// $XDG_DATA_HOME/tavek (or ~/.local/share/tavek), created with mode 0700 on demand.
std::string dataDirectory();
// $XDG_CACHE_HOME/tavek (or ~/.cache/tavek), created with mode 0700 on demand.
std::string cacheDirectory();
// The cloud store's folder: the shared configuration's cloudFolder, else
// $XDG_DATA_HOME/tavek/cloud. Never created here: the store is usable only while the user keeps it.
std::string cloudFolderPath();

}  // namespace tavek::platform
