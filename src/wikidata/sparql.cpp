/*
 * Turns the JSON reply of a SPARQL endpoint into rows of plain strings. Both decoders go through
 * decodeOrThrow and SparqlTerm: decodeSparql keeps whatever variables a binding holds, while
 * decodeWikiDataResponse reads a fixed struct and copies the variables that are present. Rows come
 * back in the reply's order, one per binding, and a body that cannot be read ends in
 * SparqlDecodingError.
 */
#include "wikidata/sparql.hpp"

#include "platform/coding.hpp"

namespace tavek::wikidata {
namespace {

// SPARQL 1.1 Query Results JSON: only the "value" of each bound term is read.
struct SparqlTerm {
  std::string value;
  bool operator==(const SparqlTerm&) const = default;
  TAVEK_CODABLE(SparqlTerm, value)
};

struct SparqlResults {
  std::vector<std::map<std::string, SparqlTerm>> bindings;
  bool operator==(const SparqlResults&) const = default;
  TAVEK_CODABLE(SparqlResults, bindings)
};

struct SparqlResponse {
  SparqlResults results;
  bool operator==(const SparqlResponse&) const = default;
  TAVEK_CODABLE(SparqlResponse, results)
};

// The identifier client's reply: the variables it selects, each optional.
struct WikiDataBinding {
  // A variable to be read must stand in this declaration, in the TAVEK_CODABLE list and in a put()
  // call of decodeWikiDataResponse. With the field but no put() it would be decoded and then
  // dropped.
  std::optional<SparqlTerm> item, itemLabel, csfdId, tmdbId, imdbId, year, genreLabel, mpaRating, netflixId,
      disneyPlusId, appleTvId, paramountPlusId, huluMovieId, huluSeriesId, amazonPrimeId, maxId, traktId, slug,
      rottenTomatoesId, description, originalLanguage, runtime, adult;
  bool operator==(const WikiDataBinding&) const = default;
  TAVEK_CODABLE(WikiDataBinding, item, itemLabel, csfdId, tmdbId, imdbId, year, genreLabel, mpaRating, netflixId,
                disneyPlusId, appleTvId, paramountPlusId, huluMovieId, huluSeriesId, amazonPrimeId, maxId, traktId,
                slug, rottenTomatoesId, description, originalLanguage, runtime, adult)
};

struct WikiDataResults {
  std::vector<WikiDataBinding> bindings;
  bool operator==(const WikiDataResults&) const = default;
  TAVEK_CODABLE(WikiDataResults, bindings)
};

struct WikiDataResponse {
  WikiDataResults results;
  bool operator==(const WikiDataResponse&) const = default;
  TAVEK_CODABLE(WikiDataResponse, results)
};

// Both handlers end in the same type, so callers need to know only SparqlDecodingError, whether
// the reader reported a DecodingError or another standard exception came up.
template <class Response>
Response decodeOrThrow(const std::string& body) {
  try {
    return platform::decodeText<Response>(body, platform::exactCoding);
  } catch (const platform::DecodingError& error) {
    throw SparqlDecodingError(error);
  } catch (const std::exception& error) {
    throw SparqlDecodingError(error);
  }
}

// An unbound term adds no key, so a lookup can tell it from a term bound to empty text, which is
// stored as "".
void put(SparqlRow& row, const char* name, const std::optional<SparqlTerm>& term) {
  if (term) row.emplace(name, term->value);
}

}  // namespace

std::vector<SparqlRow> decodeSparql(const std::string& body) {
  auto response = decodeOrThrow<SparqlResponse>(body);
  std::vector<SparqlRow> rows;
  rows.reserve(response.results.bindings.size());
  for (const auto& binding : response.results.bindings) {
    SparqlRow row;
    // The names come from the reply itself, so a query that selects other variables needs no
    // change here.
    for (const auto& [name, term] : binding) row.emplace(name, term.value);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<SparqlRow> decodeWikiDataResponse(const std::string& body) {
  auto response = decodeOrThrow<WikiDataResponse>(body);
  std::vector<SparqlRow> rows;
  rows.reserve(response.results.bindings.size());
  for (const auto& b : response.results.bindings) {
    SparqlRow row;
    put(row, "item", b.item);
    put(row, "itemLabel", b.itemLabel);
    put(row, "csfdId", b.csfdId);
    put(row, "tmdbId", b.tmdbId);
    put(row, "imdbId", b.imdbId);
    put(row, "year", b.year);
    put(row, "genreLabel", b.genreLabel);
    put(row, "mpaRating", b.mpaRating);
    put(row, "netflixId", b.netflixId);
    put(row, "disneyPlusId", b.disneyPlusId);
    put(row, "appleTvId", b.appleTvId);
    put(row, "paramountPlusId", b.paramountPlusId);
    put(row, "huluMovieId", b.huluMovieId);
    put(row, "huluSeriesId", b.huluSeriesId);
    put(row, "amazonPrimeId", b.amazonPrimeId);
    put(row, "maxId", b.maxId);
    put(row, "traktId", b.traktId);
    put(row, "slug", b.slug);
    put(row, "rottenTomatoesId", b.rottenTomatoesId);
    put(row, "description", b.description);
    put(row, "originalLanguage", b.originalLanguage);
    put(row, "runtime", b.runtime);
    put(row, "adult", b.adult);
    rows.push_back(std::move(row));
  }
  return rows;
}

// Returns a copy, so the row stays valid after the vector is gone. For no rows the empty map makes
// later lookups find nothing.
SparqlRow firstRow(const std::vector<SparqlRow>& rows) { return rows.empty() ? SparqlRow{} : rows.front(); }

}  // namespace tavek::wikidata
