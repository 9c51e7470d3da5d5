// Runs one of the Wikidata identifier client's demonstrations against the live endpoint:
//   tavek-wikidata-examples <name>     (no name lists them)
#include <cstring>
#include <iostream>
#include <map>

#include "wikidata/wiki_data_api_examples.hpp"

using tavek::wikidata::WikiDataApiExamples;

// Looks the first argument up in a table of functions and runs the one found; further arguments
// are ignored.
int main(int argc, char** argv) {
  // The map orders its keys, so the usage text lists the names alphabetically whatever their order
  // here.
  const std::map<std::string, void (*)()> examples = {
      {"searchByCSFDExample", &WikiDataApiExamples::searchByCSFDExample},
      {"searchByTitleExample", &WikiDataApiExamples::searchByTitleExample},
      {"searchByTitleWithYearExample", &WikiDataApiExamples::searchByTitleWithYearExample},
      {"errorHandlingExample", &WikiDataApiExamples::errorHandlingExample},
      {"customSessionExample", &WikiDataApiExamples::customSessionExample},
      {"batchProcessingExample", &WikiDataApiExamples::batchProcessingExample},
      {"czechSlovakExample", &WikiDataApiExamples::czechSlovakExample},
      {"enhancedMovieInfoExample", &WikiDataApiExamples::enhancedMovieInfoExample},
  };
  // The argc test comes first because argv[1] is null when no name is given.
  auto it = argc > 1 ? examples.find(argv[1]) : examples.end();
  if (it == examples.end()) {
    std::cout << "usage: " << argv[0] << " <example>\n";
    for (const auto& [name, run] : examples) std::cout << "  " << name << '\n';
    // An unknown name exits with 2, while asking for the list by giving no name counts as success.
    return argc > 1 ? 2 : 0;
  }
  it->second();
  return 0;
}
