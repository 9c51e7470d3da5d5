// The catalogue operations: searches, lists, series details, episode streams and queue reports.
#include <sstream>

#include "platform/concurrency.hpp"
#include "platform/error_text.hpp"
#include "platform/http.hpp"
#include "platform/log.hpp"
#include "platform/text.hpp"
#include "sources/sosac/sosac_api.hpp"

namespace tavek::sosac {

namespace {

// Outside text as one path segment: every reserved character (the "/" too) escaped, and the
// dot segments, which would climb the path, written escaped as well.
std::string segment(const std::string& text) { return platform::percentEncodeSegment(text); }

// The page number goes out as given, with no range check here. Callers get a fresh map and add
// their own filters to it.
SosacAPI::Parameters pageParameters(std::int64_t page) {
  return {{"pocet", std::to_string(SosacAPI::pageSize)}, {"stranka", std::to_string(page)}};
}

// Splits at the space character only, and the empty pieces left by repeated spaces are dropped.
// "The  Lord of a Ring" becomes "lord", "of", "ring". A keyword made of articles alone gives an
// empty list, which lets every title through in moviePasses.
std::vector<std::string> keywordWords(const std::string& keyword) {
  std::vector<std::string> words;
  std::istringstream stream(platform::toLower(keyword));
  std::string word;
  while (std::getline(stream, word, ' '))
    if (!word.empty()) words.push_back(word);
  // Compares whole words after lowercasing, so "The" goes while "then" stays.
  std::erase(words, std::string("the"));
  std::erase(words, std::string("a"));
  return words;
}

// Each word may stand anywhere in the title, in any order and inside a longer word: "art" is found
// in "party".
bool moviePasses(const SosacMovie& movie, const std::optional<std::string>& year, const std::vector<std::string>& words) {
  // A year missing on either side does not exclude the movie; only two known, differing years do.
  if (year && movie.year && *movie.year != *year) return false;
  const std::string title = platform::toLower(platform::normalizedTitle(movie.displayTitle()));
  for (const auto& word : words)
    if (title.find(word) == std::string::npos) return false;
  return true;
}

}  // namespace

// The service's answer is narrowed again on this side, so a page can come back short or empty
// although later pages still hold matches. The size of the result therefore does not tell whether
// the last page was reached.
std::vector<SosacMovie> SosacAPI::searchMovies(const std::string& keyword, const std::optional<std::string>& year,
                                               std::int64_t page) {
  std::vector<SosacMovie> movies;
  try {
    Parameters parameters = pageParameters(page);
    if (year) parameters["y"] = *year;
    parameters["k"] = keyword;
    movies = apiRequest<std::vector<SosacMovie>>("movies/advanced-search", "/movies/advanced-search", parameters);
  } catch (const platform::Cancelled&) {
    // This handler has to stay ahead of the general one, so that a cancelled search ends as
    // Cancelled and is neither logged nor turned into streamingError.
    throw;
  } catch (const std::exception& error) {
    platform::logLine("\"Error searching movies: ", platform::console::Error(error), "\"");
    throw SosacError::streamingError(error);
  }
  const auto words = keywordWords(keyword);
  // The words are split once, before this pass, and the movies that remain keep the service's
  // order.
  std::erase_if(movies, [&](const SosacMovie& movie) { return !moviePasses(movie, year, words); });
  return movies;
}

// Optional filters are sent only when present. Unlike in searchMovies, failures reach the caller
// unchanged.
std::vector<streams::MovieItem> SosacAPI::movieList(const std::string& list, std::int64_t page,
                                                    const std::optional<std::string>& l,
                                                    const std::optional<std::string>& g,
                                                    const std::optional<std::int64_t>& y,
                                                    const std::optional<std::string>& q) {
  Parameters parameters = pageParameters(page);
  if (l) parameters["l"] = *l;
  if (g) parameters["g"] = *g;
  if (y) parameters["y"] = std::to_string(*y);
  if (q) parameters["q"] = *q;
  std::vector<streams::MovieItem> items;
  for (const auto& movie : apiRequest<std::vector<SosacMovie>>("movies/lists/" + segment(list), "/movies/lists/{}", parameters))
    items.push_back(movie.toMovieItem());
  return items;
}

// The year only narrows the request; it is not compared with the shows that come back. No page
// parameters are sent.
std::optional<SosacTVShowItem> SosacAPI::searchSerials(const std::string& keyword,
                                                       const std::optional<std::string>& year) {
  Parameters parameters{{"k", keyword}};
  if (year) parameters["y"] = *year;
  // The path brings its own slash after the one that ends the API's address, hence the two slashes
  // in the endpoint words.
  for (auto& show : apiRequest<std::vector<SosacTVShowItem>>("/serials/advanced-search", "//serials/advanced-search", parameters))
    if (show.matchesTitle(keyword)) return std::move(show);
  return std::nullopt;
}

SosacTVShowResponse SosacAPI::serialDetail(const std::string& id) {
  return apiRequest<SosacTVShowResponse>("/serials/" + segment(id), "//serials/{}");
}

// Takes two requests in sequence: the show's details from the catalogue, then the links from the
// player API.
std::vector<StreamExtended> SosacAPI::episodeStreams(const SosacTVShowItem& show, std::int64_t season,
                                                     std::int64_t episode) {
  auto detail = serialDetail(std::to_string(show.id));
  auto listed = detail.episode(season, episode);
  // Leaving here saves the player request when there is nothing to ask it for.
  if (!listed || !listed->streamId) return {};
  std::vector<StreamExtended> out;
  std::int64_t index = 0;
  // Numbering starts at 1 because the index is raised before use: three links get 1, 2 and 3, with
  // 1 the lowest quality.
  for (const auto& stream : getStreams(*listed->streamId)) out.emplace_back(show, stream, ++index);
  return out;
}

std::vector<streams::SeriesItem> SosacAPI::seriesList(const std::string& list, std::int64_t page,
                                                      const std::optional<std::string>& l,
                                                      const std::optional<std::string>& g,
                                                      const std::optional<std::int64_t>& y) {
  Parameters parameters = pageParameters(page);
  if (l) parameters["l"] = *l;
  if (g) parameters["g"] = *g;
  if (y) parameters["y"] = std::to_string(*y);
  std::vector<streams::SeriesItem> items;
  for (const auto& series : apiRequest<std::vector<SosacSeries>>("serials/lists/" + segment(list), "/serials/lists/{}", parameters))
    items.push_back(series.toSeriesItem());
  return items;
}

// The type only selects the path; the reply is read as movies whatever it is, and the results are
// not filtered here.
std::vector<streams::MovieItem> SosacAPI::simpleSearch(const std::string& type, const std::string& query,
                                                       std::int64_t page) {
  Parameters parameters = pageParameters(page);
  parameters["q"] = query;
  std::vector<streams::MovieItem> items;
  for (const auto& movie : apiRequest<std::vector<SosacMovie>>(segment(type) + "/simple-search", "/{}/simple-search", parameters))
    items.push_back(movie.toMovieItem());
  return items;
}

// Tests presence only, so a set but empty text passes. The lock ends with this call and does not
// cover the request that follows.
void SosacAPI::requireCatalogueCredentials() const {
  std::lock_guard lock(fieldsMutex_);
  if (!username_ || !password_) throw SosacError::unauthorized();
}

void SosacAPI::addToQueue(const std::string& type, const std::string& id) {
  requireCatalogueCredentials();
  // Type and id are escaped separately, so a slash inside either cannot add a path segment. The
  // reply's content is ignored, but a status other than 200 still throws.
  apiRequest<EmptyResponse>(segment(type) + "/" + segment(id) + "/into-queue", "/{}/{}/into-queue");
}

void SosacAPI::removeFromQueue(const std::string& type, const std::string& id) {
  requireCatalogueCredentials();
  apiRequest<EmptyResponse>(segment(type) + "/" + segment(id) + "/off-queue", "/{}/{}/off-queue");
}

void SosacAPI::reportWatchingTime(const std::string& type, const std::string& id) {
  requireCatalogueCredentials();
  // The value of "d" is fixed, so every call reports the same amount.
  apiRequest<EmptyResponse>(segment(type) + "/" + segment(id) + "/watching-time", "/{}/{}/watching-time", {{"d", "15"}});
}

}  // namespace tavek::sosac
