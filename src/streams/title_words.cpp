/*
 * Splitting, article removal and containsAllWords form the matching path: a search title becomes a
 * word list, and a file name passes when it holds every word. The name is lower-cased and
 * normalized on the way, the words are not, so callers must pass them in that form. File name
 * clean-up is a separate step whose result suits mentionsDubbing.
 */
#include "streams/title_words.hpp"

#include <algorithm>
#include <cstdio>

#include "platform/text.hpp"

namespace tavek::streams {

std::vector<std::string> splitAtBlanks(std::string_view text) {
  std::vector<std::string> words;
  std::size_t start = 0;
  // With "ab " the second round has start equal to the size 3, finds no word, and moves start to
  // 4, which ends the loop.
  while (start <= text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) words.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

std::vector<std::string> withoutArticles(std::vector<std::string> words) {
  // The comparison is exact, so "The" stays unless the text was lower-cased first.
  std::erase_if(words, [](const std::string& w) { return w == "the" || w == "a"; });
  return words;
}

bool containsAllWords(std::string_view name, const std::vector<std::string>& words) {
  const std::string lowered = platform::toLower(platform::normalizedTitle(name));
  // An empty word list matches any name.
  return std::all_of(words.begin(), words.end(),
                     [&](const std::string& word) { return lowered.find(word) != std::string::npos; });
}

bool isBlank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  });
}

std::string twoDigits(std::int64_t number) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02lld", static_cast<long long>(number));
  return buffer;
}

std::string normalizedFileName(std::string name, std::string_view extension) {
  // This must come before the loop below, which turns the dot that marks the extension into a
  // blank.
  platform::replaceAll(name, "." + std::string(extension), "");
  for (char& c : name)
    if (c == '_' || c == '-' || c == '.') c = ' ';
  std::string halved;
  halved.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    halved.push_back(name[i]);
    if (name[i] == ' ' && i + 1 < name.size() && name[i + 1] == ' ') ++i;  // one pass, non-overlapping pairs
  }
  return halved;
}

bool mentionsDubbing(std::string_view normalizedName) {
  // Whole words are compared, case included: "dab" counts, "dabing2" and "Dabing" do not.
  for (const auto& word : splitAtBlanks(normalizedName))
    if (word == "dubbed" || word == "dabing" || word == "dab") return true;
  return false;
}

bool matchesMovieSearch(std::string_view name, std::optional<std::int64_t> fileYear,
                        const std::optional<std::string>& searchedYear, const std::vector<std::string>& words) {
  if (searchedYear && fileYear && std::to_string(*fileYear) != *searchedYear) return false;
  return containsAllWords(name, words);
}

}  // namespace tavek::streams
