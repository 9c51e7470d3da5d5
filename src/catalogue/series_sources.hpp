#pragma once
// Where each series category's pages come from, shared by the series home rows (page 1) and the
// series category grid (every page). Runs on a background thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "catalogue/catalogue_items.hpp"
#include "catalogue/catalogue_loading.hpp"
#include "catalogue/movie_category.hpp"

namespace tavek::catalogue {

struct SeriesPage {
  std::vector<SeriesItem> items;
  // TMDb lists and the backend: the reply's page count (TMDb may leave it out). Trakt: none.
  std::optional<std::int64_t> totalPages;
  // How many entries the reply held, before unusable ones were left out.
  std::size_t entries = 0;
};

// Trakt shows on the home rows are completed with their TMDb details (one request per show);
// the grid takes them as they are (a name and an id, no pictures), one request per page.
enum class TraktShows { withDetails, recordsOnly };

// One page of the category (pages of kCataloguePageSize for Trakt and the backend). The list
// request's failure is thrown unchanged.
SeriesPage loadSeriesPage(const CatalogueServices& services, SeriesCategory category, std::int64_t page,
                          TraktShows shows);

}  // namespace tavek::catalogue
