/*
 * Reads a service configuration from JSON text, checks that it survives being written and read
 * again, and uses its size lists to form image addresses. The choice of a size is tested first on
 * hand-made lists and then through the address methods, which join the secure base address, the
 * chosen size and a file path. Replies are read through wireCoding, which ties members such as
 * secureBaseURL to keys such as secure_base_url.
 */
#include "tmdb/models/configuration.hpp"

#include <gtest/gtest.h>

namespace tavek::tmdb {
namespace {

using platform::DecodingError;

const char* kConfiguration = R"({
  "images": {
    "base_url": "http://image.tmdb.org/t/p/",
    "secure_base_url": "https://image.tmdb.org/t/p/",
    "backdrop_sizes": ["w300", "w780", "w1280", "original"],
    "logo_sizes": ["w45", "w92", "w154", "w185", "w300", "w500", "original"],
    "poster_sizes": ["w92", "w154", "w185", "w342", "w500", "w780", "original"],
    "profile_sizes": ["w45", "w185", "h632", "original"],
    "still_sizes": ["w92", "w185", "w300", "original"]
  },
  "change_keys": ["adult", "air_date", "also_known_as"]
})";

TEST(Configuration, DecodesTheReplyAndRoundTrips) {
  auto config = platform::decodeText<APIConfiguration>(kConfiguration, wireCoding);
  EXPECT_EQ(config.images.baseURL.text(), "http://image.tmdb.org/t/p/");
  EXPECT_EQ(config.images.secureBaseURL.text(), "https://image.tmdb.org/t/p/");
  EXPECT_EQ(config.changeKeys.size(), 3u);
  auto written = platform::encode(config, wireCoding);
  EXPECT_TRUE(written["images"].contains("secure_base_url"));
  EXPECT_EQ(platform::decodeText<APIConfiguration>(written.dump(), wireCoding), config);
  // Equal configurations must hash alike, or unordered containers could not find them, so two
  // separately decoded objects are compared.
  EXPECT_EQ(std::hash<APIConfiguration>{}(config), std::hash<APIConfiguration>{}(
                                                       platform::decodeText<APIConfiguration>(written.dump(), wireCoding)));

  auto json = platform::Json::parse(kConfiguration);
  json.erase("change_keys");
  EXPECT_THROW(platform::decode<APIConfiguration>(json, wireCoding), DecodingError);
  json = platform::Json::parse(kConfiguration);
  // One number among the strings fails the whole decode. The index counts from zero, so this
  // replaces "w154", and the expected path names that entry rather than just the list.
  json["images"]["poster_sizes"][1] = 154;
  try {
    platform::decode<APIConfiguration>(json, wireCoding);
    FAIL();
  } catch (const DecodingError& e) {
    EXPECT_EQ(e.path(), "images.poster_sizes[1]");
  }
}

TEST(Configuration, PicksTheFirstWidthThatReachesTheIdealWidth) {
  const std::vector<std::string> backdrops{"w300", "w780", "w1280", "original"};
  const std::vector<std::string> profiles{"w45", "w185", "h632", "original"};
  struct Case {
    std::vector<std::string> sizes;
    std::int64_t ideal;
    const char* picked;
  };
  // With widths 300, 780 and 1280, an ideal of 1000 passes over the first two and takes w1280,
  // while 5000 exceeds them all and falls to the last entry, "original". h632 does not count as a
  // width, so 500 against the profile list also ends at "original". An empty list still gives
  // "original", and a list holding only h632 gives that. Signs are read as part of the number, so
  // w+500 reaches 400 and w-1 reaches -1, while text that is no number or too large is passed
  // over.
  const Case cases[] = {
      {backdrops, 1000, "w1280"}, {backdrops, 300, "w300"},  {backdrops, 5000, "original"},
      {profiles, 500, "original"}, {{}, 100, "original"},     {{"h632"}, 1, "h632"},
      {backdrops, 0, "w300"},      {backdrops, -5, "w300"},   {{"wide", "w+500", "w500"}, 400, "w+500"},
      {{"ww", "w-1", "w99999999999999999999", "w2"}, -1, "w-1"},
  };
  for (const auto& c : cases) EXPECT_EQ(pickImageSize(c.sizes, c.ideal), c.picked) << c.ideal;
}

TEST(Configuration, BuildsImageAddresses) {
  auto images = platform::decodeText<APIConfiguration>(kConfiguration, wireCoding).images;
  auto path = Url::parse("/kqjL17yufvn9OVLyXYpvtyrFfak.jpg");
  EXPECT_EQ(images.posterImageURL(path, 500)->text(), "https://image.tmdb.org/t/p/w500/kqjL17yufvn9OVLyXYpvtyrFfak.jpg");
  // The profile widths stop at 185, so 500 finds none; the same request on posters matches w500
  // exactly.
  EXPECT_EQ(images.profileImageURL(path, 500)->text(), "https://image.tmdb.org/t/p/original/kqjL17yufvn9OVLyXYpvtyrFfak.jpg");
  // A path without a leading slash still gets exactly one slash after the size, just like the
  // paths that bring their own.
  EXPECT_EQ(images.stillImageURL(Url::parse("x.jpg"), 92)->text(), "https://image.tmdb.org/t/p/w92/x.jpg");
  EXPECT_EQ(images.backdropImageURL(path, 700)->text(), "https://image.tmdb.org/t/p/w780/kqjL17yufvn9OVLyXYpvtyrFfak.jpg");
  EXPECT_EQ(images.logoImageURL(path, 45)->text(), "https://image.tmdb.org/t/p/w45/kqjL17yufvn9OVLyXYpvtyrFfak.jpg");
  EXPECT_FALSE(images.posterImageURL(std::nullopt, 500));
  // Without any listed sizes the address is still formed, using "original". Only a missing path
  // gives no address.
  images.posterSizes.clear();
  EXPECT_EQ(images.posterImageURL(path, 500)->text(), "https://image.tmdb.org/t/p/original/kqjL17yufvn9OVLyXYpvtyrFfak.jpg");
}

}  // namespace
}  // namespace tavek::tmdb
