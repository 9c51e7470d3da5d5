/*
 * Turns a title's identifiers in other catalogues into one HTTP lookup and picks one record from
 * the reply. readIdent copies the token, builds the request, checks its address and passes it to
 * the provider, which decodes the body into a map and then puts the records back into the reply's
 * order. The token has to be set before a lookup. It is the one thing in the service that changes
 * after construction, and its mutex covers each read and write, so a running lookup keeps the
 * token it started with.
 */
#include "sources/daredurovudi/dare_du_rovudi_api.hpp"

#include <charconv>
#include <unordered_set>

#include "accounts/device.hpp"
#include "platform/config.hpp"
#include "platform/localization.hpp"
#include "platform/log.hpp"
#include "streams/source_user_agent.hpp"

namespace tavek::daredurovudi {

namespace {

// Keys the configured address, the user agent, the HTTP client and the NotConfigured error. The
// request's service() in the header spells the same text out again, so the two have to change
// together.
const char* const kServiceName = "daredurovudi";

// Accepts a text only if all of it is one decimal number: "12a" stops before the end and gives
// nothing, as do a leading space, a plus sign and a value too large for 64 bits. Leading zeros are
// fine.
std::optional<std::int64_t> number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  auto [ptr, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// "tt0133093" -> 133093; the reply carries IMDb identifiers as numbers.
std::optional<std::int64_t> imdbNumber(const std::string& text) {
  // The prefix goes only when something follows it, so a bare "tt" stays as it is and fails to
  // parse. Digits without a prefix pass too: "0133093" also gives 133093.
  std::string_view digits = text;
  if (digits.size() > 2 && (digits.substr(0, 2) == "tt" || digits.substr(0, 2) == "TT")) digits.remove_prefix(2);
  return number(digits);
}

// The top-level keys of a JSON object in document order, each once. A reading pass that builds
// nothing: an ordered object would look every key up in a list, which a reply of many titles
// turns into a quadratic wait.
class TopLevelKeys : public nlohmann::json_sax<nlohmann::json> {
 public:
  // Filled during the parse, in order of first appearance.
  std::vector<std::string> keys;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  // The comma expression changes the depth and then yields true, which tells the parser to go on.
  // Arrays count as levels as well, so the keys of objects inside a top-level array sit at depth 2
  // and are not taken.
  bool start_object(std::size_t) override { return ++depth_, true; }
  bool end_object() override { return --depth_, true; }
  bool start_array(std::size_t) override { return ++depth_, true; }
  bool end_array() override { return --depth_, true; }
  bool key(string_t& name) override {
    // Depth 1 is directly inside the outermost object. For {"a":{"b":1},"a":2} the list ends up as
    // just "a": "b" is met at depth 2, and the second "a" is already in seen_.
    if (depth_ == 1 && seen_.insert(name).second) keys.push_back(name);
    return true;
  }
  // Returning false ends the parse without an exception; keys gathered up to that point stay in
  // the list.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  int depth_ = 0;
  std::unordered_set<std::string> seen_;
};

// One shared identifier is enough. Texts are compared as numbers, and an identifier that was not
// asked for, or does not parse, matches nothing.
bool matches(const DRMovieStreamInfo& record, const DareduRovudiBaronRequest::ReadIdentFor& asked) {
  auto same = [](const std::optional<std::string>& text, std::int64_t value, bool imdb = false) {
    if (!text) return false;
    auto parsed = imdb ? imdbNumber(*text) : number(*text);
    return parsed && *parsed == value;
  };
  return same(asked.imdbID, record.imdb, true) || same(asked.csfd, record.csfd) || same(asked.trakt, record.trakt) ||
         same(asked.tmdb, record.tmdb);
}

}  // namespace

// ---- Request kind --------------------------------------------------------------------------

DareduRovudiBaronRequestType DareduRovudiBaronRequestType::make(DRType type, std::int64_t season,
                                                                std::int64_t episode) {
  switch (type) {
    case DRType::tvshow:
    case DRType::season:
    case DRType::episode: return tvshow(season, episode);
    // The season and episode arguments are dropped here, so the request carries no "s" or "e".
    default: return movie();
  }
}

std::string DareduRovudiBaronRequestType::queryValue() const {
  return std::holds_alternative<Movie>(value) ? "movie" : "tvshow";
}

std::string DeviceIdentifier::current() { return accounts::Device::shared().deviceUUIDIdentifier(); }

std::string baronUserAgent() {
  return streams::sourceUserAgent(kServiceName, "REZ-tvos");
}

// ---- Request -------------------------------------------------------------------------------

DareduRovudiBaronRequest DareduRovudiBaronRequest::readIdentFor(DareduRovudiBaronRequestType type,
                                                                std::optional<std::string> imdbID,
                                                                std::optional<std::string> csfd,
                                                                std::optional<std::string> trakt,
                                                                std::optional<std::string> tmdb, std::string kraToken) {
  return DareduRovudiBaronRequest(ReadIdentFor{std::move(type), std::move(imdbID), std::move(csfd), std::move(trakt),
                                               std::move(tmdb), std::move(kraToken)});
}

std::string DareduRovudiBaronRequest::baseURL() const {
  return platform::Config::shared().service(kServiceName).baseUrl.value_or("");
}

// Identifiers that are not set are left out instead of being sent empty. Season 1, episode 2 of
// "tt0903747" gives type=tvshow, ver=2.0, uid, imdb=tt0903747, s=1 and e=2; the "tt" is sent as
// given and is dropped only when records are matched.
accounts::Parameters DareduRovudiBaronRequest::parameters() const {
  accounts::Parameters table;
  table["type"] = value_.type.queryValue();
  table["ver"] = std::string("2.0");
  table["uid"] = DeviceIdentifier::current();
  if (value_.imdbID) table["imdb"] = *value_.imdbID;
  if (value_.csfd) table["csfd"] = *value_.csfd;
  if (value_.trakt) table["trakt"] = *value_.trakt;
  if (value_.tmdb) table["tmdb"] = *value_.tmdb;
  if (auto show = std::get_if<DareduRovudiBaronRequestType::TVShow>(&value_.type.value)) {
    table["s"] = static_cast<long long>(show->season);
    table["e"] = static_cast<long long>(show->episode);
  }
  return table;
}

accounts::NetworkingTask DareduRovudiBaronRequest::task() const {
  return accounts::NetworkingTask::requestParameters(parameters(), accounts::URLEncoding::defaultEncoding());
}

// The token travels here and is kept out of parameters(), so it does not become part of the query.
std::optional<std::map<std::string, std::string>> DareduRovudiBaronRequest::headers() const {
  return std::map<std::string, std::string>{{"Content-Type", "application/json"},
                                            {"User-Agent", baronUserAgent()},
                                            {"X-AUTH-TOKEN", value_.kraToken},
                                            {"X-Uuid", DeviceIdentifier::current()}};
}

// ---- Error ---------------------------------------------------------------------------------

DareduRovudiBaronServiceError::DareduRovudiBaronServiceError(Case errorCase)
    : case_(errorCase), text_(message()) {}

namespace {
// Every case but decodingData gets the token text, so a new case needs its own branch here.
platform::console::Words baronErrorKey(DareduRovudiBaronServiceError::Case errorCase) {
  if (errorCase == DareduRovudiBaronServiceError::Case::decodingData) return "Decoding baron data error";
  return "Token not found";
}
}  // namespace

// The constructor calls this to fill text_, so it may rely only on case_, which is declared first
// and therefore already set. what() keeps the wording of that moment, while a later call here
// looks the text up again.
std::string DareduRovudiBaronServiceError::message() const { return platform::localized(baronErrorKey(case_).text()); }

platform::console::Text DareduRovudiBaronServiceError::consoleText() const {
  return platform::console::english(baronErrorKey(case_));
}

// ---- Service -------------------------------------------------------------------------------

// The request layer's provider, reading the reply's titles in the order the reply lists them.
class DareduRovudiBaronService::BaronProvider : public accounts::Provider<DareduRovudiBaronRequest> {
 public:
  using accounts::Provider<DareduRovudiBaronRequest>::Provider;

  std::vector<DRMovieStreamInfo> titles(const DareduRovudiBaronRequest& target) const {
    // Stands outside the try block: what exchange throws goes to the caller without being reported
    // by this method.
    const platform::HttpResponse reply = exchange(target);
    const std::string& body = reply.body;
    try {
      // Validates every record; a failure says whose reply it was and what it was.
      auto byKey = decode<DRMovieStreamInfoMap>(body, origin(target, reply));
      // The map is only good for lookup by key, so the order of the titles comes from a second
      // pass over the same body.
      TopLevelKeys order;
      nlohmann::json::sax_parse(body, &order);
      std::vector<DRMovieStreamInfo> ordered;
      ordered.reserve(byKey.size());
      for (const auto& key : order.keys) {
        // Keys in the list are unique, so no record is moved out twice. A key the map lacks is
        // skipped.
        auto found = byKey.find(key);
        if (found != byKey.end()) ordered.push_back(std::move(found->second));
      }
      return ordered;
    } catch (const accounts::TraktServiceError& error) {
      reportNetworkError(error);
      throw;
    }
  }
};

DareduRovudiBaronService::DareduRovudiBaronService(std::shared_ptr<platform::HttpClient> http)
    : provider_(std::make_shared<BaronProvider>(platform::forService(kServiceName, std::move(http)))) {}

// Returns a copy made under the lock, which stays valid when setToken replaces the token
// meanwhile.
std::optional<std::string> DareduRovudiBaronService::token() const {
  std::lock_guard lock(tokenMutex_);
  return token_;
}

// Passing no value clears the token; the next readIdent then throws tokenNotFound.
void DareduRovudiBaronService::setToken(std::optional<std::string> token) {
  std::lock_guard lock(tokenMutex_);
  token_ = std::move(token);
}

DRMovieStreamInfo DareduRovudiBaronService::readIdent(const DareduRovudiBaronRequestType& type,
                                                      const std::optional<std::string>& imdbID,
                                                      const std::optional<std::string>& csfd,
                                                      const std::optional<std::string>& trakt,
                                                      const std::optional<std::string>& tmdb) {
  auto kraToken = token();
  if (!kraToken) throw DareduRovudiBaronServiceError(DareduRovudiBaronServiceError::Case::tokenNotFound);
  auto target = DareduRovudiBaronRequest::readIdentFor(type, imdbID, csfd, trakt, tmdb, *kraToken);
  // The Kra token goes in a header: an address without TLS (which the configuration allows only
  // for a test host) is no usable address for it.
  if (target.baseURL().rfind("https://", 0) != 0) throw platform::NotConfigured(kServiceName);
  auto titles = provider_->titles(target);
  // Has to precede the fallback below, since front() needs at least one element.
  if (titles.empty()) throw DareduRovudiBaronServiceError(DareduRovudiBaronServiceError::Case::decodingData);
  // Asked for "tt0133093", a reply whose records carry the IMDb numbers 5 and 133093 yields the
  // second. The list is local, so the chosen record can be moved out.
  for (auto& title : titles)
    if (matches(title, target.value())) return std::move(title);
  // Reached when no record shares an identifier, which is also the case when all four were left
  // unset.
  return std::move(titles.front());
}

}  // namespace tavek::daredurovudi
