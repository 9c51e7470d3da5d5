/*
 * Pins down the value types that describe a found stream: quality from height, the lenient
 * comparison of stream types, the identity of a movie stream, and the numbers that stand for
 * providers in encoded text. Most tests are tables or small sets of values compared directly, with
 * no shared state. Where equality is looser than comparing every field, hashing and set membership
 * are checked along with it.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "streams/ombex_movie_stream.hpp"
#include "streams/stream_provider.hpp"

namespace tavek::streams {
namespace {

// Each height rounds up to the next quality: 480 is still SD, 481 is already HD720p. Zero and
// negative heights fall to SD, and anything above 1080 is UHD2160p, so no height gives unknown.
TEST(StreamQuality, FromHeightNeverUnknown) {
  const std::pair<std::int64_t, StreamQuality> cases[] = {
      {-5, StreamQuality::SD},          {0, StreamQuality::SD},          {480, StreamQuality::SD},
      {481, StreamQuality::HD720p},     {720, StreamQuality::HD720p},    {721, StreamQuality::HD1080p},
      {1080, StreamQuality::HD1080p},   {1081, StreamQuality::UHD2160p}, {1440, StreamQuality::UHD2160p},
      {2160, StreamQuality::UHD2160p},  {4320, StreamQuality::UHD2160p},
  };
  for (const auto& [height, quality] : cases) {
    EXPECT_EQ(streamQualityFromHeight(height), quality) << "height " << height;
  }
}

TEST(StreamQuality, ResolutionAndSourceNames) {
  EXPECT_EQ(resolution(StreamQuality::unknown), 0);
  EXPECT_EQ(resolution(StreamQuality::SD), 480);
  EXPECT_EQ(resolution(StreamQuality::UHD2160p), 2160);
  EXPECT_EQ(imageName(StreamSource::hellspy), "hellspy");
  EXPECT_EQ(imageName(StreamSource::sosac), "sosac");
  EXPECT_EQ(streamProvider(StreamSource::fastshare), StreamProvider::fastshare);
  EXPECT_EQ(streamProvider(StreamSource::webshare), StreamProvider::webshare);
}

// Two episodes are equal when at least one number is known on both sides and no number known on
// both sides differs. This isn't transitive: (1, none) equals both (1, 2) and (1, 5), which differ
// from each other, so the result of grouping by it can depend on order.
TEST(StreamType, EqualityTable) {
  using T = StreamType;
  const std::optional<std::int64_t> none;
  struct Case {
    T lhs, rhs;
    bool equal;
  };
  const Case cases[] = {
      {T::makeEpisode(1, 2), T::makeEpisode(1, 2), true},
      {T::makeEpisode(1, 2), T::makeEpisode(1, 5), false},  // both numbers known on both sides
      {T::makeEpisode(1, 2), T::makeEpisode(2, 2), false},
      {T::makeEpisode(1, none), T::makeEpisode(1, 5), true},  // a missing number is lenient
      {T::makeEpisode(none, 3), T::makeEpisode(4, 3), true},
      {T::makeEpisode(none, 3), T::makeEpisode(4, 4), false},
      {T::makeEpisode(none, 3), T::makeEpisode(none, none), false},
      {T::makeEpisode(2, none), T::makeEpisode(none, 2), false},
      {T::makeEpisode(1, 2), T::movie(), false},
      {T::movie(), T::movie(), true},
      {T::trailer(), T::trailer(), true},
      {T::other(), T::movie(), false},
      {T::trailer(), T::other(), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.lhs == c.rhs, c.equal) << c.lhs << " vs " << c.rhs;
    // With a number missing on one side only, the two operands aren't alike, so each row is also
    // compared the other way round.
    EXPECT_EQ(c.rhs == c.lhs, c.equal) << c.rhs << " vs " << c.lhs << " (swapped)";
  }
}

// Builds a webshare movie in which just the id, the file hash and the name vary, so a test can
// change one of them and leave the rest equal.
OmbexMovieStream record(std::string id, std::optional<std::string> hash, std::string name = "a.mkv") {
  return OmbexMovieStream{std::move(id),   std::move(name), 100,          StreamSource::webshare,
                          std::nullopt,   StreamType::movie(), "a mkv", "", std::nullopt,
                          std::nullopt,   std::move(hash)};
}

TEST(OmbexMovieStream, IdentityIsIdAndFileHash) {
  auto a = record("abc", std::nullopt, "First.mkv");
  auto b = OmbexMovieStream{"abc",        "Other.avi", 9999, StreamSource::hellspy, StreamQuality::HD720p,
                            StreamType::makeEpisode(1, 1), "other", "desc", "https://x/y", "cze", std::nullopt};
  auto withHash = record("abc", "h1");
  auto otherHash = record("abc", "h2");

  EXPECT_EQ(a, b);  // every other field differs
  EXPECT_NE(a, withHash);
  EXPECT_NE(withHash, otherHash);
  EXPECT_EQ(withHash, record("abc", "h1", "renamed.mkv"));
  EXPECT_NE(a, record("abd", std::nullopt));

  std::hash<OmbexMovieStream> hash;
  EXPECT_EQ(hash(a), hash(b));
  // The file hash takes part in equality but not in std::hash. That is allowed, since equal
  // records still hash alike; records sharing an id merely land in the same bucket and are told
  // apart by ==.
  EXPECT_EQ(hash(a), hash(withHash));  // unequal, yet hashed alike

  // Five records go in: b repeats a, and the last one repeats withHash.
  std::unordered_set<OmbexMovieStream> set{a, b, withHash, otherHash, record("abc", "h1")};
  EXPECT_EQ(set.size(), 3u);  // (abc, none), (abc, h1), (abc, h2)
}

// The raw values are what gets encoded, so renumbering a provider would change the meaning of text
// already written. 0 and 6 lie just outside the range and give nothing.
TEST(StreamProvider, RawValuesAndCoding) {
  ASSERT_EQ(allStreamProviders.size(), 5u);
  EXPECT_EQ(allStreamProviders.front(), StreamProvider::webshare);
  EXPECT_EQ(rawValue(StreamProvider::sktorrent), 4);
  EXPECT_EQ(streamProviderFromRawValue(2), StreamProvider::hellspy);
  EXPECT_EQ(streamProviderFromRawValue(0), std::nullopt);
  EXPECT_EQ(streamProviderFromRawValue(6), std::nullopt);

  EXPECT_EQ(platform::encodeText(StreamProvider::sosac), "5");
  EXPECT_EQ(platform::decodeText<StreamProvider>("3"), StreamProvider::fastshare);
  // Decoding takes a bare whole number of a known provider; a quoted "3" is refused although 3
  // itself decodes, and the failure is a DecodingError rather than an empty value.
  for (const char* bad : {"0", "6", "-1", "\"3\"", "3.5", "null", "true"}) {
    EXPECT_THROW(platform::decodeText<StreamProvider>(bad), platform::DecodingError) << bad;
  }
}

}  // namespace
}  // namespace tavek::streams
