#include "wikidata/sparql.hpp"

#include <nlohmann/json.hpp>

namespace tavek::wikidata {

std::vector<SparqlRow> decodeSparql(const std::string& body, const std::set<std::string>* variables) {
  nlohmann::json document = nlohmann::json::parse(body, nullptr, false);
  if (document.is_discarded()) throw SparqlDecodingError("the reply is not JSON");
  if (!document.is_object() || !document.contains("results")) throw SparqlDecodingError("missing \"results\"");
  const auto& results = document["results"];
  if (!results.is_object() || !results.contains("bindings")) {
    throw SparqlDecodingError("missing \"results.bindings\"");
  }
  const auto& bindings = results["bindings"];
  if (!bindings.is_array()) throw SparqlDecodingError("\"results.bindings\" is not a list");

  std::vector<SparqlRow> rows;
  rows.reserve(bindings.size());
  for (std::size_t i = 0; i < bindings.size(); ++i) {
    const auto& binding = bindings[i];
    const std::string where = "results.bindings[" + std::to_string(i) + "]";
    if (!binding.is_object()) throw SparqlDecodingError(where + " is not an object");
    SparqlRow row;
    for (const auto& [name, term] : binding.items()) {
      if (variables && !variables->count(name)) continue;
      if (term.is_null()) continue;
      if (!term.is_object()) throw SparqlDecodingError(where + "." + name + " is not an object");
      auto value = term.find("value");
      if (value == term.end() || !value->is_string()) {
        throw SparqlDecodingError(where + "." + name + ".value is missing or not a text");
      }
      row.emplace(name, value->get<std::string>());
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

SparqlRow firstRow(const std::vector<SparqlRow>& rows) { return rows.empty() ? SparqlRow{} : rows.front(); }

}  // namespace tavek::wikidata
