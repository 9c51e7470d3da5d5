#pragma once
// TMDb image addresses: records hold bare image paths ("/abc.jpg"); an address is the image
// host from the configuration (`tmdbImages`, ".../t/p"), a size token and the path. The tokens
// are fixed per kind of picture; TMDb's published size lists are not consulted.
#include <optional>
#include <string>
#include <string_view>

#include "platform/url.hpp"

namespace tavek::images {

enum class StillSize { w92, w185, w300, original };
enum class BackdropSize { w300, w780, w1280, original };
enum class LogoSize { w45, w92, w154, w185, w300, w500, original };
enum class ProfileSize { w45, w185, h632, original };
enum class PosterSize { w185, w342, w500, w780, original };

// The token of a size: exactly the case's name.
std::string_view rawValue(StillSize size);
std::string_view rawValue(BackdropSize size);
std::string_view rawValue(LogoSize size);
std::string_view rawValue(ProfileSize size);
std::string_view rawValue(PosterSize size);

// The size whose token is exactly `text` (case-sensitive); none for any other text.
template <class Size>
std::optional<Size> sizeFromRawValue(std::string_view text);
template <> std::optional<StillSize> sizeFromRawValue<StillSize>(std::string_view text);
template <> std::optional<BackdropSize> sizeFromRawValue<BackdropSize>(std::string_view text);
template <> std::optional<LogoSize> sizeFromRawValue<LogoSize>(std::string_view text);
template <> std::optional<ProfileSize> sizeFromRawValue<ProfileSize>(std::string_view text);
template <> std::optional<PosterSize> sizeFromRawValue<PosterSize>(std::string_view text);

// The config.json name of the service whose picture `url` is when it is one of the addresses
// below ("tmdbImages"), else "": the console names a picture's failures by it.
std::string pictureService(std::string_view url);

// The address of an image path at a size; none when the path is absent, the image host is not
// configured, or the joined text is no address. The path is appended verbatim: one without a
// leading slash runs into the token.
std::optional<platform::Url> stillImageURL(const std::optional<platform::Url>& path, StillSize size);
std::optional<platform::Url> backdropImageURL(const std::optional<platform::Url>& path, BackdropSize size);
std::optional<platform::Url> logoImageURL(const std::optional<platform::Url>& path, LogoSize size);
std::optional<platform::Url> profileImageURL(const std::optional<platform::Url>& path, ProfileSize size);
std::optional<platform::Url> posterImageURL(const std::optional<platform::Url>& path, PosterSize size);

}  // namespace tavek::images
