#pragma once
// Links to a title's or a person's page on another web site. Links are only made by their
// builders, from the identifiers TMDb gives; they have no JSON coding of their own.
#include <concepts>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "tmdb/models/coding.hpp"

namespace tavek::tmdb {

// The role every link kind fills: the identifier on the other site, the page's absolute
// address, equality and hashing (id, then url).
template <class T>
concept ExternalLink = std::equality_comparable<T> && requires(const T& link) {
  { link.id } -> std::convertible_to<std::string>;
  { link.url } -> std::convertible_to<Url>;
  { std::hash<T>{}(link) } -> std::convertible_to<std::size_t>;
};

std::size_t externalLinkHash(const std::string& id, const Url& url);

// Builds root + prefix + percent-encoded id + suffix. An absent or empty id gives no link; the
// id itself is kept as received. The id is escaped as one path segment, so it can never reach
// another path, a query or another host.
std::optional<Url> externalLinkURL(std::string_view root, std::string_view prefix, const std::string& id,
                                   std::string_view suffix);

struct FacebookLink {
  std::string id;
  Url url;

  static std::optional<FacebookLink> fromFacebookID(const std::optional<std::string>& facebookID);
  bool operator==(const FacebookLink&) const = default;
};

struct InstagramLink {
  std::string id;
  Url url;

  static std::optional<InstagramLink> fromInstagramID(const std::optional<std::string>& instagramID);
  bool operator==(const InstagramLink&) const = default;
};

// A title page ("/title/<id>/") or a person page ("/name/<id>/"); only the address differs.
struct IMDbLink {
  std::string id;
  Url url;

  static std::optional<IMDbLink> fromImdbTitleID(const std::optional<std::string>& imdbTitleID);
  static std::optional<IMDbLink> fromImdbNameID(const std::optional<std::string>& imdbNameID);
  bool operator==(const IMDbLink&) const = default;
};

inline constexpr std::string_view kFacebookRoot = "https://www.facebook.com/";
inline constexpr std::string_view kInstagramRoot = "https://www.instagram.com/";
inline constexpr std::string_view kIMDbRoot = "https://www.imdb.com/";

}  // namespace tavek::tmdb

template <>
struct std::hash<tavek::tmdb::FacebookLink> {
  std::size_t operator()(const tavek::tmdb::FacebookLink& l) const { return tavek::tmdb::externalLinkHash(l.id, l.url); }
};
template <>
struct std::hash<tavek::tmdb::InstagramLink> {
  std::size_t operator()(const tavek::tmdb::InstagramLink& l) const { return tavek::tmdb::externalLinkHash(l.id, l.url); }
};
template <>
struct std::hash<tavek::tmdb::IMDbLink> {
  std::size_t operator()(const tavek::tmdb::IMDbLink& l) const { return tavek::tmdb::externalLinkHash(l.id, l.url); }
};
