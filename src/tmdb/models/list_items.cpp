/*
 * Turns the mixed rows Show and Media into and out of JSON and hashes them. Decoding parses the
 * object twice, first for its media type and then for the row record that type selects. Encoding
 * and hashing instead visit whichever row the variant holds.
 */
#include "tmdb/models/list_items.hpp"

namespace tavek::platform {

namespace {
template <class Payload>
OrderedJson encodePayload(const Payload& payload, const CodingOptions& options) {
  // The row type picks its own coder, so a series still goes out in its writing order. With no
  // media type written, the result can't be decoded as a Show or Media again.
  return std::visit([&](const auto& row) { return encodeValue(row, options); }, payload);
}

template <class Payload>
std::size_t hashPayload(const Payload& payload) {
  Hasher hasher;
  // The index keeps rows of different kinds apart even when their fields match, in line with
  // variant equality, which compares it too.
  hasher.combine(payload.index());
  std::visit([&](const auto& row) { feedHash(hasher, row); }, payload);
  return hasher.finish();
}
}  // namespace

tmdb::Show Coder<tmdb::Show>::decode(const Json& json, const CodingOptions& options) {
  using Type = tmdb::Show::MediaType;
  switch (decodeValue<tmdb::detail::MediaTypeKey<Type>>(json, options).mediaType) {
    case Type::movie:
      return tmdb::Show(decodeValue<tmdb::MovieListItem>(json, options));
    case Type::tvSeries:
      // The last kind is decoded after the switch, so every path returns a value.
      break;
  }
  return tmdb::Show(decodeValue<tmdb::TVSeriesListItem>(json, options));
}

OrderedJson Coder<tmdb::Show>::encode(const tmdb::Show& show, const CodingOptions& options) {
  return encodePayload(show.value, options);
}

tmdb::Media Coder<tmdb::Media>::decode(const Json& json, const CodingOptions& options) {
  using Type = tmdb::Media::MediaType;
  switch (decodeValue<tmdb::detail::MediaTypeKey<Type>>(json, options).mediaType) {
    case Type::movie:
      return tmdb::Media(decodeValue<tmdb::MovieListItem>(json, options));
    case Type::tvSeries:
      return tmdb::Media(decodeValue<tmdb::TVSeriesListItem>(json, options));
    case Type::person:
      break;
  }
  return tmdb::Media(decodeValue<tmdb::PersonListItem>(json, options));
}

OrderedJson Coder<tmdb::Media>::encode(const tmdb::Media& media, const CodingOptions& options) {
  return encodePayload(media.value, options);
}

}  // namespace tavek::platform

std::size_t std::hash<tavek::tmdb::Show>::operator()(const tavek::tmdb::Show& show) const {
  return tavek::platform::hashPayload(show.value);
}

std::size_t std::hash<tavek::tmdb::Media>::operator()(const tavek::tmdb::Media& media) const {
  return tavek::platform::hashPayload(media.value);
}
