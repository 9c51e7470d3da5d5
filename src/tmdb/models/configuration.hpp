#pragma once
// TMDb's description of its own API: where images are served, the image sizes of each kind, and
// the change keys.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tmdb/models/coding.hpp"

namespace tavek::tmdb {

// The first listed width ("w" + number) that reaches idealWidth; height texts and "original"
// never match and are only reached as the last entry; an empty list gives "original".
std::string pickImageSize(const std::vector<std::string>& sizes, std::int64_t idealWidth);

struct ImagesConfiguration {
  Url baseURL;
  Url secureBaseURL;  // the builders use this one
  std::vector<std::string> backdropSizes;
  std::vector<std::string> logoSizes;
  std::vector<std::string> posterSizes;
  std::vector<std::string> profileSizes;
  std::vector<std::string> stillSizes;

  // secureBaseURL + picked size + path, joined by single "/"; absent when the path is.
  std::optional<Url> backdropImageURL(const std::optional<Url>& path, std::int64_t idealWidth) const;
  std::optional<Url> logoImageURL(const std::optional<Url>& path, std::int64_t idealWidth) const;
  std::optional<Url> posterImageURL(const std::optional<Url>& path, std::int64_t idealWidth) const;
  std::optional<Url> profileImageURL(const std::optional<Url>& path, std::int64_t idealWidth) const;
  std::optional<Url> stillImageURL(const std::optional<Url>& path, std::int64_t idealWidth) const;

  bool operator==(const ImagesConfiguration&) const = default;
  // "baseUrl", not "baseURL": the read conversion turns base_url into "baseUrl".
  TAVEK_CODABLE(ImagesConfiguration, (baseURL, "baseUrl"), (secureBaseURL, "secureBaseUrl"), backdropSizes, logoSizes,
                posterSizes, profileSizes, stillSizes)

 private:
  std::optional<Url> imageURL(const std::vector<std::string>& sizes, const std::optional<Url>& path,
                              std::int64_t idealWidth) const;
};

struct APIConfiguration {
  ImagesConfiguration images;
  std::vector<std::string> changeKeys;

  bool operator==(const APIConfiguration&) const = default;
  TAVEK_CODABLE(APIConfiguration, images, changeKeys)
};

}  // namespace tavek::tmdb
