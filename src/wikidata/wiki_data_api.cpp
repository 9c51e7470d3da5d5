/*
 * Looks up a film's identifiers on other services, by one known identifier or by title, with
 * queries to a SPARQL endpoint. A search method builds the query text from shared pieces and
 * passes it to send(), which waits for its turn, posts the query and decodes the rows. An
 * identifier lookup folds all rows into one record, while a title search first groups them by item
 * and makes one record per group. Failures of the transfer or of decoding leave as WikiDataError;
 * the calls share the time of the last reserved request.
 */
#include "wikidata/wiki_data_api.hpp"

#include <map>
#include <unordered_set>

#include "platform/config.hpp"
#include "platform/text.hpp"

namespace tavek::wikidata {
namespace {

constexpr const char* kDefaultBaseURL = "https://query.wikidata.org/sparql";

// The class pattern is required, so an item outside it gives no row; the OPTIONAL parts leave a
// variable unbound instead. A property with several values multiplies the rows: two genres and
// three publication dates make six rows for one film. The flag changes only the indentation of the
// traktId line.
std::string body(bool csfdLookup) {
  std::string trakt = csfdLookup ? "OPTIONAL { ?item wdt:P12492 ?traktId . }\n"
                                 : "  OPTIONAL { ?item wdt:P12492 ?traktId . }\n";
  return "  ?item wdt:P31/wdt:P279* wd:Q11424 .\n"
         "  OPTIONAL { ?item wdt:P2529 ?csfdId . }\n"
         "  OPTIONAL { ?item wdt:P4947 ?tmdbId . }\n"
         "  OPTIONAL { ?item wdt:P345 ?imdbId . }\n"
         "  OPTIONAL { ?item wdt:P577 ?publicationDate . \n"
         "             BIND(YEAR(?publicationDate) AS ?year) }\n"
         "  OPTIONAL { ?item wdt:P136 ?genre . ?genre rdfs:label ?genreLabel . FILTER(LANG(?genreLabel) = \"en\") }\n"
         "  OPTIONAL { ?item wdt:P1657 ?mpaRatingItem . ?mpaRatingItem rdfs:label ?mpaRating . FILTER(LANG(?mpaRating) = \"en\") }\n"
         "  OPTIONAL { ?item wdt:P1874 ?netflixId . }\n"
         "  OPTIONAL { ?item wdt:P10894 ?disneyPlusId . }\n"
         "  OPTIONAL { ?item wdt:P9751 ?appleTvId . }\n"
         "  OPTIONAL { ?item wdt:P11893 ?paramountPlusId . }\n"
         "  OPTIONAL { ?item wdt:P8360 ?huluMovieId . }\n"
         "  OPTIONAL { ?item wdt:P8361 ?huluSeriesId . }\n"
         "  OPTIONAL { ?item wdt:P8895 ?amazonPrimeId . }\n"
         "  OPTIONAL { ?item wdt:P10301 ?maxId . }\n"
         "  OPTIONAL { ?item wdt:P8013 ?slug . }\n" +
         trakt +
         "  OPTIONAL { ?item wdt:P1258 ?rottenTomatoesId . }\n"
         "  OPTIONAL { ?item wdt:P2142 ?runtime . }\n"
         "  OPTIONAL { ?item schema:description ?description . FILTER(LANG(?description) = \"en\") }\n"
         "  OPTIONAL { ?item wdt:P364 ?originalLanguageItem . ?originalLanguageItem rdfs:label ?originalLanguage . FILTER(LANG(?originalLanguage) = \"en\") }\n"
         "  OPTIONAL { ?item wdt:P2363 ?adult . }\n";
}

const char* kSelectAll =
    "SELECT ?item ?itemLabel ?csfdId ?tmdbId ?imdbId ?year ?genreLabel ?adult ?mpaRating ?netflixId "
    "?disneyPlusId ?appleTvId ?paramountPlusId ?huluMovieId ?huluSeriesId ?amazonPrimeId ?maxId ?traktId "
    "?slug ?rottenTomatoesId ?runtime ?description ?originalLanguage WHERE {\n";
// csfdId is not selected, since the caller supplied it, so a record from this query has none. slug
// is not selected either.
const char* kSelectCsfd =
    "SELECT ?item ?itemLabel ?tmdbId ?imdbId ?year ?genreLabel ?adult ?mpaRating ?netflixId "
    "?disneyPlusId ?appleTvId ?paramountPlusId ?huluMovieId ?huluSeriesId ?amazonPrimeId ?maxId ?traktId "
    "?rottenTomatoesId ?runtime ?description ?originalLanguage WHERE {\n";
const char* kSelectTitle =
    "SELECT ?item ?itemLabel ?csfdId ?tmdbId ?imdbId ?year ?genreLabel ?adult ?mpaRating ?netflixId "
    "?disneyPlusId ?appleTvId ?paramountPlusId ?huluMovieId ?huluSeriesId ?amazonPrimeId ?maxId ?traktId "
    "?rottenTomatoesId ?runtime ?description ?originalLanguage WHERE {\n";
const char* kLabelService = "  SERVICE wikibase:label { bd:serviceParam wikibase:language \"cs,sk,en\" . }\n";
// The limit counts rows, not films, so a film with many genres takes up several of the 20.
const char* kIdentifierFoot = "}\nLIMIT 20";

// The identifier goes between the quotes as it is; the searchBy methods check its form first. With
// "P345" and "tt0133093" the first pattern reads ?item wdt:P345 "tt0133093" .
std::string identifierQuery(const char* select, const std::string& property, const std::string& id, bool csfd) {
  return std::string(select) + "  ?item wdt:" + property + " \"" + id + "\" .\n" + body(csfd) + kLabelService +
         kIdentifierFoot;
}

// Empty text is refused explicitly, as the loop alone would accept it.
bool isDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool isImdbId(const std::string& text) {
  return text.size() > 2 && text.compare(0, 2, "tt") == 0 && isDigits(text.substr(2));
}

std::optional<std::string> valueOf(const SparqlRow& row, const char* name) {
  auto it = row.find(name);
  if (it == row.end()) return std::nullopt;
  return it->second;
}

// Distinct genres in their first order; a set keeps a reply of many rows from a quadratic scan.
std::vector<std::string> genresOf(const std::vector<SparqlRow>& rows) {
  std::vector<std::string> genres;
  std::unordered_set<std::string> seen;
  for (const auto& row : rows) {
    auto genre = valueOf(row, "genreLabel");
    // insert() reports true only for the first occurrence, so rows with Drama, Crime, Drama give
    // Drama, Crime.
    if (genre && seen.insert(*genre).second) genres.push_back(*genre);
  }
  return genres;
}

// The single values of the first row that both rules take the same way.
MovieIdentifiers singleValues(const SparqlRow& first) {
  MovieIdentifiers m;
  m.csfdId = valueOf(first, "csfdId");
  m.tmdbId = valueOf(first, "tmdbId");
  m.imdbId = valueOf(first, "imdbId");
  m.title = valueOf(first, "itemLabel");
  m.year = valueOf(first, "year");
  m.mpaRating = valueOf(first, "mpaRating");
  m.netflixId = valueOf(first, "netflixId");
  m.disneyPlusId = valueOf(first, "disneyPlusId");
  m.appleTvId = valueOf(first, "appleTvId");
  m.paramountPlusId = valueOf(first, "paramountPlusId");
  m.huluId = valueOf(first, "huluMovieId");
  // One field serves both Hulu identifiers; the series one is used only when the film one is
  // absent.
  if (!m.huluId) m.huluId = valueOf(first, "huluSeriesId");
  m.amazonPrimeId = valueOf(first, "amazonPrimeId");
  m.maxId = valueOf(first, "maxId");
  m.traktId = valueOf(first, "traktId");
  m.slug = valueOf(first, "slug");
  m.rottenTomatoesId = valueOf(first, "rottenTomatoesId");
  m.description = valueOf(first, "description");
  m.originalLanguage = valueOf(first, "originalLanguage");
  m.runtime = parseRuntime(valueOf(first, "runtime"));
  return m;
}

}  // namespace

// The text is built from the member underlying_, because the parameter has already been moved
// from. Only the decoding and network kinds show it; the other descriptions are fixed.
WikiDataError::WikiDataError(Kind kind, std::string underlying) : kind_(kind), underlying_(std::move(underlying)) {
  switch (kind_) {
    case Kind::decodingError: description_ = "Decoding error: " + underlying_; break;
    case Kind::networkError: description_ = "Network error: " + underlying_; break;
    case Kind::invalidURL: description_ = "Invalid URL"; break;
    case Kind::noData: description_ = "No data received"; break;
    case Kind::movieNotFound: description_ = "Movie not found for given CSFD ID"; break;
  }
}

// The cause is not kept. Its what() goes into the description, and its console form is taken now,
// while the exception still exists, for consoleText().
WikiDataError::WikiDataError(Kind kind, const std::exception& cause, std::optional<platform::console::Reply> reply)
    : WikiDataError(kind, cause.what()) {
  consoleUnderlying_ = platform::console::Error(cause).text();
  reply_ = std::move(reply);
}

// Without a cause only the size of the text is given: "timeout" becomes "a description of 7
// bytes".
platform::console::Text WikiDataError::underlyingText() const {
  return consoleUnderlying_ ? *consoleUnderlying_
                            : platform::console::Text("a description of ", underlying_.size(), " bytes");
}

// Follows the wording of the constructor's switch, but puts the service in front, takes the cause
// from underlyingText() and adds the reply's facts in parentheses when there are any. A new Kind
// needs a case in both switches.
platform::console::Text WikiDataError::consoleText() const {
  namespace console = platform::console;
  const console::Text underlying = underlyingText();
  console::Text out(console::Service("wikidata"), ": ");
  switch (kind_) {
    case Kind::decodingError: out += console::Text("Decoding error: ", underlying); break;
    case Kind::networkError: out += console::Text("Network error: ", underlying); break;
    case Kind::invalidURL: out += console::Text("Invalid URL"); break;
    case Kind::noData: out += console::Text("No data received"); break;
    case Kind::movieNotFound: out += console::Text("Movie not found for given CSFD ID"); break;
  }
  if (reply_) out += console::Text(" (", *reply_, ")");
  return out;
}

std::optional<std::int64_t> parseRuntime(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return platform::wholeNumber(*text);
}

// Makes text fit inside a quoted SPARQL literal. Each input character is handled once, so a
// backslash added for a quote is not escaped again: a"b becomes a\"b, and a\b becomes a\\b. Bytes
// of multi-byte UTF-8 characters match no case and pass unchanged.
std::string sparqlEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\'': out += "\\'"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default: out += c;
    }
  }
  return out;
}

// Single values come from the first row alone, genres from all rows. For no rows it would give an
// almost empty record, but executeQuery refuses that case before calling.
MovieIdentifiers identifiersFromLookup(const std::vector<SparqlRow>& rows) {
  const SparqlRow first = firstRow(rows);
  MovieIdentifiers m = singleValues(first);
  m.genres = genresOf(rows);
  // Always assigned here: an absent value, or any text other than exactly "true", gives false.
  m.isAdultContent = valueOf(first, "adult") == std::optional<std::string>("true");
  return m;
}

// The title search's counterpart of identifiersFromLookup; rows must all belong to one item, since
// the single values are read from the first.
std::optional<MovieIdentifiers> convertToMovieIdentifiers(const std::vector<SparqlRow>& rows) {
  if (rows.empty()) return std::nullopt;
  const SparqlRow& first = rows.front();
  MovieIdentifiers m = singleValues(first);
  m.genres = genresOf(rows);
  // Unlike in identifiersFromLookup, anything but "true" leaves the field at its default rather
  // than setting it to false.
  if (valueOf(first, "adult") == std::optional<std::string>("true")) m.isAdultContent = true;
  // Records of a title search always carry a csfdId, empty when the film has none.
  if (!m.csfdId) m.csfdId = "";
  return m;
}

// A null session or clock is replaced by the default one. The address is the argument if given,
// else the configured one, else kDefaultBaseURL.
WikiDataApi::WikiDataApi(std::shared_ptr<platform::HttpClient> session, std::chrono::milliseconds requestTimeout,
                         std::shared_ptr<platform::Clock> clock, std::optional<std::string> baseURL,
                         std::optional<std::chrono::milliseconds> resourceTimeout)
    : session_(platform::forService("wikidata", session ? std::move(session) : platform::defaultHttpClient())),
      requestTimeout_(requestTimeout),
      resourceTimeout_(resourceTimeout),
      clock_(clock ? std::move(clock) : platform::Clock::system()),
      baseURL_(baseURL ? *baseURL
                       : platform::Config::shared().service("wikidata").baseUrl.value_or(kDefaultBaseURL)) {}

// Created on the first call and shared from then on, so its users also share one rate limit.
WikiDataApi& WikiDataApi::shared() {
  static WikiDataApi instance;
  return instance;
}

std::string WikiDataApi::csfdQuery(const std::string& id) { return identifierQuery(kSelectCsfd, "P2529", id, true); }
std::string WikiDataApi::tmdbQuery(const std::string& id) { return identifierQuery(kSelectAll, "P4947", id, false); }
std::string WikiDataApi::imdbQuery(const std::string& id) { return identifierQuery(kSelectAll, "P345", id, false); }

std::string WikiDataApi::titleQuery(const std::string& title, const std::optional<std::string>& year) {
  // The year is bound in an OPTIONAL part, so with this filter a film without a publication date
  // drops out, because STR of an unbound variable is an error. Without a year the filter is left
  // out.
  std::string yearFilter = year ? "FILTER(STR(?year) = \"" + sparqlEscape(*year) + "\")" : "";
  // Both sides are lower-cased, so the title matches as a case-insensitive part of a Czech, Slovak
  // or English label. A film whose labels match in two languages gives rows for each, which
  // executeSearchQuery groups together again.
  return std::string(kSelectTitle) + "  ?item rdfs:label ?itemLabel .\n" +
         "  FILTER(LANG(?itemLabel) = \"cs\" || LANG(?itemLabel) = \"sk\" || LANG(?itemLabel) = \"en\")\n" +
         "  FILTER(CONTAINS(LCASE(?itemLabel), LCASE(\"" + sparqlEscape(title) + "\")))\n" + body(false) + "  " +
         yearFilter + "\n" + kLabelService + kIdentifierFoot;
}

// Identifiers that are not well formed cannot belong to any film: they are not found, and
// never enter a query.
MovieIdentifiers WikiDataApi::searchByCSFDId(const std::string& csfdId) {
  // Thrown before send(), so a malformed identifier neither takes a slot in the rate limit nor
  // causes a request.
  if (!isDigits(csfdId)) throw WikiDataError(WikiDataError::Kind::movieNotFound);
  return executeQuery(csfdQuery(csfdId));
}

MovieIdentifiers WikiDataApi::searchByTMDBId(const std::string& tmdbId) {
  if (!isDigits(tmdbId)) throw WikiDataError(WikiDataError::Kind::movieNotFound);
  return executeQuery(tmdbQuery(tmdbId));
}

MovieIdentifiers WikiDataApi::searchByIMDBId(const std::string& imdbId) {
  if (!isImdbId(imdbId)) throw WikiDataError(WikiDataError::Kind::movieNotFound);
  return executeQuery(imdbQuery(imdbId));
}

// No match gives an empty list here, not movieNotFound as in the identifier searches; transfer and
// decoding failures still throw.
std::vector<MovieIdentifiers> WikiDataApi::searchByTitle(const std::string& title,
                                                         const std::optional<std::string>& year) {
  return executeSearchQuery(titleQuery(title, year));
}

void WikiDataApi::enforceRateLimit() {
  // Each call reserves its own slot before it sleeps, so overlapping calls are spaced too.
  std::chrono::system_clock::time_point now;
  std::chrono::system_clock::time_point slot;
  {
    // The lock covers only the reservation. The sleep comes after it is released, so other calls
    // can reserve their slots meanwhile.
    std::lock_guard lock(rateLimitMutex_);
    now = clock_->now();
    slot = now;
    // time_point::min() stands for no earlier request and skips the spacing. If the delay were 100
    // ms and the last slot at 0, three calls at 10 ms would get the slots 100, 200 and 300 and
    // sleep 90, 190 and 290 ms.
    if (lastRequestTime_ != std::chrono::system_clock::time_point::min() && lastRequestTime_ + requestDelay_ > now) {
      slot = lastRequestTime_ + requestDelay_;
    }
    // Stores the reserved slot, which may lie in the future, not the current time; otherwise
    // waiting calls would all get the same slot.
    lastRequestTime_ = slot;
  }
  if (slot > now) {
    try {
      clock_->sleepFor(std::chrono::duration_cast<std::chrono::milliseconds>(slot - now));
    } catch (const platform::Cancelled&) {
      // A cut-short wait goes on; the transfer itself then reports the cancellation.
    }
  }
}

std::vector<SparqlRow> WikiDataApi::send(const std::string& query) {
  enforceRateLimit();
  // rfind with position 0 tests only the start of the text, so this asks for a lower-case http or
  // https scheme.
  if (baseURL_.rfind("https://", 0) != 0 && baseURL_.rfind("http://", 0) != 0) {
    throw WikiDataError(WikiDataError::Kind::invalidURL);
  }
  platform::HttpRequest request;
  request.method = "POST";
  request.url = baseURL_;
  request.endpoint = "/";  // the SPARQL endpoint's own address
  // With a resource timeout, requestTimeout_ limits the idle time and the resource timeout becomes
  // the request's timeout. Without one, requestTimeout_ is itself that timeout.
  if (resourceTimeout_) {
    request.idleTimeout = requestTimeout_;
    request.timeout = *resourceTimeout_;
  } else {
    request.timeout = requestTimeout_;
  }
  request.headers = {{"Accept", "application/sparql-results+json"},
                     {"Content-Type", "application/x-www-form-urlencoded"},
                     {"User-Agent", "WikiDataApi/1.0"}};
  // The query travels form-encoded in the body, which keeps its long text out of the URL and
  // matches the Content-Type above.
  request.body = platform::formEncode({{"query", query}});
  // Declared outside the try blocks because the decoding handler still needs it to describe the
  // reply. Two separate blocks keep transfer failures apart from decoding failures.
  platform::HttpResponse response;
  try {
    response = session_->send(request);
  } catch (const std::exception& error) {
    throw WikiDataError(WikiDataError::Kind::networkError, error);
  }
  try {
    return decodeWikiDataResponse(response.body);
  } catch (const std::exception& error) {
    throw WikiDataError(WikiDataError::Kind::decodingError, error, platform::console::Reply(response));
  }
}

MovieIdentifiers WikiDataApi::executeQuery(const std::string& query) {
  auto rows = send(query);
  // An identifier lookup without rows is an error, so identifiersFromLookup has a first row to
  // read.
  if (rows.empty()) throw WikiDataError(WikiDataError::Kind::movieNotFound);
  return identifiersFromLookup(rows);
}

std::vector<MovieIdentifiers> WikiDataApi::executeSearchQuery(const std::string& query) {
  auto rows = send(query);
  std::map<std::string, std::vector<SparqlRow>> groups;
  // The map iterates in key order, so this list keeps the items in the order of the reply. Rows
  // for A, B, A give two records, A first, with the genres of both its rows.
  std::vector<std::string> order;
  for (auto& row : rows) {
    // The key is copied before the row is moved into its group. Rows without an item share the
    // group "".
    std::string item = row.count("item") ? row.at("item") : "";
    auto [it, inserted] = groups.try_emplace(item);
    if (inserted) order.push_back(item);
    it->second.push_back(std::move(row));
  }
  std::vector<MovieIdentifiers> result;
  for (const auto& item : order) {
    if (auto m = convertToMovieIdentifiers(groups[item])) result.push_back(std::move(*m));
  }
  return result;
}

}  // namespace tavek::wikidata
