/*
 * Checks how Sosac show, season and episode records are decoded from JSON, compared, searched and
 * encoded again. A detail reply is one object in which "info" holds the show and the other keys
 * are seasons, each a dictionary of episodes. The tests build such replies by joining the show
 * text and generated episodes, then look them up by number. Optional members fall back when
 * absent, yet a wrong type or a missing required member fails the decoding, and error paths must
 * not reveal keys chosen by the reply.
 */
#include "sources/sosac/sosac_show_records.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

namespace tavek::sosac {
namespace {

using platform::DecodingError;
using Kind = DecodingError::Kind;

// Carries just the two required members, "b" and "n", so whatever else a decoded show holds comes
// from a fallback. It is also the "info" part of the replies below.
constexpr const char* kShow = R"({"b":"bg.jpg","n":{"en":["The Wire"],"cs":["Drát"]}})";

std::string episodeJson(int id, const std::string& streamId = "") {
  std::string json = R"({"_id":)" + std::to_string(id) + R"(,"n":{"en":"E)" + std::to_string(id) + R"("},"d":["cz"])";
  // An empty stream id leaves "l" out altogether instead of writing an empty text, which gives the
  // sorting test an episode without one.
  if (!streamId.empty()) json += R"(,"l":")" + streamId + "\"";
  return json + "}";
}

// Returns the error so that a caller can look at its kind and path. If the text decodes after all,
// a failure is recorded and a placeholder error lets the caller's remaining checks run.
DecodingError decodingErrorOf(const std::string& json) {
  try {
    platform::decodeText<SosacTVShowResponse>(json);
  } catch (const DecodingError& error) {
    return error;
  }
  ADD_FAILURE() << "decoded: " << json;
  return DecodingError(Kind::dataCorrupted, "");
}

TEST(SosacShowRecord, FallbacksAndRequiredMembers) {
  auto show = platform::decodeText<SosacTVShowItem>(kShow);
  EXPECT_EQ(show.id, 0);
  EXPECT_EQ(show.backgroundImage, "bg.jpg");
  for (const auto* list : {&show.languages, &show.originCountries, &show.directors, &show.actors, &show.scenarists,
                           &show.genres})
    EXPECT_TRUE(list->empty());
  EXPECT_FALSE(show.originCountriesISO);  // absent, not empty

  auto full = platform::decodeText<SosacTVShowItem>(R"({"_id":5,"q":"HD","i":"i","b":"b","n":{},"d":["cz"],"y":"2002",
    "c":80,"cp":100,"m":86,"mp":200,"a":15,"o":["USA"],"s":["Simon"],"f":["West"],"h":["Price"],"g":["Krimi"],
    "p":"plot","dl":60,"e":"5.1","r":"2020-01-01","z":5,"v":60,"oi":["US"]})");
  EXPECT_EQ(full.id, 5);
  EXPECT_EQ(full.quality, "HD");
  EXPECT_EQ(full.csfdRatingCount, 100);
  EXPECT_EQ(full.ageRating, 15);
  EXPECT_EQ(full.directors, std::vector<std::string>{"Simon"});
  EXPECT_EQ(full.soundType, "5.1");
  EXPECT_EQ(full.dateAdded, "2020-01-01");
  EXPECT_EQ(full.numberOfSeasons, 5);
  EXPECT_EQ(full.totalNumberOfEpisodes, 60);
  EXPECT_EQ(full.originCountriesISO, std::vector<std::string>{"US"});

  // Fallbacks cover absence only. A missing "_id" gives 0, but "_id":"5" is a type mismatch, and
  // "c":"80" is not converted to a number either.
  struct Case {
    const char* json;
    Kind kind;
  } failures[] = {{R"({"n":{}})", Kind::keyNotFound},
                  {R"({"b":"b"})", Kind::keyNotFound},
                  {R"({"_id":"5","b":"b","n":{}})", Kind::typeMismatch},
                  {R"({"b":"b","n":{},"c":"80"})", Kind::typeMismatch},
                  {R"({"b":"b","n":{},"d":"cz"})", Kind::typeMismatch}};
  for (const auto& c : failures) {
    try {
      platform::decodeText<SosacTVShowItem>(c.json);
      ADD_FAILURE() << c.json;
    } catch (const DecodingError& error) {
      EXPECT_EQ(error.kind(), c.kind) << c.json;
    }
  }
  // The first element is valid and the second lacks "b"; the whole list is refused instead of
  // keeping the good one.
  EXPECT_THROW(platform::decodeText<std::vector<SosacTVShowItem>>(std::string("[") + kShow + R"(,{"n":{}}])"),
               DecodingError);
}

TEST(SosacShowRecord, EqualityAndHashing) {
  auto a = platform::decodeText<SosacTVShowItem>(R"({"b":"b","n":{"en":["E"],"cs":["C"]},"f":["x","y"]})");
  // Same titles as `a` with the languages swapped. Equality and hash must ignore the order of the
  // title members, whereas `c` shows that the order within a list such as "f" counts.
  auto b = platform::decodeText<SosacTVShowItem>(R"({"b":"b","n":{"cs":["C"],"en":["E"]},"f":["x","y"]})");
  auto c = platform::decodeText<SosacTVShowItem>(R"({"b":"b","n":{"en":["E"],"cs":["C"]},"f":["y","x"]})");
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<SosacTVShowItem>{}(a), std::hash<SosacTVShowItem>{}(b));
  EXPECT_NE(a, c);
  std::unordered_set<SosacListedEpisode> episodes{platform::decodeText<SosacListedEpisode>(episodeJson(1)),
                                                  platform::decodeText<SosacListedEpisode>(episodeJson(1))};
  // Two equal episodes collapse into one, which needs the hash and the equality to agree.
  EXPECT_EQ(episodes.size(), 1u);
}

TEST(SosacShowRecord, SearchTitlesAndTitleTest) {
  auto show = platform::decodeText<SosacTVShowItem>(R"({"b":"b","n":{"en":["The Wire: Season"],"cs":["Drát"],"sk":[]}})");
  auto titles = show.searchTitles();
  // Sorted here because the test makes no promise about the order in which the titles come.
  std::sort(titles.begin(), titles.end());
  // Titles are lowered, stripped of accents and of the colon: "Drát" becomes "drat" and "The Wire:
  // Season" becomes "the wire season". The empty "sk" list adds nothing.
  EXPECT_EQ(titles, (std::vector<std::string>{"drat", "the wire season"}));
  EXPECT_TRUE(show.matchesTitle("DRÁT"));
  EXPECT_TRUE(show.matchesTitle("The Wire: Season"));
  EXPECT_FALSE(show.matchesTitle("The Wire"));  // a part of a title does not match
  EXPECT_FALSE(show.matchesTitle("wire season"));
}

TEST(SosacDetailReply, SeasonsAroundTheShow) {
  auto reply = platform::decodeText<SosacTVShowResponse>(std::string(R"({"info":)") + kShow + R"(,"1":{"5":)" +
                                                         episodeJson(15, "9") + R"(},"2":{}})");
  EXPECT_EQ(reply.info.backgroundImage, "bg.jpg");
  EXPECT_EQ(reply.seasons.size(), 2u);
  // Stops the test when the episode is missing, since the next lines dereference the result.
  ASSERT_TRUE(reply.episode(1, 5));
  EXPECT_EQ(reply.episode(1, 5)->id, 15);
  EXPECT_EQ(reply.episode(1, 5)->streamId, "9");
  EXPECT_FALSE(reply.episode(1, 6));
  EXPECT_FALSE(reply.episode(3, 1));
  ASSERT_TRUE(reply.episodes(2));
  EXPECT_TRUE(reply.episodes(2)->empty());  // a season with no episodes, not a missing one
  EXPECT_FALSE(reply.episodes(3));

  auto only = platform::decodeText<SosacTVShowResponse>(std::string(R"({"info":)") + kShow + "}");
  EXPECT_TRUE(only.seasons.empty());
  EXPECT_TRUE(only.seasonNumbers().empty());

  // Here "info" comes after a season, so its place in the object does not matter; the list type
  // holds it as showInfo.
  auto list = platform::decodeText<SosacEpisodeListResponse>(std::string(R"({"1":{},"info":)") + kShow + "}");
  EXPECT_EQ(list.showInfo.backgroundImage, "bg.jpg");
  EXPECT_EQ(list.seasons.count("1"), 1u);
}

TEST(SosacDetailReply, KeysAreTextsAsReceived) {
  auto reply = platform::decodeText<SosacTVShowResponse>(std::string(R"({"info":)") + kShow +
                                                         R"(,"01":{"05":)" + episodeJson(1) + R"(},"1":{},"02":{},"x":{},"-3":{}})");
  EXPECT_FALSE(reply.episode(1, 5));  // "01" is not "1"
  // The keys are read as numbers and sorted: "-3", "01", "1" and "02" give -3, 1, 1, 2. "x" is no
  // number and drops out, while "01" and "1" both stay, so a number can occur twice.
  EXPECT_EQ(reply.seasonNumbers(), (std::vector<std::int64_t>{-3, 1, 1, 2}));
  // Lookup turns the number into text, so 2 does not find "02" even though seasonNumbers() lists a
  // 2.
  EXPECT_FALSE(reply.episodes(2));  // looks for "2"

  auto sorted = platform::decodeText<SosacTVShowResponse>(std::string(R"({"info":)") + kShow + R"(,"1":{"a":)" +
                                                          episodeJson(1, "10") + R"(,"b":)" + episodeJson(2, "9") +
                                                          R"(,"c":)" + episodeJson(3) + "}}");
  auto episodes = sorted.episodes(1);
  ASSERT_TRUE(episodes);
  std::vector<std::int64_t> ids;
  for (const auto& e : *episodes) ids.push_back(e.id);
  // Stream ids order as numbers, and an episode without one comes first: none (3), 9 (2), 10 (1).
  // Compared as text, "10" would come before "9".
  EXPECT_EQ(ids, (std::vector<std::int64_t>{3, 2, 1}));
}

TEST(SosacDetailReply, Failures) {
  auto missing = decodingErrorOf(R"({"1":{}})");
  EXPECT_EQ(missing.kind(), Kind::dataCorrupted);
  EXPECT_EQ(missing.detail().str(), "Missing 'info' key");
  // A null "info" is told apart from an absent one, which gives dataCorrupted above.
  EXPECT_EQ(decodingErrorOf(R"({"info":null})").kind(), Kind::valueNotFound);
  // "Info" is a season, and a show is no episode dictionary.
  decodingErrorOf(std::string(R"({"info":)") + kShow + R"(,"Info":)" + kShow + "}");
  // One bad episode fails the whole reply.
  auto bad = decodingErrorOf(std::string(R"({"info":)") + kShow + R"(,"1":{"1":{"_id":1,"n":{}}}})");
  EXPECT_EQ(bad.kind(), Kind::keyNotFound);
  // A season and an episode are keys the reply chose: the place gives their order and size.
  EXPECT_EQ(bad.path(), "[key 0: a key of 1 bytes][key 0: a key of 1 bytes].d");
  EXPECT_EQ(decodingErrorOf(R"([])").kind(), Kind::typeMismatch);

  // Never their text, whatever it holds; the show's own fields keep their names.
  const std::string key = "S3CR3T season";
  auto named = decodingErrorOf(std::string(R"({"info":)") + kShow + R"(,")" + key + R"(":{"e":{"_id":1,"n":{}}}})");
  // The 13 bytes are the length of "S3CR3T season": six, a space and six. The length and position
  // help to find the key without printing it.
  EXPECT_EQ(named.path(), "[key 0: a key of 13 bytes][key 0: a key of 1 bytes].d");
  EXPECT_EQ(named.consoleText().str().find("S3CR3T"), std::string::npos) << named.consoleText().str();
  EXPECT_EQ(decodingErrorOf(R"({"info":{"_id":"x","n":{}}})").path(), "info._id");
}

TEST(SosacDetailReply, EncodingShapes) {
  auto reply = platform::decodeText<SosacTVShowResponse>(std::string(R"({"info":)") + kShow + R"(,"1":{}})");
  // Encoding does not mirror the reply: seasons sit beside "info" when read but under one
  // "seasons" member when written. Do not expect the encoded text to decode again as a detail
  // reply.
  auto json = platform::encode(reply);
  EXPECT_EQ(json.size(), 2u);
  EXPECT_TRUE(json.contains("seasons") && json.contains("info"));
  // Fallback values are written out, so the id appears as 0 and the languages as an empty list,
  // while an absent optional such as "oi" is left out.
  EXPECT_EQ(json["info"]["_id"], 0);
  EXPECT_EQ(json["info"]["d"], platform::OrderedJson::array());
  EXPECT_FALSE(json["info"].contains("oi"));
  auto list = platform::encode(platform::decodeText<SosacEpisodeListResponse>(std::string(R"({"info":)") + kShow + "}"));
  EXPECT_EQ(list.size(), 2u);
  EXPECT_TRUE(list.contains("showInfo") && list.contains("seasons"));
}

}  // namespace
}  // namespace tavek::sosac
