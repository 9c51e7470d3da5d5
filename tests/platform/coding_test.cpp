/*
 * Pins down how records, enums, numbers, URLs and dates pass between JSON text and C++ values. The
 * records declared first supply the shapes; one shared reply text is decoded, encoded again and
 * compared, and later tests overlay single bad fields on it. Failures are checked by kind, by
 * coding path and often by exact message, because the messages must locate a fault without
 * repeating the reply's content. The remaining tests cover time zones, the range of the clock, the
 * size limit applied before parsing, and hashing.
 */
#include "platform/coding.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <unordered_set>

namespace tavek::platform {
namespace {

using Kind = DecodingError::Kind;

enum class Colour { red, green, blue };
// Raw texts match exactly, case included: "Red" is a decoding error, since this enum has no
// fallback.
TAVEK_ENUM_CODING(Colour, {Colour::red, "red"}, {Colour::green, "green"}, {Colour::blue, "blue"})

enum class Level { unknown = 0, low = 1, high = 2 };
// The fallback applies when decoding a document, so the unlisted 9 in kSample becomes unknown. A
// direct enumFromRaw<Level> lookup of 4 still returns nullopt.
TAVEK_ENUM_CODING_FALLBACK(Level, Level::unknown, {Level::unknown, 0}, {Level::low, 1}, {Level::high, 2})

struct Inner {
  std::int64_t id = 0;
  std::optional<std::string> note;
  bool operator==(const Inner&) const = default;
  TAVEK_CODABLE(Inner, id, note)
};

// Holds one field for each kind of value the coding handles, so a single round trip exercises them
// all. The order in the table below is also the order in which keys are written and in which the
// first failure is found.
struct Sample {
  std::int64_t count = 0;
  double score = 0;
  float ratio = 0;
  bool flag = false;
  std::string name;
  Url posterPath;
  std::optional<Url> backdropPath;
  std::optional<CivilDate> releaseDate;
  std::optional<Colour> colour;
  Level level = Level::unknown;
  std::vector<Inner> items;
  std::map<std::string, std::vector<std::int64_t>> groups;
  std::string countryCode;
  std::int64_t fallbackId = 0;
  std::optional<std::string> quality;
  bool operator==(const Sample&) const = default;
  // A plain string replaces the key before case conversion: "iso_3166_1" converts to "iso31661" on
  // reading, so that is the key given. wire() instead fixes the text used in the document, here a
  // misspelt key that must stay misspelt.
  TAVEK_CODABLE(Sample, count, score, ratio, flag, name, posterPath, backdropPath, releaseDate, colour, level, items,
                groups, (countryCode, "iso31661"), (fallbackId, "fallbackId", DefaultIfAbsent),
                (quality, wire("quailty")))
};

// Each oddity here has a matching expectation: a space in a path, an empty optional URL, an
// unlisted level, a null note, a map key with an underscore, an unknown key, and no fallbackId at
// all.
const char* kSample = R"({
  "count": 3, "score": 7, "ratio": 0.667, "flag": true, "name": "Dune",
  "poster_path": "/a b.jpg", "backdrop_path": "", "release_date": "2024-03-01",
  "colour": "green", "level": 9,
  "items": [{"id": 1, "note": null}, {"id": 2, "note": "x"}],
  "groups": {"US_x": [1, 2], "cz": []},
  "iso_3166_1": "CZ", "quailty": "1080p", "ignored_key": {"deep": [1, 2]}
})";

TEST(Coding, KeyConversionReading) {
  // Outer underscores survive while inner runs act as one separator, so "a__b" gives "aB". A text
  // without inner underscores is returned untouched, which is why "alreadyCamel" keeps its capital
  // although "URL_PATH" is lowered to "urlPath".
  const std::pair<const char*, const char*> cases[] = {
      {"poster_path", "posterPath"},   {"base_url", "baseUrl"}, {"guest_session_id", "guestSessionId"},
      {"iso_3166_1", "iso31661"},      {"iso_639_1", "iso6391"}, {"id", "id"},
      {"alreadyCamel", "alreadyCamel"}, {"_private_key_", "_privateKey_"}, {"__x__", "__x__"},
      {"a__b", "aB"},                  {"URL_PATH", "urlPath"}, {"___", "___"}, {"", ""},
      {"crème_brûlée", "crèmeBrûlée"}};
  for (auto [wire, key] : cases) EXPECT_EQ(snakeToCamel(wire), key) << wire;
}

TEST(Coding, KeyConversionWriting) {
  // In a run of capitals the last one starts the next word when a small letter follows:
  // "baseURLPath" splits as base, URL, Path. Digits start no word, so "iso31661" stays whole. The
  // conversion is not an exact inverse of snakeToCamel: "imdbID" becomes "imdb_id", which reads
  // back as "imdbId".
  const std::pair<const char*, const char*> cases[] = {
      {"posterPath", "poster_path"}, {"baseUrl", "base_url"},   {"guestSessionId", "guest_session_id"},
      {"requestToken", "request_token"}, {"iso31661", "iso31661"}, {"id", "id"},
      {"imdbID", "imdb_id"},         {"baseURLPath", "base_url_path"}, {"aBCd", "a_b_cd"}, {"quailty", "quailty"},
      {"episode2Title", "episode2_title"}, {"", ""}};
  for (auto [key, wire] : cases) EXPECT_EQ(camelToSnake(key), wire) << key;
}

TEST(Coding, DecodesEveryKindAndRoundTrips) {
  auto s = decodeText<Sample>(kSample, snakeCaseCoding);
  EXPECT_EQ(s.count, 3);
  EXPECT_EQ(s.score, 7.0);
  EXPECT_EQ(s.ratio, 0.667f);
  EXPECT_EQ(s.posterPath.text(), "/a%20b.jpg");
  EXPECT_FALSE(s.backdropPath);  // "" in an optional URL is absent
  EXPECT_EQ(s.releaseDate, CivilDate(std::chrono::year(2024), std::chrono::March, std::chrono::day(1)));
  EXPECT_EQ(s.colour, Colour::green);
  EXPECT_EQ(s.level, Level::unknown);  // fallback
  ASSERT_EQ(s.items.size(), 2u);
  EXPECT_FALSE(s.items[0].note);
  EXPECT_EQ(s.groups.at("US_x"), (std::vector<std::int64_t>{1, 2}));  // map keys never converted
  EXPECT_EQ(s.countryCode, "CZ");
  // The key is missing from kSample; DefaultIfAbsent leaves the member's initial value instead of
  // raising keyNotFound.
  EXPECT_EQ(s.fallbackId, 0);
  EXPECT_EQ(s.quality, "1080p");

  auto written = encode(s, snakeCaseCoding);
  EXPECT_FALSE(written.contains("backdrop_path"));
  // Writing cannot restore the underscores around digits, so the key differs from the one in the
  // reply. It still decodes, because "iso31661" passes through snakeToCamel unchanged.
  EXPECT_EQ(written["iso31661"], "CZ");
  EXPECT_EQ(written["quailty"], "1080p");
  // The float is written with the digits a float needs. Widened to double first, it would print as
  // 0.66699999 and further digits.
  EXPECT_EQ(written["ratio"].dump(), "0.667");
  EXPECT_EQ(written.begin().key(), "count");  // table order
  EXPECT_EQ(decodeText<Sample>(written.dump(), snakeCaseCoding), s);
  // Without options the writer keeps the member names as they are, so the text has to be read with
  // exactCoding.
  EXPECT_EQ(decodeText<Sample>(encodeText(s), exactCoding), s);
  EXPECT_TRUE(encode(s).contains("posterPath"));
}

TEST(Coding, RequiredAndOptionalAgainstMissingAndNull) {
  // For rows with ok set, kind and path are placeholders; they are compared only in the catch
  // branch.
  struct Case {
    const char* json;
    bool ok;
    Kind kind;
    const char* path;
  };
  // A missing key, a null and a wrong type are three different kinds. 7.5 is a number, so it
  // counts as corrupted data and not as a type mismatch. For an optional, missing and null both
  // mean absent, but a wrong type is still an error.
  const Case cases[] = {
      {R"({"id": 1})", true, {}, ""},
      {R"({"id": 1, "note": null})", true, {}, ""},
      {R"({})", false, Kind::keyNotFound, "id"},
      {R"({"id": null})", false, Kind::valueNotFound, "id"},
      {R"({"id": "1"})", false, Kind::typeMismatch, "id"},
      {R"({"id": 7.5})", false, Kind::dataCorrupted, "id"},
      {R"({"id": 1, "note": 5})", false, Kind::typeMismatch, "note"},
      {R"([1])", false, Kind::typeMismatch, ""},
  };
  for (const auto& c : cases) {
    try {
      auto inner = decodeText<Inner>(c.json);
      EXPECT_TRUE(c.ok) << c.json;
      EXPECT_FALSE(inner.note);
      EXPECT_FALSE(encode(inner).contains("note"));
    } catch (const DecodingError& e) {
      EXPECT_FALSE(c.ok) << c.json << ": " << e.what();
      EXPECT_EQ(e.kind(), c.kind) << c.json;
      EXPECT_EQ(e.path(), c.path) << c.json;
    }
  }
}

TEST(Coding, NumbersFlagsAndTexts) {
  EXPECT_EQ(decode<double>(Json::parse("7")), 7.0);
  EXPECT_EQ(decode<std::int64_t>(Json::parse("7.0")), 7);
  EXPECT_EQ(decode<std::int64_t>(Json::parse("-9223372036854775808")), INT64_MIN);
  // One above the largest int64, next to the smallest value that does fit.
  EXPECT_THROW(decode<std::int64_t>(Json::parse("9223372036854775808")), DecodingError);
  EXPECT_THROW(decode<std::int64_t>(Json::parse("1e300")), DecodingError);
  // This is 2 to the power 32; a plain narrowing to a 32-bit int would give 0 without any sign of
  // trouble.
  EXPECT_THROW(decode<int>(Json::parse("4294967296")), DecodingError);
  EXPECT_THROW(decode<float>(Json::parse("1e39")), DecodingError);
  EXPECT_THROW(decode<bool>(Json::parse("1")), DecodingError);
  EXPECT_THROW(decode<std::string>(Json::parse("1")), DecodingError);
  EXPECT_THROW(decode<Url>(Json::parse(R"("")")), DecodingError);          // required URL stays strict
  EXPECT_THROW(decode<Url>(Json::parse(R"("http://h:x/")")), DecodingError);
  EXPECT_THROW(decode<CivilDate>(Json::parse(R"("")")), DecodingError);
  // Only the empty text counts as absent for an optional date. Month 13 is an error even there.
  EXPECT_THROW(decode<std::optional<CivilDate>>(Json::parse(R"("2024-13-01")")), DecodingError);
  EXPECT_FALSE(decode<std::optional<CivilDate>>(Json::parse(R"("")")));
  EXPECT_EQ(decode<std::optional<std::string>>(Json::parse(R"("")")), "");  // plain text keeps ""
  // JSON has no notation for NaN, so the encoder must refuse it.
  EXPECT_THROW(encode(std::nan("")), EncodingError);
  EXPECT_THROW(decode<Colour>(Json::parse(R"("Red")")), DecodingError);
  EXPECT_EQ(enumFromRaw<Colour>("blue"), Colour::blue);
  EXPECT_EQ(enumFromRaw<Level>(std::int64_t{4}), std::nullopt);
  EXPECT_EQ(enumRawText(Colour::red), "red");
}

// Sets TZ for the lifetime of the object and puts the earlier state back, even when an assertion
// or exception leaves the block early. The environment belongs to the whole process, so no other
// thread may be reading it meanwhile.
class TimeZoneScope {
 public:
  explicit TimeZoneScope(const char* zone) {
    const char* old = std::getenv("TZ");
    // Copied at once, because setenv may invalidate the pointer getenv returned.
    if (old) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~TimeZoneScope() {
    if (old_) setenv("TZ", old_->c_str(), 1); else unsetenv("TZ");
    tzset();
  }
 private:
  // Empty means TZ was not set, which the destructor restores with unsetenv; a TZ set to "" is a
  // different state.
  std::optional<std::string> old_;
};

TEST(Coding, DatesIgnoreTheLocalTimeZone) {
  using namespace std::chrono;
  const auto instant = sys_days(year(2024) / 3 / 1) + hours(12) + minutes(30) + seconds(5);
  // One zone lies behind UTC and one ahead, so a stray local conversion shifts the day in one
  // direction or the other. Midnight UTC on 1 March, for example, is still 29 February in Los
  // Angeles.
  for (const char* zone : {"America/Los_Angeles", "Asia/Tokyo"}) {
    TimeZoneScope scope(zone);
    EXPECT_EQ(decode<CivilDate>(Json("2024-03-01")), year(2024) / 3 / 1) << zone;
    EXPECT_EQ(encode(CivilDate(year(2024) / 3 / 1)), "2024-03-01") << zone;
    const CodingOptions auth{KeyStrategy::snakeCase, DateFormat::tmdbAuth};
    EXPECT_EQ(decode<Timestamp>(Json("2024-03-01 12:30:05 UTC"), auth), instant) << zone;
    // The form ends in a space when written, but is read with or without it.
    EXPECT_EQ(decode<Timestamp>(Json("2024-03-01 12:30:05 UTC "), auth), instant) << zone;
    EXPECT_EQ(encode(Timestamp(instant), auth), "2024-03-01 12:30:05 UTC ") << zone;
    EXPECT_THROW(decode<Timestamp>(Json("2024-03-01"), auth), DecodingError);
    EXPECT_THROW(decode<Timestamp>(Json("2024-03-01 12:30:05 UTC"), CodingOptions{KeyStrategy::snakeCase, DateFormat::day}),
                 DecodingError);
    // 14:30:05.250 at two hours ahead of UTC is 12:30:05.250 UTC, hence the instant plus 250 ms.
    EXPECT_EQ(decode<Timestamp>(Json("2024-03-01T14:30:05.250+02:00")), instant + milliseconds(250)) << zone;
    EXPECT_EQ(encode(Timestamp(instant + milliseconds(250))), "2024-03-01T12:30:05.250Z");
  }
}

TEST(Coding, DatesTheClockCannotHoldAreDecodingErrorsNotWrappedRound) {
  using namespace std::chrono;
  const CodingOptions auth{KeyStrategy::snakeCase, DateFormat::tmdbAuth};
  const CodingOptions day{KeyStrategy::snakeCase, DateFormat::day};
  struct Case {
    const char* text;
    CodingOptions options;
  };
  // The expected limits are those of a signed 64-bit count of nanoseconds around 1970, roughly 292
  // years either way. Multiplying a date outside them up to nanoseconds would overflow and yield a
  // plausible but wrong date, so every format must check the range first.
  for (const auto& c : {Case{"9999-12-31T23:59:59Z", exactCoding}, Case{"1013-12-12T20:00:00.5+01:00", exactCoding},
                        Case{"2262-04-12T00:00:00Z", exactCoding}, Case{"1013-12-12 20:00:00 UTC", auth},
                        Case{"9999-12-31 23:59:59 UTC", auth}, Case{"9999-12-31", day}, Case{"1600-01-01", day}}) {
    EXPECT_THROW(decode<Timestamp>(Json(c.text), c.options), DecodingError) << c.text;
  }
  // The edges of the range still read as themselves.
  EXPECT_EQ(decode<Timestamp>(Json("2262-04-11T00:00:00Z")), sys_days(year(2262) / 4 / 11));
  EXPECT_EQ(decode<Timestamp>(Json("1677-09-22"), day), sys_days(year(1677) / 9 / 22));

  // Seconds as stored in the defaults file.
  EXPECT_EQ(timestampFromSeconds(1e9), Timestamp(seconds(1'000'000'000)));
  // The second argument moves the epoch: 978307200 - 5 = 978307195 seconds after 1970.
  EXPECT_EQ(timestampFromSeconds(-5, seconds(978307200)), Timestamp(seconds(978307195)));
  for (double bad : {1e11, -1e11, 9.3e9, 1e300, std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN()})
    EXPECT_EQ(timestampFromSeconds(bad), std::nullopt) << bad;
  // 9.2e9 seconds fits alone, the limit being about 9.223e9, but with the epoch added it comes to
  // 10178307200. The check has to cover the sum.
  EXPECT_EQ(timestampFromSeconds(9.2e9, seconds(978307200)), std::nullopt);
}

TEST(Coding, ARepliesTreeIsBoundedBeforeItIsBuilt) {
  auto array = [](std::size_t count, const std::string& element) {
    std::string text = "[";
    for (std::size_t i = 0; i < count; ++i) text += (i ? "," : "") + element;
    return text + "]";
  };
  // Dense hostile replies: a few MB of text that would take hundreds of MB parsed.
  std::string members = "{";
  for (int i = 0; i < 400'000; ++i) members += (i ? ",\"" : "\"") + std::to_string(i) + "\":0";
  members += "}";
  // Four shapes that are cheap as text and costly as a tree: empty objects, bare numbers, nested
  // arrays and object members. The first is only about 1.2 MB long.
  for (const auto& hostile : {array(400'000, "{}"), array(4'000'000, "0"), array(400'000, "[1]"), members}) {
    try {
      (void)parseJson(hostile);
      ADD_FAILURE() << "parsed " << hostile.size() << " bytes";
    } catch (const DecodingError& error) {
      EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
      // Matching the wording shows that the size limit refused the text, not a syntax error in the
      // generated JSON.
      EXPECT_NE(std::string(error.what()).find("too many values"), std::string::npos) << error.what();
    }
  }
  // A realistic large reply reads.
  const std::string record =
      R"({"id":1,"title":"A film with a fairly long title","popularity":12.5,"genre_ids":[18,80],"adult":false})";
  // About 2 MB of text, longer than some of the refused ones above, so the limit cannot be a plain
  // cap on text length.
  EXPECT_EQ(parseJson(array(20'000, record)).size(), 20'000u);
  // The estimate counts what the tree holds: values, members, elements and long strings.
  EXPECT_LT(jsonTreeBytes("[]"), jsonTreeBytes("[0]"));
  EXPECT_LT(jsonTreeBytes("[0]"), jsonTreeBytes("[0,0]"));
  EXPECT_LT(jsonTreeBytes("{}"), jsonTreeBytes(R"({"a":0})"));
  EXPECT_LT(jsonTreeBytes(R"(["short"])") + 100, jsonTreeBytes("[\"" + std::string(100, 'x') + "\"]"));
  // Brackets, commas and colons inside a string are content. Both strings have five characters, so
  // the estimates must be equal.
  EXPECT_EQ(jsonTreeBytes(R"({"a":"[,,,]"})"), jsonTreeBytes(R"({"a":"{,:,}"})"));
}

TEST(Coding, ErrorsNameTheCodingPath) {
  try {
    // The first three items are valid, so the failure carries index 3, counted from 0.
    decodeText<Sample>(R"({"count": 1, "score": 1, "ratio": 1, "flag": true, "name": "", "poster_path": "/p",
      "level": 1, "items": [{"id": 1}, {"id": 2}, {"id": 3}, {"note": "x"}], "groups": {}, "iso_3166_1": ""})",
                       snakeCaseCoding);
    FAIL();
  } catch (const DecodingError& e) {
    EXPECT_EQ(e.path(), "items[3].id");
    EXPECT_EQ(e.kind(), Kind::keyNotFound);
    EXPECT_EQ(std::string(e.what()), "key not found at items[3].id: the key is missing");
  }
  try {
    // The key "cz" appears in the path as position 0 and a length of 2 bytes, and the final [1] is
    // the text "2" among integers.
    decode<std::vector<Sample>>(Json::parse(R"([{"count": 1, "score": 1, "ratio": 1, "flag": true, "name": "",
      "poster_path": "/p", "level": 1, "items": [], "groups": {"cz": [1, "2"]}, "iso_3166_1": ""}])"), snakeCaseCoding);
    FAIL();
  } catch (const DecodingError& e) {
    // The map's key is the reply's text: its place and size, never the key.
    EXPECT_EQ(e.path(), "[0].groups[key 0: a key of 2 bytes][1]");
    EXPECT_EQ(e.kind(), Kind::typeMismatch);
  }
  EXPECT_THROW(decodeText<Inner>("{\"id\": 1"), DecodingError);
  EXPECT_THROW(decodeText<Json>(std::string(100000, '[')), DecodingError);
}

// The parser quotes the bytes it read last; in a token reply those are the token.
TEST(Coding, MalformedTextErrorsNameThePlaceNotTheText) {
  // The text breaks off inside a string, has a raw line break inside one, or lacks the opening
  // quote, so the parser stops at a different point around the token each time.
  for (const char* text : {"{\"access_token\": \"T0KENVALUE", "{\"access_token\": \"T0KENVALUE\n\"}",
                           "{\"access_token\": T0KENVALUE}"}) {
    try {
      parseJson(text);
      ADD_FAILURE() << text;
    } catch (const DecodingError& e) {
      EXPECT_EQ(e.kind(), Kind::dataCorrupted);
      const std::string what = e.what();
      EXPECT_NE(what.find("parse error at line "), std::string::npos) << what;
      EXPECT_EQ(what.find("T0KEN"), std::string::npos) << what;
      EXPECT_EQ(what.find("json.exception"), std::string::npos) << what;
    }
  }
}

// A text an error quotes is redacted whole before it is cut: a password that the cut would part
// from the "@" that marks it never shows, wherever the cut falls.
TEST(Coding, AnErrorQuotesNoPartOfASecretItCuts) {
  const std::string secret = "Pr0xyPassw0rdAcrossTheCut";
  // The password starts 16 characters after the filler, so its offset moves from 46 to 86 and a
  // cut at a fixed length falls before, inside or after it.
  for (std::size_t filler = 30; filler <= 70; ++filler) {
    const std::string text = std::string(filler, 'x') + " http://apiuser:" + secret + "@proxy.example:3128";
    try {
      // dump() quotes and escapes the text, so it parses as a JSON string and fails as a date, the
      // error that quotes its input.
      decodeText<CivilDate>(nlohmann::json(text).dump());
      ADD_FAILURE() << text;
    } catch (const DecodingError& e) {
      const std::string what = e.what();
      // Looks for every run of 8 characters, since a cut could leave a fragment that a search for
      // the whole password would miss.
      for (std::size_t at = 0; at + 8 <= secret.size(); ++at)
        ASSERT_EQ(what.find(secret.substr(at, 8)), std::string::npos) << filler << ": " << what;
    }
  }
}

// A value that cannot be read is the reply's text (it may echo a request or hold a secret): the
// error names its place, what was expected and the value's size, never the value.
TEST(Coding, AnUnreadableValueIsNamedByItsPlaceNotItsText) {
  // json holds the one field to replace in kSample, what the complete expected message. The byte
  // counts are those of the bad value: "Zq8-03-31" is 9 bytes.
  struct Row {
    std::string json;
    std::string what;
  } rows[] = {
      {R"({"poster_path": "http://Zq8 x/"})", "data corrupted at poster_path: invalid URL text of 13 bytes"},
      {R"({"release_date": "Zq8-03-31"})", "data corrupted at release_date: date text of 9 bytes is not in the form yyyy-MM-dd"},
      {R"({"colour": "Zq8purple"})", "data corrupted at colour: cannot read a text of 9 bytes as one of the listed values"},
      {R"({"count": 8123456789012345678901})", "data corrupted at count: the number does not fit"},
      {R"({"count": 8123.5})", "data corrupted at count: the number is not a whole number"},
      {R"({"ratio": 8e300})", "data corrupted at ratio: the number does not fit a single-precision real"},
      {R"({"items": [{"id": 1}, {"id": "Zq8"}]})", "type mismatch at items[1].id: expected an integer, found string"},
  };
  for (const auto& row : rows) {
    // Every field before the broken one is valid, so that the broken one is the first failure.
    Json json = Json::parse(kSample);
    const Json broken = Json::parse(row.json);
    for (const auto& [key, value] : broken.items()) json[key] = value;
    try {
      decodeText<Sample>(json.dump(), snakeCaseCoding);
      ADD_FAILURE() << row.json;
    } catch (const DecodingError& e) {
      EXPECT_EQ(std::string(e.what()), row.what) << row.json;
      EXPECT_EQ(std::string(e.what()).find("Zq8"), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find("8123"), std::string::npos) << e.what();
    }
  }
}

TEST(Coding, EqualityAndHashCoverEveryField) {
  auto a = decodeText<Sample>(kSample, snakeCaseCoding);
  auto b = a;
  EXPECT_EQ(std::hash<Sample>{}(a), std::hash<Sample>{}(b));
  b.quality = "720p";  // the last field
  EXPECT_NE(a, b);
  EXPECT_NE(std::hash<Sample>{}(a), std::hash<Sample>{}(b));
  b = a;
  // The two zeros compare equal although their bits differ, so the hash must not be taken from the
  // raw bits, or equal records would land in different buckets.
  b.ratio = -0.0f;
  a.ratio = 0.0f;
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<Sample>{}(a), std::hash<Sample>{}(b));
  // The first and third elements are equal, so two remain; the absent note keeps the first apart
  // from the second.
  std::unordered_set<Inner> set{{1, std::nullopt}, {1, std::string("x")}, {1, std::nullopt}};
  EXPECT_EQ(set.size(), 2u);
}

struct Fixed {
  std::string userName;
  bool operator==(const Fixed&) const = default;
  // The record's own strategy overrides the caller's in both directions. Under snakeCaseCoding
  // "user_name" would otherwise convert to userName as well and compete with the exact key.
  TAVEK_CODABLE_WITH_KEYS(Fixed, KeyStrategy::exact, userName)
};

TEST(Coding, RecordWithItsOwnKeyStrategy) {
  EXPECT_EQ(decodeText<Fixed>(R"({"userName": "a", "user_name": "b"})", snakeCaseCoding).userName, "a");
  EXPECT_TRUE(encode(Fixed{"a"}, snakeCaseCoding).contains("userName"));
}

}  // namespace
}  // namespace tavek::platform
