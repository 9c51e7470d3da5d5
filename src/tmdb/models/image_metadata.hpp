#pragma once
// One image file that TMDb keeps for a title or a person, and the images reply of a title.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tmdb/models/coding.hpp"

namespace tavek::tmdb {

struct ImageMetadata {
  Url filePath;  // the identity
  std::int64_t width = 0;
  std::int64_t height = 0;
  float aspectRatio = 0;
  std::optional<std::string> languageCode;
  std::optional<float> voteAverage;
  std::optional<std::int64_t> voteCount;

  const Url& id() const { return filePath; }
  bool operator==(const ImageMetadata&) const = default;
  TAVEK_CODABLE(ImageMetadata, filePath, width, height, aspectRatio, (languageCode, "iso6391"), voteAverage, voteCount)
};

// `id` is the title's, not the collection's identity.
struct ImageCollection {
  std::int64_t id = 0;
  std::vector<ImageMetadata> posters;
  std::vector<ImageMetadata> logos;
  std::vector<ImageMetadata> backdrops;

  bool operator==(const ImageCollection&) const = default;
  TAVEK_CODABLE(ImageCollection, id, posters, logos, backdrops)
};

}  // namespace tavek::tmdb
