/*
 * Merging and full comparison each list all six identifiers by hand, so a new field must be added
 * to both.
 */
#include "streams/trakt_ids.hpp"

namespace tavek::streams {

void TraktIds::update(const std::optional<TraktIds>& other) {
  if (!other) return;
  // An absent value is skipped, so an update can replace an identifier but never clear one.
  if (other->trakt) trakt = other->trakt;
  if (other->slug) slug = other->slug;
  if (other->tvdb) tvdb = other->tvdb;
  if (other->imdb) imdb = other->imdb;
  if (other->tmdb) tmdb = other->tmdb;
  if (other->csfd) csfd = other->csfd;
}

bool TraktIds::sameFields(const TraktIds& other) const {
  return std::tie(trakt, slug, tvdb, imdb, tmdb, csfd) ==
         std::tie(other.trakt, other.slug, other.tvdb, other.imdb, other.tmdb, other.csfd);
}

}  // namespace tavek::streams
