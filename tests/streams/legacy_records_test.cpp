/*
 * Fixes the wire format of the records exchanged with the legacy service: which members are
 * required, which may be absent or null, and which names are used when encoding. Most tests feed
 * JSON text to decodeText and compare the record or expect a DecodingError; others go the other
 * way through encodeText or formParameters. The error texts and the TraktIds rules for equality
 * and merging are covered as well, with sameFields used wherever a full comparison is needed.
 */
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "streams/legacy_records.hpp"
#include "streams/trakt_ids.hpp"

namespace tavek::streams {
namespace {

using platform::DecodingError;
using platform::decodeText;
using platform::encodeText;

// A complete matched file; tests knock single members out of it.
nlohmann::json mediaStreamJson() {
  // The unknown_member entry is there on purpose: members the record does not know must be
  // skipped, so that the service can add some without breaking the decoder.
  return nlohmann::json::parse(R"json({
    "id": 11, "title_id": 7, "provider_id": 1, "source_stream_id": "abc123", "source_movie_id": "m1",
    "audio_languages": ["cze", "eng"], "audio_codec_id": 3, "audio_channels": 6, "audio_language": "cze",
    "audio_channel_layout": "5.1(side)", "audio_format": "ac3", "audio_bitrate": 448000,
    "video_height": 1080, "video_width": 1920, "video_codec_id": 2, "video_hdr": false, "video_3d": false,
    "hdr_type_id": 0, "dv_profile": "", "video_bitrate": 8000000, "fps": 24,
    "subtitle_languages": ["cze"], "file_size": 8589934592, "tags": ["dabing"], "quality_score": 80,
    "available": true, "download_status_id": 1, "created_at": "2024-05-01 10:00:00",
    "updated_at": "2024-05-02 10:00:00", "unknown_member": {"ignored": true}
  })json");
}

nlohmann::json pageJson(nlohmann::json stream) {
  nlohmann::json page;
  // The arrays are named outright because a brace list with a single element can be read as a copy
  // of that element, depending on the compiler. The file must end up at media[0].streams[0], the
  // position the error path is checked against.
  page["media"] = nlohmann::json::array(
      {{{"id", 7}, {"streams", nlohmann::json::array({stream})}, {"tmdb_id", "550"}, {"imdb_id", nullptr}}});
  page["pagination"] = {{"total", 1}, {"page", 1}, {"per_page", 20}, {"total_pages", 1}};
  return page;
}

TEST(LegacyRecords, ListingPageDecodesStrictly) {
  const auto page = decodeText<MediaStreamsResponse>(pageJson(mediaStreamJson()).dump());
  ASSERT_EQ(page.media.size(), 1u);
  EXPECT_EQ(page.media[0].tmdbId, "550");
  EXPECT_EQ(page.media[0].imdbId, std::nullopt);
  const MediaStream& stream = page.media[0].streams.at(0);
  // 8589934592 is 2 to the power of 33, so a 32-bit size field would lose it.
  EXPECT_EQ(stream.fileSize, 8589934592LL);
  EXPECT_EQ(stream.audioLanguages, (std::vector<std::string>{"cze", "eng"}));
  EXPECT_EQ(stream.audioChannelLayout, "5.1(side)");
  EXPECT_TRUE(stream.available);
  EXPECT_EQ(page.pagination.perPage, 20);

  // An empty listing is a valid page, with total_pages 0 while page stays 1.
  const auto empty = decodeText<MediaStreamsResponse>(
      R"({"media": [], "pagination": {"total": 0, "page": 1, "per_page": 20, "total_pages": 0}})");
  EXPECT_TRUE(empty.media.empty());

  // Every member of a file is required: one bad file fails the whole page, naming the member.
  struct Bad {
    const char* member;
    nlohmann::json value;  // null here means "remove the member"
    bool remove;
  };
  // Nothing is converted to fit: 24.5 is no whole number, 1 is no bool and a quoted number is no
  // number. 18446744073709551615 is the largest unsigned 64-bit value and exceeds the signed
  // range, so it has to fail instead of wrapping to -1.
  const Bad bad[] = {
      {"dv_profile", nullptr, true},   {"dv_profile", nullptr, false}, {"fps", 24.5, false},
      {"video_hdr", 1, false},         {"file_size", "8589934592", false}, {"audio_languages", "cze", false},
      {"tags", {1, 2}, false},         {"id", 18446744073709551615ULL, false}, {"quality_score", 80.5, false},
  };
  for (const auto& b : bad) {
    // Starting from a fresh complete file leaves one fault per row, so the reported path can be
    // tied to that member.
    auto stream = mediaStreamJson();
    if (b.remove) {
      stream.erase(b.member);
    } else {
      stream[b.member] = b.value;
    }
    try {
      decodeText<MediaStreamsResponse>(pageJson(stream).dump());
      ADD_FAILURE() << b.member << " = " << b.value.dump() << " decoded";
    } catch (const DecodingError& e) {
      EXPECT_NE(e.path().find(b.member), std::string::npos) << e.what();
      // rfind with position 0 is a starts-with test: the path must lead from the page down to the
      // faulty file.
      EXPECT_EQ(e.path().rfind("media[0].streams[0].", 0), 0u) << e.what();
    }
  }
}

TEST(LegacyRecords, ReplyDecodingTable) {
  struct Case {
    const char* json;
    bool decodes;
  };
  // Optional members may be missing or null, as "action" and "stream_id" show, but when present
  // they must have the right type: "stream_id": "5" fails although leaving it out is fine.
  const std::pair<const char*, std::vector<Case>> table[] = {
      {"lookup",
       {{R"({"success": true, "id": 42})", true},
        {R"({"success": true, "id": 42, "action": null, "error": "x"})", true},
        {R"({"success": true})", false},
        {R"({"success": true, "id": "42"})", false},
        {R"({"success": "true", "id": 42})", false},
        {R"({"success": true, "id": 4.2})", false},
        {R"([{"success": true, "id": 42}])", false}}},
      {"check",
       {{R"({"exists": false})", true},
        {R"({"exists": true, "stream": {"id": 7}})", true},
        {R"({"exists": 1})", false},
        {R"({"exists": true, "stream": {"id": "7"}})", false}}},
      {"save",
       {{R"({"success": true})", true},
        {R"({"success": false, "error": "dup", "stream_id": null})", true},
        {R"({"error": "dup"})", false},
        {R"({"success": true, "stream_id": "5"})", false}}},
      {"title",
       {{R"({"id": 1, "streams": [], "tmdb_id": "550"})", true},
        {R"({"id": 1, "streams": [], "tmdb_id": 550})", false},
        {R"({"id": 1, "tmdb_id": "550"})", false}}},
  };
  for (const auto& [record, cases] : table) {
    for (const auto& c : cases) {
      bool decoded = true;
      try {
        // The record type is a template argument, so the table key has to be mapped to it by hand.
        // A new key needs its own line here; without one, decoded stays true and nothing is
        // parsed.
        if (std::string(record) == "lookup") decodeText<MediaSearchResponse>(c.json);
        if (std::string(record) == "check") decodeText<StreamCheckResponse>(c.json);
        if (std::string(record) == "save") decodeText<MyStreamResponse>(c.json);
        if (std::string(record) == "title") decodeText<MediaWithStreams>(c.json);
      } catch (const DecodingError&) {
        decoded = false;
      }
      EXPECT_EQ(decoded, c.decodes) << record << ": " << c.json;
    }
  }

  const auto lookup = decodeText<MediaSearchResponse>(R"({"success": true, "id": 42, "action": null})");
  // A null action and a missing error both come out as absent.
  EXPECT_EQ(lookup, (MediaSearchResponse{true, 42, std::nullopt, std::nullopt}));
  const auto check = decodeText<StreamCheckResponse>(R"({"exists": true, "stream": {"id": 7}})");
  EXPECT_EQ(check.stream, (StreamValue{7, std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(decodeText<MyStreamResponse>(R"({"success": true})"), (MyStreamResponse{.success = true}));
}

TEST(LegacyRecords, NotJsonAndDeepNestingAreDecodingErrors) {
  EXPECT_THROW(decodeText<MyStreamResponse>("<html>oops</html>"), DecodingError);
  EXPECT_THROW(decodeText<MyStreamResponse>(""), DecodingError);
  // The brackets balance, so this is well-formed JSON. Nesting this deep has to end in a
  // DecodingError and not use up the stack.
  EXPECT_THROW(decodeText<MyStreamResponse>(std::string(100000, '[') + std::string(100000, ']')), DecodingError);
}

TEST(LegacyRecords, SearchRequestEncoding) {
  MediaSearchRequest onlyType;
  onlyType.type = "movie";
  // Absent members are left out instead of being written as null.
  EXPECT_EQ(encodeText(onlyType), R"({"type":"movie"})");

  MediaSearchRequest full{"tt1", "2", "3", "4", "5", "6", "slug", "8", "tvShow"};
  const auto json = nlohmann::json::parse(encodeText(full));
  EXPECT_EQ(json.size(), 9u);
  // The spelling is the one used on the wire. The form parameter of MediaEntry has a hyphen
  // instead, "rotten-tomatos", so the two names cannot be shared.
  EXPECT_EQ(json["rotten_tomatos"], "5");
  EXPECT_EQ(decodeText<MediaSearchRequest>(encodeText(full)), full);
}

TEST(LegacyRecords, MediaEntryTypeAndFormParameters) {
  EXPECT_EQ(decodeText<MediaEntryType>(R"("episode")"), MediaEntryType::episode);
  EXPECT_THROW(decodeText<MediaEntryType>(R"("tvShow")"), DecodingError);
  EXPECT_EQ(encodeText(MediaEntryType::movie), R"("movie")");

  MediaEntry entry;
  entry.type = MediaEntryType::episode;
  entry.providerNumericId = StreamProvider::webshare;
  entry.providerId = "abc";
  entry.username = "viewer";
  using Form = std::vector<std::pair<std::string, FormValue>>;
  // The comparison covers order as well as content, and the provider number stays an integer until
  // formValueText turns it into text.
  EXPECT_EQ(entry.formParameters(), (Form{{"type", std::string("episode")},
                                          {"provider_numeric_id", std::int64_t{1}},
                                          {"provider_id", std::string("abc")},
                                          {"username", std::string("viewer")}}));

  // An empty text and a 0 count as given, so the four parameters above grow to six. Testing for
  // emptiness or zero instead of presence would drop season 0.
  entry.rottenTomatos = "";
  entry.season = 0;
  std::map<std::string, FormValue> byName;
  for (const auto& [name, value] : entry.formParameters()) byName.emplace(name, value);
  EXPECT_EQ(byName.size(), 6u);
  EXPECT_EQ(byName.at("rotten-tomatos"), FormValue(std::string()));
  EXPECT_EQ(byName.at("season"), FormValue(std::int64_t{0}));
  EXPECT_EQ(formValueText(byName.at("season")), "0");
}

TEST(LegacyRecords, ErrorDescriptions) {
  EXPECT_STREQ(APIError(APIError::Case::invalidIDs).what(), "Invalid Trakt IDs");
  EXPECT_STREQ(APIError(APIError::Case::noData).what(), "No data received");
  EXPECT_STREQ(MyStreamAPIError::httpError(404).what(), "HTTP error: 404");
  EXPECT_STREQ(MyStreamAPIError::apiError("duplicate").what(), "API error: duplicate");
  EXPECT_STREQ(MyStreamAPIError(MyStreamAPIError::InvalidResponse{}).what(), "Invalid response from server");
  EXPECT_STREQ(MyStreamAPIError(MyStreamAPIError::EncodingError{}).what(), "Failed to encode request data");
  // The original exception travels along as an exception_ptr, and its own text ends up behind the
  // prefix.
  const auto network = MyStreamAPIError::networkError(std::make_exception_ptr(std::runtime_error("refused")));
  EXPECT_STREQ(network.what(), "Network error: refused");
}

TEST(TraktIds, CodingEqualityAndUpdate) {
  const auto partial = decodeText<TraktIds>(R"({"trakt": 1, "slug": "x", "imdb": null, "other": [1]})");
  // A plain == would not do here, because it ignores some of the fields; sameFields compares them
  // all.
  EXPECT_TRUE(partial.sameFields(TraktIds{1, "x", std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_TRUE(decodeText<TraktIds>("{}").sameFields(TraktIds{}));
  // Each identifier may be missing, but one of the wrong type still fails the record.
  EXPECT_THROW(decodeText<TraktIds>(R"({"tmdb": "550"})"), DecodingError);
  EXPECT_THROW(decodeText<TraktIds>(R"({"imdb": 12})"), DecodingError);
  EXPECT_EQ(encodeText(TraktIds{}), "{}");
  TraktIds onlyImdb;
  onlyImdb.imdb = "tt0137523";
  EXPECT_EQ(encodeText(onlyImdb), R"({"imdb":"tt0137523"})");

  // Different slugs do not make two sets unequal, and neither does an imdb on one side. A
  // different trakt number does.
  EXPECT_EQ((TraktIds{.trakt = 5, .slug = "a"}), (TraktIds{.trakt = 5, .slug = "b"}));
  EXPECT_EQ(TraktIds{}, onlyImdb);
  EXPECT_NE(TraktIds{.trakt = 5}, TraktIds{});

  TraktIds own{1, "own", 2, "tt1", std::nullopt, 9};
  own.update(std::nullopt);
  EXPECT_TRUE(own.sameFields(TraktIds{1, "own", 2, "tt1", std::nullopt, 9}));
  // Given values overwrite and absent ones leave the old value alone. The empty slug is a given
  // value, so it replaces "own", while 550 fills the gap and the other four fields stay.
  own.update(TraktIds{std::nullopt, "", std::nullopt, std::nullopt, 550, std::nullopt});
  EXPECT_TRUE(own.sameFields(TraktIds{1, "", 2, "tt1", 550, 9}));
  EXPECT_TRUE(TraktIds::orEmpty(std::nullopt).sameFields(TraktIds{}));
}

}  // namespace
}  // namespace tavek::streams
