#pragma once
// Localised titles of a film or series by its IMDb identifier, for the stream search.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/http.hpp"

namespace tavek::wikidata {

struct WikiDataObject {
  std::optional<std::string> czTitle;        // normalised, lower-cased
  std::optional<std::string> enTitle;        // as the endpoint gives it
  std::optional<std::string> skTitle;        // normalised, lower-cased
  std::optional<std::string> originalTitle;
  std::optional<std::string> year;
  std::optional<std::string> type;

  // Each distinct normalised title once; callers must not depend on the order.
  std::vector<std::string> uniqueNormalizedTitles() const;
  bool hasNoTitles() const;
  // Case-insensitive containment / equality against the four titles.
  bool containsTitle(const std::string& text) const;
  bool matchesTitle(const std::string& text) const;

  bool operator==(const WikiDataObject&) const = default;
};

class WikiData {
 public:
  // The endpoint defaults to the configured "wikidata" address.
  explicit WikiData(std::shared_ptr<platform::HttpClient> http = nullptr,
                    std::optional<std::string> endpoint = std::nullopt);

  // Never throws: every failure ends in no record (and one console line).
  std::optional<WikiDataObject> fetchTitles(const std::optional<std::string>& imdbId) const;

  // The query for one identifier and one label language.
  static std::string queryText(const std::string& imdbId, const std::string& language);

 private:
  std::shared_ptr<platform::HttpClient> http_;
  std::string endpoint_;
};

// True for a label that is only an item identifier ("Q" followed by digits): Wikidata's label
// service answers with it when the work has no label in the asked language.
bool isItemIdentifier(const std::string& label);
// IMDb title identifiers are "tt" followed by digits; nothing else may enter a query.
bool isValidImdbId(const std::string& id);

}  // namespace tavek::wikidata
