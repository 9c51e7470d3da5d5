#pragma once
// Identifier cross-walks (CSFD, TMDb, IMDb, streaming services) by identifier or title,
// with requests spaced at least 1.1 s apart per client.
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/concurrency.hpp"
#include "platform/error_text.hpp"
#include "platform/http.hpp"
#include "wikidata/sparql.hpp"

namespace tavek::wikidata {

struct MovieIdentifiers {
  std::optional<std::string> csfdId;
  std::optional<std::string> tmdbId;
  std::optional<std::string> imdbId;
  std::optional<std::string> title;
  std::optional<std::string> year;
  std::vector<std::string> genres;
  std::optional<bool> isAdultContent;
  std::optional<std::string> mpaRating;
  std::optional<std::string> netflixId;
  std::optional<std::string> disneyPlusId;
  std::optional<std::string> appleTvId;
  std::optional<std::string> paramountPlusId;
  std::optional<std::string> huluId;
  std::optional<std::string> amazonPrimeId;
  std::optional<std::string> maxId;
  std::optional<std::string> traktId;
  std::optional<std::string> slug;
  std::optional<std::string> rottenTomatoesId;
  std::optional<std::string> description;
  std::optional<std::string> originalLanguage;
  std::optional<std::int64_t> runtime;
};

class WikiDataError : public std::exception, public platform::ConsoleText {
 public:
  enum class Kind { decodingError, networkError, invalidURL, noData, movieNotFound };
  explicit WikiDataError(Kind kind, std::string underlying = {});
  // Wrapping `cause` (networkError, decodingError): its what() for the screen, its console text
  // for the console, with the facts of the reply when one was read.
  WikiDataError(Kind kind, const std::exception& cause, std::optional<platform::console::Reply> reply = std::nullopt);
  Kind kind() const { return kind_; }
  // The description of the wrapped error (decodingError, networkError).
  const std::string& underlying() const { return underlying_; }
  // The same for the console: the wrapped error's console text, or the description's size.
  platform::console::Text underlyingText() const;
  const std::string& errorDescription() const { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }
  // "wikidata: Network error: ..." with the wrapped error's console text (its size when it was
  // given as text) and the reply's facts: "wikidata: Decoding error: ... (status 200, 9 bytes,
  // text/html)".
  platform::console::Text consoleText() const override;

 private:
  Kind kind_;
  std::string underlying_;
  std::string description_;
  std::optional<platform::console::Text> consoleUnderlying_;
  std::optional<platform::console::Reply> reply_;
};

// Every single value from the first row, genres from all rows; adult false unless "true".
MovieIdentifiers identifiersFromLookup(const std::vector<SparqlRow>& rows);
// One item's rows of a title search: adult absent unless "true", csfdId "" when missing.
std::optional<MovieIdentifiers> convertToMovieIdentifiers(const std::vector<SparqlRow>& rows);
// Decimal integer with an optional sign, in the signed 64-bit range; anything else is absent.
std::optional<std::int64_t> parseRuntime(const std::optional<std::string>& text);
// The text as a SPARQL string literal body (quotes, backslashes and line breaks escaped).
std::string sparqlEscape(const std::string& text);

class WikiDataApi {
 public:
  // `session` carries every request; `requestTimeout` is its time-out per request. With a
  // `resourceTimeout`, `requestTimeout` becomes the longest wait for the next bytes and the
  // whole transfer must end within `resourceTimeout`.
  explicit WikiDataApi(std::shared_ptr<platform::HttpClient> session = nullptr,
                       std::chrono::milliseconds requestTimeout = std::chrono::seconds(60),
                       std::shared_ptr<platform::Clock> clock = nullptr,
                       std::optional<std::string> baseURL = std::nullopt,
                       std::optional<std::chrono::milliseconds> resourceTimeout = std::nullopt);
  static WikiDataApi& shared();

  MovieIdentifiers searchByCSFDId(const std::string& csfdId);
  MovieIdentifiers searchByTMDBId(const std::string& tmdbId);
  MovieIdentifiers searchByIMDBId(const std::string& imdbId);
  std::vector<MovieIdentifiers> searchByTitle(const std::string& title, const std::optional<std::string>& year);

  // Query texts (exposed for tests).
  static std::string csfdQuery(const std::string& id);
  static std::string tmdbQuery(const std::string& id);
  static std::string imdbQuery(const std::string& id);
  static std::string titleQuery(const std::string& title, const std::optional<std::string>& year);

 private:
  MovieIdentifiers executeQuery(const std::string& query);
  std::vector<MovieIdentifiers> executeSearchQuery(const std::string& query);
  std::vector<SparqlRow> send(const std::string& query);
  void enforceRateLimit();

  std::shared_ptr<platform::HttpClient> session_;
  std::chrono::milliseconds requestTimeout_;
  std::optional<std::chrono::milliseconds> resourceTimeout_;
  std::shared_ptr<platform::Clock> clock_;
  std::string baseURL_;
  const std::chrono::milliseconds requestDelay_{1100};
  std::mutex rateLimitMutex_;
  std::chrono::system_clock::time_point lastRequestTime_ = std::chrono::system_clock::time_point::min();
};

}  // namespace tavek::wikidata
