#pragma once
// What the catalogue screens are made with: the coordinator's catalogue role, and the detail
// covers they open, which live in modules above this one (the coordinator fills the factories).
#include <cstdint>
#include <functional>
#include <memory>

#include "catalogue/cache_manager.hpp"
#include "catalogue/catalogue_app.hpp"
#include "ui/core.hpp"

namespace tavek::catalogue {

struct CatalogueEnvironment {
  std::shared_ptr<CatalogueApp> app;
  // The full-screen cover of a title by its TMDb id (the detail screen in a navigation stack of
  // its own). Empty, or a null screen: a plain cover with the title alone.
  std::function<ui::ScreenPtr(std::int64_t)> movieDetail;
  std::function<ui::ScreenPtr(std::int64_t)> seriesDetail;
  // The keeper of the movie categories' refresh dates; empty: CacheManager::shared().
  std::function<CacheManager&()> cacheManager;
};

}  // namespace tavek::catalogue
