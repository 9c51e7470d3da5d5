/*
 * Turns a TMDb image path into a full address at a suitable size. Each public builder only chooses
 * the size list of its image kind; imageURL does the shared work and asks pickImageSize for the
 * size segment.
 */
#include "tmdb/models/configuration.hpp"

#include "platform/text.hpp"

namespace tavek::tmdb {

// Takes the first match in list order, not the closest, so the lists need ascending widths. With
// w92, w154, w500 and an ideal of 100 it gives w154; with 900 nothing reaches it and the last
// entry, w500, is returned.
std::string pickImageSize(const std::vector<std::string>& sizes, std::int64_t idealWidth) {
  if (sizes.empty()) return "original";
  for (const auto& size : sizes) {
    std::string digits;
    for (char c : size) {
      if (c != 'w') digits += c;
    }
    // An entry that is empty or only "w" has no number to read.
    if (digits.empty()) continue;
    auto width = platform::wholeNumber(digits);
    if (width && *width >= idealWidth) return size;
  }
  return sizes.back();
}

std::optional<Url> ImagesConfiguration::imageURL(const std::vector<std::string>& sizes, const std::optional<Url>& path,
                                                 std::int64_t idealWidth) const {
  if (!path) return std::nullopt;
  return secureBaseURL.appendingPathComponent(pickImageSize(sizes, idealWidth)).appendingPathComponent(path->text());
}

std::optional<Url> ImagesConfiguration::backdropImageURL(const std::optional<Url>& path, std::int64_t idealWidth) const {
  return imageURL(backdropSizes, path, idealWidth);
}
std::optional<Url> ImagesConfiguration::logoImageURL(const std::optional<Url>& path, std::int64_t idealWidth) const {
  return imageURL(logoSizes, path, idealWidth);
}
std::optional<Url> ImagesConfiguration::posterImageURL(const std::optional<Url>& path, std::int64_t idealWidth) const {
  return imageURL(posterSizes, path, idealWidth);
}
std::optional<Url> ImagesConfiguration::profileImageURL(const std::optional<Url>& path, std::int64_t idealWidth) const {
  return imageURL(profileSizes, path, idealWidth);
}
std::optional<Url> ImagesConfiguration::stillImageURL(const std::optional<Url>& path, std::int64_t idealWidth) const {
  return imageURL(stillSizes, path, idealWidth);
}

}  // namespace tavek::tmdb
