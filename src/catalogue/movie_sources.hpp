#pragma once
// Where each movie category's pages come from, shared by the movies home rows (page 1) and the
// category grid (every page). Runs on a background thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "catalogue/catalogue_items.hpp"
#include "catalogue/catalogue_loading.hpp"
#include "catalogue/movie_category.hpp"

namespace tavek::catalogue {

// Entries asked of Trakt and the backend per page; also what makes a page full.
inline constexpr std::int64_t kCataloguePageSize = 20;

struct MoviePage {
  std::vector<MovieItem> items;
  // TMDb lists: the reply's page figures. Other sources: none.
  bool fromTMDb = false;
  std::optional<std::int64_t> page;
  std::optional<std::int64_t> totalPages;
  // Trakt and backend lists: how many entries the reply held, before unresolvable ones were left
  // out.
  std::size_t entries = 0;
};

// Backend titles dubbed in Slovak or Czech: the home row shows their stream summary, the grid
// shows plain cards.
enum class DubbedCards { withStreamSummary, plain };

// One page of the category: the list request (its failure is thrown unchanged), then for Trakt
// and backend entries their TMDb details one at a time (see completeWithDetails). The favourites
// have no source: an empty page without a request.
MoviePage loadMoviePage(const CatalogueServices& services, MovieCategory category, std::int64_t page,
                        DubbedCards dubbed);

}  // namespace tavek::catalogue
