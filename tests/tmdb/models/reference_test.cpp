/*
 * Pins how the reference and account models are read from JSON and written back. A literal goes
 * through platform::decodeText or decode with wireCoding, plainCoding or authCoding, and the
 * fields, the thrown DecodingError or the re-encoded text are then checked. The coding passed in
 * matters: an account's stored form reads back under both the plain and the wire coding, while a
 * guest session needs authCoding for its expiry. Several tests also separate full equality from
 * identityOf, which ignores a changed name. The tests share nothing but the constant account
 * reply.
 */
#include "tmdb/models/account.hpp"
#include "tmdb/models/reference.hpp"

#include <gtest/gtest.h>

namespace tavek::tmdb {
namespace {

using platform::DecodingError;
using Kind = DecodingError::Kind;

TEST(Reference, CountriesLanguagesDepartmentsGenres) {
  auto countries = platform::decodeText<std::vector<Country>>(
      R"([{"iso_3166_1": "CZ", "english_name": "Czech Republic", "native_name": "Česko"}])", wireCoding);
  ASSERT_EQ(countries.size(), 1u);
  EXPECT_EQ(countries[0].id(), "CZ");
  EXPECT_EQ(countries[0].name, "Česko");
  // A country's name is read from native_name, so a reply that has "name" instead is refused
  // rather than half filled.
  EXPECT_THROW(platform::decodeText<Country>(R"({"iso_3166_1": "CZ", "english_name": "C", "name": "Česko"})", wireCoding),
               DecodingError);

  auto language = platform::decodeText<Language>(R"({"iso_639_1": "sk", "english_name": "Slovak", "name": "Slovenčina"})",
                                                 wireCoding);
  auto written = platform::encode(language, wireCoding);
  // Writing uses the key iso6391 even under the wire coding, so decoding has to accept this
  // spelling as well as iso_639_1. The round trip below depends on that.
  EXPECT_EQ(written["iso6391"], "sk");
  EXPECT_FALSE(written.contains("iso_639_1"));
  EXPECT_EQ(platform::decodeText<Language>(written.dump(), wireCoding), language);

  // An empty job list is a valid department, but leaving the key out is an error.
  EXPECT_TRUE(platform::decodeText<Department>(R"({"department": "Crew", "jobs": []})", wireCoding).jobs.empty());
  EXPECT_THROW(platform::decodeText<Department>(R"({"department": "Crew"})", wireCoding), DecodingError);

  // Same id, different names: equality sees the difference, while identityOf treats both as genre
  // 18.
  Genre a{18, "Drama"}, b{18, "Dráma"};
  EXPECT_NE(a, b);
  EXPECT_EQ(identityOf(a), identityOf(b));
  EXPECT_EQ(platform::decodeText<GenreList>(R"({"genres": [{"id": 18, "name": "Drama"}]})", wireCoding).genres[0], a);
}

TEST(Reference, CertificationsMapIsOrderFree) {
  auto a = platform::decodeText<Certifications>(
      R"({"certifications": {"US": [{"certification": "R", "meaning": "Restricted", "order": 4}], "CZ": []}})",
      wireCoding);
  // Same content as a, with the countries and the inner keys in another order. Equality and the
  // hash must both ignore that order, since equal values have to hash alike.
  auto b = platform::decodeText<Certifications>(
      R"({"certifications": {"CZ": [], "US": [{"order": 4, "meaning": "Restricted", "certification": "R"}]}})",
      wireCoding);
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<Certifications>{}(a), std::hash<Certifications>{}(b));
  EXPECT_EQ(a.certifications.at("US")[0].id(), "R");
  EXPECT_TRUE(platform::decodeText<Certifications>(R"({"certifications": {}})", wireCoding).certifications.empty());
}

TEST(Reference, GenderReadsUnlistedNumbersAsUnknown) {
  // Whole numbers outside 1 to 3 decode to unknown, including 99 and -1, so a new number in a
  // reply does not fail the decode.
  const std::pair<const char*, Gender> cases[] = {{"0", Gender::unknown}, {"1", Gender::female}, {"2", Gender::male},
                                                  {"3", Gender::other},   {"4", Gender::unknown}, {"99", Gender::unknown},
                                                  {"-1", Gender::unknown}};
  for (auto [json, gender] : cases) EXPECT_EQ(platform::decodeText<Gender>(json, wireCoding), gender) << json;
  // The leniency stops at whole numbers: a quoted number, a fraction and null are still errors.
  EXPECT_THROW(platform::decodeText<Gender>(R"("1")", wireCoding), DecodingError);
  EXPECT_THROW(platform::decodeText<Gender>("1.5", wireCoding), DecodingError);
  EXPECT_THROW(platform::decodeText<Gender>("null", wireCoding), DecodingError);
  EXPECT_EQ(genderFromRawValue(2), Gender::male);
  // The raw conversion returns nullopt for 4, where decoding turns the same number into unknown.
  EXPECT_EQ(genderFromRawValue(4), std::nullopt);
  EXPECT_EQ(platform::encodeText(Gender::other), "3");
}

const char* kAccount = R"({
  "avatar": {"gravatar": {"hash": "c9e9fc152ee756a900db85757c29815d"}, "tmdb": {"avatar_path": null}},
  "id": 548, "iso_639_1": "en", "iso_3166_1": "CA", "name": "Travis Bell", "include_adult": false,
  "username": "travisbell"
})";

TEST(Account, DecodesRepliesAndTheStoredForm) {
  auto account = platform::decodeText<AccountDetails>(kAccount, wireCoding);
  EXPECT_EQ(account.avatar.gravatar.hash, "c9e9fc152ee756a900db85757c29815d");
  EXPECT_FALSE(account.avatar.tmdb.avatarPath);
  EXPECT_EQ(account.languageCode, "en");
  EXPECT_EQ(account.countryCode, "CA");

  // The exact text fixes the key order and the key spellings of the stored form. The null
  // avatar_path is left out, which makes tmdb an empty object.
  std::string stored = platform::encodeText(account, plainCoding);
  EXPECT_EQ(stored,
            R"({"id":548,"username":"travisbell","name":"Travis Bell","avatar":{"gravatar":{"hash":"c9e9fc152ee756a900db85757c29815d"},"tmdb":{}},"iso6391":"en","iso31661":"CA","includeAdult":false})");
  EXPECT_EQ(platform::decodeText<AccountDetails>(stored, plainCoding), account);
  EXPECT_EQ(platform::decodeText<AccountDetails>(stored, wireCoding), account);

  auto other = account;
  other.includeAdult = true;
  EXPECT_NE(other, account);

  auto json = platform::Json::parse(kAccount);
  // With avatar emptied, the first thing missing is gravatar, and the error path must name it
  // below its parent.
  json["avatar"] = platform::Json::object();
  try {
    platform::decode<AccountDetails>(json, wireCoding);
    // Reached only if the decode did not throw. FAIL() returns from the test and throws nothing,
    // so the handler below cannot hide it.
    FAIL();
  } catch (const DecodingError& e) {
    EXPECT_EQ(e.kind(), Kind::keyNotFound);
    EXPECT_EQ(e.path(), "avatar.gravatar");
  }
}

TEST(Account, GuestSessionExpiryIsAUtcTimeStamp) {
  using namespace std::chrono;
  const auto expected = sys_days(year(2024) / 3 / 1) + hours(8) + minutes(5) + seconds(9);
  // The time stamp is accepted with and without a trailing space, and both texts give the same
  // instant.
  for (const char* text : {"2024-03-01 08:05:09 UTC", "2024-03-01 08:05:09 UTC "}) {
    auto json = platform::Json{{"success", true}, {"guest_session_id", "abc"}, {"expires_at", text}};
    auto session = platform::decode<GuestSession>(json, authCoding);
    EXPECT_EQ(session.expiresAt, expected);
    EXPECT_EQ(session.guestSessionID, "abc");
    // The same JSON fails under the wire coding, so callers must pass authCoding for this type.
    EXPECT_THROW(platform::decode<GuestSession>(json, wireCoding), DecodingError);
  }
}

}  // namespace
}  // namespace tavek::tmdb
