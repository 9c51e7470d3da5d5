/*
 * Turns language lists into comma-joined query texts; image entries are shortened, video entries
 * pass unchanged.
 */
#include "tmdb/client/filters.hpp"

namespace tavek::tmdb {

std::string imageLanguagesText(const std::vector<std::string>& languages) {
  std::string out;
  for (const auto& entry : languages) {
    std::size_t start = entry.find_first_not_of('-');
    if (start == std::string::npos) continue;
    std::size_t end = entry.find('-', start);
    out += entry.substr(start, end == std::string::npos ? std::string::npos : end - start);
    out += ',';
  }
  // Each kept entry already ends in a comma: "en-US", "-", "cs" gives "en,cs,null", and an empty
  // list gives "null".
  return out + "null";
}

std::string videoLanguagesText(const std::vector<std::string>& languages) {
  std::string out;
  for (std::size_t i = 0; i < languages.size(); ++i) {
    if (i) out += ',';
    out += languages[i];
  }
  return out;
}

}  // namespace tavek::tmdb
