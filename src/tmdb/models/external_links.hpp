#pragma once
// The other-site identifiers TMDb knows for a movie, a series or a person, each turned into a
// link to that site's page when the collection is read. A missing, null or empty identifier,
// or one whose address cannot be formed, simply gives no link; an identifier that is neither
// text nor null fails the reply. Writing puts back only the identifiers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tmdb/models/coding.hpp"
#include "tmdb/models/external_link.hpp"

namespace tavek::tmdb {

struct TwitterLink {
  std::string id;
  Url url;

  static std::optional<TwitterLink> fromTwitterID(const std::optional<std::string>& twitterID);
  bool operator==(const TwitterLink&) const = default;
};

// The page address is "/@<id>"; `id` stays as TMDb sent it, without the "@".
struct TikTokLink {
  std::string id;
  Url url;

  static std::optional<TikTokLink> fromTikTokID(const std::optional<std::string>& tikTokID);
  bool operator==(const TikTokLink&) const = default;
};

struct WikiDataLink {
  std::string id;
  Url url;

  static std::optional<WikiDataLink> fromWikiDataID(const std::optional<std::string>& wikiDataID);
  bool operator==(const WikiDataLink&) const = default;
};

inline constexpr std::string_view kTwitterRoot = "https://twitter.com/";
inline constexpr std::string_view kTikTokRoot = "https://www.tiktok.com/";
inline constexpr std::string_view kWikiDataRoot = "https://www.wikidata.org/";

// One link field of a collection: read as optional text, then built; written as its id.
template <auto Build>
struct LinkField {
  template <class T>
  static void decode(const platform::Json* value, T& out, const platform::CodingOptions& options) {
    std::optional<std::string> text;
    platform::StandardField::decode(value, text, options);
    out = Build(text);
  }
  template <class T>
  static void encode(const T& in, platform::OrderedJson& object, const std::string& key,
                     const platform::CodingOptions&) {
    if (in) object[key] = in->id;
  }
};

}  // namespace tavek::tmdb

template <>
struct std::hash<tavek::tmdb::TwitterLink> {
  std::size_t operator()(const tavek::tmdb::TwitterLink& l) const { return tavek::tmdb::externalLinkHash(l.id, l.url); }
};
template <>
struct std::hash<tavek::tmdb::TikTokLink> {
  std::size_t operator()(const tavek::tmdb::TikTokLink& l) const { return tavek::tmdb::externalLinkHash(l.id, l.url); }
};
template <>
struct std::hash<tavek::tmdb::WikiDataLink> {
  std::size_t operator()(const tavek::tmdb::WikiDataLink& l) const { return tavek::tmdb::externalLinkHash(l.id, l.url); }
};

namespace tavek::tmdb {

struct MovieExternalLinksCollection {
  std::int64_t id = 0;
  std::optional<IMDbLink> imdb;  // the title page
  std::optional<WikiDataLink> wikiData;
  std::optional<FacebookLink> facebook;
  std::optional<InstagramLink> instagram;
  std::optional<TwitterLink> twitter;

  bool operator==(const MovieExternalLinksCollection&) const = default;
  TAVEK_CODABLE(MovieExternalLinksCollection, id, (imdb, "imdbId", LinkField<&IMDbLink::fromImdbTitleID>),
                (wikiData, "wikidataId", LinkField<&WikiDataLink::fromWikiDataID>),
                (facebook, "facebookId", LinkField<&FacebookLink::fromFacebookID>),
                (instagram, "instagramId", LinkField<&InstagramLink::fromInstagramID>),
                (twitter, "twitterId", LinkField<&TwitterLink::fromTwitterID>))
};

struct TVSeriesExternalLinksCollection {
  std::int64_t id = 0;
  std::optional<IMDbLink> imdb;  // the title page
  std::optional<WikiDataLink> wikiData;
  std::optional<FacebookLink> facebook;
  std::optional<InstagramLink> instagram;
  std::optional<TwitterLink> twitter;

  bool operator==(const TVSeriesExternalLinksCollection&) const = default;
  TAVEK_CODABLE(TVSeriesExternalLinksCollection, id, (imdb, "imdbId", LinkField<&IMDbLink::fromImdbTitleID>),
                (wikiData, "wikidataId", LinkField<&WikiDataLink::fromWikiDataID>),
                (facebook, "facebookId", LinkField<&FacebookLink::fromFacebookID>),
                (instagram, "instagramId", LinkField<&InstagramLink::fromInstagramID>),
                (twitter, "twitterId", LinkField<&TwitterLink::fromTwitterID>))
};

struct PersonExternalLinksCollection {
  std::int64_t id = 0;
  std::optional<IMDbLink> imdb;  // the person page
  std::optional<WikiDataLink> wikiData;
  std::optional<FacebookLink> facebook;
  std::optional<InstagramLink> instagram;
  std::optional<TwitterLink> twitter;
  std::optional<TikTokLink> tikTok;

  bool operator==(const PersonExternalLinksCollection&) const = default;
  TAVEK_CODABLE(PersonExternalLinksCollection, id, (imdb, "imdbId", LinkField<&IMDbLink::fromImdbNameID>),
                (wikiData, "wikidataId", LinkField<&WikiDataLink::fromWikiDataID>),
                (facebook, "facebookId", LinkField<&FacebookLink::fromFacebookID>),
                (instagram, "instagramId", LinkField<&InstagramLink::fromInstagramID>),
                (twitter, "twitterId", LinkField<&TwitterLink::fromTwitterID>),
                (tikTok, "tiktokId", LinkField<&TikTokLink::fromTikTokID>))
};

}  // namespace tavek::tmdb
