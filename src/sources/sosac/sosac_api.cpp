/*
 * Talks to the Sosac catalogue and to a separate player service, and first finds out which hosts
 * they live on. The constructor collects the settings addresses and starts a discovery, which asks
 * them in turn until one reply names both hosts. Catalogue and player requests wait for a running
 * discovery, then build an address from the current base and turn the reply status into a
 * SosacError. Addresses, labels and accounts are shared between threads under fieldsMutex_, while
 * the progress of the discovery has its own discoveryMutex_. A failed discovery is run again by a
 * later request once the retry interval has passed.
 */
#include "sources/sosac/sosac_api.hpp"

#include <cctype>

#include "platform/config.hpp"
#include "platform/digest.hpp"
#include "platform/error_text.hpp"
#include "platform/log.hpp"
#include "platform/url.hpp"

namespace tavek::sosac {

namespace console = platform::console;

namespace {

std::string withoutTrailingSlashes(std::string text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

// Whether the configuration lets the client use this base address: https always, plain http
// only where the service's configuration allows it explicitly.
bool usableAddress(const std::string& address, bool allowPlainHttp, const console::Setting& setting) {
  if (address.rfind("https://", 0) == 0) return true;
  if (address.rfind("http://", 0) == 0 && allowPlainHttp) return true;
  // Of an address, the console says the setting and the scheme and host: its path may hold a token.
  platform::logLine("Sosac: the configured address ", console::Address(setting, address),
                    " is not used (https only, unless plain http is allowed)");
  return false;
}

// "https://<host>/" for a host that a configuration reply names; nullopt for anything that is
// not a plain host (with an optional port and path), so that a reply cannot smuggle a scheme,
// user information, a query or a fragment into the addresses.
std::optional<std::string> httpsBase(const std::string& host) {
  std::string trimmed = withoutTrailingSlashes(host);
  if (trimmed.empty() || trimmed.front() == '/' || trimmed.front() == ':' || trimmed.find("//") != std::string::npos)
    return std::nullopt;
  for (unsigned char c : trimmed) {
    bool allowed = std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == ':' || c == '/' || c == '~';
    if (!allowed) return std::nullopt;
  }
  std::string base = "https://" + trimmed + "/";
  // The characters alone do not make an address, so the finished text must also parse and have a
  // host.
  auto url = platform::Url::parse(base);
  if (!url || url->host().empty()) return std::nullopt;
  return base;
}

// The cast matters: std::isxdigit has undefined behaviour for a negative char, which the bytes of
// non-ASCII text can be.
bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Characters a path may not hold are percent-encoded; the path's own "/" and escapes stay.
std::string encodedPath(const std::string& path) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  // Works byte by byte, so a UTF-8 character becomes one escape for each of its bytes. "?" and "#"
  // are not in the allowed list and get escaped, which keeps a path from starting a query or a
  // fragment.
  for (std::size_t i = 0; i < path.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(path[i]);
    bool allowed = std::isalnum(c) || std::string_view("-._~!$&'()*+,;=:@/").find(static_cast<char>(c)) !=
                                          std::string_view::npos;
    // A "%" stays only when two hex digits follow it, so text that is already escaped is not
    // escaped twice. "a b/%41%zz" becomes "a%20b/%41%25zz".
    if (c == '%' && i + 2 < path.size() && isHex(path[i + 1]) && isHex(path[i + 2])) allowed = true;
    if (allowed) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      // The high four bits give the first digit and the low four the second: a space, 0x20, is
      // written "%20".
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 0x0F]);
    }
  }
  return out;
}

// Joins the pairs in the order given and keeps repeated names. Names and values are both escaped,
// so an "&" or "=" inside a value cannot split it. An empty list gives an empty text.
std::string queryText(const std::vector<std::pair<std::string, std::string>>& items) {
  std::string out;
  for (const auto& [name, value] : items) {
    if (!out.empty()) out.push_back('&');
    out += platform::percentEncode(name) + "=" + platform::percentEncode(value);
  }
  return out;
}

}  // namespace

// ---- Construction ----------------------------------------------------------------------------

SosacAPI::SosacAPI() : SosacAPI(Options{}) {}

// Options given by the caller win over the shared configuration, client and clock. The fields are
// filled without a lock, which holds only because the discovery is started as the very last step;
// anything the discovery reads must be set before that.
SosacAPI::SosacAPI(Options options)
    : http_(platform::forService("sosac", options.http ? std::move(options.http) : platform::defaultHttpClient())),
      clock_(options.clock ? std::move(options.clock) : platform::Clock::system()),
      retryInterval_(options.discoveryRetryInterval),
      configurationTimeout_(options.configurationTimeout) {
  platform::ServiceConfig service =
      options.service ? std::move(*options.service) : platform::Config::shared().service("sosac");
  platform::ServiceConfig player =
      options.player ? std::move(*options.player) : platform::Config::shared().service("sosacPlayer");

  const console::Setting baseSetting("sosac", "baseUrl");
  // The configured base does two jobs: it is the first address asked for settings, and it is the
  // catalogue address until a discovery replaces it. It therefore still serves requests when every
  // discovery fails.
  if (service.baseUrl && usableAddress(*service.baseUrl, service.allowPlainHttp, baseSetting)) {
    std::string base = withoutTrailingSlashes(*service.baseUrl);
    // configAddresses_, configSettings_ and configEndpoints_ are parallel: tryEveryConfiguration
    // reads all three with one index, so an entry must be added to each of them together.
    configAddresses_.push_back(base + "/settings");
    configSettings_.push_back(baseSetting);
    configEndpoints_.push_back("/settings");
    apiAddress_ = base + "/";
  }
  for (std::size_t i = 0; i < service.mirrors.size(); ++i) {
    // The setting carries the mirror's place in the configuration, not its place in
    // configAddresses_. When mirror 0 is skipped, mirror 1 is still named as index 1 on the
    // console.
    const console::Setting setting("sosac", "mirrors", i);
    if (!usableAddress(service.mirrors[i], service.allowPlainHttp, setting)) continue;
    configAddresses_.push_back(withoutTrailingSlashes(service.mirrors[i]) + "/settings.json");
    configSettings_.push_back(setting);
    configEndpoints_.push_back("/settings.json");
  }
  const console::Setting playerSetting("sosacPlayer", "baseUrl");
  if (player.baseUrl && usableAddress(*player.baseUrl, player.allowPlainHttp, playerSetting))
    streamingAddress_ = withoutTrailingSlashes(*player.baseUrl) + "/";
  // Remembered for playerReply, which uses it to tell a missing configuration from a discovery
  // that brought no address.
  anythingConfigured_ = !configAddresses_.empty() || streamingAddress_.has_value();

  auto agent = service.extra.find("userAgent");
  userAgent_ = agent != service.extra.end() ? agent->second : defaultUserAgent;
  if (auto salt = service.extra.find("loginChecksumSalt"); salt != service.extra.end()) checksumSalt_ = salt->second;

  if (configAddresses_.empty()) {
    // Nothing to ask: requests use whatever was configured, and there is nothing to retry.
    discoveryState_ = DiscoveryState::failed;
    return;
  }
  // The state is set before the task exists, so that a request made right after construction waits
  // for this discovery and does not start a second one.
  discoveryState_ = DiscoveryState::running;
  discovery_ = std::make_unique<platform::Task<void>>([this] { runDiscovery(); });
}

SosacAPI::~SosacAPI() = default;

// ---- Fields ----------------------------------------------------------------------------------

std::optional<std::string> SosacAPI::field(const std::optional<std::string> SosacAPI::*member) const {
  std::lock_guard lock(fieldsMutex_);
  return this->*member;
}

// The one way the setters write a field, as field() is for the single getters: the member pointer
// picks the field and the lock covers just that one. Two calls are two separate steps, so code
// that needs several fields together must take fieldsMutex_ itself, as catalogueURL does.
void SosacAPI::setField(std::optional<std::string> SosacAPI::*member, std::optional<std::string> value) {
  std::lock_guard lock(fieldsMutex_);
  this->*member = std::move(value);
}

std::optional<std::string> SosacAPI::apiAddress() const { return field(&SosacAPI::apiAddress_); }
void SosacAPI::setApiAddress(std::optional<std::string> value) { setField(&SosacAPI::apiAddress_, std::move(value)); }
std::optional<std::string> SosacAPI::apiLabel() const { return field(&SosacAPI::apiLabel_); }
std::optional<std::string> SosacAPI::streamingAddress() const { return field(&SosacAPI::streamingAddress_); }
void SosacAPI::setStreamingAddress(std::optional<std::string> value) {
  setField(&SosacAPI::streamingAddress_, std::move(value));
}
std::optional<std::string> SosacAPI::streamingLabel() const { return field(&SosacAPI::streamingLabel_); }
std::optional<std::string> SosacAPI::news() const { return field(&SosacAPI::news_); }
std::optional<std::string> SosacAPI::username() const { return field(&SosacAPI::username_); }
void SosacAPI::setUsername(std::optional<std::string> value) { setField(&SosacAPI::username_, std::move(value)); }
std::optional<std::string> SosacAPI::password() const { return field(&SosacAPI::password_); }
void SosacAPI::setPassword(std::optional<std::string> value) { setField(&SosacAPI::password_, std::move(value)); }
std::optional<std::string> SosacAPI::streamingUsername() const { return field(&SosacAPI::streamingUsername_); }
std::optional<std::string> SosacAPI::streamingPassword() const { return field(&SosacAPI::streamingPassword_); }
std::optional<std::string> SosacAPI::expiration() const { return field(&SosacAPI::expiration_); }

// Both halves are read under one lock. Calling the two getters in turn could see one value from
// before clearStreamingCredentials and one from after it.
bool SosacAPI::hasStreamingCredentials() const {
  std::lock_guard lock(fieldsMutex_);
  return streamingUsername_ && streamingPassword_;
}

void SosacAPI::clearStreamingCredentials() {
  std::lock_guard lock(fieldsMutex_);
  streamingUsername_.reset();
  streamingPassword_.reset();
  expiration_.reset();
}

// ---- Discovery -------------------------------------------------------------------------------

platform::HttpResponse SosacAPI::get(const std::string& url, std::chrono::milliseconds timeout, std::string service,
                                     platform::console::Endpoint endpoint) {
  platform::HttpRequest request;
  request.method = "GET";
  request.url = url;
  request.headers = {{"User-Agent", userAgent_}};
  request.timeout = timeout;
  request.service = std::move(service);
  request.endpoint = endpoint;
  return http_->send(request);
}

// Asks one address and stores the result only if the whole reply is usable. An ordinary failure
// returns false and adds its cause to `why`, so the next address can be tried; a cancellation is
// thrown, which ends the search. `told` is only ever lowered here: it stays true when the failure
// is a transport error that needs no line of its own.
bool SosacAPI::tryConfiguration(const std::string& address, const console::Setting& setting,
                                console::Endpoint endpoint, bool& told, console::Text& why) {
  // Two addresses may share a host: the setting tells them apart, `why` says what failed.
  const auto failed = [&](const console::Text& cause) {
    // Causes from several addresses gather in one text, separated by "; ".
    if (!why.empty()) why += console::Text("; ");
    why += console::Text(console::Address(setting, address), ": ", cause);
    return false;
  };
  if (!platform::Url::parse(address)) {
    told = false;
    return failed(console::Text("not an address"));
  }
  platform::HttpResponse response;
  try {
    response = get(address, configurationTimeout_, {}, endpoint);
  } catch (const platform::HttpError& error) {
    // The transport reports a cancellation as one of its errors. It is turned into Cancelled here,
    // since otherwise it would count as a failed address and the next one would be asked.
    if (error.reason() == platform::HttpError::Reason::cancelled) throw platform::Cancelled();
    if (!platform::needsNoLine(error)) {
      told = false;
      platform::logLine("Failed to load configuration from: ", console::Address(setting, address), ": ",
                        console::Error(error));
    }
    return failed(console::Error(error).text());
  }
  // A reply came: should it not give a configuration, the console has not heard why, and hears it
  // from the closing line alone (a reply that is no configuration has no line of its own).
  told = false;
  if (response.status != 200) return failed(console::Text("not a configuration (", console::Reply(response), ")"));
  SosacConfiguration configuration;
  try {
    configuration = platform::decodeText<SosacConfiguration>(response.body);
  } catch (const platform::DecodingError& error) {
    return failed(console::Text(error.consoleText(), " (", console::Reply(response), ")"));
  }
  // One host is not enough: a reply with a domain but no streaming provider is refused, and the
  // fields keep their earlier values.
  if (!configuration.domain || !configuration.streamingProvider)
    return failed(console::Text("no domain or streaming provider (", console::Reply(response), ")"));
  auto api = httpsBase(*configuration.domain);
  auto streaming = httpsBase(*configuration.streamingProvider);
  if (!api || !streaming) {
    platform::logLine("Sosac: the configuration from ", console::Address(setting, address),
                      " names an address that is not a host");
    return failed(console::Text("names an address that is not a host (", console::Reply(response), ")"));
  }
  std::optional<std::string> news;
  if (configuration.news) news = "News from " + configuration.domainLabel + ": " + *configuration.news;
  // Everything that can be refused has been checked by now, so the five fields change together
  // under one lock. A reply without news clears the earlier news.
  std::lock_guard lock(fieldsMutex_);
  apiAddress_ = std::move(*api);
  apiLabel_ = configuration.domainLabel;
  streamingAddress_ = std::move(*streaming);
  streamingLabel_ = configuration.streamingProviderLabel;
  news_ = std::move(news);
  return true;
}

// Goes through the addresses in configured order, the base before the mirrors, and stops at the
// first that works. `told` is true at the end only if no attempt lowered it; `why` is added to,
// not cleared, so callers pass an empty one.
bool SosacAPI::tryEveryConfiguration(bool& told, console::Text& why) {
  told = true;
  for (std::size_t i = 0; i < configAddresses_.size(); ++i) {
    platform::checkCancelled();
    if (tryConfiguration(configAddresses_[i], configSettings_[i], configEndpoints_[i], told, why)) return true;
  }
  return false;
}

// Runs the search on the calling thread and throws when no address works. It leaves
// discoveryState_ and lastFailure_ alone, so it neither wakes waiting requests nor moves the time
// of the next retry.
void SosacAPI::loadConfiguration() {
  bool told = true;
  console::Text why;
  if (!tryEveryConfiguration(told, why)) throw SosacError::configurationFailed(why);
}

// Must be entered with discoveryState_ already running and discoveryMutex_ not held, because it
// takes that mutex to publish the outcome. Ordinary failures end up in the state and on the
// console; only a cancellation leaves as an exception.
void SosacAPI::runDiscovery() {
  bool succeeded = false;
  bool cancelled = false;
  try {
    // When every address failed on the way, the transport has named each host and why: a summary
    // would only repeat it at each discovery.
    bool told = true;
    console::Text why;
    succeeded = tryEveryConfiguration(told, why);
    if (!succeeded && !told) {
      platform::logLine("\"Failed to load configuration: ", SosacError::configurationFailed(why).consoleText(), "\"");
    }
  } catch (const platform::Cancelled&) {
    cancelled = true;
  } catch (const std::exception& error) {
    platform::logLine("\"Failed to load configuration: ", console::Error(error), "\"");
  }
  {
    std::lock_guard lock(discoveryMutex_);
    // A cancelled run is also stored as failed, but without a failure time, which is what makes
    // retryDue() true at once.
    discoveryState_ = succeeded ? DiscoveryState::succeeded : DiscoveryState::failed;
    if (succeeded || cancelled)
      lastFailure_.reset();  // an interrupted discovery is tried again by the next request
    else
      lastFailure_ = clock_->now();
  }
  // The waiting requests are woken before Cancelled is thrown; thrown earlier, it would leave them
  // waiting on a discovery that has ended.
  discoveryChanged_.notify_all();
  if (cancelled) throw platform::Cancelled();
}

// Reads lastFailure_, so the caller must hold discoveryMutex_. No recorded failure means that a
// retry is due now. With an interval of 30 seconds, a failure 29 seconds old is not due and one
// exactly 30 seconds old is.
bool SosacAPI::retryDue() const {
  if (configAddresses_.empty()) return false;
  return !lastFailure_ || clock_->now() - *lastFailure_ >= retryInterval_;
}

// Returns once no discovery is running and none is to be started by this call. Returning does not
// mean success: the callers find out from whether a base address is set.
void SosacAPI::waitForDiscovery() {
  std::unique_lock lock(discoveryMutex_);
  // Limits a call to one discovery of its own. Without it, a retry interval of zero would keep a
  // request looping for as long as the addresses fail.
  bool ranOne = false;
  for (;;) {
    if (discoveryState_ == DiscoveryState::running) {
      std::stop_token stop = platform::currentStopToken();
      // The wait ends on a change of state or on a stop request, so the token is checked next. The
      // state is then looked at afresh, because the discovery may have ended in failure.
      discoveryChanged_.wait(lock, stop, [this] { return discoveryState_ != DiscoveryState::running; });
      if (stop.stop_requested()) throw platform::Cancelled();
      continue;
    }
    if (discoveryState_ == DiscoveryState::failed && !ranOne && retryDue()) {
      // Setting the state while the lock is still held claims the run: other requests then see it
      // running and wait. The lock must be released before runDiscovery(), which locks the same
      // mutex.
      discoveryState_ = DiscoveryState::running;
      ranOne = true;
      lock.unlock();
      runDiscovery();
      lock.lock();
      continue;
    }
    return;
  }
}

// ---- Catalogue transport ---------------------------------------------------------------------

std::string SosacAPI::catalogueURL(const std::string& path, const Parameters& parameters) const {
  std::optional<std::string> base;
  std::optional<std::string> user;
  std::optional<std::string> pass;
  {
    // Copies are taken so that the lock is not held while the address is parsed and built.
    std::lock_guard lock(fieldsMutex_);
    base = apiAddress_;
    user = username_;
    pass = password_;
  }
  if (!base) {
    // With no address to ask, the configuration is at fault; otherwise the discovery has not
    // supplied a base.
    if (configAddresses_.empty())
      throw SosacError::notConfigured(
          console::Text(console::Setting("sosac", "baseUrl"), " or ", console::Setting("sosac", "mirrors")));
    throw SosacError::configurationFailed();
  }
  auto parsed = platform::Url::parse(*base);
  if (!parsed || !parsed->isAbsolute() || parsed->host().empty()) throw SosacError::invalidResponse();
  std::vector<std::pair<std::string, std::string>> items;
  // The account goes along only when both parts are set; with one missing, the request is made
  // without it.
  if (user && pass) {
    // Plain http may serve the public catalogue, never the account.
    if (!platform::isHttpsAddress(parsed->text())) throw SosacError::needsHttps();
    items.emplace_back("username", *user);
    items.emplace_back("password", *pass);
  }
  for (const auto& [name, value] : parameters) items.emplace_back(name, value);
  std::string address = parsed->text() + encodedPath(path) + "?" + queryText(items);
  if (!platform::Url::parse(address)) throw SosacError::invalidResponse();
  return address;
}

platform::HttpResponse SosacAPI::catalogueReply(const std::string& path, platform::console::Endpoint endpoint,
                                                const Parameters& parameters) {
  // The wait comes before the address is built, because a discovery may replace the base.
  waitForDiscovery();
  platform::HttpResponse response = get(catalogueURL(path, parameters), std::chrono::seconds(60), {}, endpoint);
  if (response.status == 0) throw SosacError::invalidResponse().from("sosac", console::Reply(response));
  if (response.status == 200) return response;
  if (response.status == 401) throw SosacError::unauthorized().from("sosac", console::Reply(response));
  throw SosacError::unexpectedStatusCode(response.status).from("sosac", console::Reply(response));
}

void SosacAPI::logCatalogueDecodingFailure(const platform::DecodingError& error, const std::string& body) {
  // The reply is the server's text: the line says where it failed and how large it was, never
  // what it held (the error names the place and what was expected, without the value).
  platform::logLine("\"JSONDecoder decode error: \\n", console::Error(error), " \\n(a reply of ", body.size(),
                    " bytes)\"");
}

// Gives the objects of a JSON array. A refused status or a body that is not JSON throws, while
// valid JSON of another shape gives an empty list.
std::vector<platform::Json> SosacAPI::apiRequestJSON(const std::string& path, platform::console::Endpoint endpoint,
                                                     const Parameters& parameters) {
  waitForDiscovery();
  platform::HttpResponse response = get(catalogueURL(path, parameters), std::chrono::seconds(60), {}, endpoint);
  if (response.status == 0) throw SosacError::invalidResponse().from("sosac", console::Reply(response));
  platform::logLine("\"Sosac reply: ", console::Reply(response), "\"");
  if (response.status == 401) throw SosacError::unauthorized().from("sosac", console::Reply(response));
  if (response.status != 200)
    throw SosacError::unexpectedStatusCode(response.status).from("sosac", console::Reply(response));
  platform::Json json;
  try {
    json = platform::parseJson(response.body);
  } catch (platform::DecodingError& error) {
    // The error is caught by reference, so the plain rethrow carries the reply's facts added here.
    error.from("sosac", console::Reply(response));
    throw;
  }
  std::vector<platform::Json> out;
  if (!json.is_array()) return out;
  for (const auto& element : json) {
    // One element that is not an object drops the whole list, including those already copied:
    // [{"a":1}, 5] gives nothing.
    if (!element.is_object()) return {};
    out.push_back(element);
  }
  return out;
}

// ---- Player transport ------------------------------------------------------------------------

platform::HttpResponse SosacAPI::playerReply(const std::string& action, const Parameters& parameters,
                                             const std::optional<Credentials>& credentials) {
  waitForDiscovery();
  std::optional<std::string> base;
  // Credentials passed by the caller win over the stored streaming account. With neither, the
  // request goes out without login fields.
  std::optional<Credentials> account = credentials;
  {
    std::lock_guard lock(fieldsMutex_);
    base = streamingAddress_;
    if (!account && streamingUsername_ && streamingPassword_) account = Credentials{*streamingUsername_, *streamingPassword_};
  }
  if (!base) {
    // Without any usable setting the user has something to configure. If "sosac" is set up but its
    // discovery gave no streaming address, the failure is the discovery's.
    if (!anythingConfigured_)
      throw SosacError::notConfigured(console::Text(console::Setting("sosac", "baseUrl"), " or ",
                                                    console::Setting("sosac", "mirrors"), ", or ",
                                                    console::Setting("sosacPlayer", "baseUrl")));
    throw SosacError::configurationFailed();
  }
  auto parsed = platform::Url::parse(*base + "json_api_player.php");
  if (!parsed || !parsed->isAbsolute() || parsed->host().empty()) throw SosacError::invalidResponse();
  std::vector<std::pair<std::string, std::string>> items{{"action", action}};
  if (account) {
    if (!platform::isHttpsAddress(parsed->text())) throw SosacError::needsHttps();
    items.emplace_back("login", account->first);
    items.emplace_back("password", account->second);
    // The password is sent exactly as it was passed or stored. No digest is made here, so the
    // caller must supply it in the form that this flag announces.
    items.emplace_back("passwordinmd5", "1");
  }
  for (const auto& [name, value] : parameters) items.emplace_back(name, value);
  std::string address = parsed->text() + "?" + queryText(items);
  if (!platform::Url::parse(address)) throw SosacError::invalidResponse();

  platform::HttpResponse response = get(address, std::chrono::seconds(60), kPlayerService, "/json_api_player.php");
  const console::Service player = console::Service::named(kPlayerService);
  if (response.status == 0) throw SosacError::invalidResponse().from(player, console::Reply(response));
  if (response.status == 200) return response;
  if (response.status == 401) throw SosacError::unauthorized().from(player, console::Reply(response));
  throw SosacError::unexpectedStatusCode(response.status).from(player, console::Reply(response));
}

void SosacAPI::logPlayerDecodingFailure(const platform::DecodingError& error) {
  platform::logLine("\"Failed to decode response: ", console::Error(error), "\"");
}

// ---- Digests ---------------------------------------------------------------------------------

std::string md5Hex(std::string_view text) { return platform::md5Hex(text); }

// The inner digest covers "username:password"; the salt is appended to its hex text and the result
// is digested again. For "a", "b" and the salt "c" this is md5Hex(md5Hex("a:b") + "c"), so both
// the order and the colon are part of the result.
std::string loginChecksum(const std::string& username, const std::string& password, const std::string& salt) {
  return md5Hex(md5Hex(username + ":" + password) + salt);
}

// Looks up the salt in the shared configuration at each call, so a service passed through
// SosacAPI's Options has no effect here. A missing salt throws; it is not treated as empty.
std::string loginChecksum(const std::string& username, const std::string& password) {
  auto service = platform::Config::shared().service("sosac");
  auto salt = service.extra.find("loginChecksumSalt");
  if (salt == service.extra.end())
    throw SosacError::notConfigured(console::Text(console::Setting("sosac", "extra.loginChecksumSalt")));
  return loginChecksum(username, password, salt->second);
}

}  // namespace tavek::sosac
