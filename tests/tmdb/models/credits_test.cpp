/*
 * Checks how cast and crew entries are decoded, how much faulty input each type accepts, and what
 * is written back. Cast members replace or drop many bad values, while crew and aggregate members
 * reject more of them, with the path of the failing key in the error. The tests start from a valid
 * JSON entry, edit single keys and decode again, so each result can be traced to its edit. They
 * also separate full equality from identityOf, which ignores some differences.
 */
#include "tmdb/models/credits.hpp"

#include <gtest/gtest.h>

namespace tavek::tmdb {
namespace {

using platform::DecodingError;
using platform::Json;
using Kind = DecodingError::Kind;

Json castJson() {
  return Json::parse(R"({"adult": false, "gender": 2, "id": 819, "known_for_department": "Acting", "name": "Edward Norton",
    "original_name": "Edward Norton", "popularity": 26.99, "profile_path": "/8nytsqL59SFJTVYVrN72k6qkGgJ.jpg",
    "cast_id": 4, "character": "The Narrator", "credit_id": "52fe4250c3a36847f80149f3", "order": 0})");
}

// Gives the path of the decoding error, or "(decoded)" if there was none, so that an unexpected
// success shows up as a readable mismatch instead of an empty string.
std::string failurePath(const Json& json) {
  try {
    platform::decode<CastMember>(json, wireCoding);
  } catch (const DecodingError& e) {
    return e.path();
  }
  return "(decoded)";
}

TEST(Credits, CastMemberIsLenient) {
  auto cast = platform::decode<CastMember>(castJson(), wireCoding);
  EXPECT_EQ(cast.id, 819);
  EXPECT_EQ(cast.castID, 4);
  EXPECT_EQ(cast.gender, Gender::male);
  EXPECT_EQ(cast.profilePath->text(), "/8nytsqL59SFJTVYVrN72k6qkGgJ.jpg");
  std::vector<std::string> keys;
  // The encoded object needs a name of its own, because items() only refers to it and a temporary
  // could be gone before the loop body runs.
  const auto encoded = platform::encode(cast, wireCoding);
  for (const auto& item : encoded.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "cast_id", "credit_id", "name", "character", "gender", "profile_path",
                                            "order"}));  // written in field order

  // These edits cover the tolerated faults: a missing id becomes 0, a missing cast_id or null name
  // leaves the member empty, gender 7 becomes unknown, and an empty profile path counts as no
  // path.
  auto json = castJson();
  json.erase("id");
  json.erase("cast_id");
  json["name"] = nullptr;
  json["gender"] = 7;
  json["profile_path"] = "";
  auto lenient = platform::decode<CastMember>(json, wireCoding);
  EXPECT_EQ(lenient.id, 0);
  EXPECT_FALSE(lenient.castID);
  EXPECT_FALSE(lenient.name);
  EXPECT_EQ(lenient.gender, Gender::unknown);
  EXPECT_FALSE(lenient.profilePath);
  auto written = platform::encode(lenient, wireCoding);
  // The replaced id is written as 0 although the input had none, while empty members are left out.
  // The written form therefore differs from the input but decodes to an equal value.
  EXPECT_EQ(written["id"], 0);
  EXPECT_FALSE(written.contains("cast_id"));
  EXPECT_FALSE(written.contains("name"));
  EXPECT_EQ(platform::decodeText<CastMember>(written.dump(), wireCoding), lenient);

  json["id"] = nullptr;
  json.erase("gender");
  auto noGender = platform::decode<CastMember>(json, wireCoding);
  EXPECT_EQ(noGender.id, 0);
  EXPECT_FALSE(noGender.gender);  // absent, not unknown
  // Both objects come from the same input apart from gender, which is absent in one and unknown in
  // the other. Equality sees that difference and the identity does not.
  EXPECT_EQ(identityOf(noGender), identityOf(lenient));
  EXPECT_NE(noGender, lenient);
}

TEST(Credits, CastMemberReportsTheFirstFailureInReadingOrder) {
  auto json = castJson();
  json.erase("credit_id");
  json.erase("character");
  // With both keys missing, only the one read first is reported, so this expectation fixes
  // credit_id before character.
  EXPECT_EQ(failurePath(json), "credit_id");
  // The missing credit_id is still there, yet the wrong type of profile_path is now reported.
  // Reading therefore takes profile_path before credit_id, although encoding writes them the other
  // way round.
  json["profile_path"] = 5;
  EXPECT_EQ(failurePath(json), "profile_path");
  json = castJson();
  // Leniency has limits: null is accepted for name and id, but order must hold a value.
  json["order"] = nullptr;
  EXPECT_EQ(failurePath(json), "order");
}

TEST(Credits, CrewMemberIsStrict) {
  auto crew = platform::decodeText<CrewMember>(
      R"({"id": 7467, "credit_id": "52fe4250c3a36847f8014a11", "name": "David Fincher", "job": "Director",
          "department": "Directing", "gender": null})",
      wireCoding);
  EXPECT_EQ(crew.job, "Director");
  EXPECT_FALSE(crew.gender);
  // Encoding the decoded member and parsing the text gives a JSON copy that can be edited, and
  // shows that the written form is itself valid JSON.
  auto json = Json::parse(platform::encodeText(crew, wireCoding));
  json["name"] = nullptr;
  try {
    platform::decode<CrewMember>(json, wireCoding);
    FAIL();
  } catch (const DecodingError& e) {
    // A key that is present but null is reported as valueNotFound, and not as a missing key. The
    // same null name is accepted for a cast member.
    EXPECT_EQ(e.kind(), Kind::valueNotFound);
    EXPECT_EQ(e.path(), "name");
  }
}

Json aggregateJson() {
  return Json::parse(R"({"adult": false, "gender": 1, "id": 1223786, "known_for_department": "Acting",
    "name": "Emilia Clarke", "original_name": "Emilia Clarke", "popularity": 10.5, "profile_path": "/x.jpg",
    "roles": [{"credit_id": "5256c8af19c2956ff60479f6", "character": "Daenerys", "episode_count": 62}],
    "total_episode_count": 70, "order": 0})");
}

TEST(Credits, AggregateMembers) {
  auto member = platform::decode<AggregrateCastMember>(aggregateJson(), wireCoding);
  EXPECT_EQ(member.totalEpisodeCount, 70);  // as delivered, not the sum of the roles
  EXPECT_EQ(member.roles.at(0).episodeCount, 62);

  auto json = aggregateJson();
  // An unlisted number such as 9 still decodes as unknown, but null is refused for this type, as
  // the failure table below expects.
  json["gender"] = 9;
  json["roles"] = Json::array();
  json.erase("adult");
  json.erase("popularity");
  auto plain = platform::decode<AggregrateCastMember>(json, wireCoding);
  EXPECT_EQ(plain.gender, Gender::unknown);
  EXPECT_TRUE(plain.roles.empty());
  auto written = platform::encode(plain, wireCoding);
  // An empty list of roles is written as an empty array, because the key is required on reading
  // and leaving it out would make the output undecodable. The optional adult and popularity are
  // left out instead.
  EXPECT_EQ(written["roles"], platform::OrderedJson::array());
  EXPECT_FALSE(written.contains("adult"));
  EXPECT_FALSE(written.contains("popularity"));

  struct Case {
    void (*edit)(Json&);
    const char* path;
  };
  // Lambdas without captures convert to plain function pointers, so each row can hold its own edit
  // next to the path it must cause. The last row expects the list index in front of the inner key.
  const Case failures[] = {
      {[](Json& j) { j["gender"] = nullptr; }, "gender"},
      {[](Json& j) { j.erase("roles"); }, "roles"},
      {[](Json& j) { j["roles"][0].erase("episode_count"); }, "roles[0].episode_count"},
  };
  for (const auto& f : failures) {
    // Each row edits a fresh entry; otherwise an earlier fault would remain and could be reported
    // in place of the new one.
    auto broken = aggregateJson();
    f.edit(broken);
    try {
      platform::decode<AggregrateCastMember>(broken, wireCoding);
      ADD_FAILURE() << f.path;
    } catch (const DecodingError& e) {
      EXPECT_EQ(e.path(), f.path);
    }
  }

  auto crew = platform::decodeText<AggregrateCrewMember>(
      R"({"id": 1, "name": "A", "original_name": "A", "gender": 0, "total_episode_count": 2,
          "jobs": [{"credit_id": "c1", "job": "Writer", "episode_count": 1}, {"credit_id": "c2", "job": "Producer", "episode_count": 1}]})",
      wireCoding);
  auto swapped = crew;
  // The jobs keep their contents and only change places. Order counts for equality, but not for
  // the identity.
  std::swap(swapped.jobs[0], swapped.jobs[1]);
  EXPECT_NE(swapped, crew);
  EXPECT_EQ(identityOf(swapped), identityOf(crew));
}

}  // namespace
}  // namespace tavek::tmdb
