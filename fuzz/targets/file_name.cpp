// File names and extensions as the file hosts list them: quality, year and the file's role.
#include "../fuzz_target.hpp"
#include "streams/file_model.hpp"
#include "streams/title_words.hpp"

TAVEK_FUZZ_TARGET(file_name) {
  using namespace tavek::streams;
  const auto input = tavek::fuzz::text(data, size);
  const auto split = input.find('\n');
  const auto name = input.substr(0, split);
  const auto extension = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  (void)parseQuality(name);
  (void)parseYear(name, 2026);
  (void)describe(classifyFileName(name, extension));
  (void)normalizedFileName(std::string(name), extension);
  (void)containsAllWords(name, withoutArticles(splitAtBlanks(extension)));
  return 0;
}
