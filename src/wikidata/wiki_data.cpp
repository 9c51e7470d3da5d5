/*
 * Fetches the Czech, English and Slovak labels of one film by its IMDb identifier and offers title
 * comparisons on the result. fetchTitles spawns one request per language in a task group, keeps
 * the first row of each reply and builds the record from those rows by their position. All three
 * replies must arrive and decode; one failure ends in no record. The title methods of
 * WikiDataObject work on whichever of the four titles are set.
 */
#include "wikidata/wiki_data.hpp"

#include <unicode/unistr.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <unordered_set>

#include "platform/concurrency.hpp"
#include "platform/config.hpp"
#include "platform/log.hpp"
#include "platform/text.hpp"
#include "wikidata/sparql.hpp"

namespace tavek::wikidata {
namespace {

constexpr const char* kDefaultEndpoint = "https://query.wikidata.org/sparql";

std::string normalisedLower(const std::string& title) {
  return platform::toLower(platform::normalizedTitle(title));
}

// Case folding rather than lower-casing, so spellings that differ only in case compare equal:
// "Straße" and "STRASSE" both become "strasse".
icu::UnicodeString folded(const std::string& text) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(text);
  s.foldCase();
  return s;
}

// The pointers refer to the object's own fields and must not outlive it. They are never null, but
// the optional behind one may be empty, so callers test *title first.
std::vector<const std::optional<std::string>*> titlesOf(const WikiDataObject& o) {
  return {&o.czTitle, &o.enTitle, &o.skTitle, &o.originalTitle};
}

std::optional<std::string> valueOf(const SparqlRow& row, const std::string& name) {
  auto it = row.find(name);
  if (it == row.end()) return std::nullopt;
  return it->second;
}

}  // namespace

std::vector<std::string> WikiDataObject::uniqueNormalizedTitles() const {
  std::vector<std::string> result;
  std::unordered_set<std::string> seen;
  for (const auto* title : titlesOf(*this)) {
    if (!*title) continue;
    std::string key = normalisedLower(**title);
    // insert() copies the key, and only a key not seen before is then moved to the result. With
    // "Alien" as both the English and the original title, the second one is skipped.
    if (seen.insert(key).second) result.push_back(std::move(key));
  }
  return result;
}

bool WikiDataObject::hasNoTitles() const {
  return !czTitle && !enTitle && !skTitle && !originalTitle;
}

// Only case is ignored; the text is not normalised as the stored Czech and Slovak titles are. An
// empty text is found in no title, because ICU's indexOf does not find empty strings.
bool WikiDataObject::containsTitle(const std::string& text) const {
  icu::UnicodeString needle = folded(text);
  for (const auto* title : titlesOf(*this)) {
    if (*title && folded(**title).indexOf(needle) >= 0) return true;
  }
  return false;
}

bool WikiDataObject::matchesTitle(const std::string& text) const {
  icu::UnicodeString needle = icu::UnicodeString::fromUTF8(text);
  for (const auto* title : titlesOf(*this)) {
    if (*title && icu::UnicodeString::fromUTF8(**title).caseCompare(needle, U_FOLD_CASE_DEFAULT) == 0) {
      return true;
    }
  }
  return false;
}

// "Q42" passes; "Q" alone, "q42" and "Q4x" do not.
bool isItemIdentifier(const std::string& label) {
  if (label.size() < 2 || label[0] != 'Q') return false;
  for (std::size_t i = 1; i < label.size(); ++i) {
    if (label[i] < '0' || label[i] > '9') return false;
  }
  return true;
}

bool isValidImdbId(const std::string& id) {
  if (id.size() < 3 || id.compare(0, 2, "tt") != 0) return false;
  for (std::size_t i = 2; i < id.size(); ++i) {
    if (id[i] < '0' || id[i] > '9') return false;
  }
  return true;
}

// An endpoint passed in wins over the configured address, and that one over kDefaultEndpoint. A
// null client is replaced by the default one.
WikiData::WikiData(std::shared_ptr<platform::HttpClient> http, std::optional<std::string> endpoint)
    : http_(platform::forService("wikidata", http ? std::move(http) : platform::defaultHttpClient())) {
  if (endpoint) {
    endpoint_ = *endpoint;
  } else {
    endpoint_ = platform::Config::shared().service("wikidata").baseUrl.value_or(kDefaultEndpoint);
  }
}

// Both arguments enter the text unescaped, so the identifier must have passed isValidImdbId, as in
// fetchTitles. The OPTIONAL parts keep the film's row when it has no title, date or instance.
std::string WikiData::queryText(const std::string& imdbId, const std::string& language) {
  return "SELECT ?film ?filmLabel ?originalTitle ?publicationDate ?instanceLabel WHERE {\n"
         "  ?film wdt:P345 \"" + imdbId + "\".\n"
         "  OPTIONAL { ?film wdt:P1476 ?originalTitle. }\n"
         "  OPTIONAL { ?film wdt:P577 ?publicationDate. }\n"
         "  OPTIONAL { ?film wdt:P31 ?instance. }\n"
         "\n"
         "  SERVICE wikibase:label {\n"
         "    bd:serviceParam wikibase:language \"" + language + "\".\n"
         "  }\n"
         "}";
}

std::optional<WikiDataObject> WikiData::fetchTitles(const std::optional<std::string>& imdbId) const {
  if (!imdbId) return std::nullopt;
  const std::string& id = *imdbId;
  // Only a well-formed identifier may enter the query text; anything else cannot name a film.
  if (!isValidImdbId(id)) return std::nullopt;
  // The identifier came with a reply (a catalogue's ids): the console gives its size.
  platform::logLine("Fetching Czech and English titles for ", platform::console::ReplyText(id),
                    " from Wikidata SPARQL endpoint");

  // The order fixes the indexes used below: rows[0] is Czech, rows[1] English, rows[2] Slovak.
  const std::vector<std::string> languages = {"cs", "en", "sk"};
  std::vector<SparqlRow> rows;
  try {
    platform::TaskGroup group;
    std::vector<std::shared_future<platform::HttpResponse>> replies;
    for (const auto& language : languages) {
      platform::HttpRequest request;
      request.method = "GET";
      // An endpoint that already carries a query string gets the parameter after "&", not a second
      // "?".
      request.url = endpoint_ + (endpoint_.find('?') == std::string::npos ? "?" : "&") + "query=" +
                    platform::percentEncode(queryText(id, language));
      request.endpoint = "/";  // the SPARQL endpoint's own address
      request.headers = {{"Accept", "application/sparql-results+json"}};
      request.timeout = std::chrono::seconds(60);
      // The task holds its own copies of the client pointer and the request, since the loop's
      // variables are gone before it may run.
      auto http = http_;
      replies.push_back(group.spawn<platform::HttpResponse>([http, request]() { return http->send(request); }));
    }
    // Awaited in order; the first failure leaves the group, whose destructor cancels the rest.
    for (auto& reply : replies) {
      const platform::HttpResponse& response = reply.get();
      try {
        // A reply without rows still adds an empty row, so rows holds three entries after the loop
        // and the indexes stay valid.
        rows.push_back(firstRow(decodeSparql(response.body)));
      } catch (SparqlDecodingError& error) {
        // Caught by non-const reference: from() changes the exception in flight, and the bare
        // throw passes that same object on with the reply's facts.
        error.from("wikidata", platform::console::Reply(response));
        throw;
      }
    }
    group.waitAll();
  } catch (const std::exception& error) {
    if (!platform::needsNoLine(error))
      platform::logLine("\"Error fetching title information for ", platform::console::ReplyText(id), ": ",
                        platform::console::Error(error), "\"");
    return std::nullopt;
  }

  // An identifier in place of a label, such as "Q42", counts as no title. The Czech and Slovak
  // titles are normalised, the English one is kept as it came.
  auto label = [&](std::size_t index, bool normalise) -> std::optional<std::string> {
    auto value = valueOf(rows[index], "filmLabel");
    if (!value || isItemIdentifier(*value)) return std::nullopt;
    if (normalise) return normalisedLower(*value);
    return value;
  };
  // The Slovak row is not consulted for these values.
  auto fromCzechThenEnglish = [&](const std::string& name) {
    auto value = valueOf(rows[0], name);
    return value ? value : valueOf(rows[1], name);
  };

  WikiDataObject object;
  object.czTitle = label(0, true);
  object.enTitle = label(1, false);
  object.skTitle = label(2, true);
  object.originalTitle = fromCzechThenEnglish("originalTitle");
  // "1994-09-10T00:00:00Z" gives "1994"; a shorter text is taken whole.
  if (auto date = fromCzechThenEnglish("publicationDate")) object.year = date->substr(0, 4);
  object.type = fromCzechThenEnglish("instanceLabel");
  // The original title alone is enough for a record; a year or a type without any title is not.
  if (object.hasNoTitles()) return std::nullopt;
  return object;
}

}  // namespace tavek::wikidata
