#include "platform/config.hpp"
#include "platform/config_generation.hpp"

#include <nlohmann/json.hpp>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <sstream>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/coding.hpp"
#include "platform/digest.hpp"
#include "platform/log.hpp"

namespace tavek::platform {
namespace {

constexpr std::size_t kMaxConfigBytes = 1 << 20;

std::string homeDirectory() {
  if (const char* home = std::getenv("HOME"); home && *home == '/') return home;
  struct passwd pw {};
  struct passwd* result = nullptr;
  char buffer[4096];
  if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &result) == 0 && result && result->pw_dir)
    return result->pw_dir;
  return "/tmp";
}

// $VAR when it is an absolute path (relative ones are invalid by the XDG rules), else $HOME/fallback.
std::string xdgBase(const char* variable, const char* fallback) {
  if (const char* value = std::getenv(variable); value && *value == '/') return value;
  return homeDirectory() + "/" + fallback;
}

// mkdir -p; the directories it makes are private to the user.
void makeDirectories(const std::string& path) {
  for (std::size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1)) {
    std::string part = path.substr(0, slash);
    if (!part.empty()) ::mkdir(part.c_str(), 0700);  // EEXIST and the like are fine here
    if (slash == std::string::npos) break;
  }
}

// A setting's name as the messages quote it: with escapes and cut short, as it comes from the
// file and may hold anything. A problem reads "<name> must be ...", never "<name>: ...": the
// console redacts what follows a secret's name and a colon, and a message about "apiKey",
// "clientSecret" or a misspelt "secretstore" must still read whole. Names are no secrets.
std::string named(std::string_view where) { return debugQuoted(cutForLog(where, 120)); }

// The names the file may use. Anything else is a mistake (a misspelt "tmbd" would otherwise
// leave TMDb without its key, silently), reported by name.
constexpr std::string_view kSettings[] = {"services", "caFile", "cloudFolder", "secretStore"};
constexpr std::string_view kServices[] = {"tmdb", "tmdbImages", "tmdbWeb", "trakt", "wikidata", "webshare",
                                          "backend", "backendTest", "probe", "legacyStreams", "sosac",
                                          "sosacPlayer", "hellspy", "fastshare", "kra", "daredurovudi", "stremio"};
constexpr std::string_view kServiceSettings[] = {"baseUrl", "mirrors", "apiKey", "clientId", "clientSecret",
                                                 "pins", "extra", "allowPlainHttp"};

// A service's settings as bits, in the order of kServiceSettings.
enum Reads : unsigned {
  kBaseUrl = 1u << 0,
  kMirrors = 1u << 1,
  kApiKey = 1u << 2,
  kClientId = 1u << 3,
  kClientSecret = 1u << 4,
  kPins = 1u << 5,
  kExtra = 1u << 6,
  kAllowPlainHttp = 1u << 7,
};

// The names inside a service's "extra" that some part of Tavek reads (a misspelt salt would make
// every sign-in fail without a word).
constexpr std::string_view kSosacExtra[] = {"userAgent", "loginChecksumSalt"};
constexpr std::string_view kKraExtra[] = {"userAgent", "uploadBaseUrl"};
constexpr std::string_view kUserAgentExtra[] = {"userAgent"};
constexpr std::string_view kFastshareExtra[] = {"webUserAgent"};
constexpr std::string_view kLegacyStreamsExtra[] = {"testBaseUrl"};

// Which service reads which of its settings, as the code that reads them does (the file beside
// each): a name its service does not read is a mistake as much as a misspelt one, and pins put on
// the wrong service would leave the user believing a connection pinned that is not.
// allowPlainHttp is read here, for the service's base address and mirrors.
struct ServiceReads {
  std::string_view name;
  unsigned settings;
  std::span<const std::string_view> extra;  // the names its "extra" holds
  bool httpsOnly = false;                   // an http:// address is refused, allowPlainHttp or not
};
constexpr ServiceReads kReads[] = {
    {"tmdb", kBaseUrl | kAllowPlainHttp | kApiKey, {}},  // tmdb/client/client.cpp
    {"tmdbImages", kBaseUrl | kAllowPlainHttp, {}},      // images/image_addresses.cpp
    {"tmdbWeb", kBaseUrl | kAllowPlainHttp, {}},         // tmdb/client/client.cpp
    {"trakt", kBaseUrl | kAllowPlainHttp | kClientId | kClientSecret, {}},  // trakt/trakt_service.cpp
    {"wikidata", kBaseUrl | kAllowPlainHttp, {}},        // wikidata/wiki_data.cpp, wiki_data_api.cpp
    {"webshare", kBaseUrl | kAllowPlainHttp, {}},        // sources/webshare/webshare_service.cpp
    {"backend", kBaseUrl | kAllowPlainHttp | kApiKey | kPins, {}},      // backend/ombex_api*.cpp, probe_api.cpp
    {"backendTest", kBaseUrl | kAllowPlainHttp | kApiKey | kPins, {}},  // the same, for the test API
    {"probe", kBaseUrl | kAllowPlainHttp | kApiKey, {}},                // backend/probe_api.cpp
    {"legacyStreams", kBaseUrl | kAllowPlainHttp | kExtra, kLegacyStreamsExtra},  // streams/media_search_api.cpp
    {"sosac", kBaseUrl | kAllowPlainHttp | kMirrors | kExtra, kSosacExtra},       // sources/sosac/sosac_api.cpp
    {"sosacPlayer", kBaseUrl | kAllowPlainHttp, {}},  // sources/sosac/sosac_api.cpp
    {"hellspy", kBaseUrl | kAllowPlainHttp, {}},      // sources/hellspy/hellspy_api.cpp
    {"fastshare", kBaseUrl | kAllowPlainHttp | kExtra, kFastshareExtra},  // sources/fastshare/fastshare_api.cpp
    {"kra", kBaseUrl | kAllowPlainHttp | kExtra, kKraExtra},  // sources/kra/kra_request.cpp, streams/source_user_agent.cpp
    // Its client sends the Kra token in a header and refuses any address without TLS: said when
    // the file is read, not at the first search.
    {"daredurovudi", kBaseUrl | kExtra, kUserAgentExtra, true},  // sources/daredurovudi/dare_du_rovudi_api.cpp
    {"stremio", kBaseUrl | kAllowPlainHttp, {}},  // sources/stremio/stremio_addon.cpp
};
static_assert(std::size(kReads) == std::size(kServices));
static_assert([] {
  for (std::size_t i = 0; i < std::size(kServices); ++i)
    if (kReads[i].name != kServices[i]) return false;
  return true;
}());

const ServiceReads& readsOf(std::string_view service) {
  for (const auto& reads : kReads)
    if (reads.name == service) return reads;
  throw std::logic_error("not a known service");
}

unsigned settingBit(std::string_view setting) {
  for (std::size_t i = 0; i < std::size(kServiceSettings); ++i)
    if (kServiceSettings[i] == setting) return 1u << i;
  return 0;
}

bool isKnown(std::string_view name, std::span<const std::string_view> known) {
  return std::find(known.begin(), known.end(), name) != known.end();
}

// "(only backend and backendTest read pins)": the services that read a known name that this one
// does not (`extra` empty), or that read it inside their "extra".
std::string readersOf(const ServiceReads& service, std::string_view setting, std::string_view extra) {
  if (service.httpsOnly && setting == "allowPlainHttp") return " (" + std::string(service.name) + " takes https only)";
  std::vector<std::string_view> readers;
  for (const auto& each : kReads) {
    const bool reads = extra.empty() ? (each.settings & settingBit(setting)) != 0 : isKnown(extra, each.extra);
    if (reads) readers.push_back(each.name);
  }
  std::string text = " (only ";
  for (std::size_t i = 0; i < readers.size(); ++i)
    text += std::string(i == 0 ? "" : i + 1 == readers.size() ? " and " : ", ") + std::string(readers[i]);
  const std::string what = extra.empty() ? std::string(setting) : std::string(setting) + "." + std::string(extra);
  return text + (readers.size() == 1 ? " reads " : " read ") + what + ")";
}

// Past this many, the rest of the unknown names are counted, not listed: one line each would
// let a damaged file flood the console.
constexpr std::size_t kMaxListedProblems = 20;

char foldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Edits from one name to the other, case aside: insertions, deletions, substitutions and swaps
// of neighbours ("tmbd" is one edit from "tmdb").
std::size_t editDistance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = foldCase(a[i - 1]) == foldCase(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && foldCase(a[i - 1]) == foldCase(b[j - 2]) && foldCase(a[i - 2]) == foldCase(b[j - 1]))
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// "unknown setting \"secretstore\" (did you mean \"secretStore\"?)": the closest known name when
// it is near enough to be the one meant, and "(no known setting is close to it)" when none is, so
// that the reader does not look for a suggestion; for the names that are listed only (the others
// are only counted, and comparing each of a file's many names cost seconds at start).
std::string unknownName(std::string_view kind, const std::string& where, std::string_view name,
                        std::span<const std::string_view> known, bool listed) {
  std::string text = "unknown " + std::string(kind) + " " + named(where);
  if (!listed) return text;
  const std::string none = text + " (no known " + std::string(kind) + " is close to it)";
  if (name.size() > 40) return none;  // no known name is that long; nothing to compare
  std::string_view nearest;
  std::size_t best = name.size() >= 6 ? 2 : 1;  // more edits than this is another word
  for (std::string_view candidate : known) {
    const std::size_t edits = editDistance(name, candidate);
    if (edits <= best && (nearest.empty() || edits < best)) {
      nearest = candidate;
      best = edits;
    }
  }
  if (nearest.empty()) return none;
  return text + " (did you mean " + named(nearest) + "?)";
}

// "setting \"services.kra.pins\" is not read by kra (only backend and backendTest read pins)".
std::string unreadName(const std::string& where, const ServiceReads& service, std::string_view setting,
                       std::string_view extra = {}) {
  return "setting " + named(where) + " is not read by " + std::string(service.name) + readersOf(service, setting, extra);
}

bool isAnyExtra(std::string_view name) {
  return std::any_of(std::begin(kReads), std::end(kReads), [&](const auto& each) { return isKnown(name, each.extra); });
}

// Every name in the file that Tavek does not know, or that its service does not read, each a
// problem of its own.
std::vector<std::string> unknownNames(const nlohmann::json& root) {
  std::vector<std::string> problems;
  const auto listed = [&] { return problems.size() < kMaxListedProblems; };
  for (const auto& [key, value] : root.items()) {
    if (!isKnown(key, kSettings)) {
      problems.push_back(unknownName("setting", key, key, kSettings, listed()));
      continue;
    }
    if (key != "services" || !value.is_object()) continue;
    for (const auto& [name, object] : value.items()) {
      if (!isKnown(name, kServices)) {
        problems.push_back(unknownName("service", "services." + name, name, kServices, listed()));
        continue;
      }
      if (!object.is_object()) continue;
      const ServiceReads& reads = readsOf(name);
      for (const auto& [field, inner] : object.items()) {
        const std::string where = "services." + name + "." + field;
        if (!isKnown(field, kServiceSettings)) {
          problems.push_back(unknownName("setting", where, field, kServiceSettings, listed()));
          continue;
        }
        if ((reads.settings & settingBit(field)) == 0) {
          problems.push_back(unreadName(where, reads, field));
          continue;
        }
        if (field != "extra" || !inner.is_object()) continue;
        for (const auto& [extra, ignored] : inner.items()) {
          if (isKnown(extra, reads.extra)) continue;
          problems.push_back(isAnyExtra(extra)
                                 ? unreadName(where + "." + extra, reads, field, extra)
                                 : unknownName("setting", where + "." + extra, extra, reads.extra, listed()));
        }
      }
    }
  }
  return problems;
}

// Every name the file gives more than once in one object, by its place ("services.tmdb",
// "services.sosac.mirrors[0].x"), found while the text is parsed: the parsed object keeps only
// the last of them, and the others would be dropped without a word (a second "services" block
// takes the first one's TMDb key with it). Only names make a place, never a value, and a name
// given three times is one problem. Texts repeated in a list are values, not names.
// A pass of its own over the text's events, not a callback of the parse that builds the document:
// that parse looks through the whole enclosing list or object at each object's end, so a list
// of thousands of objects took minutes.
class RepeatedNames final : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool null() override { return elementStarts(); }
  bool boolean(bool) override { return elementStarts(); }
  bool number_integer(number_integer_t) override { return elementStarts(); }
  bool number_unsigned(number_unsigned_t) override { return elementStarts(); }
  bool number_float(number_float_t, const string_t&) override { return elementStarts(); }
  bool string(string_t&) override { return elementStarts(); }
  bool binary(binary_t&) override { return elementStarts(); }
  bool start_object(std::size_t) override { return opens(true); }
  bool start_array(std::size_t) override { return opens(false); }
  bool key(string_t& name) override {
    if (!levels_.empty()) nameRead(name);
    return true;
  }
  bool end_object() override { return closes(); }
  bool end_array() override { return closes(); }
  // The parse that builds the document reports the error itself.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

  std::vector<std::string> problems;

 private:
  struct Level {
    bool object = false;
    std::size_t elements = 0;  // in a list: how many have started
    std::string key;           // in an object: the name read last
    // Whether each name was reported already; made with the object's first name.
    std::unique_ptr<std::unordered_map<std::string, bool>> names;
  };

  bool elementStarts() {
    if (!levels_.empty() && !levels_.back().object) ++levels_.back().elements;
    return true;
  }
  bool opens(bool object) {
    elementStarts();
    levels_.emplace_back();
    levels_.back().object = object;
    return true;
  }
  bool closes() {
    if (!levels_.empty()) levels_.pop_back();
    return true;
  }

  void nameRead(const std::string& key) {
    Level& level = levels_.back();
    level.key = key;
    if (!level.names) level.names = std::make_unique<std::unordered_map<std::string, bool>>();
    auto [found, first] = level.names->try_emplace(key, false);
    if (first || found->second) return;
    found->second = true;
    // Past the listed problems only the count is read: a place is as long as the nesting, and
    // spelling out each one of thousands would cost seconds for lines nobody sees.
    if (problems.size() >= kMaxListedProblems) {
      problems.emplace_back("a name is given more than once");
      return;
    }
    std::string place;
    for (const Level& each : levels_) {
      if (each.object) {
        place += (place.empty() ? "" : ".") + each.key;
      } else {
        place += "[" + std::to_string(each.elements - 1) + "]";
      }
    }
    const bool service = levels_.size() == 2 && levels_[0].object && levels_[0].key == "services";
    problems.push_back(std::string(service ? "service " : "setting ") + named(place) +
                       " is given more than once");
  }

  std::vector<Level> levels_;
};

bool isAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool isHostChar(char c) { return isAlnum(c) || c == '-' || c == '.' || c == '_'; }


// Validates "scheme://host[:port][/path]" and returns it without trailing slashes, so that
// callers can append "/endpoint". No user info, query or fragment: those belong to requests.
// `httpsOnly` names a service that takes no plain http address, whatever allowPlainHttp says.
std::string validatedBaseUrl(const std::string& url, bool allowPlainHttp, const std::string& where,
                             std::string_view httpsOnly = {}) {
  auto fail = [&](const std::string& why) -> ConfigError {
    const std::string quoted = quotableAddress(url);
    return ConfigError({named(where) + " is refused: " + why +
                        (quoted.empty() ? "" : " (\"" + cutForLog(quoted, 200) + "\")")});
  };
  std::string rest;
  if (url.rfind("https://", 0) == 0) {
    rest = url.substr(8);
  } else if (url.rfind("http://", 0) == 0) {
    if (!httpsOnly.empty()) throw fail(std::string(httpsOnly) + " takes https only");
    if (!allowPlainHttp) throw fail("plain http is not accepted unless allowPlainHttp is true");
    rest = url.substr(7);
  } else {
    throw fail("the address must start with https:// (or http://)");
  }
  std::size_t pathStart = rest.find('/');
  std::string authority = rest.substr(0, pathStart);
  std::string path = pathStart == std::string::npos ? "" : rest.substr(pathStart);
  if (authority.empty()) throw fail("the address has no host");
  if (authority.find('@') != std::string::npos) throw fail("user names and passwords do not belong in the address");
  std::string host = authority;
  std::string port;
  if (authority.front() == '[') {
    std::size_t close = authority.find(']');
    if (close == std::string::npos) throw fail("unclosed IPv6 address");
    host = authority.substr(1, close - 1);
    for (char c : host)
      if (!(std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.')) throw fail("bad IPv6 address");
    if (host.empty()) throw fail("the address has no host");
    std::string after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') throw fail("bad text after the host");
      port = after.substr(1);
      if (port.empty()) throw fail("empty port");
    }
  } else {
    if (std::size_t colon = authority.rfind(':'); colon != std::string::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
      if (port.empty()) throw fail("empty port");
    }
    if (host.empty()) throw fail("the address has no host");
    for (char c : host)
      if (!isHostChar(c)) throw fail("bad character in the host name");
  }
  if (!port.empty()) {
    if (port.size() > 5) throw fail("bad port");
    for (char c : port)
      if (c < '0' || c > '9') throw fail("bad port");
    int number = std::stoi(port);
    if (number < 1 || number > 65535) throw fail("port out of range");
  }
  for (char c : path) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '?' || c == '#') throw fail("queries and fragments do not belong in a base address");
    if (u <= 0x20 || u >= 0x7f || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' ||
        c == '{' || c == '|' || c == '}')
      throw fail("bad character in the path");
  }
  std::string result = url;
  while (!path.empty() && path.back() == '/') {
    path.pop_back();
    result.pop_back();
  }
  return result;
}

std::string requireString(const nlohmann::json& value, const std::string& where) {
  if (!value.is_string()) throw ConfigError({named(where) + " must be a text"});
  return value.get<std::string>();
}

std::vector<std::string> requireStrings(const nlohmann::json& value, const std::string& where) {
  if (!value.is_array()) throw ConfigError({named(where) + " must be a list of texts"});
  std::vector<std::string> result;
  for (std::size_t i = 0; i < value.size(); ++i)
    result.push_back(requireString(value[i], where + "[" + std::to_string(i) + "]"));
  return result;
}

ServiceConfig parseService(const ServiceReads& reads, const nlohmann::json& object, const std::string& where) {
  if (!object.is_object()) throw ConfigError({named(where) + " must be an object"});
  const std::string_view httpsOnly = reads.httpsOnly ? reads.name : std::string_view();
  ServiceConfig service;
  if (auto it = object.find("allowPlainHttp"); it != object.end()) {
    if (!it->is_boolean()) throw ConfigError({named(where + ".allowPlainHttp") + " must be true or false"});
    service.allowPlainHttp = it->get<bool>();
  }
  for (const auto& [key, value] : object.items()) {
    std::string field = where + "." + key;
    if (key == "allowPlainHttp") {
      continue;
    } else if (key == "baseUrl") {
      service.baseUrl = validatedBaseUrl(requireString(value, field), service.allowPlainHttp, field, httpsOnly);
    } else if (key == "mirrors") {
      auto mirrors = requireStrings(value, field);
      for (std::size_t i = 0; i < mirrors.size(); ++i)
        service.mirrors.push_back(
            validatedBaseUrl(mirrors[i], service.allowPlainHttp, field + "[" + std::to_string(i) + "]", httpsOnly));
    } else if (key == "apiKey") {
      service.apiKey = requireString(value, field);
    } else if (key == "clientId") {
      service.clientId = requireString(value, field);
    } else if (key == "clientSecret") {
      service.clientSecret = requireString(value, field);
    } else if (key == "pins") {
      service.pins = requireStrings(value, field);
    } else if (key == "extra") {
      if (!value.is_object()) throw ConfigError({named(field) + " must be an object of texts"});
      for (const auto& [name, text] : value.items()) service.extra[name] = requireString(text, field + "." + name);
    }
    // No other name gets here: unknownNames() refused the file first.
  }
  return service;
}

std::mutex& sharedMutex() {
  static std::mutex mutex;
  return mutex;
}

// Readers of a configuration's services against setShared(), which replaces the shared one in
// place while callers may still be reading it through the reference shared() gave them.
std::shared_mutex& accessMutex() {
  static std::shared_mutex mutex;
  return mutex;
}

struct SharedConfig {
  Config config;
  bool loaded = false;
};

std::atomic<std::uint64_t> generation{1};

SharedConfig& sharedStorage() {
  static SharedConfig shared;
  return shared;
}

std::string joined(const std::vector<std::string>& problems) {
  std::string text;
  for (const auto& problem : problems) text += (text.empty() ? "" : "; ") + problem;
  return text;
}

}  // namespace

// What a console line may quote of an address: its scheme and host, never more (a path may hold a
// token, user info a password, a query or fragment anything), and only where both can be told:
// "scheme://", then, past the last "@" (written or percent-encoded) if there is one, a host name
// or a bracketed IPv6 address, then nothing but a port before the path. A password may hold any
// character: an "@" after a "/", "\", "?" or "#" may lie in it as much as in a path or a query,
// and "user:password:host" (a ":" typed for the "@") reads as a host "user" with a port that is
// no number, or, where the password holds an "@", as a host with a ":" somewhere after it.
// Anything of that kind, or no scheme, and nothing of the address is quoted.
std::string quotableAddress(std::string_view url) {
  const std::size_t schemeEnd = url.find("://");
  if (schemeEnd == std::string_view::npos || schemeEnd == 0 || !std::isalpha(static_cast<unsigned char>(url[0])))
    return {};
  const std::string_view scheme = url.substr(0, schemeEnd);
  if (!std::all_of(scheme.begin(), scheme.end(), [](char c) { return isAlnum(c) || c == '+' || c == '-' || c == '.'; }))
    return {};
  std::string_view rest = url.substr(schemeEnd + 3);
  std::size_t after = 0;  // past the last "@"
  for (std::string_view mark : {"@", "%40", "%2540"})
    if (const std::size_t found = rest.rfind(mark); found != std::string_view::npos)
      after = std::max(after, found + mark.size());
  if (rest.substr(0, after).find_first_of("/\\?#") != std::string_view::npos) return {};
  rest.remove_prefix(after);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/\\?#"));
  std::size_t hostEnd = 0;
  if (!authority.empty() && authority.front() == '[') {
    hostEnd = authority.find(']');
    if (hostEnd == std::string_view::npos || hostEnd == 1) return {};
    for (char c : authority.substr(1, hostEnd - 1))
      if (!(std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.')) return {};
    ++hostEnd;
  } else {
    while (hostEnd < authority.size() && isHostChar(authority[hostEnd])) ++hostEnd;
    if (hostEnd == 0) return {};
  }
  const std::string_view port = authority.substr(hostEnd);
  if (!port.empty() && (port.front() != ':' || port.size() > 6 ||
                        !std::all_of(port.begin() + 1, port.end(), [](char c) { return c >= '0' && c <= '9'; })))
    return {};
  // "user:pass@word:host/3": past the last "@" of the password a host and a path can be told, but
  // the ":" that stands for the "@" follows them.
  std::string beyond(rest.substr(authority.size()));
  std::transform(beyond.begin(), beyond.end(), beyond.begin(), foldCase);
  if (beyond.find(':') != std::string::npos || beyond.find("%3a") != std::string::npos) return {};
  return std::string(scheme) + "://" + std::string(authority.substr(0, hostEnd));
}

ConfigError::ConfigError(std::vector<std::string> problems, std::size_t repeated)
    : std::runtime_error(joined(problems)), problems_(std::move(problems)), repeated_(repeated) {}

NotConfigured::NotConfigured(const std::string& service)
    : std::runtime_error(service + " is not configured"), service_(service) {}

NeedsHttps::NeedsHttps(const std::string& service)
    : std::runtime_error(service + " needs https to sign in"), service_(service) {}

Config Config::defaults() {
  Config config;
  auto set = [&](const char* name, const char* url) {
    ServiceConfig service;
    service.baseUrl = url;
    config.services_[name] = std::move(service);
  };
  set("tmdb", "https://api.themoviedb.org/3");
  set("tmdbImages", "https://image.tmdb.org/t/p");
  set("tmdbWeb", "https://www.themoviedb.org");
  set("trakt", "https://api.trakt.tv");
  set("wikidata", "https://query.wikidata.org/sparql");
  set("webshare", "https://webshare.cz/api");
  return config;
}

Config Config::fromJsonText(const std::string& text) {
  nlohmann::json root;
  RepeatedNames repeated;
  try {
    root = nlohmann::json::parse(text);
    nlohmann::json::sax_parse(text, &repeated);
  } catch (const nlohmann::json::exception& error) {
    // A syntax error or a number that overflows (1e999). Names the place, never the text
    // there: it can be a key or a client secret.
    throw ConfigError({"not valid JSON: " + parseErrorText(error)});
  }
  if (!root.is_object()) throw ConfigError({"the file must hold one JSON object"});
  std::vector<std::string> problems = std::move(repeated.problems);
  const std::size_t repeatedCount = problems.size();
  for (auto& unknown : unknownNames(root)) problems.push_back(std::move(unknown));
  if (!problems.empty()) throw ConfigError(std::move(problems), repeatedCount);
  Config config = defaults();
  for (const auto& [key, value] : root.items()) {
    if (key == "services") {
      if (!value.is_object()) throw ConfigError({named("services") + " must be an object"});
      for (const auto& [name, object] : value.items()) {
        ServiceConfig parsed = parseService(readsOf(name), object, "services." + name);
        // A public service keeps its default address when the file only adds a key or pins.
        if (!parsed.baseUrl) {
          if (auto known = config.services_.find(name); known != config.services_.end())
            parsed.baseUrl = known->second.baseUrl;
        }
        config.services_[name] = std::move(parsed);
      }
    } else if (key == "caFile") {
      config.caFile = requireString(value, "caFile");
    } else if (key == "cloudFolder") {
      std::string folder = requireString(value, "cloudFolder");
      if (folder.empty() || folder.front() != '/') throw ConfigError({named("cloudFolder") + " must be an absolute path"});
      config.cloudFolder = std::move(folder);
    } else if (key == "secretStore") {
      std::string choice = requireString(value, "secretStore");
      if (choice == "file") {
        config.secretStore = SecretStoreChoice::file;
      } else if (choice == "memory") {
        config.secretStore = SecretStoreChoice::memory;
      } else {
        throw ConfigError({named("secretStore") + " must be \"memory\" or \"file\""});
      }
    }
    // No other name gets here: unknownNames() refused the file first.
  }
  return config;
}

Config Config::load(const std::string& path) {
  auto refusedDefaults = [] {
    Config config = defaults();
    config.origin = ConfigOrigin::refused;
    return config;
  };
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 && errno == ENOENT) return defaults();
  // Only a plain file is opened: opening a named pipe would wait for a writer that never comes.
  std::ifstream file;
  if (S_ISREG(info.st_mode)) file.open(path, std::ios::binary);
  if (!file.is_open()) {
    logLine("Configuration ", console::File(path), ": cannot be read; using the defaults");
    return refusedDefaults();
  }
  // Read in pieces up to one byte past the limit: the file is a few kilobytes, and zero-filling a
  // buffer of the limit cost more than the read, before the first frame.
  std::string text;
  text.reserve(std::min<std::size_t>(static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)), kMaxConfigBytes) + 1);
  std::array<char, 16384> piece;
  while (text.size() <= kMaxConfigBytes) {
    file.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    const auto got = static_cast<std::size_t>(file.gcount());
    text.append(piece.data(), got);
    if (got < piece.size()) break;
  }
  if (text.size() > kMaxConfigBytes) {
    logLine("Configuration ", console::File(path), ": larger than 1 MiB; using the defaults");
    return refusedDefaults();
  }
  try {
    Config config = fromJsonText(text);
    config.origin = ConfigOrigin::file;
    config.reportUnusablePins(path);
    return config;
  } catch (const ConfigError& error) {
    const auto& problems = error.problems();
    for (std::size_t i = 0; i < problems.size() && i < kMaxListedProblems; ++i)
      logLine("Configuration ", console::File(path), ": ", console::ConfigProblem(problems[i]), "; using the defaults");
    if (problems.size() > kMaxListedProblems)
      logLine("Configuration ", console::File(path), ": ", problems.size() - kMaxListedProblems,
              error.repeated() == 0 ? console::Words(" more unknown names") : console::Words(" more unknown or repeated names"),
              "; using the defaults");
    return refusedDefaults();
  } catch (const std::exception& error) {
    logLine("Configuration ", console::File(path), ": ", console::Error(error), "; using the defaults");
    return refusedDefaults();
  }
}

std::string configServiceName(std::string_view service) {
  for (auto known : kServices) {
    if (known.size() == service.size() &&
        std::equal(known.begin(), known.end(), service.begin(), [](char a, char b) { return foldCase(a) == foldCase(b); }))
      return std::string(known);
  }
  return std::string(service);
}

std::span<const std::string_view> knownServiceNames() { return kServices; }

std::vector<std::string> configuredAddresses(const Config& config) {
  std::vector<std::string> addresses;
  for (const std::string_view name : knownServiceNames()) {
    const ServiceConfig service = config.service(std::string(name));
    if (service.baseUrl) addresses.push_back(*service.baseUrl);
    addresses.insert(addresses.end(), service.mirrors.begin(), service.mirrors.end());
    for (const auto& [key, value] : service.extra)
      if (key.ends_with("BaseUrl")) addresses.push_back(value);
  }
  return addresses;
}

void Config::reportUnusablePins(const std::string& path) const {
  // A pin is compared as text with the Base64 of a certificate key's SHA-256 hash, so only that
  // exact form can ever match. The pin itself stays unprinted: it is part of a deployment.
  for (const auto& [name, service] : services_) {
    for (std::size_t i = 0; i < service.pins.size(); ++i) {
      bool usable = false;
      try {
        const std::string hash = base64Decode(service.pins[i]);
        usable = hash.size() == 32 && base64Encode(hash) == service.pins[i];
      } catch (const std::exception&) {  // not Base64 at all
      }
      if (!usable)
        logLine("Configuration ", console::File(path), ": ", console::Setting(console::Service::named(name), "pins", i),
                " is not a Base64 SHA-256 hash (44 characters); it matches no server");
    }
  }
}

Config& Config::shared() {
  std::lock_guard lock(sharedMutex());
  SharedConfig& shared = sharedStorage();
  if (!shared.loaded) {
    shared.config = load(configDirectory() + "/config.json");
    shared.loaded = true;
    ++generation;
  }
  return shared.config;
}

Config Config::sharedSnapshot() {
  Config& config = shared();
  std::shared_lock access(accessMutex());
  return config;
}

void Config::setShared(Config config) {
  std::lock_guard lock(sharedMutex());
  std::unique_lock access(accessMutex());
  sharedStorage().config = std::move(config);
  sharedStorage().loaded = true;
  ++generation;
}

void Config::reloadShared() {
  Config config = load(configDirectory() + "/config.json");
  setShared(std::move(config));
}

ServiceConfig Config::service(const std::string& name) const {
  std::shared_lock access(accessMutex());
  if (auto it = services_.find(name); it != services_.end()) return it->second;
  return {};
}

std::string Config::requireBaseUrl(const std::string& name) const {
  std::shared_lock access(accessMutex());
  auto it = services_.find(name);
  if (it == services_.end() || !it->second.baseUrl || it->second.baseUrl->empty()) throw NotConfigured(name);
  return *it->second.baseUrl;
}

void Config::setService(const std::string& name, ServiceConfig config) {
  std::unique_lock access(accessMutex());
  services_[name] = std::move(config);
  ++generation;
}

std::uint64_t configurationGeneration() { return generation.load(); }

std::string configDirectory() {
  std::string path = xdgBase("XDG_CONFIG_HOME", ".config") + "/tavek";
  makeDirectories(path);
  return path;
}

std::string dataDirectory() {
  std::string path = xdgBase("XDG_DATA_HOME", ".local/share") + "/tavek";
  makeDirectories(path);
  return path;
}

std::string cacheDirectory() {
  std::string path = xdgBase("XDG_CACHE_HOME", ".cache") + "/tavek";
  makeDirectories(path);
  return path;
}

std::string cloudFolderPath() {
  if (auto folder = Config::sharedSnapshot().cloudFolder) return *folder;
  return xdgBase("XDG_DATA_HOME", ".local/share") + "/tavek/cloud";
}

}  // namespace tavek::platform
