/*
 * Plain value records, each compared member by member and tied to JSON by the list in its macro.
 * They nest as the replies do: a manifest holds catalogues with their extras, a stream reply holds
 * sources with their hints, and a catalogue page holds meta items. An optional member keeps
 * absence apart from false, zero or an empty list, so readers must test for presence before using
 * the value.
 */
#pragma once
// The records of the Stremio add-on protocol that this system reads: the manifest with its
// catalogues and their extras, stream lists with playback hints, catalogue pages and meta items.
// Keys are the protocol's own, matched exactly; unlisted keys are ignored.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/coding.hpp"

namespace tavek::stremio {

struct CatalogExtra {
  std::string name;
  // Three states: true, false and not stated.
  std::optional<bool> isRequired;
  std::optional<std::vector<std::string>> options;
  std::optional<std::int64_t> optionsLimit;
  bool operator==(const CatalogExtra&) const = default;
  TAVEK_CODABLE(CatalogExtra, name, isRequired, options, optionsLimit)
};

struct StremioCatalog {
  std::string type;
  std::string id;
  std::string name;
  std::optional<std::vector<CatalogExtra>> extra;
  bool operator==(const StremioCatalog&) const = default;
  TAVEK_CODABLE(StremioCatalog, type, id, name, extra)
};

// Resources are plain names; the protocol's object form of a resource fails the manifest.
struct StremioManifest {
  std::string id;
  std::string version;
  std::string name;
  std::string description;
  // supportsResource compares these as whole texts, so "stream" does not match "streams".
  std::vector<std::string> resources;
  std::vector<std::string> types;
  // availableCatalogs() returns an empty list when this is absent.
  std::optional<std::vector<StremioCatalog>> catalogs;
  // Carried for the reader only: the client's requests do not check an id against these prefixes.
  std::optional<std::vector<std::string>> idPrefixes;
  std::optional<std::string> background;
  std::optional<std::string> logo;
  bool operator==(const StremioManifest&) const = default;
  TAVEK_CODABLE(StremioManifest, id, version, name, description, resources, types, catalogs, idPrefixes, background,
                logo)
};

struct BehaviorHints {
  std::optional<bool> notWebReady;
  std::optional<std::string> bingeGroup;
  std::optional<std::vector<std::string>> countryWhitelist;
  // A size can exceed 32 bits: 4 GiB is 4294967296 bytes.
  std::optional<std::int64_t> videoSize;
  std::optional<std::string> videoHash;
  bool operator==(const BehaviorHints&) const = default;
  TAVEK_CODABLE(BehaviorHints, notWebReady, bingeGroup, countryWhitelist, videoSize, videoHash)
};

// No member is mandatory, and nothing here demands that a url, ytId or infoHash be present.
// Whoever plays a source has to check which of them it has.
struct StreamSource {
  std::optional<std::string> url;
  std::optional<std::string> ytId;
  std::optional<std::string> infoHash;
  // Zero is a valid index, the first file, so test for presence and not for a non-zero value.
  std::optional<std::int64_t> fileIdx;
  std::optional<std::string> title;
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<BehaviorHints> behaviorHints;
  bool operator==(const StreamSource&) const = default;
  TAVEK_CODABLE(StreamSource, url, ytId, infoHash, fileIdx, title, name, description, behaviorHints)
};

struct StreamResponse {
  // Not optional: an add-on with nothing to offer is represented by an empty list.
  std::vector<StreamSource> streams;
  bool operator==(const StreamResponse&) const = default;
  TAVEK_CODABLE(StreamResponse, streams)
};

// Serves both as an entry of a catalogue page and as the single item that fetchMeta returns.
struct MetaItem {
  std::string id;
  std::string type;
  std::string name;
  std::optional<std::string> poster;
  std::optional<std::string> background;
  std::optional<std::string> description;
  std::optional<std::string> year;
  // Kept as text, so it needs parsing before ratings are compared: as text, "10.0" sorts before
  // "9.5".
  std::optional<std::string> imdbRating;
  std::optional<std::vector<std::string>> genres;
  std::optional<std::vector<std::string>> director;
  std::optional<std::vector<std::string>> cast;
  std::optional<std::string> runtime;
  bool operator==(const MetaItem&) const = default;
  TAVEK_CODABLE(MetaItem, id, type, name, poster, background, description, year, imdbRating, genres, director, cast,
                runtime)
};

struct MetaResponse {
  std::vector<MetaItem> metas;
  bool operator==(const MetaResponse&) const = default;
  TAVEK_CODABLE(MetaResponse, metas)
};

}  // namespace tavek::stremio
