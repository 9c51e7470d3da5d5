/*
 * Covers the decoding of videos, image lists and reviews, and what happens to values the types do
 * not know. An unlisted video type or size becomes unknown, while a missing key or a wrong JSON
 * type is an error with a path. Most failure checks go through decodeFailure, which gives path and
 * kind together, so a null, a missing key and a wrong type can be told apart.
 */
#include "tmdb/models/images_videos_reviews.hpp"

#include <gtest/gtest.h>

#include "decode_helpers.hpp"
#include "tmdb/models/pageable_list_result.hpp"

namespace tavek::tmdb {
namespace {

using platform::Json;
using Kind = platform::DecodingError::Kind;
using testing::decodeFailure;
using testing::Failure;
using testing::missing;
using testing::with;

Json videoJson() {
  return Json::parse(R"({"iso_639_1": "en", "iso_3166_1": "US", "name": "Official Trailer", "key": "BdJKm16Co6M",
    "site": "YouTube", "size": 1080, "type": "Trailer", "official": true, "published_at": "2014-10-02T19:20:22.000Z",
    "id": "5c9294240e0a267cd516835f"})");
}

TEST(Videos, TypeAndSizeFallBackToUnknown) {
  auto video = platform::decode<VideoMetadata>(videoJson(), wireCoding);
  EXPECT_EQ(video.type, VideoType::trailer);
  EXPECT_EQ(video.size, VideoSize::s1080);
  EXPECT_EQ(video.site, "YouTube");

  // The match is sensitive to case, so "trailer" is not Trailer. An empty text is still a string
  // and therefore becomes unknown instead of failing.
  const std::pair<Json, VideoType> types[] = {
      {"trailer", VideoType::unknown}, {"Behind the Scenes", VideoType::behindTheScenes},
      {"Opening Credits", VideoType::openingCredits}, {"unknown", VideoType::unknown}, {"", VideoType::unknown}};
  for (const auto& [text, type] : types) {
    EXPECT_EQ(platform::decode<VideoMetadata>(with(videoJson(), "type", text), wireCoding).type, type) << text;
  }
  // A size outside the listed ones loses its number: 2160 decodes as unknown and is written back
  // as 1081, the raw value of unknown, not as 2160.
  for (int size : {2160, 0, 1081, -1}) {
    auto odd = platform::decode<VideoMetadata>(with(videoJson(), "size", size), wireCoding);
    EXPECT_EQ(odd.size, VideoSize::unknown) << size;
    EXPECT_EQ(platform::encode(odd, wireCoding)["size"], 1081);
  }
  auto odd = platform::decode<VideoMetadata>(with(with(videoJson(), "type", "Recap"), "size", 4320), wireCoding);
  auto written = platform::encode(odd, wireCoding);
  EXPECT_EQ(written["type"], "unknown");
  // Type and size have both been replaced by now, so the written text differs from the input.
  // Reading it again gives an equal object, which means a second round changes nothing more.
  EXPECT_EQ(platform::decode<VideoMetadata>(Json::parse(written.dump()), wireCoding), odd);

  EXPECT_EQ(videoTypeFromRawValue("Bloopers"), VideoType::bloopers);
  // The raw value functions answer nullopt for something unlisted, and the fallback to unknown is
  // added only in decoding. By contrast, 1081 is a listed value and gives unknown directly.
  EXPECT_EQ(videoTypeFromRawValue("Recap"), std::nullopt);
  EXPECT_EQ(videoSizeFromRawValue(1081), VideoSize::unknown);
  EXPECT_EQ(videoSizeFromRawValue(2160), std::nullopt);
  EXPECT_EQ(rawValue(VideoSize::s720), 720);
  EXPECT_EQ(rawValue(VideoType::featurette), "Featurette");
}

TEST(Videos, EveryFieldIsRequired) {
  // Wraps one video into a complete reply, which is why the expected paths begin with results[0].
  // Json::array makes it a list explicitly, since braces alone can be read as an object or an
  // array.
  auto reply = [](Json video) { return Json{{"id", 550}, {"results", Json::array({video})}}; };
  // A row with an empty Failure expects success. The size may be any integer but not text, and a
  // null key is told apart from a missing one by its kind.
  const std::pair<Json, Failure> cases[] = {
      {reply(videoJson()), {}},
      {reply(with(videoJson(), "type", 1)), {"results[0].type", Kind::typeMismatch}},
      {reply(with(videoJson(), "size", "1080")), {"results[0].size", Kind::typeMismatch}},
      // A fraction is the wrong JSON type for an integer field here; a whole 720.0 is still 720.
      {reply(with(videoJson(), "size", 720.5)), {"results[0].size", Kind::typeMismatch}},
      {reply(with(videoJson(), "size", 720.0)), {}},
      {with(reply(videoJson()), "id", 550.5), {"id", Kind::typeMismatch}},
      {reply(with(videoJson(), "site", missing())), {"results[0].site", Kind::keyNotFound}},
      {reply(with(videoJson(), "key", nullptr)), {"results[0].key", Kind::valueNotFound}},
      {Json{{"id", 550}}, {"results", Kind::keyNotFound}},
  };
  for (const auto& [json, failure] : cases) EXPECT_EQ(decodeFailure<VideoCollection>(json), failure) << json.dump();
  // An empty list is a valid reply, unlike the missing results key in the last row above.
  EXPECT_TRUE(platform::decodeText<VideoCollection>(R"({"id": 1, "results": []})", wireCoding).results.empty());
}

TEST(Images, CollectionsNeedTheirList) {
  // The same image text is placed into both a profile list and a still list. Its language is null,
  // which has to be accepted.
  const char* image = R"({"aspect_ratio": 0.667, "height": 3000, "iso_639_1": null, "file_path": "/a.jpg",
                          "vote_average": 5.3, "vote_count": 4, "width": 2000})";
  auto profiles = platform::decodeText<PersonImageCollection>(
      std::string(R"({"id": 819, "profiles": [)") + image + "]}", wireCoding);
  // Stops the test if the list has another size, because the next line reads the first element
  // without a check.
  ASSERT_EQ(profiles.profiles.size(), 1u);
  EXPECT_EQ(profiles.profiles[0].width, 2000);
  auto stills = platform::decodeText<TVEpisodeImageCollection>(
      std::string(R"({"id": 62085, "stills": [)") + image + "]}", wireCoding);
  EXPECT_EQ(stills.stills[0].filePath.text(), "/a.jpg");
  EXPECT_TRUE(platform::decodeText<PersonImageCollection>(R"({"id": 1, "profiles": []})", wireCoding).profiles.empty());

  EXPECT_EQ(decodeFailure<PersonImageCollection>(Json{{"id", 1}}), (Failure{"profiles", Kind::keyNotFound}));
  // A null list is not taken as an empty one: it fails with valueNotFound, where the absent key
  // above gives keyNotFound.
  EXPECT_EQ(decodeFailure<TVSeasonImageCollection>(Json{{"id", 1}, {"posters", nullptr}}),
            (Failure{"posters", Kind::valueNotFound}));
  // An image holding nothing but a width fails at file_path, and the error names its position in
  // the list.
  EXPECT_EQ(decodeFailure<TVEpisodeImageCollection>(Json{{"id", 1}, {"stills", Json::array({Json{{"width", 1}}})}}),
            (Failure{"stills[0].file_path", Kind::keyNotFound}));
}

TEST(Reviews, PageOfReviews) {
  auto page = platform::decodeText<PageableListResult<Review>>(
      R"({"id": 550, "page": 1, "results": [{"author": "Goddard", "author_details": {"rating": null},
          "content": "Pretty awesome movie.", "id": "5b1c13b9c3a36848f2026384", "url": "https://example.org/r"}],
          "total_pages": 1, "total_results": 1})",
      wireCoding);
  // Guards the access to the first review here and in the copy below.
  ASSERT_EQ(page.results.size(), 1u);
  EXPECT_EQ(page.results[0].author, "Goddard");

  auto edited = page.results[0];
  edited.content = "Changed my mind.";
  // Two versions of one review share an id but are not equal, so an edited text is noticed when
  // the values are compared.
  EXPECT_NE(edited, page.results[0]);
  EXPECT_EQ(edited.id, page.results[0].id);
  EXPECT_EQ(decodeFailure<Review>(Json{{"id", "x"}, {"author", "a"}}), (Failure{"content", Kind::keyNotFound}));
  // The id of a review is text, so the number 5 is refused as a wrong type and not converted.
  EXPECT_EQ(decodeFailure<Review>(Json{{"id", 5}, {"author", "a"}, {"content", "c"}}), (Failure{"id", Kind::typeMismatch}));
}

}  // namespace
}  // namespace tavek::tmdb
