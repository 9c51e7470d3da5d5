#include "platform/config.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "temp_home.hpp"

namespace tavek::platform {
namespace {

TEST(Config, PublicServicesHaveDefaultsAndOthersAreNotConfigured) {
  Config config = Config::defaults();
  EXPECT_EQ(config.requireBaseUrl("tmdb"), "https://api.themoviedb.org/3");
  EXPECT_EQ(config.requireBaseUrl("tmdbImages"), "https://image.tmdb.org/t/p");
  EXPECT_EQ(config.requireBaseUrl("tmdbWeb"), "https://www.themoviedb.org");
  EXPECT_EQ(config.requireBaseUrl("trakt"), "https://api.trakt.tv");
  EXPECT_EQ(config.requireBaseUrl("wikidata"), "https://query.wikidata.org/sparql");
  EXPECT_EQ(config.requireBaseUrl("webshare"), "https://webshare.cz/api");
  for (const char* name : {"backend", "backendTest", "probe", "legacyStreams", "sosac", "sosacPlayer", "hellspy",
                           "fastshare", "kra", "daredurovudi", "stremio", "noSuchService"}) {
    EXPECT_FALSE(config.service(name).baseUrl) << name;
    try {
      config.requireBaseUrl(name);
      ADD_FAILURE() << name;
    } catch (const NotConfigured& error) {
      EXPECT_EQ(error.service(), name);
      EXPECT_EQ(std::string(error.what()), std::string(name) + " is not configured");
    }
  }
}

TEST(Config, ReadsEveryField) {
  Config config = Config::fromJsonText(R"({
    "services": {
      "tmdb": {"apiKey": "k"},
      "trakt": {"clientId": "id", "clientSecret": "s"},
      "backend": {"baseUrl": "https://backend.example:8443/api/v1/", "pins": ["AAAA"]},
      "sosac": {"baseUrl": "http://127.0.0.1:8080", "allowPlainHttp": true, "extra": {"userAgent": "UA"},
                "mirrors": ["http://10.0.0.1/conf", "https://m.example"]},
      "stremio": {"baseUrl": "https://[::1]:9000/addon"}
    },
    "caFile": "/tmp/ca.pem",
    "secretStore": "file"
  })");
  EXPECT_EQ(config.service("tmdb").apiKey, "k");
  EXPECT_EQ(config.requireBaseUrl("tmdb"), "https://api.themoviedb.org/3");  // default kept
  ServiceConfig backend = config.service("backend");
  EXPECT_EQ(backend.baseUrl, "https://backend.example:8443/api/v1");  // port kept, trailing slash dropped
  EXPECT_EQ(backend.pins, std::vector<std::string>{"AAAA"});
  EXPECT_EQ(config.service("trakt").clientId, "id");
  EXPECT_EQ(config.service("trakt").clientSecret, "s");
  EXPECT_EQ(config.requireBaseUrl("sosac"), "http://127.0.0.1:8080");
  EXPECT_EQ(config.service("sosac").extra.at("userAgent"), "UA");
  EXPECT_EQ(config.service("sosac").mirrors, (std::vector<std::string>{"http://10.0.0.1/conf", "https://m.example"}));
  EXPECT_EQ(config.requireBaseUrl("stremio"), "https://[::1]:9000/addon");
  EXPECT_EQ(config.caFile, "/tmp/ca.pem");
  EXPECT_EQ(config.secretStore, SecretStoreChoice::file);
  EXPECT_EQ(Config::fromJsonText("{}").secretStore, SecretStoreChoice::memory);
  EXPECT_EQ(Config::fromJsonText(R"({"secretStore": "memory"})").secretStore, SecretStoreChoice::memory);
}

TEST(Config, RejectsBadInput) {
  const std::pair<const char*, const char*> cases[] = {
      {"{", "not valid JSON"},
      {R"({"services": {"tmdb": {"pins": [1e999]}}})", "not valid JSON: number overflow"},
      {"[]", "one JSON object"},
      {R"({"services": {"sosac": {"baseUrl": "http://s.example"}}})", "allowPlainHttp"},
      {R"({"services": {"sosac": {"mirrors": ["http://s.example"]}}})", "allowPlainHttp"},
      {R"({"services": {"sosac": {"baseUrl": "ftp://s.example"}}})", "https://"},
      {R"({"services": {"sosac": {"baseUrl": "https://"}}})", "no host"},
      {R"({"services": {"sosac": {"baseUrl": "https://s.example:99999"}}})", "port"},
      {R"({"services": {"sosac": {"baseUrl": "https://s.example:"}}})", "port"},
      {R"({"services": {"sosac": {"baseUrl": "https://u:p@s.example"}}})", "user names"},
      {R"({"services": {"sosac": {"baseUrl": "https://s.example/a?x=1"}}})", "queries"},
      {R"({"services": {"sosac": {"baseUrl": "https://s ex.ample"}}})", "host"},
      {R"({"services": {"sosac": {"baseUrl": 5}}})", "\"services.sosac.baseUrl\" must be a text"},
      {R"({"services": {"sosac": {"apikey": "x"}}})", "unknown setting \"services.sosac.apikey\""},
      {R"({"services": {"backend": {"pins": "x"}}})", "list of texts"},
      {R"({"services": {"sosac": {"allowPlainHttp": "yes"}}})", "true or false"},
      {R"({"caFile": 1})", "caFile"},
      {R"({"secretStore": "plain"})", "\"secretStore\" must be \"memory\" or \"file\""},
      {R"({"secretStore": true})", "secretStore"},
      {R"({"servces": {}})", "unknown setting \"servces\" (did you mean \"services\"?)"},
      {R"({"services": {"tmbd": {}}})", "unknown service \"services.tmbd\" (did you mean \"tmdb\"?)"},
      {R"({"cloudFolder": "cloud"})", "\"cloudFolder\" must be an absolute path"},
  };
  for (const auto& [text, problem] : cases) {
    try {
      Config::fromJsonText(text);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(problem), std::string::npos) << text << " -> " << error.what();
    }
  }
}

TEST(Config, MalformedFileGivesOneLineAndTheDefaultsAndIsKept) {
  testing::TempHome home;
  std::filesystem::path path = home.root() / "config.json";
  const std::string text = R"({"services": {"tmdb": {"baseUrl": "http://evil.example"}}})";
  std::ofstream(path) << text;
  ::testing::internal::CaptureStdout();
  Config config = Config::load(path.string());
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  EXPECT_NE(out.find(path.string()), std::string::npos) << out;
  EXPECT_NE(out.find("allowPlainHttp"), std::string::npos) << out;
  EXPECT_EQ(config.requireBaseUrl("tmdb"), "https://api.themoviedb.org/3");
  std::ifstream in(path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
}

// An address refused for its user info names the address without the password, however long
// the password: the line is cut after the password is hidden, not before.
TEST(Config, ARefusedAddressNeverShowsItsPassword) {
  testing::TempHome home;
  const std::filesystem::path path = home.root() / "config.json";
  static constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
  std::mt19937 random(1215);
  for (const std::size_t length : {8, 150, 180, 185, 190, 200, 400, 3000}) {
    std::string password(length, ' ');
    for (char& c : password) c = alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)];
    std::ofstream(path, std::ios::trunc) << R"({"services": {"sosac": {"baseUrl": "https://apiuser:)" + password +
                                                R"(@s.example/api"}}})";
    ::testing::internal::CaptureStdout();
    Config::load(path.string());
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("do not belong in the address (\"https://s.example\")"), std::string::npos) << length << ": " << out;
    for (std::size_t at = 0; at + 8 <= password.size(); ++at)
      ASSERT_EQ(out.find(password.substr(at, 8)), std::string::npos) << length << ": " << out;
  }
}

// A refused address is quoted by its scheme and host alone, where both can be told, and else not
// at all: whatever the password holds and however the address is written, no part of a random
// password shows, nor the user name, the path, the query or the fragment, and the line still
// names the setting and why it was refused.
TEST(Config, ARefusedAddressNeverShowsItsPasswordInAnyForm) {
  testing::TempHome home;
  const std::filesystem::path path = home.root() / "config.json";
  struct Form {
    std::string address;  // {S}: the password
    std::string quote;    // what the line may quote of it: this or nothing
  };
  const Form forms[] = {
      {"https://USERPART:{S}@backend.example.org:8443/PATHPART", "https://backend.example.org"},
      {"http://USERPART:{S}@backend.example.org/PATHPART", "http://backend.example.org"},
      {"USERPART:{S}@backend.example.org", ""},
      {"//USERPART:{S}@backend.example.org", ""},
      {"https:/USERPART:{S}@backend.example.org", ""},
      {"https://USERPART%40mail.example:{S}@backend.example.org", "https://backend.example.org"},
      {"https://USERPART:{S}%40backend.example.org", "https://backend.example.org"},
      {"https://USERPART:{S}%2540backend.example.org/PATHPART", "https://backend.example.org"},
      {"HTTPS://USERPART:{S}@backend.example.org", "HTTPS://backend.example.org"},
      {"https://{S}@backend.example.org", "https://backend.example.org"},
      {"https://USERPART:{S}@", ""},
      {"ftp://USERPART:{S}@backend.example.org", "ftp://backend.example.org"},
      {"https://USERPART:{S}@[fd00::1]:8443/PATHPART?QUERYPART", "https://[fd00::1]"},
      // An "@" in a path, a query or a fragment: what follows it is the rest of a secret, not a host.
      {"https://backend.example.org/PATHPART?api_key=abc%40{S}", ""},
      {"https://backend.example.org/PATHPART?password=ab@{S}", ""},
      {"https://backend.example.org/PATHPART#token=x@{S}", ""},
      {"https://backend.example.org/PATH PART?token=x%2540{S}", ""},
      // A query or fragment after the host.
      {"https://USERPART:pw@backend.example.org/PATHPART?sig={S}&QUERYPART", "https://backend.example.org"},
      {"https://USERPART:pw@backend.example.org/PATHPART#{S}FRAGPART", "https://backend.example.org"},
      {"backend.example.org/?x={S}", ""},
      {"https:/backend.example.org/?x={S}", ""},
      // A token in the path of an address refused for its scheme.
      {"http://addon.example/{S}/PATHPART", "http://addon.example"},
      // A ":" typed for the "@": no host can be told.
      {"https://USERPART:{S}:backend.example.org/PATHPART", ""},
  };
  // What a password may hold that an address cannot: the characters that end a parse early.
  static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/ \"\\<>:@?#%";
  std::mt19937 random(20261215);
  for (const Form& form : forms) {
    for (const char* setting : {"baseUrl", "mirrors"}) {
      for (int round = 0; round < 20; ++round) {
        std::string password(std::uniform_int_distribution<std::size_t>(12, 40)(random), ' ');
        for (char& c : password)
          c = alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)];
        std::string address = form.address;
        address.replace(address.find("{S}"), 3, password);
        nlohmann::json root;
        root["services"]["sosac"][setting] =
            setting == std::string("baseUrl") ? nlohmann::json(address) : nlohmann::json::array({address});
        std::ofstream(path, std::ios::trunc) << root.dump();
        ::testing::internal::CaptureStdout();
        Config::load(path.string());
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string where = std::string("\"services.sosac.") + setting +
                                  (setting == std::string("baseUrl") ? "\"" : "[0]\"") + " is refused: ";
        ASSERT_NE(out.find(where), std::string::npos) << address << " -> " << out;
        for (std::size_t at = 0; at + 8 <= password.size(); ++at)
          ASSERT_EQ(out.find(password.substr(at, 8)), std::string::npos) << address << " -> " << out;
        for (const char* part : {"USERPART", "PATHPART", "PATH PART", "QUERYPART", "FRAGPART", "pw@"})
          ASSERT_EQ(out.find(part), std::string::npos) << part << ": " << address << " -> " << out;
        // The reason ends the line, or the quote of the scheme and host does.
        const std::size_t quote = out.find(" (\"", out.find(where));
        if (quote != std::string::npos) {
          ASSERT_EQ(out.substr(quote), " (\"" + form.quote + "\"); using the defaults\n") << address << " -> " << out;
        }
      }
    }
  }
}

// The lines in full: the setting, the reason as it always read, and of the address no more than
// its scheme and host.
TEST(Config, ARefusedAddressQuotesOnlyItsSchemeAndHost) {
  const std::pair<std::string, std::string> cases[] = {
      {"http://addon.example/0123456789abcdef/manifest",
       "\"services.stremio.baseUrl\" is refused: plain http is not accepted unless allowPlainHttp is true "
       "(\"http://addon.example\")"},
      {"https://u:hunter2:host/3", "\"services.stremio.baseUrl\" is refused: bad character in the host name"},
      {"https://u:hunter2@host.example:8443/3", "\"services.stremio.baseUrl\" is refused: user names and passwords "
                                                "do not belong in the address (\"https://host.example\")"},
      {"https://host.example:99999/3", "\"services.stremio.baseUrl\" is refused: port out of range (\"https://host.example\")"},
      {"https://host.example:80a/3", "\"services.stremio.baseUrl\" is refused: bad port"},
      {"https://[::1]:8443/3?key=k", "\"services.stremio.baseUrl\" is refused: queries and fragments do not belong in "
                                     "a base address (\"https://[::1]\")"},
      {"https://s ex.ample/3", "\"services.stremio.baseUrl\" is refused: bad character in the host name"},
      {"ftp://files.example/pub", "\"services.stremio.baseUrl\" is refused: the address must start with https:// (or "
                                  "http://) (\"ftp://files.example\")"},
      {"files.example/pub", "\"services.stremio.baseUrl\" is refused: the address must start with https:// (or http://)"},
      {"https://", "\"services.stremio.baseUrl\" is refused: the address has no host"},
  };
  for (const auto& [address, line] : cases) {
    nlohmann::json root;
    root["services"]["stremio"]["baseUrl"] = address;
    try {
      Config::fromJsonText(root.dump());
      ADD_FAILURE() << "accepted: " << address;
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(error.what(), line) << address;
    }
  }
}

// A pin that is not the Base64 form of a SHA-256 hash can match no server: the console names
// that pin of that service, once, without its text; the rest of the file is used, and good pins
// (one of them with no padding problem at all) pass without a word.
TEST(Config, AnUnusablePinIsNamedOnce) {
  testing::TempHome home;
  std::filesystem::path path = home.root() / "config.json";
  const std::string good = "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=";  // SHA-256 of nothing
  std::ofstream(path) << R"({"services": {"backend": {"baseUrl": "https://backend.example", "pins": [")" << good
                      << R"(", "not base64 at all!"]}, "backendTest": {"pins": ["AAAA", ")" << good << R"("]}}})";
  ::testing::internal::CaptureStdout();
  Config config = Config::load(path.string());
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "Configuration " + path.string() +
                     ": services.backend.pins[1] is not a Base64 SHA-256 hash (44 characters); it matches no server\n"
                     "Configuration " + path.string() +
                     ": services.backendTest.pins[0] is not a Base64 SHA-256 hash (44 characters); it matches no server\n");
  EXPECT_EQ(config.requireBaseUrl("backend"), "https://backend.example");
  EXPECT_EQ(config.service("backend").pins, (std::vector<std::string>{good, "not base64 at all!"}));
}

// Writes `text` to `path` and loads it: the configuration and what the console said.
std::pair<Config, std::string> loadText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::trunc) << text;
  ::testing::internal::CaptureStdout();
  Config config = Config::load(path.string());
  return {std::move(config), ::testing::internal::GetCapturedStdout()};
}

// The console's lines for a file refused for `problems`, one line each.
std::string refusedLines(const std::filesystem::path& path, const std::vector<std::string>& problems) {
  std::string lines;
  for (const auto& problem : problems) lines += "Configuration " + path.string() + ": " + problem + "; using the defaults\n";
  return lines;
}

// The README's example config.json, copied as it stands, starts without a word: a placeholder that
// warned on every start would teach its readers to overlook the line.
TEST(Config, TheReadmeExampleLoadsWithoutALine) {
  std::ifstream readme(std::filesystem::path(TAVEK_SOURCE_ROOT) / "README.md");
  ASSERT_TRUE(readme) << "README.md is not in " << TAVEK_SOURCE_ROOT;
  const std::string text((std::istreambuf_iterator<char>(readme)), std::istreambuf_iterator<char>());
  const auto section = text.find("\n## Configuration\n");
  ASSERT_NE(section, std::string::npos);
  const auto start = text.find("```json\n", section);
  ASSERT_NE(start, std::string::npos);
  const auto end = text.find("\n```", start);
  ASSERT_NE(end, std::string::npos);
  testing::TempHome home;
  const auto [config, out] = loadText(home.root() / "config.json", text.substr(start + 8, end - start - 8));
  EXPECT_EQ(out, "");
  EXPECT_EQ(config.service("backend").pins.size(), 1u);
  EXPECT_EQ(config.requireBaseUrl("stremio"), "http://192.168.1.20:7000/addon");
}

// Every name Tavek does not know makes the file unusable and gets a console line of its own
// that names it, the closest known name, or that none is close; a name that looks like a secret's is printed all
// the same (names are no secrets), while no value is.
TEST(Config, EachUnknownNameGetsOneLineNamingIt) {
  testing::TempHome home;
  const std::filesystem::path path = home.root() / "config.json";
  struct Case {
    const char* text;
    std::vector<std::string> lines;  // what each line says after the file's name, in order
  };
  const Case cases[] = {
      {R"({"services": {"tmbd": {"apiKey": "S3CRET"}}})",
       {R"(unknown service "services.tmbd" (did you mean "tmdb"?))"}},
      {R"({"secretstore": "file"})", {R"(unknown setting "secretstore" (did you mean "secretStore"?))"}},
      {R"({"services": {"trakt": {"client_secret": "S3CRET"}}})",
       {R"(unknown setting "services.trakt.client_secret" (did you mean "clientSecret"?))"}},
      {R"({"apiKey": "S3CRET", "token": "S3CRET", "n0": 1})",
       {R"(unknown setting "apiKey" (no known setting is close to it))",
        R"(unknown setting "n0" (no known setting is close to it))",
        R"(unknown setting "token" (no known setting is close to it))"}},
      {R"({"servces": {}, "services": {"myService": {"password": "S3CRET"}, "webshare": {"pasword": "S3CRET"}}})",
       {R"(unknown setting "servces" (did you mean "services"?))",
        R"(unknown service "services.myService" (no known service is close to it))",
        R"(unknown setting "services.webshare.pasword" (no known setting is close to it))"}},
      // Longer than any known name: compared with none, and still said to be near none.
      {R"({"services": {"kra": {"extra": {"aSettingNameFarLongerThanAnyThatTavekKnows": "x"}}}})",
       {R"(unknown setting "services.kra.extra.aSettingNameFarLongerThanAnyThatTavekKnows" (no known setting is close to it))"}},
      // Known names whose values are wrong read whole too.
      {R"({"services": {"tmdb": {"apiKey": 5}}})", {R"("services.tmdb.apiKey" must be a text)"}},
      {R"({"secretStore": "S3CRET"})", {R"("secretStore" must be "memory" or "file")"}},
      // The names inside "extra", against those its service reads.
      {R"({"services":{"sosac":{"baseUrl":"https://s.example.org","extra":{"loginChecksumSlat":"S3CRET","userAgnet":"x"}}}})",
       {R"(unknown setting "services.sosac.extra.loginChecksumSlat" (did you mean "loginChecksumSalt"?))",
        R"(unknown setting "services.sosac.extra.userAgnet" (did you mean "userAgent"?))"}},
      {R"({"services":{"fastshare":{"extra":{"webUserAgnet":"x"}},"tmdb":{"extra":{"userAgent":"S3CRET"}}}})",
       {R"(unknown setting "services.fastshare.extra.webUserAgnet" (did you mean "webUserAgent"?))",
        R"(setting "services.tmdb.extra" is not read by tmdb (only legacyStreams, sosac, fastshare, kra and daredurovudi read extra))"}},
  };
  for (const auto& [text, lines] : cases) {
    const auto [config, out] = loadText(path, text);
    EXPECT_EQ(out, refusedLines(path, lines)) << text;
    EXPECT_EQ(out.find("S3CRET"), std::string::npos) << out;
    EXPECT_EQ(config.service("tmdb").apiKey, std::nullopt) << text;
    EXPECT_EQ(config.secretStore, SecretStoreChoice::memory) << text;
  }
}

// Which service reads which name, as its client does (tmdb/client/client.cpp, trakt/trakt_service.cpp,
// backend/ombex_api*.cpp and probe_api.cpp, streams/media_search_api.cpp, the sources' own files):
// written out here, not taken from the reader, so that the reader's table is held to it.
// allowPlainHttp is read by the reader itself for the base address and mirrors, except for
// daredurovudi, which takes https only.
struct ServiceNames {
  const char* service;
  std::vector<std::string> settings;  // besides baseUrl, which every service reads
  std::vector<std::string> extra;     // the names its "extra" holds
};
const ServiceNames kReaders[] = {
    {"tmdb", {"allowPlainHttp", "apiKey"}, {}},
    {"tmdbImages", {"allowPlainHttp"}, {}},
    {"tmdbWeb", {"allowPlainHttp"}, {}},
    {"trakt", {"allowPlainHttp", "clientId", "clientSecret"}, {}},
    {"wikidata", {"allowPlainHttp"}, {}},
    {"webshare", {"allowPlainHttp"}, {}},
    {"backend", {"allowPlainHttp", "apiKey", "pins"}, {}},
    {"backendTest", {"allowPlainHttp", "apiKey", "pins"}, {}},
    {"probe", {"allowPlainHttp", "apiKey"}, {}},
    {"legacyStreams", {"allowPlainHttp", "extra"}, {"testBaseUrl"}},
    {"sosac", {"allowPlainHttp", "mirrors", "extra"}, {"userAgent", "loginChecksumSalt"}},
    {"sosacPlayer", {"allowPlainHttp"}, {}},
    {"hellspy", {"allowPlainHttp"}, {}},
    {"fastshare", {"allowPlainHttp", "extra"}, {"webUserAgent"}},
    {"kra", {"allowPlainHttp", "extra"}, {"userAgent", "uploadBaseUrl"}},
    {"daredurovudi", {"extra"}, {"userAgent"}},
    {"stremio", {"allowPlainHttp"}, {}},
};

// A name its service does not read is refused as a misspelt one is, by its place and with the
// services that do read it, never with its value; the same name on a service that reads it is
// used. Every known name on every known service, through the reader of the file.
TEST(Config, ANameItsServiceDoesNotReadIsRefusedAndOneItReadsIsUsed) {
  testing::TempHome home;
  const std::filesystem::path path = home.root() / "config.json";
  const std::string pin = "S3CRET" + std::string(37, 'A') + "=";  // a usable pin: no line of its own
  const std::map<std::string, nlohmann::json> values = {
      {"baseUrl", "https://s3cret.example.org/S3CRET"}, {"mirrors", {"https://m.example.org/S3CRET"}},
      {"apiKey", "S3CRET"}, {"clientId", "S3CRET"}, {"clientSecret", "S3CRET"}, {"pins", {pin}},
      {"extra", nlohmann::json::object()}, {"allowPlainHttp", true}};
  std::set<std::string> extraNames;
  for (const auto& each : kReaders) extraNames.insert(each.extra.begin(), each.extra.end());
  ASSERT_EQ(std::size(kReaders), knownServiceNames().size());
  std::size_t refused = 0;
  for (const auto& each : kReaders) {
    const auto reads = [&](const std::vector<std::string>& names, const std::string& name) {
      return std::find(names.begin(), names.end(), name) != names.end();
    };
    auto check = [&](const std::string& place, const nlohmann::json& service, bool read) {
      SCOPED_TRACE(place);
      const auto [config, out] = loadText(path, nlohmann::json{{"services", {{each.service, service}}}}.dump());
      EXPECT_EQ(out.find("S3CRET"), std::string::npos) << out;
      EXPECT_EQ(out.find("s3cret"), std::string::npos) << out;
      if (read) {
        EXPECT_EQ(out, "");
        EXPECT_EQ(config.origin, ConfigOrigin::file);
        return;
      }
      ++refused;
      const std::string start =
          "Configuration " + path.string() + ": setting \"" + place + "\" is not read by " + each.service + " (";
      EXPECT_EQ(out.rfind(start, 0), 0u) << out;
      EXPECT_TRUE(out.ends_with("); using the defaults\n")) << out;
      EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
      EXPECT_EQ(config.origin, ConfigOrigin::refused);
      EXPECT_EQ(config.service(each.service).apiKey, std::nullopt);
    };
    for (const auto& [setting, value] : values) {
      const bool read = setting == "baseUrl" || reads(each.settings, setting);
      check("services." + std::string(each.service) + "." + setting, {{setting, value}}, read);
    }
    if (!reads(each.settings, "extra")) continue;
    for (const auto& extra : extraNames)
      check("services." + std::string(each.service) + ".extra." + extra, {{"extra", {{extra, "S3CRET"}}}},
            reads(each.extra, extra));
  }
  // 17 services and 8 names, less the 17 base addresses and the 30 other names they read; and the
  // five names of "extra" on the five services that read it, less the seven they read.
  EXPECT_EQ(refused, 17u * 8 - 17 - 30 + 5 * 5 - 7);
}

// The lines of a name on the wrong service name the services that read it; daredurovudi takes
// no plain http address, with or without allowPlainHttp, and says so when the file is read.
TEST(Config, ANameOnTheWrongServiceSaysWhoReadsIt) {
  testing::TempHome home;
  const std::filesystem::path path = home.root() / "config.json";
  struct Case {
    const char* text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {R"({"services": {"kra": {"baseUrl": "https://k.example.org", "pins": ["S3CRET"]}}})",
       {R"(setting "services.kra.pins" is not read by kra (only backend and backendTest read pins))"}},
      {R"({"services": {"daredurovudi": {"apiKey": "S3CRET"}, "trakt": {"apiKey": "S3CRET"}, "webshare": {"clientId": "S3CRET"}}})",
       {R"(setting "services.daredurovudi.apiKey" is not read by daredurovudi (only tmdb, backend, backendTest and probe read apiKey))",
        R"(setting "services.trakt.apiKey" is not read by trakt (only tmdb, backend, backendTest and probe read apiKey))",
        R"(setting "services.webshare.clientId" is not read by webshare (only trakt reads clientId))"}},
      {R"({"services": {"kra": {"extra": {"loginChecksumSalt": "S3CRET"}}, "tmdb": {"extra": {"userAgent": "S3CRET"}}}})",
       {R"(setting "services.kra.extra.loginChecksumSalt" is not read by kra (only sosac reads extra.loginChecksumSalt))",
        R"(setting "services.tmdb.extra" is not read by tmdb (only legacyStreams, sosac, fastshare, kra and daredurovudi read extra))"}},
      {R"({"services": {"daredurovudi": {"baseUrl": "http://d.example.org/S3CRET", "allowPlainHttp": true}}})",
       {R"(setting "services.daredurovudi.allowPlainHttp" is not read by daredurovudi (daredurovudi takes https only))"}},
      {R"({"services": {"daredurovudi": {"baseUrl": "http://d.example.org/S3CRET"}}})",
       {R"("services.daredurovudi.baseUrl" is refused: daredurovudi takes https only ("http://d.example.org"))"}},
      // Misspelt, a name is unknown as ever, next to the names its own service reads.
      {R"({"services": {"kra": {"extra": {"userAgnet": "S3CRET"}}}})",
       {R"(unknown setting "services.kra.extra.userAgnet" (did you mean "userAgent"?))"}},
  };
  for (const auto& [text, lines] : cases) {
    const auto [config, out] = loadText(path, text);
    EXPECT_EQ(out, refusedLines(path, lines)) << text;
    EXPECT_EQ(out.find("S3CRET"), std::string::npos) << out;
    EXPECT_EQ(config.origin, ConfigOrigin::refused) << text;
    EXPECT_FALSE(config.service("kra").baseUrl) << text;
    EXPECT_FALSE(config.service("daredurovudi").baseUrl) << text;
  }
  // daredurovudi's https address, and a test host's plain one elsewhere, are used.
  const auto [config, out] = loadText(
      path, R"({"services": {"daredurovudi": {"baseUrl": "https://d.example.org/api", "extra": {"userAgent": "a"}},
                           "kra": {"baseUrl": "http://127.0.0.1:8080", "allowPlainHttp": true}}})");
  EXPECT_EQ(out, "");
  EXPECT_EQ(config.service("daredurovudi").baseUrl, "https://d.example.org/api");
  EXPECT_EQ(config.service("kra").baseUrl, "http://127.0.0.1:8080");
}

// The parsed object keeps the last of two equal names: the file names each one given twice by
// its place, as an unknown name is, and is refused. Equal names in different objects, and the
// same text twice in a list (values, not names), are no repetition.
TEST(Config, EachNameGivenTwiceGetsOneLineNamingItsPlace) {
  testing::TempHome home;
  const std::filesystem::path path = home.root() / "config.json";
  struct Case {
    std::string text;
    std::vector<std::string> lines;  // empty: the file is used
  };
  const Case cases[] = {
      {R"({"services": {"tmdb": {"apiKey": "S3CRET"}}, "services": {"trakt": {"clientId": "S3CRET"}}})",
       {R"(setting "services" is given more than once)"}},
      {R"({"services": {"tmdb": {"apiKey": "S3CRET"}, "tmdb": {"baseUrl": "https://tmdb.test/3"}}})",
       {R"(service "services.tmdb" is given more than once)"}},
      {R"({"services": {"tmdb": {"apiKey": "S3CRET", "apiKey": "S3CRET", "apiKey": "S3CRET"}}})",
       {R"(setting "services.tmdb.apiKey" is given more than once)"}},
      {R"({"services": {"sosac": {"baseUrl": "https://s.example.org", "extra": {"userAgent": "a", "userAgent": "S3CRET"}}}})",
       {R"(setting "services.sosac.extra.userAgent" is given more than once)"}},
      // Written otherwise, the same name all the same (the parser reads the escape).
      {R"({"secretStore": "file", "secret\u0053tore": "memory"})", {R"(setting "secretStore" is given more than once)"}},
      // An object in the list of mirrors (a list of texts) is named by its place in the list.
      {R"({"services": {"sosac": {"mirrors": ["https://m.example.org", {"x": "S3CRET", "x": "S3CRET"}]}}})",
       {R"(setting "services.sosac.mirrors[1].x" is given more than once)"}},
      // Each problem once, the names given twice first.
      {R"({"services": {"tmbd": {}, "tmbd": {}, "tmdb": {"apiKey": "S3CRET", "baseUrl": "https://a.example.org", "apiKey": "S3CRET", "baseUrl": "https://b.example.org"}}, "caFile": "/x", "caFile": "/y"})",
       {R"(service "services.tmbd" is given more than once)", R"(setting "services.tmdb.apiKey" is given more than once)",
        R"(setting "services.tmdb.baseUrl" is given more than once)", R"(setting "caFile" is given more than once)",
        R"(unknown service "services.tmbd" (did you mean "tmdb"?))"}},
      // No name twice in one object: used.
      {R"({"services": {"sosac": {"mirrors": ["https://m.example.org", "https://m.example.org"]}}})", {}},
      {R"({"services": {"tmdb": {"apiKey": "k", "baseUrl": "https://tmdb.test/3"}, "trakt": {"clientId": "k", "baseUrl": "https://t.test"},
           "kra": {"extra": {"userAgent": "a"}}, "daredurovudi": {"extra": {"userAgent": "a"}}}})",
       {}},
      {R"({"services": {"sosac": {"extra": {"userAgent": "a", "loginChecksumSalt": "a"}}}, "caFile": "/x"})", {}},
  };
  for (const auto& [text, lines] : cases) {
    SCOPED_TRACE(text);
    const auto [config, out] = loadText(path, text);
    EXPECT_EQ(out, refusedLines(path, lines));
    EXPECT_EQ(config.origin, lines.empty() ? ConfigOrigin::file : ConfigOrigin::refused);
    EXPECT_EQ(out.find("S3CRET"), std::string::npos);
    if (!lines.empty()) {
      EXPECT_EQ(config.service("tmdb").apiKey, std::nullopt);
      EXPECT_EQ(config.requireBaseUrl("tmdb"), "https://api.themoviedb.org/3");
      EXPECT_EQ(config.secretStore, SecretStoreChoice::memory);
      EXPECT_FALSE(config.caFile);
    }
  }
}

// Past twenty problems the names given twice are counted with the rest, however deep they lie.
TEST(Config, NamesGivenTwicePastTwentyAreCounted) {
  std::string deep(20'000, '[');
  deep += R"({"a": 1, "a": 2})";
  for (int i = 0; i < 30; ++i) deep += R"(, {"a": 1, "a": 2})";
  deep += std::string(20'000, ']');
  const std::string text = R"({"deep": )" + deep + R"(, "services": {"tmdb": {"apiKey": "k", "apiKey": "k"}}})";
  testing::TempHome home;
  const std::filesystem::path path = home.root() / "config.json";
  std::ofstream(path) << text;
  ::testing::internal::CaptureStdout();
  Config::load(path.string());
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 21) << out.substr(0, 2000);
  // The file's 31 objects with "a" twice, one service setting twice and one unknown name.
  EXPECT_NE(out.find(": 13 more unknown or repeated names; using the defaults\n"), std::string::npos) << out.substr(0, 2000);
  EXPECT_LT(out.size(), 20'000u);
}

// A file of thousands of unknown names lists twenty and counts the rest.
TEST(Config, UnknownNamesPastTwentyAreCounted) {
  testing::TempHome home;
  const std::filesystem::path path = home.root() / "config.json";
  nlohmann::json root = nlohmann::json::object();
  for (int i = 0; i < 5000; ++i) root["name" + std::to_string(i)] = i;
  std::ofstream(path) << root.dump();
  ::testing::internal::CaptureStdout();
  Config::load(path.string());
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 21) << out;
  EXPECT_NE(out.find(": 4980 more unknown names; using the defaults\n"), std::string::npos) << out;
}

// Only the listed names are compared with the known ones: the closest known name of each of a
// file's 100,000 names took seconds at start, for lines nobody saw.
TEST(Config, OnlyTheListedUnknownNamesGetTheClosestKnownName) {
  nlohmann::json root = nlohmann::json::object();
  for (char c = 'a'; c < 'a' + 25; ++c) root[std::string("caFile") + c] = 1;  // each one edit from "caFile"
  try {
    Config::fromJsonText(root.dump());
    FAIL() << "no error";
  } catch (const ConfigError& error) {
    const auto& problems = error.problems();
    ASSERT_EQ(problems.size(), 25u);
    for (std::size_t i = 0; i < problems.size(); ++i)
      EXPECT_EQ(problems[i].find("did you mean") != std::string::npos, i < 20) << problems[i];
  }
}

// A value the file repeats up to its size limit reads in a line of bounded length, at once (a
// base address of 149,787 "<token>" held the start for minutes).
TEST(Config, ALongValueReadsInABoundedLine) {
  testing::TempHome home;
  const std::filesystem::path path = home.root() / "config.json";
  std::string tags;
  for (int i = 0; i < 149'787; ++i) tags += "<token>";
  std::ofstream(path) << R"({"services": {"fastshare": {"baseUrl": ")" + tags + R"("}}})";
  ASSERT_LE(std::filesystem::file_size(path), std::size_t{1} << 20);
  ::testing::internal::CaptureStdout();
  Config config = Config::load(path.string());
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out.substr(0, 500);
  EXPECT_LT(out.size(), 600u) << out.substr(0, 500);
  EXPECT_NE(out.find(R"("services.fastshare.baseUrl" is refused: the address must start with https:// (or http://); )"),
            std::string::npos)
      << out.substr(0, 500);
  EXPECT_FALSE(config.service("fastshare").baseUrl);
}

// Files at and past the size limit: the limit is exact, and the reader reads in pieces.
TEST(Config, FilesPastOneMebibyteGiveTheDefaults) {
  testing::TempHome home;
  std::filesystem::path path = home.root() / "config.json";
  const std::string json = R"({"services": {"tmdb": {"baseUrl": "https://tmdb.test/3"}}})";
  for (const std::size_t size : {std::size_t{1} << 20, (std::size_t{1} << 20) + 1}) {
    const std::string text = json + std::string(size - json.size(), ' ');
    ASSERT_EQ(text.size(), size);
    std::ofstream(path, std::ios::trunc | std::ios::binary) << text;
    ::testing::internal::CaptureStdout();
    Config config = Config::load(path.string());
    const std::string out = ::testing::internal::GetCapturedStdout();
    const bool fits = size <= (std::size_t{1} << 20);
    EXPECT_EQ(out.find("larger than 1 MiB") == std::string::npos, fits) << size << ": " << out;
    EXPECT_EQ(config.requireBaseUrl("tmdb"), fits ? "https://tmdb.test/3" : "https://api.themoviedb.org/3") << size << ": " << out;
  }
}

// A syntax error next to a key must not print the key: the JSON parser's message quotes the
// bytes it read last.
TEST(Config, ParseErrorsNeverQuoteTheFile) {
  testing::TempHome home;
  std::filesystem::path path = home.root() / "config.json";
  const std::string texts[] = {
      "{\"services\": {\"trakt\": {\"clientSecret\": \"S3CRETVALUE\nx\"}}}",
      "{\"services\": {\"tmdb\": {\"apiKey\": \"S3CRETVALUE}}",
      "{\"services\": {\"tmdb\": {\"apiKey\": S3CRETVALUE}}}",
      "{\"services\": {\"tmdb\": {\"apiKey\": 1e999}}, \"x\": \"S3CRETVALUE\"}",
  };
  for (const auto& text : texts) {
    std::ofstream(path, std::ios::trunc) << text;
    ::testing::internal::CaptureStdout();
    Config config = Config::load(path.string());
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("not valid JSON"), std::string::npos) << out;
    if (text.find("1e999") == std::string::npos) {  // where the problem is still shows
      EXPECT_NE(out.find("at line "), std::string::npos) << out;
    }
    EXPECT_EQ(out.find("json.exception"), std::string::npos) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_EQ(out.find("S3CRET"), std::string::npos) << out;
    EXPECT_EQ(config.requireBaseUrl("tmdb"), "https://api.themoviedb.org/3");
  }
}

// Something that is not a plain file (a named pipe nobody writes to) must not block the start.
TEST(Config, NonRegularFileGivesTheDefaultsAtOnce) {
  testing::TempHome home;
  std::filesystem::path path = home.root() / "config.json";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  ::testing::internal::CaptureStdout();
  Config config = Config::load(path.string());
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("cannot be read"), std::string::npos) << out;
  EXPECT_EQ(config.requireBaseUrl("tmdb"), "https://api.themoviedb.org/3");
}

TEST(Config, MissingFileIsSilent) {
  testing::TempHome home;
  ::testing::internal::CaptureStdout();
  Config config = Config::load((home.root() / "none.json").string());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(config.requireBaseUrl("trakt"), "https://api.trakt.tv");
}

TEST(Config, SharedLoadsFromTheConfigDirectoryWhichIsPrivate) {
  testing::TempHome home;
  std::string directory = configDirectory();
  EXPECT_EQ(directory, (home.root() / "config" / "tavek").string());
  struct stat info {};
  ASSERT_EQ(::stat(directory.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  std::ofstream(directory + "/config.json") << R"({"services": {"kra": {"baseUrl": "https://kra.example"}}})";
  Config::reloadShared();
  EXPECT_EQ(Config::shared().requireBaseUrl("kra"), "https://kra.example");
  Config replaced = Config::defaults();
  ServiceConfig local;
  local.baseUrl = "http://127.0.0.1:1234";
  replaced.setService("kra", local);
  Config::setShared(replaced);
  EXPECT_EQ(Config::shared().requireBaseUrl("kra"), "http://127.0.0.1:1234");
  Config::setShared(Config::defaults());
  EXPECT_EQ(dataDirectory(), (home.root() / "data" / "tavek").string());
}

// Tests swap the shared configuration while work left over from an earlier test may still read
// it on another thread: a read must see the old or the new configuration, never a torn one.
TEST(Config, SharedReadsAreSafeWhileTheSharedConfigurationIsReplaced) {
  Config first = Config::defaults();
  Config second = Config::defaults();
  ServiceConfig kra;
  kra.baseUrl = "https://kra.example";
  kra.mirrors.assign(10, "https://mirror.example");
  second.setService("kra", kra);
  for (int i = 0; i < 40; ++i) second.setService("extra" + std::to_string(i), kra);
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop) {
      ServiceConfig seen = Config::shared().service("kra");
      if (seen.baseUrl) {
        EXPECT_EQ(*seen.baseUrl, "https://kra.example");
      }
      (void)Config::shared().service("tmdb");
    }
  });
  for (int i = 0; i < 2000; ++i) Config::setShared(i % 2 ? first : second);
  stop = true;
  reader.join();
  Config::setShared(Config::defaults());
}

}  // namespace
}  // namespace tavek::platform
