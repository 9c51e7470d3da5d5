/*
 * Turns an optional identifier into a link with an absolute address, or into nothing. The public
 * builders differ only in the root and path pieces they pass to the build template, which unwraps
 * the identifier and has externalLinkURL assemble, parse and check the address.
 */
#include "tmdb/models/external_link.hpp"

#include "platform/http.hpp"

namespace tavek::tmdb {

std::size_t externalLinkHash(const std::string& id, const Url& url) {
  platform::Hasher hasher;
  platform::feedHash(hasher, id);
  platform::feedHash(hasher, url);
  return hasher.finish();
}

std::optional<Url> externalLinkURL(std::string_view root, std::string_view prefix, const std::string& id,
                                   std::string_view suffix) {
  // Without this test an empty id would still form an address, with a path such as /title//, that
  // names no page.
  if (id.empty()) return std::nullopt;
  std::string text(root);
  text += prefix;
  // Only the id is escaped. Root, prefix and suffix go in as they are, because their slashes must
  // survive.
  text += platform::percentEncodeSegment(id);
  text += suffix;
  auto url = Url::parse(text);
  if (!url || !url->isAbsolute()) return std::nullopt;
  return url;
}

namespace {
template <class Link>
std::optional<Link> build(const std::optional<std::string>& id, std::string_view root, std::string_view prefix,
                          std::string_view suffix) {
  if (!id) return std::nullopt;
  auto url = externalLinkURL(root, prefix, *id, suffix);
  if (!url) return std::nullopt;
  // Aggregate initialisation: a link type must declare id first and url second.
  return Link{*id, *url};
}
}  // namespace

std::optional<FacebookLink> FacebookLink::fromFacebookID(const std::optional<std::string>& facebookID) {
  return build<FacebookLink>(facebookID, kFacebookRoot, "", "");
}

std::optional<InstagramLink> InstagramLink::fromInstagramID(const std::optional<std::string>& instagramID) {
  return build<InstagramLink>(instagramID, kInstagramRoot, "", "");
}

// An id "tt42" gives the path /title/tt42/.
std::optional<IMDbLink> IMDbLink::fromImdbTitleID(const std::optional<std::string>& imdbTitleID) {
  return build<IMDbLink>(imdbTitleID, kIMDbRoot, "title/", "/");
}

std::optional<IMDbLink> IMDbLink::fromImdbNameID(const std::optional<std::string>& imdbNameID) {
  return build<IMDbLink>(imdbNameID, kIMDbRoot, "name/", "/");
}

}  // namespace tavek::tmdb
