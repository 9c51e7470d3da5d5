/*
 * Builds request addresses from one add-on address, sends them as GETs and decodes the replies,
 * while a manager keeps the last manifest for questions about what the add-on offers. The
 * constructor splits the address once into a base and a query, and each request address is put
 * together from those two. A fetch runs through address builder, get and decoding in that order,
 * so a missing configuration or a bad address is reported before anything is sent. The manager's
 * support checks read the held manifest and never fetch, so one must be loaded or set first.
 */
#include "sources/stremio/stremio_addon.hpp"

#include <algorithm>

#include "platform/concurrency.hpp"
#include "platform/config.hpp"
#include "platform/url.hpp"

namespace tavek::stremio {

namespace {

const char* const kServiceName = "stremio";
constexpr platform::console::Service kService("stremio");
// Begins with a slash because it is both cut from the given address and appended to a base that
// ends without one.
const std::string kManifestSuffix = "/manifest.json";

// A scheme alone is not enough; an address with an empty host is refused as well.
bool isAbsoluteAddress(const std::string& text) {
  auto parsed = platform::Url::parse(text);
  return parsed && parsed->isAbsolute() && !parsed->host().empty();
}

}  // namespace

platform::console::Words StremioError::words() const {
  switch (case_) {
    case Case::invalidURL: return "Neplatná URL adresa";
    case Case::networkError: return "Chyba siete alebo servera";
    case Case::decodingError: return "Chyba pri dekódovaní JSON dát";
    case Case::manifestNotFound: return "Manifest nebol nájdený";
    case Case::resourceNotSupported: return "Zdroj nie je podporovaný";
  }
  // Reached only by a value outside the enumeration, so that every path returns a text.
  return "Chyba siete alebo servera";
}

// from() sets the service and the reply together, so the text has both or neither. Equality of two
// errors ignores them and compares the case alone.
platform::console::Text StremioError::consoleText() const {
  namespace console = platform::console;
  console::Text out;
  if (service_) out += console::Text(*service_, ": ");
  out += words();
  if (reply_) out += console::Text(" (", *reply_, ")");
  return out;
}

// The words are literals: their text ends where a C string does.
const char* StremioError::what() const noexcept { return words().text().data(); }

// ---- Client --------------------------------------------------------------------------------

StremioAddonClient::StremioAddonClient(std::optional<std::string> addonURL, Options options)
    : options_(std::move(options)),
      http_(platform::forService(kServiceName, options_.http ? options_.http : platform::defaultHttpClient())),
      configured_(addonURL.has_value()) {
  // Base and query stay empty here, and the address builders throw NotConfigured before using
  // them. An empty text is different: it counts as configured and ends in invalidURL.
  if (!addonURL) return;
  std::string text = *addonURL;
  auto parsed = platform::Url::parse(text);
  if (!parsed || !parsed->isAbsolute() || parsed->host().empty()) {
    baseURL_ = text;  // every request address then fails to parse: invalidURL
    return;
  }
  // The address's own query belongs to every request; the fragment to none.
  if (auto hash = text.find('#'); hash != std::string::npos) text.resize(hash);
  // The fragment has to be gone before this search: the question mark in "#a?b" would otherwise be
  // taken for the start of a query.
  if (auto question = text.find('?'); question != std::string::npos) {
    baseQuery_ = text.substr(question + 1);
    text.resize(question);
  }
  const std::size_t pathLength = parsed->path().size();
  // The length of what stands before the path, measured while the text still ends with the whole
  // path. With 15 characters before "/x//manifest.json" (17), the text has 32 and the root 15;
  // cutting the 14-character suffix leaves 18, ending in "/x/", and the loop below removes one
  // slash to leave 17.
  const std::size_t rootLength = text.size() >= pathLength ? text.size() - pathLength : text.size();
  if (pathLength >= kManifestSuffix.size() && text.ends_with(kManifestSuffix))
    text.resize(text.size() - kManifestSuffix.size());
  // A trailing slash would give every request an empty path segment.
  while (text.size() > rootLength && text.back() == '/') text.pop_back();
  baseURL_ = text;
}

// With a base ending in "/x" and the query "k=1" the result ends in "/x/manifest.json?k=1".
std::string StremioAddonClient::manifestURL() const {
  if (!configured_) throw platform::NotConfigured(kServiceName);
  std::string url = baseURL_ + kManifestSuffix;
  if (!baseQuery_.empty()) url += "?" + baseQuery_;
  if (!isAbsoluteAddress(url)) throw StremioError(StremioError::Case::invalidURL);
  return url;
}

// Only type and id are encoded, so a slash inside an id cannot open another path segment. The
// resource goes in as it is, which holds because the callers pass fixed words. For example,
// "stream", "movie" and "tt1" give "/stream/movie/tt1.json".
std::string StremioAddonClient::resourceURL(const std::string& resource, const std::string& type,
                                            const std::string& id,
                                            const std::map<std::string, std::string>& extra) const {
  if (!configured_) throw platform::NotConfigured(kServiceName);
  std::string url = baseURL_ + "/" + resource + "/" + platform::percentEncodeSegment(type) + "/" +
                    platform::percentEncodeSegment(id) + ".json";
  // The add-on's own query comes first and the extras follow in key order: "k=1" with a genre and
  // a search becomes "k=1&genre=...&search=...".
  std::string query = baseQuery_;
  if (!extra.empty()) {
    if (!query.empty()) query += "&";
    query += platform::formEncode(std::vector<std::pair<std::string, std::string>>(extra.begin(), extra.end()));
  }
  if (!query.empty()) url += "?" + query;
  if (!isAbsoluteAddress(url)) throw StremioError(StremioError::Case::invalidURL);
  return url;
}

std::string StremioAddonClient::catalogURL(const std::string& type, const std::string& id,
                                           const std::map<std::string, std::string>& extra) const {
  return resourceURL("catalog", type, id, extra);
}

std::string StremioAddonClient::streamsURL(const std::string& type, const std::string& id) const {
  return resourceURL("stream", type, id, {});
}

std::string StremioAddonClient::metaURL(const std::string& type, const std::string& id) const {
  return resourceURL("meta", type, id, {});
}

platform::HttpResponse StremioAddonClient::get(const std::string& url, platform::console::Endpoint endpoint) const {
  platform::HttpRequest request;
  request.url = url;
  request.endpoint = endpoint;
  request.timeout = options_.timeout;
  request.maxResponseBytes = options_.maxReplyBytes;
  platform::HttpResponse response;
  try {
    response = http_->send(request);
  } catch (const platform::HttpError& error) {
    // Cancellation leaves as its own type, so a caller can tell it from a failed transfer; other
    // transport errors pass through unchanged.
    if (error.reason() == platform::HttpError::Reason::cancelled) throw platform::Cancelled();
    throw;
  }
  if (response.status != 200)
    throw StremioError(StremioError::Case::networkError).from(kService, platform::console::Reply(response));
  return response;
}

// Adds the service and the reply to the caught error and rethrows that same object, so the place
// of the failure recorded by the decoder is kept.
template <class T>
T StremioAddonClient::decodeReply(const platform::HttpResponse& reply) {
  try {
    return platform::decodeText<T>(reply.body);
  } catch (platform::DecodingError& error) {
    error.from(kService, platform::console::Reply(reply));
    throw;
  }
}

StremioManifest StremioAddonClient::fetchManifest() const { return decodeReply<StremioManifest>(get(manifestURL(), "/manifest.json")); }

MetaResponse StremioAddonClient::fetchCatalog(const std::string& type, const std::string& id,
                                              const std::map<std::string, std::string>& extra) const {
  // The endpoint carries placeholders where the address has the type and the id, so the trace
  // words are the same for every catalogue.
  return decodeReply<MetaResponse>(get(catalogURL(type, id, extra), "/catalog/{}/{}"));
}

StreamResponse StremioAddonClient::fetchStreams(const std::string& type, const std::string& id) const {
  return decodeReply<StreamResponse>(get(streamsURL(type, id), "/stream/{}/{}"));
}

// Chooses between the two shapes by looking at "meta": only an object there counts as the wrapper,
// so {"meta": null} is read as a bare item. A wrapped item that fails to decode is not tried again
// as a bare one.
MetaItem StremioAddonClient::fetchMeta(const std::string& type, const std::string& id) const {
  const platform::HttpResponse reply = get(metaURL(type, id), "/meta/{}/{}");
  try {
    auto json = platform::parseJson(reply.body);
    if (json.is_object()) {
      auto meta = json.find("meta");
      if (meta != json.end() && meta->is_object()) {
        try {
          return platform::decode<MetaItem>(*meta);
        } catch (platform::DecodingError& error) {
          // Puts the wrapper's key in front of the failure's place; the outer handler then adds
          // the reply's facts to the same error.
          error.prependField("meta");
          throw;
        }
      }
    }
    return platform::decode<MetaItem>(json);
  } catch (platform::DecodingError& error) {
    error.from(kService, platform::console::Reply(reply));
    throw;
  }
}

// ---- Manager -------------------------------------------------------------------------------

StremioAddonManager::StremioAddonManager(std::optional<std::string> addonURL, StremioClientOptions options)
    : client_(std::move(addonURL), std::move(options)) {}

// The configuration is read on the first call only, so later changes to it do not reach this
// manager. Initialisation of a local static is thread-safe, and if it throws, the next call tries
// again.
StremioAddonManager& StremioAddonManager::shared() {
  static StremioAddonManager manager([]() -> std::optional<std::string> {
    auto base = platform::Config::shared().service(kServiceName).baseUrl;
    if (!base) return std::nullopt;
    // A base that ends in a slash does no harm: the constructor cuts the suffix and then the
    // slashes left before it.
    return *base + kManifestSuffix;
  }());
  return manager;
}

// Returns a copy made under the lock, so the caller can use it while another thread replaces the
// manifest.
std::optional<StremioManifest> StremioAddonManager::manifest() const {
  std::lock_guard lock(mutex_);
  return manifest_;
}

void StremioAddonManager::setManifest(std::optional<StremioManifest> manifest) {
  std::lock_guard lock(mutex_);
  manifest_ = std::move(manifest);
}

// The request runs before the lock is taken, so readers are not held up by the network. Of two
// loads at once, the one that finishes last is kept.
void StremioAddonManager::loadManifest() {
  auto fetched = client_.fetchManifest();  // a failure leaves the held manifest alone
  setManifest(std::move(fetched));
}

// The name must match exactly, including case. Without a manifest the answer is false, which
// therefore does not prove that the add-on lacks the resource.
bool StremioAddonManager::supportsResource(const std::string& resource) const {
  std::lock_guard lock(mutex_);
  return manifest_ && std::find(manifest_->resources.begin(), manifest_->resources.end(), resource) !=
                          manifest_->resources.end();
}

bool StremioAddonManager::supportsType(const std::string& type) const {
  std::lock_guard lock(mutex_);
  return manifest_ && std::find(manifest_->types.begin(), manifest_->types.end(), type) != manifest_->types.end();
}

// An empty list can mean no manifest yet, a manifest without catalogues or an empty catalogue
// list; manifest() tells them apart.
std::vector<StremioCatalog> StremioAddonManager::availableCatalogs() const {
  std::lock_guard lock(mutex_);
  if (!manifest_ || !manifest_->catalogs) return {};
  return *manifest_->catalogs;
}

// Takes no lock because it uses only the client, which is not changed after construction. An
// absent argument adds no parameter, while an empty one is sent with an empty value.
MetaResponse StremioAddonManager::fetchCatalog(const std::string& type, const std::string& id,
                                               const std::optional<std::string>& search,
                                               const std::optional<std::string>& genre) const {
  std::map<std::string, std::string> extra;
  if (search) extra["search"] = *search;
  if (genre) extra["genre"] = *genre;
  return client_.fetchCatalog(type, id, extra);
}

}  // namespace tavek::stremio
