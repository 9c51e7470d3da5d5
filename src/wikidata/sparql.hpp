#pragma once
// Rows of a SPARQL 1.1 Query Results JSON document: variable name -> the "value" of its term.
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/error_text.hpp"

namespace tavek::wikidata {

using SparqlRow = std::map<std::string, std::string>;

class SparqlDecodingError : public std::runtime_error, public platform::ConsoleText {
 public:
  // `cause`: the reader's error, whose text names the kind and place of the failure.
  explicit SparqlDecodingError(const std::exception& cause)
      : std::runtime_error(cause.what()), text_(platform::console::Error(cause).text()) {}
  platform::console::Text consoleText() const override { return text_; }
  // The reply that did not decode: the console's text gets the service before it and the reply's
  // facts after it.
  SparqlDecodingError& from(platform::console::Service service, const platform::console::Reply& reply) {
    text_ = platform::console::Text(service, ": ", text_, " (", reply, ")");
    return *this;
  }

 private:
  platform::console::Text text_;
};

// Reads "results" -> "bindings" -> [{var: {"value": text}}]. Every key on the way is required;
// a term without a text "value" fails the whole document.
std::vector<SparqlRow> decodeSparql(const std::string& body);
// The identifier client's reply: only its 23 variables are read (other keys are ignored whatever
// they hold); a missing or null variable is absent.
std::vector<SparqlRow> decodeWikiDataResponse(const std::string& body);

// The first row, or an empty row when there is none.
SparqlRow firstRow(const std::vector<SparqlRow>& rows);

}  // namespace tavek::wikidata
