/*
 * Checks how watch offers, provider lists and provider regions are decoded, compared and written.
 * The samples are built in code, and the rule test alters one key at a time before comparing the
 * failure's path and kind. A recurring rule is that an absent offer list and an empty one are
 * different values, in decoding as well as in equality.
 */
#include "tmdb/models/watch_provider.hpp"

#include <gtest/gtest.h>

#include "decode_helpers.hpp"

namespace tavek::tmdb {
namespace {

using platform::Json;
using Kind = platform::DecodingError::Kind;
using testing::decodeFailure;
using testing::Failure;
using testing::missing;
using testing::with;

Json providerJson() {
  return Json::parse(R"({"logo_path": "/pbpMk2JmcoNnQwx5JGpXngfoWtp.jpg", "provider_id": 8, "provider_name": "Netflix",
                         "display_priority": 0})");
}

// CZ has one flatrate provider and an empty buy list, while SK has nothing but a link. Between
// them they cover a filled, an empty and an absent list. Json::array spells out the lists, as
// plain braces could be read as an object.
Json offersJson() {
  Json provider = providerJson();
  return Json{{"id", 550},
              {"results", {{"CZ", {{"link", "https://www.themoviedb.org/movie/550/watch?locale=CZ"},
                                   {"flatrate", Json::array({provider})},
                                   {"buy", Json::array()}}},
                           {"SK", {{"link", "https://www.themoviedb.org/movie/550/watch?locale=SK"}}}}}};
}

TEST(WatchProviders, OffersPerCountry) {
  auto result = platform::decode<ShowWatchProviderResult>(offersJson(), wireCoding);
  EXPECT_EQ(result.id, 550);
  ASSERT_EQ(result.results.count("CZ"), 1u);
  const auto& cz = result.results.at("CZ");
  ASSERT_TRUE(cz.flatRate);
  EXPECT_EQ((*cz.flatRate)[0], (WatchProvider{8, "Netflix", Url::parse("/pbpMk2JmcoNnQwx5JGpXngfoWtp.jpg")}));
  // The empty buy list must be present before it is dereferenced; free was not in the reply and
  // stays absent.
  ASSERT_TRUE(cz.buy);
  EXPECT_TRUE(cz.buy->empty());
  EXPECT_FALSE(cz.free);
  const auto& sk = result.results.at("SK");
  EXPECT_FALSE(sk.free || sk.flatRate || sk.buy || sk.rent);
  EXPECT_EQ(result.results.count("US"), 0u);

  auto emptied = sk;
  // Turning an absent list into an empty one must make the offers unequal.
  emptied.free = std::vector<WatchProvider>{};
  EXPECT_NE(emptied, sk);

  auto written = platform::encode(result, wireCoding);
  // display_priority was in the input but is not part of the model, so it does not come back. The
  // rest follows the model's order, with provider_id first.
  EXPECT_EQ(written["results"]["CZ"]["flatrate"][0].dump(),
            R"({"provider_id":8,"provider_name":"Netflix","logo_path":"/pbpMk2JmcoNnQwx5JGpXngfoWtp.jpg"})");
  EXPECT_EQ(platform::decode<ShowWatchProviderResult>(Json::parse(written.dump()), wireCoding), result);

  auto none = platform::decodeText<ShowWatchProviderResult>(R"({"id": 1, "results": {}})", wireCoding);
  EXPECT_TRUE(none.results.empty());
}

TEST(WatchProviders, FieldRules) {
  // Changes a key of the CZ entry itself, such as link or rent.
  auto czWith = [](const char* key, Json value) {
    auto json = offersJson();
    json["results"]["CZ"] = with(json["results"]["CZ"], key, value);
    return json;
  };
  // Replaces the single flatrate provider with a changed copy, so expected paths contain
  // flatrate[0].
  auto providerWith = [](const char* key, Json value) {
    auto json = offersJson();
    json["results"]["CZ"]["flatrate"][0] = with(providerJson(), key, value);
    return json;
  };
  // Error paths describe a country key by position and length instead of quoting it: CZ comes
  // first and has two letters, hence "key 0: a key of 2 bytes". A logo may be missing, null or
  // empty, but the provider's id and name are required.
  const std::pair<Json, Failure> cases[] = {
      {providerWith("logo_path", missing()), {}},
      {providerWith("logo_path", nullptr), {}},
      {providerWith("logo_path", ""), {}},
      {czWith("link", missing()), {"results[key 0: a key of 2 bytes].link", Kind::keyNotFound}},
      {czWith("rent", "none"), {"results[key 0: a key of 2 bytes].rent", Kind::typeMismatch}},
      {providerWith("provider_name", nullptr), {"results[key 0: a key of 2 bytes].flatrate[0].provider_name", Kind::valueNotFound}},
      {providerWith("provider_id", missing()), {"results[key 0: a key of 2 bytes].flatrate[0].provider_id", Kind::keyNotFound}},
      {with(offersJson(), "results", Json::array()), {"results", Kind::typeMismatch}},
  };
  for (const auto& [json, failure] : cases) {
    EXPECT_EQ(decodeFailure<ShowWatchProviderResult>(json), failure) << json.dump();
  }

  // "flat_rate" is not TMDb's key: the list stays absent.
  auto json = offersJson();
  json["results"]["CZ"]["flat_rate"] = json["results"]["CZ"]["flatrate"];
  json["results"]["CZ"].erase("flatrate");
  EXPECT_FALSE(platform::decode<ShowWatchProviderResult>(json, wireCoding).results.at("CZ").flatRate);
}

TEST(WatchProviders, ProviderListsAndRegions) {
  auto providers = platform::decode<WatchProviderResult>(
      Json{{"results", Json::array({providerJson(), with(with(providerJson(), "provider_id", 9), "provider_name", "Prime")})}},
      wireCoding);
  ASSERT_EQ(providers.results.size(), 2u);
  auto reversed = providers;
  // Order is part of equality for provider lists, so swapping the two entries must be noticed.
  std::swap(reversed.results[0], reversed.results[1]);
  EXPECT_NE(reversed, providers);

  // Two entries with id 8 but different names are unequal, yet share one identity.
  WatchProvider a{8, "Netflix", std::nullopt}, b{8, "Netflix Kids", std::nullopt};
  EXPECT_NE(a, b);
  EXPECT_EQ(identityOf(a), identityOf(b));

  auto regions = platform::decodeText<WatchProviderRegions>(
      R"({"results": [{"iso_3166_1": "CZ", "english_name": "Czech Republic", "native_name": "Česko"}]})", wireCoding);
  ASSERT_EQ(regions.results.size(), 1u);
  EXPECT_EQ(regions.results[0].name, "Česko");
  // The region lacks both english_name and native_name, and the error names native_name.
  EXPECT_EQ(decodeFailure<WatchProviderRegions>(Json{{"results", Json::array({Json{{"iso_3166_1", "CZ"}}})}}).path,
            "results[0].native_name");
}

}  // namespace
}  // namespace tavek::tmdb
