#pragma once
// The role of an item that a catalogue card shows: a movie or a series (the display items of the
// catalogue), or anything else that offers the same three functions beside its type, where
// argument-dependent lookup finds them:
//
//   std::int64_t itemId(const T&);
//   std::string itemTitle(const T&);                          // shown verbatim
//   std::optional<platform::Url> itemBackdropPath(const T&);  // a TMDb image path
//
// It lives here because the card views are the lowest code that draws items.
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/url.hpp"

namespace tavek::images {

template <class T>
concept MediaItem = requires(const T& item) {
  { itemId(item) } -> std::convertible_to<std::int64_t>;
  { itemTitle(item) } -> std::convertible_to<std::string>;
  { itemBackdropPath(item) } -> std::convertible_to<std::optional<platform::Url>>;
};

}  // namespace tavek::images
