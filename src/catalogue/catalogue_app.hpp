#pragma once
// What the catalogue view models need of the application coordinator. The coordinator lives above
// this module, so the view models name this role and the coordinator fills it. Every member is
// read on the main thread only.
#include <memory>
#include <string>

#include "backend/ombex_api_service.hpp"
#include "tmdb/client/client.hpp"
#include "trakt/trakt_service.hpp"

namespace tavek::catalogue {

class CatalogueApp {
 public:
  virtual ~CatalogueApp() = default;
  // The TMDb client (made at start and never replaced).
  virtual const std::shared_ptr<tmdb::TMDbClient>& tmdbApi() const = 0;
  // The product backend service (replaced when the backend endpoint changes).
  virtual const std::shared_ptr<backend::OmbexApiService>& ombexService() const = 0;
  // The Trakt service, made on its first read.
  virtual const std::shared_ptr<trakt::TraktService>& traktService() = 0;
  // The content language code sent with every TMDb request; never empty.
  virtual std::string selectedLanguage() = 0;
};

}  // namespace tavek::catalogue
