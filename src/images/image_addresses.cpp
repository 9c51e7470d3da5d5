/*
 * Joins the configured image host, a size token and an image path into a full address, and tells
 * whether a given address lies under that host. The five public address functions differ only in
 * their token table: each turns its size into a token with rawValue and hands it to address(). The
 * tables also serve the way back, from text to size. The host is read from the shared
 * configuration on each call, so nothing is kept here between calls.
 */
#include "images/image_addresses.hpp"

#include <array>
#include <string>

#include "platform/config.hpp"

namespace tavek::images {

namespace {

// The tables are indexed by the numeric value of the matching enum, so their order must follow the
// header's declarations: BackdropSize::w780 is 1 and reads kBackdrop[1], "w780". A size added to
// or moved in only one of the two yields wrong tokens.
constexpr std::array<std::string_view, 4> kStill{"w92", "w185", "w300", "original"};
constexpr std::array<std::string_view, 4> kBackdrop{"w300", "w780", "w1280", "original"};
constexpr std::array<std::string_view, 7> kLogo{"w45", "w92", "w154", "w185", "w300", "w500", "original"};
constexpr std::array<std::string_view, 4> kProfile{"w45", "w185", "h632", "original"};
constexpr std::array<std::string_view, 5> kPoster{"w185", "w342", "w500", "w780", "original"};

template <class Size, std::size_t N>
std::optional<Size> find(const std::array<std::string_view, N>& names, std::string_view text) {
  // The index of the match becomes the enum value: "h632" stands at 2 in kProfile and gives
  // ProfileSize::h632.
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == text) return static_cast<Size>(i);
  }
  return std::nullopt;
}

std::optional<platform::Url> address(const std::optional<platform::Url>& path, std::string_view token) {
  if (!path) return std::nullopt;
  // The configured base is validated and has no trailing slash ("https://image.tmdb.org/t/p").
  const std::optional<std::string> base = platform::Config::shared().service("tmdbImages").baseUrl;
  if (!base || base->empty()) return std::nullopt;
  // With a base ending in "/t/p", token "w342" and path "/abc.jpg" the text ends in
  // "/t/p/w342/abc.jpg"; only the slash before the token is added here.
  std::string text = *base;
  text += '/';
  text += token;
  text += path->text();
  return platform::Url::parse(text);
}

}  // namespace

std::string pictureService(std::string_view url) {
  const std::optional<std::string> base = platform::Config::shared().service("tmdbImages").baseUrl;
  // The length test comes before the indexing, so url[base->size()] is always within the text.
  // Requiring a slash there keeps a longer sibling such as ".../t/pq/x.jpg" from matching a base
  // of ".../t/p".
  if (!base || base->empty() || url.size() <= base->size() || !url.starts_with(*base) || url[base->size()] != '/')
    return {};
  return "tmdbImages";
}

std::string_view rawValue(StillSize size) { return kStill[static_cast<std::size_t>(size)]; }
std::string_view rawValue(BackdropSize size) { return kBackdrop[static_cast<std::size_t>(size)]; }
std::string_view rawValue(LogoSize size) { return kLogo[static_cast<std::size_t>(size)]; }
std::string_view rawValue(ProfileSize size) { return kProfile[static_cast<std::size_t>(size)]; }
std::string_view rawValue(PosterSize size) { return kPoster[static_cast<std::size_t>(size)]; }

template <>
std::optional<StillSize> sizeFromRawValue<StillSize>(std::string_view text) { return find<StillSize>(kStill, text); }
template <>
std::optional<BackdropSize> sizeFromRawValue<BackdropSize>(std::string_view text) { return find<BackdropSize>(kBackdrop, text); }
template <>
std::optional<LogoSize> sizeFromRawValue<LogoSize>(std::string_view text) { return find<LogoSize>(kLogo, text); }
template <>
std::optional<ProfileSize> sizeFromRawValue<ProfileSize>(std::string_view text) { return find<ProfileSize>(kProfile, text); }
template <>
std::optional<PosterSize> sizeFromRawValue<PosterSize>(std::string_view text) { return find<PosterSize>(kPoster, text); }

std::optional<platform::Url> stillImageURL(const std::optional<platform::Url>& path, StillSize size) {
  return address(path, rawValue(size));
}
std::optional<platform::Url> backdropImageURL(const std::optional<platform::Url>& path, BackdropSize size) {
  return address(path, rawValue(size));
}
std::optional<platform::Url> logoImageURL(const std::optional<platform::Url>& path, LogoSize size) {
  return address(path, rawValue(size));
}
std::optional<platform::Url> profileImageURL(const std::optional<platform::Url>& path, ProfileSize size) {
  return address(path, rawValue(size));
}
std::optional<platform::Url> posterImageURL(const std::optional<platform::Url>& path, PosterSize size) {
  return address(path, rawValue(size));
}

}  // namespace tavek::images
