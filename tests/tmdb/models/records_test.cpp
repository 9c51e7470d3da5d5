/*
 * Checks the company, content rating and image records: what they require, what they write and how
 * they compare. Failures are caught as DecodingError and matched by path, except for images, where
 * it is enough that one is thrown. The tests also separate identity from equality, since
 * identityOf stays the same when a company's name changes although the two values differ.
 */
#include "tmdb/models/company.hpp"
#include "tmdb/models/content_rating.hpp"
#include "tmdb/models/image_metadata.hpp"

#include <gtest/gtest.h>

namespace tavek::tmdb {
namespace {

using platform::DecodingError;
using platform::Json;

// Carries an unknown key, extra, so each decoding of it also confirms that unlisted keys are
// ignored.
Json companyJson() {
  return Json::parse(R"({"description": "", "headquarters": "San Francisco, California, United States",
    "homepage": "https://www.lucasfilm.com", "id": 1, "logo_path": "/o86DbpburjxrqAzEDhXZcyE8pDb.png",
    "name": "Lucasfilm Ltd.", "origin_country": "US",
    "parent_company": {"id": 2, "name": "Disney", "logo_path": "/wdrCwmRnLFJhEoH8GSfymY85KHT.png"}, "extra": 1})");
}

TEST(Company, HomePageAndParent) {
  auto company = platform::decode<Company>(companyJson(), wireCoding);
  EXPECT_EQ(company.homepageURL->text(), "https://www.lucasfilm.com");
  EXPECT_EQ(company.description, "");
  EXPECT_EQ(company.parentCompany->name, "Disney");
  EXPECT_EQ(platform::encode(company, wireCoding)["homepage"], "https://www.lucasfilm.com");

  // An empty and a null homepage must end up the same, as an empty optional whose key is then left
  // out on writing.
  for (Json homepage : {Json(""), Json(nullptr)}) {
    auto json = companyJson();
    json["homepage"] = homepage;
    json["parent_company"] = nullptr;
    auto noHome = platform::decode<Company>(json, wireCoding);
    EXPECT_FALSE(noHome.homepageURL);
    EXPECT_FALSE(noHome.parentCompany);
    auto written = platform::encode(noHome, wireCoding);
    EXPECT_FALSE(written.contains("homepage"));
    EXPECT_FALSE(written.contains("parent_company"));
  }

  // An edit function is used because some cases reach into the parent company or erase two keys at
  // once.
  struct Case {
    void (*edit)(Json&);
    const char* path;
  };
  // With both name and logo_path erased, name is the one reported, which pins the order in which
  // fields are read. logo_path may not be null, in the parent either. A homepage with a space in
  // its host is refused as a URL.
  const Case failures[] = {
      {[](Json& j) { j["logo_path"] = nullptr; }, "logo_path"},
      {[](Json& j) { j["parent_company"]["logo_path"] = nullptr; }, "parent_company.logo_path"},
      {[](Json& j) { j.erase("name"); j.erase("logo_path"); }, "name"},
      {[](Json& j) { j["homepage"] = 3; }, "homepage"},
      {[](Json& j) { j["homepage"] = "http://bad host/"; }, "homepage"},
  };
  for (const auto& f : failures) {
    auto json = companyJson();
    f.edit(json);
    try {
      platform::decode<Company>(json, wireCoding);
      // Reached only if decoding did not throw; without it, a case that wrongly succeeds would
      // pass unnoticed.
      ADD_FAILURE() << f.path;
    } catch (const DecodingError& e) {
      EXPECT_EQ(e.path(), f.path);
    }
  }
  auto renamed = company;
  renamed.name = "Other";
  EXPECT_NE(renamed, company);
  EXPECT_EQ(identityOf(renamed), identityOf(company));
}

TEST(ContentRating, KeyOrderAndFailures) {
  auto result = platform::decodeText<ContentRatingResult>(
      R"({"id": 1399, "results": [{"descriptors": [], "iso_3166_1": "US", "rating": "TV-MA"},
                                  {"descriptors": ["Violence"], "iso_3166_1": "US", "rating": ""}]})",
      wireCoding);
  ASSERT_EQ(result.results.size(), 2u);
  EXPECT_EQ(result.results[0].countryCode, "US");
  EXPECT_EQ(result.results[1].rating, "");
  // Output follows the order rating, descriptors, country, not the order of the input, and the
  // country key is written as iso31661.
  EXPECT_EQ(platform::encodeText(result.results[1], wireCoding),
            R"({"rating":"","descriptors":["Violence"],"iso31661":"US"})");
  EXPECT_EQ(platform::decodeText<ContentRatingResult>(platform::encodeText(result, wireCoding), wireCoding), result);

  // The second case lacks both rating and the country code; rating is named because it is read
  // first. A null inside descriptors is reported with its index.
  const std::pair<const char*, const char*> failures[] = {
      {R"({"iso_3166_1": "US", "rating": "R"})", "descriptors"},
      {R"({"descriptors": []})", "rating"},
      {R"({"descriptors": [null], "iso_3166_1": "US", "rating": "R"})", "descriptors[0]"},
      {R"({"descriptors": "x", "iso_3166_1": "US", "rating": "R"})", "descriptors"},
  };
  for (auto [json, path] : failures) {
    try {
      platform::decodeText<ContentRating>(json, wireCoding);
      ADD_FAILURE() << json;
    } catch (const DecodingError& e) {
      EXPECT_EQ(e.path(), path);
    }
  }
}

// The poster has a null language, a whole number as vote_average and no vote_count, so the
// optional fields and the conversion from integer to float are covered at once.
const char* kImages = R"({"id": 550, "backdrops": [], "logos": [],
  "posters": [{"aspect_ratio": 0.667, "height": 3000, "iso_639_1": null, "file_path": "/r3pPehX4ik8NLYPpbDRAh0YRtMb.jpg",
               "vote_average": 0, "width": 2000}]})";

TEST(Images, MetadataAndCollection) {
  auto images = platform::decodeText<ImageCollection>(kImages, wireCoding);
  const auto& poster = images.posters.at(0);
  EXPECT_EQ(poster.aspectRatio, 0.667f);
  EXPECT_FALSE(poster.languageCode);
  EXPECT_EQ(poster.voteAverage, 0.0f);
  EXPECT_FALSE(poster.voteCount);
  EXPECT_EQ(identityOf(poster).text(), "/r3pPehX4ik8NLYPpbDRAh0YRtMb.jpg");
  EXPECT_FALSE(platform::encode(poster, wireCoding).contains("iso6391"));

  auto withLanguage = poster;
  withLanguage.languageCode = "en";
  auto written = platform::encode(withLanguage, wireCoding);
  EXPECT_EQ(written["iso6391"], "en");
  EXPECT_EQ(platform::decodeText<ImageMetadata>(written.dump(), wireCoding), withLanguage);

  // -0.0f and 0.0f compare equal although their bits differ. The hash must therefore treat them
  // alike, or equal images could land in different buckets of an unordered container.
  auto negativeZero = poster;
  negativeZero.aspectRatio = -0.0f;
  auto zero = poster;
  zero.aspectRatio = 0.0f;
  EXPECT_EQ(negativeZero, zero);
  EXPECT_EQ(std::hash<ImageMetadata>{}(negativeZero), std::hash<ImageMetadata>{}(zero));

  auto json = Json::parse(kImages);
  json["posters"][0]["width"] = 500.5;
  EXPECT_THROW(platform::decode<ImageCollection>(json, wireCoding), DecodingError);
  // The text is parsed again before each edit, so that a throw can be put down to that edit alone.
  // vote_count may be absent, but 1.5 is still refused.
  json = Json::parse(kImages);
  json.erase("logos");
  EXPECT_THROW(platform::decode<ImageCollection>(json, wireCoding), DecodingError);
  json = Json::parse(kImages);
  json["posters"][0]["vote_count"] = 1.5;
  EXPECT_THROW(platform::decode<ImageCollection>(json, wireCoding), DecodingError);
}

}  // namespace
}  // namespace tavek::tmdb
