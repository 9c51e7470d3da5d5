#pragma once
// Developer demonstrations of the identifier client; nothing in the application calls them.
#include <functional>
#include <memory>
#include <string>

#include "platform/concurrency.hpp"
#include "wikidata/wiki_data_api.hpp"

namespace tavek::wikidata {

class WikiDataApiExamples {
 public:
  // Where the examples get their clients and send their lines (tests replace it).
  struct Environment {
    std::function<WikiDataApi&()> shared = [] () -> WikiDataApi& { return WikiDataApi::shared(); };
    std::function<std::unique_ptr<WikiDataApi>()> customClient;
    // One console line; an empty text is an empty line.
    std::function<void(const platform::console::Text&)> print;
    std::shared_ptr<platform::Clock> clock;
  };
  static Environment& environment();

  static void searchByCSFDExample();
  static void searchByTitleExample();
  static void searchByTitleWithYearExample();
  static void errorHandlingExample();
  static void customSessionExample();
  static void batchProcessingExample();
  static void czechSlovakExample();
  static void enhancedMovieInfoExample();
};

}  // namespace tavek::wikidata
