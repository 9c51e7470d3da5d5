/*
 * Builds links to three more sites by handing each site's root and prefix to externalLinkURL,
 * which also turns down empty identifiers.
 */
#include "tmdb/models/external_links.hpp"

namespace tavek::tmdb {

namespace {
template <class Link>
std::optional<Link> build(const std::optional<std::string>& id, std::string_view root, std::string_view prefix) {
  if (!id) return std::nullopt;
  auto url = externalLinkURL(root, prefix, *id, "");
  if (!url) return std::nullopt;
  return Link{*id, *url};
}
}  // namespace

std::optional<TwitterLink> TwitterLink::fromTwitterID(const std::optional<std::string>& twitterID) {
  return build<TwitterLink>(twitterID, kTwitterRoot, "");
}

// The "@" goes in as part of the prefix, outside the escaping: id "abc" gives the path /@abc.
std::optional<TikTokLink> TikTokLink::fromTikTokID(const std::optional<std::string>& tikTokID) {
  return build<TikTokLink>(tikTokID, kTikTokRoot, "@");
}

std::optional<WikiDataLink> WikiDataLink::fromWikiDataID(const std::optional<std::string>& wikiDataID) {
  return build<WikiDataLink>(wikiDataID, kWikiDataRoot, "wiki/");
}

}  // namespace tavek::tmdb
