/*
 * Checks how backend records are read from JSON text, written back and turned into display text.
 * Replies go through `decodeReply`, which either yields a record or throws an error carrying the
 * path of the member that failed; bodies go the other way through `encodeBody`. Many cases
 * therefore feed a small literal and compare either the failing path or the written JSON. The
 * later tests build `MediaAssetInfo` values by hand and compare the texts derived from them. The
 * tests share constant JSON and helper functions but no mutable state, so they can run in any
 * order.
 */
#include <gtest/gtest.h>

#include "backend/records.hpp"
#include "backend/video_analysis.hpp"

namespace tavek::backend {
namespace {

using platform::DecodingError;

// A decoding error is not caught here, so an unexpected failure ends the calling test as an
// uncaught exception instead of yielding a half-filled record.
template <class T>
T read(const std::string& text) {
  return decodeReply<T>(text);
}

// Turns a decoding failure into a string that can be compared in one line. Only `DecodingError` is
// caught; another exception type escapes and fails the test, so a wrong error class cannot pass
// for a wrong key.
template <class T>
std::string failingKey(const std::string& text) {
  try {
    decodeReply<T>(text);
  } catch (const DecodingError& e) {
    return e.path();
  }
  return "<read>";
}

// Both spellings name the same instant: 12:20:30 at +02:00 is 10:20:30 UTC, and formatting gives
// the UTC form with Z. The rejected texts cover a fraction, a day that February lacks, a space in
// place of T, a missing zone, hour 24 and the empty string. The years 9999 and 1013 are well
// formed yet refused, so a valid shape alone is not enough.
TEST(BackendCoding, DatesAcceptZuluAndOffsetsButNoFractions) {
  auto z = parseWholeSecondDate("2024-05-01T10:20:30Z");
  auto offset = parseWholeSecondDate("2024-05-01T12:20:30+02:00");
  ASSERT_TRUE(z && offset);
  EXPECT_EQ(*z, *offset);
  EXPECT_EQ(formatDate(*z), "2024-05-01T10:20:30Z");
  for (const char* bad : {"2024-05-01T10:20:30.5Z", "2024-02-30T10:20:30Z", "2024-05-01 10:20:30Z",
                          "2024-05-01T10:20:30", "2024-05-01T24:00:00Z", "9999-12-31T23:59:59Z",
                          "1013-12-12T20:00:00+01:00", ""}) {
    EXPECT_FALSE(parseWholeSecondDate(bad)) << bad;
  }
}

// A number counts as whole by its value, not its spelling, so 4.0 reads as 4. The lower limit
// itself is accepted, while 9223372036854775808 is one above the largest signed 64-bit value and
// must fail rather than wrap. 1e30 is whole but far out of range. Text, booleans and null are
// never converted.
TEST(BackendCoding, IntegersMustBeWholeAndWithin64Bits) {
  EXPECT_EQ(platform::decode<std::int64_t>(Json::parse("4")), 4);
  EXPECT_EQ(platform::decode<std::int64_t>(Json::parse("4.0")), 4);
  EXPECT_EQ(platform::decode<std::int64_t>(Json::parse("-9223372036854775808")), INT64_MIN);
  for (const char* bad : {"4.5", "\"4\"", "9223372036854775808", "1e30", "true", "null"}) {
    EXPECT_THROW(platform::decode<std::int64_t>(Json::parse(bad)), DecodingError) << bad;
  }
}

TEST(BackendCoding, HostileNestingIsAnErrorNotACrash) {
  // A reader that recurses once per bracket could exhaust the stack on 100000 open arrays. The
  // input must end in the same `DecodingError` as the merely cut-off object below, so callers need
  // to handle one kind of failure.
  std::string deep(100000, '[');
  EXPECT_THROW(decodeReply<User>(deep), DecodingError);
  EXPECT_THROW(decodeReply<User>("{\"a\":"), DecodingError);
}

// Which member a reply fails on, or "<read>" when it reads. Each line is one rule of the tables.
TEST(BackendRecords, StrictRequiredAndOptionalMembers) {
  // Holds the remaining required members without the id, so the cases below can supply the id as
  // text, as a number or next to a wrongly typed avatar while the rest stays valid.
  const std::string user = R"("username":"u","discriminator":"0001","flags":0)";
  EXPECT_EQ(failingKey<User>("{\"id\":\"7\"," + user + "}"), "<read>");
  EXPECT_EQ(failingKey<User>("{\"id\":7," + user + "}"), "id");  // the user's id is text
  EXPECT_EQ(failingKey<User>(R"({"id":"7","username":"u","flags":0})"), "discriminator");
  EXPECT_EQ(failingKey<User>(R"({"id":"7","username":"u","discriminator":"1","flags":null})"), "flags");
  // Keys match by exact case: `ID` is treated as an unknown member, and the lower-case `id` is
  // then reported as absent.
  EXPECT_EQ(failingKey<User>(R"({"ID":"7","username":"u","discriminator":"1","flags":1})"), "id");
  // An optional member may be missing, but when present it must have the right type; the number 5
  // is not dropped quietly.
  EXPECT_EQ(failingKey<User>("{\"id\":\"7\",\"avatar\":5," + user + "}"), "avatar");

  EXPECT_EQ(failingKey<Rating>(R"({"id":1,"user_id":2,"title_id":3,"value":4,"created_at":"2024-05-01T10:20:30.5Z"})"),
            "created_at");
  // For a map, the path gives the position and byte length of the key instead of its text: `db` is
  // entry 0 and 2 bytes long. Text chosen by the server therefore stays out of the error path.
  EXPECT_EQ(failingKey<HealthCheckResponse>(R"({"status":"ok","services":{"db":1}})"), "services[key 0: a key of 2 bytes]");
  EXPECT_EQ(failingKey<HealthCheckResponse>(R"({"status":"ok","services":{"db":{}}})"), "services[key 0: a key of 2 bytes]");
  // An error inside a list names the element as well, so the missing member of the first result is
  // reported as `results[0].content_type`.
  EXPECT_EQ(failingKey<SearchResponse>(R"({"results":[{"id":1,"title":"t","type":"movie"}],"took":1,"total":1})"),
            "results[0].content_type");
  EXPECT_EQ(failingKey<ExternalIdSearchResult>(R"({"id":1,"title":"t","type":"movie"})"), "original_title");
  EXPECT_EQ(failingKey<SimpleTopTitle>(R"({"title_id":1,"title":"t","original_title":"o","type":"tv"})"), "view_count");
  // Here the external id has to be a number. The text "550" fails, although a caller may well hold
  // the same id as text.
  EXPECT_EQ(failingKey<ApiResponseStats>(
                R"({"success":true,"internal_title_id":1,"external_id":"550","source":"tmdb","type":"movie","title":"t"})"),
            "external_id");
  // `generated_at` is parsed as a full date, so a bare year fails. Compare `release_date` in the
  // next test, which is kept as plain text and accepts "1999".
  EXPECT_EQ(failingKey<TopTitlesResponse>(R"({"results":[],"total":0,"limit":1,"generated_at":"2024"})"),
            "generated_at");
  EXPECT_EQ(failingKey<TitleSeasonsResponse>(R"({"seasons":[],"title_id":1,"title":"x","title_type":"tv"})"),
            "title_name");
  EXPECT_EQ(failingKey<Season>(R"({"id":1,"name":"S"})"), "episodes");
  // The season number may be left out, as a later test shows, but a present value of the wrong
  // type is still an error and does not fall back to 0.
  EXPECT_EQ(failingKey<Season>(R"({"id":1,"name":"S","episodes":[],"season_number":"1"})"), "season_number");
  EXPECT_EQ(failingKey<TitleWithStreams>(R"({"id":1,"title":"t","type":"movie","streams":[]})"), "stream_count");
  EXPECT_EQ(failingKey<StreamAvailability>(R"({"title_id":1,"provider_id":2,"url":"u","last_checked":"x"})"),
            "last_checked");
}

TEST(BackendRecords, OptionalsReadEmptyAndAreLeftOutWhenWritten) {
  // Null in an optional member reads the same as its absence, and the unknown member `extra` is
  // ignored whatever its type. The whole number 4 is accepted for a floating-point value.
  auto rating = read<Rating>(R"({"id":1,"user_id":2,"title_id":3,"value":4,"created_at":"2024-05-01T10:20:30Z",
                                 "updated_at":null,"extra":[1]})");
  EXPECT_FALSE(rating.updatedAt);
  EXPECT_EQ(rating.value, 4.0);

  auto top = read<SimpleTopTitle>(
      R"({"title_id":1,"title":"t","original_title":"o","type":"tv","view_count":3,"release_date":"1999"})");
  EXPECT_EQ(top.releaseDate, "1999");
  EXPECT_FALSE(top.watchCount);

  // These two counts are plain numbers, so their absence shows as 0 and cannot be told apart from
  // a 0 that was sent.
  auto season = read<Season>(R"({"id":1,"name":"S","episodes":[]})");
  EXPECT_EQ(season.seasonNumber, 0);
  EXPECT_EQ(season.episodeCount, 0);

  // Only members that hold a value are written. An update thus carries just the changed fields,
  // and an update with nothing set becomes an empty object rather than a set of nulls.
  EXPECT_EQ(encodeBody(UserUpdate{std::nullopt, "hi", std::nullopt, std::nullopt}), R"({"bio":"hi"})");
  EXPECT_EQ(encodeBody(UserUpdate{}), "{}");
  // Empty text is still a value, so both members are written. The comparison is made on parsed
  // JSON because key order does not matter here.
  EXPECT_EQ(Json::parse(encodeBody(UserLogin{"", ""})), Json::parse(R"({"email":"","password":""})"));
  // JSON has no notation for NaN. Encoding has to throw, since writing null in its place would
  // send a different value without notice.
  EXPECT_THROW(encodeBody(RatingCreate{1, std::numeric_limits<double>::quiet_NaN()}), platform::EncodingError);

  // The members are filled by position, so reordering the fields of `SearchResult` changes what
  // this line means. The third one is the empty optional whose key `year` must be missing from the
  // output.
  SearchResult hit{1, "t", std::nullopt, ContentTypeInfo{2, "movie", "Film", "cs", "i"}, "movie", {}, {}, {}};
  auto written = Json::parse(encodeBody(hit));
  EXPECT_EQ(written["content_type"].size(), 5u);
  EXPECT_FALSE(written.contains("year"));
  TopTitle topTitle{};
  EXPECT_FALSE(Json::parse(encodeBody(topTitle)).contains("content_type"));

  // A record read and written again keeps its members.
  const char* text = R"({"id":5,"title":"T","type":"movie","streams":[{"id":1,"provider":{"id":1,"name":"ws",
      "type":"host"},"quality_score":70}],"stream_count":1,"tmdb_id":550,"vote_average_tmdb":7.5})";
  // The literal leaves out many optional members. Equality after the round trip shows both that
  // nothing was lost and that no defaults or nulls were added.
  auto title = read<TitleWithStreams>(text);
  EXPECT_EQ(Json::parse(encodeBody(title)), Json::parse(text));
}

TEST(BackendRecords, PosterUrlAcceptsOnlyWebAddresses) {
  struct Case {
    std::optional<std::string> path;
    std::optional<std::string> url;
  } cases[] = {
      {"https://img.example/p.jpg", "https://img.example/p.jpg"},
      {"http://img.example/p.jpg", "http://img.example/p.jpg"},
      {std::nullopt, std::nullopt},
      {"/p.jpg", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"https:///p.jpg", std::nullopt},
      {"https://", std::nullopt},
      {"http://?x=1", std::nullopt},
      {"https://img.example/a b.jpg", std::nullopt},
  };
  for (const auto& c : cases) {
    TitleWithStreams t;
    t.posterPath = c.path;
    EXPECT_EQ(t.posterUrl(), c.url) << c.path.value_or("<none>");
  }
}

TEST(BackendRecords, EpisodeLookupTakesTheFirstMatchingSeasonOnly) {
  // Season 2 appears twice on purpose: episode 4 is in its first entry and episode 5 only in its
  // second. The last season has no number and a free-text air date, which the final two checks
  // use.
  auto reply = read<TitleSeasonsResponse>(R"({"title_id":1,"title_name":"S","title_type":"tv","seasons":[
      {"id":10,"name":"one","season_number":1,"episodes":[{"id":101,"name":"e","episode_number":5}]},
      {"id":20,"name":"two","season_number":2,"episodes":[
          {"id":201,"name":"e","episode_number":1},{"id":204,"name":"e","episode_number":4}]},
      {"id":21,"name":"two again","season_number":2,"episodes":[{"id":205,"name":"e","episode_number":5}]},
      {"id":30,"name":"special","episodes":[{"id":301,"name":"e","episode_number":1,"air_date":"soon"}]}]})");
  // The arguments are the episode first and the season second. Swapping them would still compile,
  // and here would look for episode 2 of season 4, which does not exist.
  EXPECT_EQ(reply.episode(4, 2)->id, 204);
  EXPECT_FALSE(reply.episode(5, 2));  // later seasons with the same number are not searched
  // Both numbers are needed. A missing one gives no result instead of matching the first episode
  // or season at hand.
  EXPECT_FALSE(reply.episode(std::nullopt, 1));
  EXPECT_FALSE(reply.episode(5, std::nullopt));
  EXPECT_EQ(reply.episode(1, 0)->id, 301);  // a season read without a number is season 0
  EXPECT_EQ(reply.episode(1, 0)->airDate, "soon");
}

// The smallest object that reads as a `MediaAssetInfo`, with 13 members. The tests below remove or
// change one member at a time, so each failure has a single cause.
const char* kRequiredAsset = R"({"title_id":1,"provider_id":1,"source_stream_id":"abc","audio_languages":["cze"],
    "video_height":1080,"video_width":1920,"video_codec":"h264","video_hdr":false,"video_3d":false,
    "subtitle_languages":[],"tags":[],"quality_score":70,"available":true})";

// Parses a new object on each call, so a test can alter its copy without affecting the next case.
Json requiredAsset() { return Json::parse(kRequiredAsset); }

TEST(MediaAssetInfoCoding, RequiredMembersOnlyReadWithDefaults) {
  // Absent numbers such as fps and file size read as 0. The video bitrate is optional in type but
  // still comes out as a present 0, whereas the members in the last check stay empty.
  auto asset = read<MediaAssetInfo>(kRequiredAsset);
  EXPECT_EQ(asset.fps, 0);
  EXPECT_EQ(asset.fileSize, 0);
  EXPECT_EQ(asset.videoBitrate, std::optional<std::int64_t>(0));
  EXPECT_EQ(asset.dvProfile, 0);
  EXPECT_FALSE(asset.audioStreams || asset.sourceMovieId || asset.audioCodec || asset.episode || asset.user);

  auto without = requiredAsset();
  without.erase("available");
  EXPECT_EQ(failingKey<MediaAssetInfo>(without.dump()), "available");
  // Null does not stand for an empty list in a required member, so the record is refused instead
  // of read without tags.
  auto nullTags = requiredAsset();
  nullTags["tags"] = nullptr;
  EXPECT_EQ(failingKey<MediaAssetInfo>(nullTags.dump()), "tags");
  auto badSize = requiredAsset();
  badSize["file_size"] = "12";
  EXPECT_EQ(failingKey<MediaAssetInfo>(badSize.dump()), "file_size");
}

// For these keys a badly formed value costs only the value, not the whole record. The frame rate
// is cut to a whole number, 23.976 giving 23, while text or a number too large for the field gives
// 0. The profile also accepts whole numbers written as text, so "8" gives 8, but it never cuts:
// both "8.1" and 8.1 give 0.
TEST(MediaAssetInfoCoding, TolerantMembers) {
  struct Case {
    const char* key;
    Json value;
    std::int64_t fps, dv;
  } cases[] = {
      {"fps", 23.976, 23, 0},  {"fps", 25, 25, 0},          {"fps", "24", 0, 0},     {"fps", 1e300, 0, 0},
      {"dv_profile", "8", 0, 8}, {"dv_profile", "8.1", 0, 0}, {"dv_profile", 8.1, 0, 0}, {"dv_profile", 5, 0, 5},
      {"dv_profile", Json::array(), 0, 0},
  };
  // Both fields are compared in each row, which also shows that changing one key leaves the other
  // at its default of 0.
  for (const auto& c : cases) {
    auto j = requiredAsset();
    j[c.key] = c.value;
    auto asset = read<MediaAssetInfo>(j.dump());
    EXPECT_EQ(asset.fps, c.fps) << c.key << " " << c.value.dump();
    EXPECT_EQ(asset.dvProfile, c.dv) << c.key << " " << c.value.dump();
  }
  // A track list that does not read is dropped as a whole and leaves the rest of the record
  // intact. The first value is a proper list whose track carries no track index; the others are
  // null and plain text.
  for (Json tracks : {Json::parse(R"([{"audio_channels":2,"audio_language":"cze","audio_channel_layout":"stereo",
                                        "audio_format":"aac","audio_bitrate":1}])"),
                      Json(nullptr), Json("x")}) {
    auto j = requiredAsset();
    j["audio_streams"] = tracks;
    EXPECT_FALSE(read<MediaAssetInfo>(j.dump()).audioStreams) << tracks.dump();
  }
}

MediaAssetInfo sampleAsset() {
  MediaAssetInfo a;
  a.titleId = 1;
  a.providerId = 1;
  a.sourceStreamId = "abc";
  a.audioChannels = 6;
  a.audioBitrate = 640000;
  // An optional holding 0 differs from an empty one: the zero has to appear in the written JSON,
  // which the next test checks.
  a.videoBitrate = 0;
  a.episode = 3;
  a.season = 2;
  return a;
}

TEST(MediaAssetInfoCoding, WritesItsKeysAndLeavesEmptyOptionalsOut) {
  auto j = Json::parse(encodeBody(sampleAsset()));
  // The fields `episode` and `season` travel under the longer keys. Finding the short names in the
  // output would mean that the mapping had been bypassed.
  EXPECT_EQ(j["episode_number"], 3);
  EXPECT_EQ(j["season_number"], 2);
  EXPECT_FALSE(j.contains("episode") || j.contains("season"));
  EXPECT_FALSE(j.contains("audio_streams") || j.contains("password") || j.contains("user"));
  EXPECT_TRUE(j.contains("audio_channels") && j.contains("audio_bitrate") && j.contains("video_bitrate"));
  // Fields never set in the sample, such as the video height, are still written with their
  // defaults. Adding a member that is always written changes this count.
  EXPECT_EQ(j.size(), 21u);  // 16 required members and the five set here
  EXPECT_EQ(read<MediaAssetInfo>(j.dump()), sampleAsset());
}

// Keeps the keys in the order in which the text has them, which comparing ordinary `Json` objects
// would not reveal. The parsed object needs its own variable because `items()` only refers to it;
// looping over a temporary could leave the loop with a destroyed object.
std::vector<std::string> writtenKeys(const std::string& body) {
  std::vector<std::string> keys;
  const auto object = platform::OrderedJson::parse(body);
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

// The backend's key order: `dv_profile` after `hdr_type`, `available` after `season_number`
// (reading keeps its own order, which names the first failing key). A made record always holds
// the three numbers its initialiser takes as plain integers.
TEST(MediaAssetInfoCoding, WritesInKeyOrderAndAMadeRecordHoldsItsThreeNumbers) {
  MediaAssetInfo made;
  EXPECT_EQ(made.audioChannels, std::optional<std::int64_t>(0));
  EXPECT_EQ(made.audioBitrate, std::optional<std::int64_t>(0));
  EXPECT_EQ(made.videoBitrate, std::optional<std::int64_t>(0));

  // Fills each optional so that no key is left out: the 21 keys of the sample plus the 11 set here
  // give the 32 names listed below.
  MediaAssetInfo full = sampleAsset();
  full.sourceMovieId = "603";
  // An empty list inside a set optional is still a value, so `audio_streams` appears in the
  // output.
  full.audioStreams = std::vector<AudioStream>{};
  full.audioCodec = full.audioLanguage = full.audioChannelLayout = full.audioFormat = full.hdrType = "x";
  full.episodeID = 9;
  full.password = full.ffprobeData = full.user = "y";
  EXPECT_EQ(writtenKeys(encodeBody(full)),
            (std::vector<std::string>{"title_id", "provider_id", "source_stream_id", "source_movie_id", "audio_streams",
                                      "audio_languages", "audio_codec", "audio_channels", "audio_language",
                                      "audio_channel_layout", "audio_format", "audio_bitrate", "video_height",
                                      "video_width", "video_codec", "video_hdr", "video_3d", "hdr_type", "dv_profile",
                                      "video_bitrate", "fps", "subtitle_languages", "file_size", "tags",
                                      "quality_score", "episode_id", "episode_number", "season_number", "available",
                                      "password", "ffprobe_data", "user"}));

  // Reading keeps its own order: `available` is checked before `episode_id`, though written after it.
  auto both = requiredAsset();
  // Two faults are planted at once, a missing member and one of the wrong type. The one reported
  // is the one checked first, which makes the reading order visible.
  both.erase("available");
  both["episode_id"] = "x";
  EXPECT_EQ(failingKey<MediaAssetInfo>(both.dump()), "available");
}

TEST(BackendRecords, SeasonWritesInTheBackendsKeyOrder) {
  // The input lists its keys in another order than the expected output, so the result cannot come
  // from echoing the input.
  auto season = read<Season>(R"({"id":1,"name":"n","tmdb_id":2,"overview":"o","air_date":"d","poster_path":"p",
                                 "episodes":[],"season_number":3,"episode_count":4})");
  EXPECT_EQ(writtenKeys(encodeBody(season)),
            (std::vector<std::string>{"id", "name", "overview", "episodes", "tmdb_id", "season_number", "air_date",
                                      "poster_path", "episode_count"}));
  // Reading order: "name" is reported before "episodes".
  EXPECT_EQ(failingKey<Season>(R"({"id":1})"), "name");
}

// Builds a short label from the picture size, an HDR mark, the audio languages and the subtitle
// languages. Languages taken from tracks are merged and sorted: eng, cze, eng becomes "cze, eng".
TEST(MediaAssetInfoTexts, NormalizedName) {
  MediaAssetInfo a;
  a.videoWidth = 1920;
  a.videoHeight = 800;
  a.videoHdr = true;
  a.audioStreams = std::vector<AudioStream>{{{}, 2, "eng", "", "", 0, 0}, {{}, 2, "cze", "", "", 0, 1},
                                            {{}, 2, "eng", "", "", 0, 2}};
  a.subtitleLanguages = {"cze", "eng"};
  EXPECT_EQ(a.normalizedName(), "HD HDR Audio: cze, eng Subs: cze, eng");

  // A track without a language is not skipped. Its empty text sorts first, which gives the leading
  // comma, and with no subtitles the "Subs" part disappears.
  a.audioStreams = std::vector<AudioStream>{{{}, 2, "", "", "", 0, 0}, {{}, 2, "cze", "", "", 0, 1}};
  a.videoHdr = false;
  a.subtitleLanguages.clear();
  EXPECT_EQ(a.normalizedName(), "HD Audio: , cze");

  // The label depends on both dimensions: 1920 by 1080 is "Full HD", while 1920 by 800 above is
  // only "HD". The wider 1998 by 1080 and 4096 by 2160 show that sizes need not match a standard
  // format exactly.
  struct Size {
    std::int64_t w, h;
    const char* label;
  } sizes[] = {{3840, 2160, "4K UHD"}, {4096, 2160, "4K+"}, {1280, 536, "SD"},    {1280, 720, "HD Ready"},
               {854, 480, "SD"},       {7680, 4320, "8K UHD"}, {1920, 1080, "Full HD"}, {1998, 1080, "Full HD"}};
  for (const auto& s : sizes) {
    MediaAssetInfo b;
    b.videoWidth = s.w;
    b.videoHeight = s.h;
    // Without tracks the plain language list is used as it stands, so the duplicate remains,
    // unlike languages collected from tracks.
    b.audioLanguages = {"cze", "cze"};
    EXPECT_EQ(b.normalizedName(), std::string(s.label) + " Audio: cze, cze");
  }
}

// Joins the known facts with bullets and leaves out parts whose number is 0. Units are decimal:
// 12345678 bits per second becomes 12.3 Mbps, and 4500000000 bytes becomes 4.5 GB, a size that
// would not fit in 32 bits.
TEST(MediaAssetInfoTexts, Description) {
  MediaAssetInfo a;
  a.videoCodec = "h265";
  a.fps = 24;
  a.videoBitrate = 12345678;
  a.audioStreams = std::vector<AudioStream>{{"eac3", 6, "cze", "5.1", "eac3", 640000, 0}};
  a.fileSize = 4500000000;
  a.qualityScore = 85;
  EXPECT_EQ(a.description(), "h265 \u2022 24fps \u2022 12.3 Mbps \u2022 Audio: cze eac3 6.1ch 640kbps \u2022 4.5 GB "
                             "\u2022 Quality: 85");

  // A second track changes the wording of the first one too: the label "Audio" becomes "Audio 1"
  // and "Audio 2".
  a.audioStreams->push_back({"ac3", 8, "eng", "", "", 448000, 1});
  EXPECT_NE(a.description().find("Audio 1: cze eac3 6.1ch 640kbps \u2022 Audio 2: eng ac3 8.1ch 448kbps"),
            std::string::npos);

  // With no track list, the description falls back to the record's single audio fields, in the
  // order codec, bitrate, channels. The codec slot comes first even when empty, hence the leading
  // separator.
  MediaAssetInfo b;
  b.audioCodec = "aac";
  b.audioBitrate = 128000;
  b.audioChannels = 2;
  EXPECT_EQ(b.description(), " \u2022 Audio: aac 128kbps 2ch");
  MediaAssetInfo c;
  c.videoCodec = "h264";
  EXPECT_EQ(c.description(), "h264 \u2022 Audio: ");
  // The unit is chosen before rounding. 999999999 is below the limit of 1000000000, so it stays in
  // megabytes and 999.999999 rounds to 1000 MB; one byte more gives 1.0 GB.
  c.fileSize = 999999999;
  EXPECT_EQ(c.description(), "h264 \u2022 Audio:  \u2022 1000 MB");
  c.fileSize = 1000000000;
  EXPECT_EQ(c.description(), "h264 \u2022 Audio:  \u2022 1.0 GB");
  EXPECT_EQ(channelText(1), "1ch");
  EXPECT_EQ(channelText(2), "2ch");
  EXPECT_EQ(channelText(3), "3.1ch");
  EXPECT_EQ(channelText(6), "6.1ch");
}

}  // namespace
}  // namespace tavek::backend
