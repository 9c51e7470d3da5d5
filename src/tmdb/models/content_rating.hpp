#pragma once
// The age rating of a TV series in each country.
#include <cstdint>
#include <string>
#include <vector>

#include "tmdb/models/coding.hpp"

namespace tavek::tmdb {

struct ContentRating {
  std::vector<std::string> descriptors;
  std::string countryCode;
  std::string rating;  // any text, empty included

  bool operator==(const ContentRating&) const = default;
  // Keys are read and written in this order; equality and hashing follow the fields.
  TAVEK_CODABLE(ContentRating, rating, descriptors, (countryCode, "iso31661"))
};

struct ContentRatingResult {
  std::vector<ContentRating> results;  // one per country, in TMDb's order
  std::int64_t id = 0;                 // the series

  bool operator==(const ContentRatingResult&) const = default;
  TAVEK_CODABLE(ContentRatingResult, results, id)
};

}  // namespace tavek::tmdb
