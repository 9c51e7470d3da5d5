// Image addresses: the token table and the joining rule.
#include <gtest/gtest.h>

#include "images/image_addresses.hpp"
#include "platform/config.hpp"

namespace tavek::images {
namespace {

using platform::Url;

// Keeps a missing address as nullopt, so a comparison with the expected string fails cleanly
// instead of dereferencing an empty optional.
std::optional<std::string> text(const std::optional<Url>& url) {
  if (!url) return std::nullopt;
  return url->text();
}

// The configuration is shared by the whole process, so the defaults are put back both before and
// after each test; otherwise a host set in one test would carry over into the next.
class ImageAddresses : public ::testing::Test {
 protected:
  void SetUp() override { platform::Config::setShared(platform::Config::defaults()); }
  void TearDown() override { platform::Config::setShared(platform::Config::defaults()); }
};

TEST_F(ImageAddresses, JoinHostTokenAndPathVerbatim) {
  const auto path = Url::parse("/kqjL17yufvn9OVLyXYpvtyrFfak.jpg");
  // Ends in a slash, so each expected address is this host, the size token and the path written
  // one after another.
  const std::string host = "https://image.tmdb.org/t/p/";
  struct Case {
    std::optional<Url> address;
    std::string expected;
  } cases[] = {
      {backdropImageURL(path, BackdropSize::w780), host + "w780/kqjL17yufvn9OVLyXYpvtyrFfak.jpg"},
      {backdropImageURL(path, BackdropSize::w1280), host + "w1280/kqjL17yufvn9OVLyXYpvtyrFfak.jpg"},
      {stillImageURL(path, StillSize::w300), host + "w300/kqjL17yufvn9OVLyXYpvtyrFfak.jpg"},
      {profileImageURL(path, ProfileSize::h632), host + "h632/kqjL17yufvn9OVLyXYpvtyrFfak.jpg"},
      {posterImageURL(path, PosterSize::original), host + "original/kqjL17yufvn9OVLyXYpvtyrFfak.jpg"},
      {logoImageURL(path, LogoSize::w45), host + "w45/kqjL17yufvn9OVLyXYpvtyrFfak.jpg"},
      // No separator is added: a path without its slash runs into the token.
      {posterImageURL(Url::parse("abc.jpg"), PosterSize::w342), host + "w342abc.jpg"},
  };
  for (const auto& c : cases) EXPECT_EQ(text(c.address), c.expected);
  // A title without a picture path gives no address, rather than one that ends at the token.
  EXPECT_FALSE(backdropImageURL(std::nullopt, BackdropSize::w780));
}

TEST_F(ImageAddresses, UseTheConfiguredImageHost) {
  platform::ServiceConfig images;
  // This base has no trailing slash, yet the expected address has one before w342: the join
  // supplies the slash between host and token, though it adds none between token and path.
  images.baseUrl = "http://127.0.0.1:8080/t/p";
  images.allowPlainHttp = true;
  platform::Config config = platform::Config::defaults();
  config.setService("tmdbImages", images);
  platform::Config::setShared(config);
  EXPECT_EQ(text(posterImageURL(Url::parse("/a.jpg"), PosterSize::w342)), "http://127.0.0.1:8080/t/p/w342/a.jpg");

  config.setService("tmdbImages", {});  // no host: no address, so no request
  // Editing the local config is not enough; it has to be shared again before the address functions
  // are asked.
  platform::Config::setShared(config);
  EXPECT_FALSE(posterImageURL(Url::parse("/a.jpg"), PosterSize::w342));
}

TEST(ImageSizes, RawValuesAreTheCaseNamesAndParseExactly) {
  EXPECT_EQ(rawValue(BackdropSize::w780), "w780");
  EXPECT_EQ(rawValue(ProfileSize::h632), "h632");
  EXPECT_EQ(rawValue(LogoSize::w154), "w154");
  EXPECT_EQ(rawValue(StillSize::original), "original");
  EXPECT_EQ(sizeFromRawValue<BackdropSize>("w780"), BackdropSize::w780);
  // The same text parses into whichever size type the template argument names, so w780 is valid
  // for posters as well as backdrops.
  EXPECT_EQ(sizeFromRawValue<PosterSize>("w780"), PosterSize::w780);
  EXPECT_EQ(sizeFromRawValue<ProfileSize>("h632"), ProfileSize::h632);
  // Matching is case-sensitive and limited to the requested type's own sizes; an unknown or empty
  // text gives nullopt, not a fallback size.
  EXPECT_FALSE(sizeFromRawValue<BackdropSize>("W780"));
  EXPECT_FALSE(sizeFromRawValue<BackdropSize>("w92"));
  EXPECT_FALSE(sizeFromRawValue<PosterSize>(""));
  // Round trip: turning a poster size into text and parsing it back must give the same size.
  for (auto size : {PosterSize::w185, PosterSize::w342, PosterSize::w500, PosterSize::w780, PosterSize::original}) {
    EXPECT_EQ(sizeFromRawValue<PosterSize>(rawValue(size)), size);
  }
}

}  // namespace
}  // namespace tavek::images
