#pragma once
// What the loopback world's TMDb was asked, read from a request's path.
#include <algorithm>
#include <cctype>
#include <string_view>

namespace tavek::test {

// A film's details (/3/movie/<id>), or with `orSeries` a series' too (/3/tv/<id>).
inline bool isTmdbDetailPath(std::string_view path, bool orSeries) {
  std::string_view id;
  if (path.starts_with("/3/movie/")) id = path.substr(std::string_view("/3/movie/").size());
  else if (orSeries && path.starts_with("/3/tv/")) id = path.substr(std::string_view("/3/tv/").size());
  return !id.empty() && std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

}  // namespace tavek::test
