#pragma once
// One page of any paged TMDb list. Absent counts stay absent (no default page 1); an empty
// `results` is a valid page; one row that fails fails the page.
#include <cstdint>
#include <optional>
#include <vector>

#include "tmdb/models/coding.hpp"

namespace tavek::tmdb {

template <class Row>
struct PageableListResult {
  std::optional<std::int64_t> page;
  std::vector<Row> results;
  std::optional<std::int64_t> totalResults;
  std::optional<std::int64_t> totalPages;

  bool operator==(const PageableListResult&) const = default;
  TAVEK_CODABLE(PageableListResult, page, results, totalResults, totalPages)
};

}  // namespace tavek::tmdb
