#include "platform/console.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <ostream>

#include "platform/config.hpp"
#include "platform/config_generation.hpp"
#include "platform/error_text.hpp"
#include "platform/http_fields.hpp"
#include "platform/http.hpp"
#include "platform/localization.hpp"
#include "platform/log.hpp"
#include "platform/reply_facts.hpp"
#include "platform/text.hpp"

namespace tavek::platform::console {

namespace {

// The names config.json knows; a Service made at run time is one of these or none.
constexpr std::array<std::string_view, 17> kKnownServices = {
    "tmdb",          "tmdbImages", "tmdbWeb",   "trakt",   "wikidata", "webshare",
    "backend",       "backendTest", "probe",    "legacyStreams", "sosac", "sosacPlayer",
    "hellspy",       "fastshare",  "kra",       "daredurovudi",  "stremio"};

// The scheme and host of `url`, lower case, as libcurl parses it (with the port when `withPort`,
// and then without the scheme); nothing when it has no host.
std::optional<std::string> schemeAndHost(std::string_view url, bool withPort = false) {
  CURLU* handle = curl_url();
  if (!handle) return std::nullopt;
  auto part = [handle](CURLUPart which) {
    char* value = nullptr;
    std::string text;
    if (curl_url_get(handle, which, &value, 0) == CURLUE_OK && value) text = value;
    curl_free(value);
    return text;
  };
  std::optional<std::string> out;
  if (curl_url_set(handle, CURLUPART_URL, std::string(url).c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    const std::string scheme = toLower(part(CURLUPART_SCHEME));
    const std::string host = toLower(part(CURLUPART_HOST));
    const std::string port = withPort ? part(CURLUPART_PORT) : std::string();
    if (!host.empty()) out = withPort ? (port.empty() ? host : host + ":" + port) : scheme + "://" + host;
  }
  curl_url_cleanup(handle);
  return out;
}

// The host (lower case) and port of `url`, the port as written and as used (the scheme's own
// when it names none).
struct HostAndPort {
  std::string host;
  std::string written;
  std::string used;
};

std::optional<HostAndPort> hostAndPortOf(std::string_view url) {
  CURLU* handle = curl_url();
  if (!handle) return std::nullopt;
  auto part = [handle](CURLUPart which, unsigned flags) {
    char* value = nullptr;
    std::string text;
    if (curl_url_get(handle, which, &value, flags) == CURLUE_OK && value) text = value;
    curl_free(value);
    return text;
  };
  std::optional<HostAndPort> out;
  if (curl_url_set(handle, CURLUPART_URL, std::string(url).c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    HostAndPort found{toLower(part(CURLUPART_HOST, 0)), part(CURLUPART_PORT, 0), part(CURLUPART_PORT, CURLU_DEFAULT_PORT)};
    if (!found.host.empty()) out = std::move(found);
  }
  curl_url_cleanup(handle);
  return out;
}

// Whether the host of `url` is one the configuration names (a base, mirror or other base of any
// service), on that address's port or on the one its scheme implies: the only hosts the console
// prints. Any other came from a reply or a redirect, and may carry what the server was sent.
// The configured addresses' hosts and ports are worked out once for each state of the
// configuration: after a first failure every reply is labelled, and copying the configuration and
// parsing each of its addresses for every one of them cost more than the reply's own work.
std::shared_ptr<const std::vector<HostAndPort>> configuredHostsAndPorts() {
  static std::mutex mutex;
  static std::uint64_t derivedFrom = 0;
  static std::shared_ptr<const std::vector<HostAndPort>> derived;
  // Read before the configuration: a change in between is seen as a change at the next call.
  const std::uint64_t generation = configurationGeneration();
  {
    std::lock_guard lock(mutex);
    if (derived && derivedFrom == generation) return derived;
  }
  auto fresh = std::make_shared<std::vector<HostAndPort>>();
  for (const std::string& address : configuredAddresses(Config::sharedSnapshot()))
    if (auto configured = hostAndPortOf(address)) fresh->push_back(std::move(*configured));
  std::lock_guard lock(mutex);
  derived = std::move(fresh);
  derivedFrom = generation;
  return derived;
}

bool configuredHost(std::string_view url) {
  const auto target = hostAndPortOf(url);
  if (!target) return false;
  const auto configured = configuredHostsAndPorts();
  return std::any_of(configured->begin(), configured->end(), [&](const HostAndPort& each) {
    return each.host == target->host && (target->written.empty() || target->used == each.used);
  });
}

constexpr std::string_view kAnotherHost = "another host";
constexpr std::string_view kNoHost = "an address without a host";

}  // namespace

Text::Text(const Part& a) : text_(a.text()) {}

Text::Text(const Part& a, const Part& b, const Part& c, const Part& d, const Part& e, const Part& f, const Part& g,
           const Part& h, const Part& i, const Part& j, const Part& k, const Part& l) {
  for (const Part* part : {&a, &b, &c, &d, &e, &f, &g, &h, &i, &j, &k, &l}) text_ += part->text();
}

std::ostream& operator<<(std::ostream& out, const Text& text) { return out << text.text_; }

Text& Text::operator+=(const Part& part) {
  text_ += part.text();
  return *this;
}

Text& Text::operator+=(const Text& more) {
  text_ += more.text_;
  return *this;
}

Service Service::named(std::string_view configName) {
  // As config.json reads names: whatever their case. Compared in place: a line about a failure
  // may be made often, and the names need no copies to be compared.
  const auto sameName = [](std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
             return fold(x) == fold(y);
           });
  };
  for (std::string_view known : kKnownServices)
    if (sameName(known, configName)) return Service(known, 0);
  return Service(std::string_view("a service"), 0);
}

std::string Setting::text() const {
  std::string out;
  if (service_) {
    out = "services.";
    out += service_->name();
    out += '.';
  }
  out += field_;
  if (index_) out += "[" + std::to_string(*index_) + "]";
  return out;
}

Address::Address(const Setting& setting, std::string_view url)
    : text_(setting.text() + " (" + schemeAndHost(url).value_or("no host") + ")") {}

Host::Host(std::string_view url) {
  const auto host = schemeAndHost(url);
  text_ = !host ? kNoHost : configuredHost(url) ? *host : kAnotherHost;
}

std::optional<std::string> authorityOf(std::string_view url) { return schemeAndHost(url, true); }

Authority::Authority(std::string_view url) {
  const auto authority = authorityOf(url);
  text_ = !authority ? kNoHost : configuredHost(url) ? *authority : kAnotherHost;
}

Reply::Reply(const HttpResponse& response)
    : Reply(response.status, response.body.size(), response.header("Content-Type")) {}

Reply::Reply(int status, std::size_t bytes, const std::optional<std::string>& contentType)
    : text_(replyFacts(status, bytes, contentType)),
      statusLength_(std::string_view("status , ").size() + std::to_string(status).size()) {}

Reply Reply::withoutStatus() const {
  Reply out = *this;
  out.text_.erase(0, statusLength_);
  out.statusLength_ = 0;
  return out;
}

void Place::prependField(std::string_view field) { steps_.insert(steps_.begin(), Step{Step::Kind::field, std::string(field)}); }

void Place::prependIndex(std::size_t index) { steps_.insert(steps_.begin(), Step{Step::Kind::index, {}, index}); }

void Place::prependKey(std::string_view replyKey, std::size_t ordinal) {
  steps_.insert(steps_.begin(), Step{Step::Kind::key, {}, ordinal, replyKey.size()});
}

void Place::prepend(const Place& outer) { steps_.insert(steps_.begin(), outer.steps_.begin(), outer.steps_.end()); }

Place Place::parent() const {
  Place out;
  if (!steps_.empty()) out.steps_.assign(steps_.begin(), steps_.end() - 1);
  return out;
}

Place Place::last() const {
  Place out;
  if (!steps_.empty()) out.steps_.push_back(steps_.back());
  return out;
}

std::string Place::text() const {
  std::string out;
  for (const Step& step : steps_) {
    switch (step.kind) {
      case Step::Kind::field:
        if (!out.empty()) out += '.';
        out += step.field;
        break;
      case Step::Kind::index: out += "[" + std::to_string(step.number) + "]"; break;
      case Step::Kind::key:
        out += "[key " + std::to_string(step.number) + ": a key of " + std::to_string(step.bytes) + " bytes]";
        break;
    }
  }
  return out;
}

Redirect::Redirect(int status, std::string_view location)
    : text_("a " + std::to_string(status) + " to " + Host(location).text()) {}

RequestPath::RequestPath(std::string_view pathBelowBase, Endpoint endpoint) {
  // A query is never part of it, whoever built the path.
  if (auto query = pathBelowBase.find_first_of("?#"); query != std::string_view::npos)
    pathBelowBase = pathBelowBase.substr(0, query);
  if (pathBelowBase.empty()) pathBelowBase = "/";
  // The endpoint's words, segment by segment: a segment prints only where the endpoint writes
  // that very word, as the source wrote it.
  std::vector<std::string_view> words;
  for (std::string_view rest = endpoint.path(); !endpoint.path().empty();) {
    const std::size_t slash = rest.find('/');
    words.push_back(rest.substr(0, slash));
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  std::size_t start = 0;
  for (std::size_t index = 0; start <= pathBelowBase.size(); ++index) {
    const std::size_t slash = pathBelowBase.find('/', start);
    const std::string_view segment =
        pathBelowBase.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    const bool word = index < words.size() && words[index] != "{}" && words[index] == segment;
    if (word || segment.empty())
      text_ += segment;
    else
      text_ += "[a segment of " + std::to_string(segment.size()) + " bytes]";
    if (slash == std::string_view::npos) break;
    text_ += '/';
    start = slash + 1;
  }
}

Error::Error(const std::exception& error) : text_(platform::consoleText(error)) {}
Error::Error(const std::exception_ptr& error) : text_(platform::consoleText(error)) {}

Part::Part(const Text& text) : owned_(text.str()) {}
Part::Part(Service service) : words_(service.name()) {}
Part::Part(const Setting& setting) : owned_(setting.text()) {}
Part::Part(const Address& address) : owned_(address.text()) {}
Part::Part(const Host& host) : owned_(host.text()) {}
Part::Part(const Authority& authority) : owned_(authority.text()) {}
Part::Part(const Reply& reply) : owned_(reply.text()) {}
Part::Part(const ReplyText& text) : owned_("a text of " + std::to_string(text.bytes()) + " bytes") {}
Part::Part(const Place& place) : owned_(place.text()) {}
Part::Part(const Redirect& redirect) : owned_(redirect.text()) {}
Part::Part(const File& file) : owned_(file.path()) {}
Part::Part(const RequestPath& path) : owned_(path.text()) {}
Part::Part(Purpose purpose) : words_(purpose.words()) {}
Part::Part(const SystemMessage& message) : owned_(message.message()) {}
Part::Part(const StoreKey& key) : owned_(key.key()) {}
Part::Part(const ConfigProblem& problem) : owned_(problem.text()) {}
Part::Part(const Error& error) : owned_(error.text().str()) {}

Text english(Words key, const Part& a, const Part& b, const Part& c, const Part& d) {
  // The entry is the source's words; each placeholder takes the next part whatever its letter.
  // ("%@", "%d", "%lld", "%1$@"): a numbered one takes its part.
  const std::string format = platform::english(key.text());
  Text out;
  const Part* parts[] = {&a, &b, &c, &d};
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%' || i + 1 >= format.size()) {
      out.text_ += format[i];
      continue;
    }
    if (format[i + 1] == '%') {
      out.text_ += '%';
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    std::size_t number = 0;
    while (j < format.size() && format[j] >= '0' && format[j] <= '9') number = number * 10 + (format[j++] - '0');
    const bool numbered = j < format.size() && format[j] == '$' && number >= 1;
    if (numbered) ++j;
    while (j < format.size() && format[j] == 'l') ++j;
    if (j < format.size() && (format[j] == '@' || format[j] == 'd')) {
      const std::size_t which = numbered ? number - 1 : next++;
      if (which < 4) out += *parts[which];
      i = j;
    } else {
      out.text_ += format[i];
    }
  }
  return out;
}

}  // namespace tavek::platform::console

namespace tavek::platform {

namespace {
std::string joined(const console::Part* const (&parts)[12]) {
  std::string line;
  for (const console::Part* part : parts) line += part->text();
  return line;
}
}  // namespace

void logLine(const console::Part& a, const console::Part& b, const console::Part& c, const console::Part& d,
             const console::Part& e, const console::Part& f, const console::Part& g, const console::Part& h,
             const console::Part& i, const console::Part& j, const console::Part& k, const console::Part& l) {
  ConsoleLineWriter::writeConsoleLine(joined({&a, &b, &c, &d, &e, &f, &g, &h, &i, &j, &k, &l}));
}

void logDebug(const console::Part& a, const console::Part& b, const console::Part& c, const console::Part& d,
              const console::Part& e, const console::Part& f, const console::Part& g, const console::Part& h,
              const console::Part& i, const console::Part& j, const console::Part& k, const console::Part& l) {
  if (debugLogging()) ConsoleLineWriter::writeConsoleLine(joined({&a, &b, &c, &d, &e, &f, &g, &h, &i, &j, &k, &l}));
}

}  // namespace tavek::platform
