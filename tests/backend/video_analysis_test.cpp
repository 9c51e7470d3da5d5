/*
 * Checks how a media analysis reply is decoded and how stream facts are worked out from it. Small
 * builders assemble a reply from stream objects; it is then turned into text and decoded, so each
 * case passes through the real reader. The first tests cover which members are required and what
 * is written back. The rest look at derived values such as languages, bitrates, frame rate, HDR
 * type and quality score, including the fallbacks used when a source member is missing or
 * unreadable.
 */
#include <gtest/gtest.h>

#include "backend/video_analysis.hpp"

namespace tavek::backend {
namespace {


// The duration is text rather than a number, as the reader demands; a later case replaces it with
// a number and expects a failure.
const char* kFormat = R"({"format_name":"matroska","duration":"5400.0","nb_streams":3})";

// Wraps the given streams in an otherwise valid reply, so a failure can be traced to the streams
// or to the one member a test changes afterwards.
Json reply(Json streams) {
  return Json{{"url", "https://files.example/f.mkv"}, {"format", Json::parse(kFormat)}, {"streams", streams},
              {"analysis_time", 1.5}, {"ffprobe_version", "6.0"}};
}

VideoAnalysisResponse read(const Json& j) { return decodeReply<VideoAnalysisResponse>(j.dump()); }

// `update` overwrites existing keys, so a case can replace the codec name as well as add members.
Json video(Json extra = Json::object()) {
  Json s{{"codec_name", "hevc"}, {"codec_type", "video"}};
  s.update(extra);
  return s;
}
Json audio(Json extra = Json::object()) {
  Json s{{"codec_name", "eac3"}, {"codec_type", "audio"}};
  s.update(extra);
  return s;
}
// The audio details of a track. The layout and format are fixed because the cases vary only the
// language and the channel count.
Json facts(const char* language, int channels) {
  return {{"language", language}, {"channels", channels}, {"channel_layout", "5.1(side)"}, {"format_type", "fltp"}};
}

// Gives the path of the member that failed to decode, or a marker when the whole reply was read.
// Other exception types are not caught and fail the test.
std::string failingKey(const Json& j) {
  try {
    read(j);
  } catch (const platform::DecodingError& e) {
    return e.path();
  }
  return "<read>";
}

TEST(VideoAnalysisRecords, DecodingRules) {
  Json disposition = Json::object();
  for (const char* k : {"default", "dub", "original", "comment", "lyrics", "karaoke", "forced", "hearing_impaired",
                        "visual_impaired", "clean_effects", "attached_pic", "timed_thumbnails", "non_diegetic",
                        "captions", "descriptions", "metadata", "dependent", "still_image"}) {
    disposition[k] = 0;
  }
  // All 18 flags are required once a disposition is present, so taking out a single one must fail.
  // A stream without any disposition reads normally.
  Json partial = disposition;
  partial.erase("still_image");

  // Unknown members such as `probe_extra` are ignored, while a known one with the wrong case
  // counts as missing. A bad tag is named by position and key length: `language` is 8 bytes.
  struct Case {
    Json reply;
    std::string failsAt;
  } cases[] = {
      {reply(Json::array()), "<read>"},
      {reply(Json::array({video({{"disposition", disposition}, {"probe_extra", 1}})})), "<read>"},
      {reply(Json::array({video({{"disposition", partial}})})), "streams[0].disposition.still_image"},
      {reply(Json::array({audio({{"audio_metadata", Json{{"language", "cze"}, {"channels", 2},
                                                         {"channel_layout", "stereo"}}}})})),
       "streams[0].audio_metadata.format_type"},
      {reply(Json::array({audio({{"tags", Json{{"language", 1}}}})})), "streams[0].tags[key 0: a key of 8 bytes]"},
      {reply(Json::array({Json{{"Codec_Name", "h264"}, {"codec_type", "video"}}})), "streams[0].codec_name"},
  };
  for (const auto& c : cases) EXPECT_EQ(failingKey(c.reply), c.failsAt) << c.reply.dump();

  auto noStreams = reply(Json::array());
  noStreams.erase("streams");
  EXPECT_EQ(failingKey(noStreams), "streams");
  auto numericDuration = reply(Json::array());
  numericDuration["format"]["duration"] = 5400.0;
  EXPECT_EQ(failingKey(numericDuration), "format.duration");
  auto textSize = reply(Json::array());
  textSize["file_size"] = "12";
  EXPECT_EQ(failingKey(textSize), "file_size");

  auto chapters = reply(Json::array());
  // Null chapters read as no value, whereas an empty array reads as a list with no entries. The
  // two stay distinct.
  chapters["chapters"] = nullptr;
  EXPECT_FALSE(read(chapters).chapters);
  chapters["chapters"] = Json::array();
  EXPECT_EQ(read(chapters).chapters, std::vector<VideoChapter>{});
}

TEST(VideoAnalysisRecords, WritesBackWithoutNulls) {
  auto j = reply(Json::array({video({{"width", 1920}, {"height", 1080}, {"fps", 23.976},
                                     {"hdr_metadata", Json{{"hdr_type", "hdr10"}, {"hdr10", true}}}}),
                              audio({{"audio_metadata", facts("cze", 6)}, {"tags", Json{{"language", "cze"}}}})}));
  j["chapters"] = nullptr;
  // Tags of the format have a fixed set of members, so `custom` is lost on writing. Tags of a
  // stream keep their entries, as the audio track here shows.
  j["format"]["tags"] = Json{{"title", "T"}, {"custom", "dropped"}};
  auto text = read(j).jsonString();
  ASSERT_TRUE(text);
  EXPECT_EQ(text->find("null"), std::string::npos);
  // The expected result is the input minus the two members that should vanish, so any other loss
  // or addition shows up as a difference.
  auto expected = j;
  expected.erase("chapters");
  expected["format"]["tags"].erase("custom");
  EXPECT_EQ(Json::parse(*text), expected);

  EXPECT_EQ(encodeBody(VideoAnalysisRequest{"https://f/x", std::nullopt}), R"({"url":"https://f/x"})");
}

// With no streams each fact has a neutral value: empty text, 0 or "sdr". The quality score starts
// at 50, the base to which later cases add.
TEST(StreamFacts, EmptyReply) {
  auto r = read(reply(Json::array()));
  EXPECT_TRUE(r.audiosStream().empty() && r.audioLanguages().empty() && r.subtitleLanguages().empty());
  EXPECT_EQ(r.audioCodec() + r.firstAudioLanguage() + r.audioChannelLayout() + r.videoCodec(), "");
  EXPECT_EQ(r.audioChannels() + r.audioBitrate() + r.videoHeight() + r.videoWidth() + r.dolbyVisionProfile() +
                r.videoBitrate() + r.fps(),
            0);
  EXPECT_FALSE(r.isHDR());
  EXPECT_EQ(r.hdrType(), "sdr");
  EXPECT_EQ(r.qualityScore(), 50);
}

TEST(StreamFacts, AudioTracksAndLanguages) {
  // Each entry differs in where its language comes from. The details win over the tag even when
  // they hold empty text, so the last audio stream gives an empty language and not "slo".
  auto r = read(reply(Json::array(
      {audio({{"audio_metadata", facts("cze", 6)}, {"audio_bitrate_kbps", 127.9}, {"bit_rate", "N/A"}}),
       Json{{"codec_name", "dts"}, {"codec_type", "Audio"}},  // not an audio stream: kinds are exact
       audio({{"tags", Json{{"language", "eng"}}}}),
       audio({{"audio_metadata", facts("", 2)}, {"tags", Json{{"language", "slo"}}}}),
       Json{{"codec_name", "subrip"}, {"codec_type", "subtitle"}, {"tags", Json{{"language", "cze"}}}},
       Json{{"codec_name", "subrip"}, {"codec_type", "subtitle"}}})));
  auto tracks = r.audiosStream();
  // Only audio streams with details become tracks, but the index counts all audio streams. The one
  // known only by its tag takes index 1, so the second track has index 2.
  ASSERT_EQ(tracks.size(), 2u);
  // The unreadable `bit_rate` falls back to the kilobit value, which is cut to a whole number
  // before scaling: 127.9 becomes 127 and then 127000.
  EXPECT_EQ(tracks[0], (AudioStream{"eac3", 6, "cze", "5.1(side)", "fltp", 127000, 0}));
  EXPECT_EQ(tracks[1].trackIndex, 2);
  EXPECT_EQ(tracks[1].audioBitrate, 0);
  EXPECT_EQ(r.audioLanguages(), (std::vector<std::string>{"cze", "eng", ""}));
  // The subtitle stream without a language tag adds nothing to the list.
  EXPECT_EQ(r.subtitleLanguages(), std::vector<std::string>{"cze"});
  EXPECT_EQ(r.audioChannels(), 6);
  EXPECT_EQ(r.audioBitrate(), 127000);
  EXPECT_EQ(r.qualityScore(), 60);  // no video stream, six channels
}

TEST(StreamFacts, FirstAudioStreamOnly) {
  // The first audio stream has no details while the second has six channels. The result stays at 0
  // because later streams are not searched for a value the first one lacks. Its text bitrate of
  // 192000 takes precedence over the 5.0 kilobits.
  auto r = read(reply(Json::array({audio({{"tags", Json{{"language", "eng"}}}, {"bit_rate", "192000"},
                                          {"audio_bitrate_kbps", 5.0}}),
                                   audio({{"audio_metadata", facts("cze", 6)}})})));
  EXPECT_EQ(r.audioChannels(), 0);
  EXPECT_EQ(r.audioChannelLayout(), "");
  EXPECT_EQ(r.firstAudioLanguage(), "eng");
  EXPECT_EQ(r.audioBitrate(), 192000);

  // The text counts only if it is a whole number from start to end. A unit or a decimal part makes
  // it unusable, and 191.6 kilobits then gives 191000.
  for (const char* text : {"N/A", "192 kbps", "191600.0"}) {
    auto s = read(reply(Json::array({audio({{"bit_rate", text}, {"audio_bitrate_kbps", 191.6}})})));
    EXPECT_EQ(s.audioBitrate(), 191000) << text;
  }
}

TEST(StreamFacts, VideoFacts) {
  // Codec names are matched without regard to case, but a name with no replacement, such as H264,
  // keeps its spelling. A numeric `fps` wins over `frame_rate`. Rates are rounded, so 29.97 gives
  // 30 and ".5" gives 1, unlike the cut applied to bitrates. Surrounding spaces, fractions such as
  // 24000/1001, infinity and overflowing numbers give 0.
  struct Case {
    Json stream;
    std::string codec;
    std::int64_t fps, bitrate;
  } cases[] = {
      {video({{"codec_name", "HEVC"}}), "h265", 0, 0},
      {video({{"codec_name", "H264"}, {"fps", 24.0}, {"frame_rate", "30"}}), "H264", 24, 0},
      {video({{"codec_name", "MPEG2VIDEO"}, {"frame_rate", "29.97"}}), "mpeg2", 30, 0},
      {video({{"frame_rate", " 25"}, {"bit_rate", "+5000"}}), "h265", 0, 5000},
      {video({{"frame_rate", "25 "}, {"bit_rate", "5000.0"}}), "h265", 0, 0},
      {video({{"frame_rate", "24000/1001"}}), "h265", 0, 0},
      {video({{"frame_rate", "5."}}), "h265", 5, 0},
      {video({{"frame_rate", ".5"}}), "h265", 1, 0},
      {video({{"frame_rate", "inf"}}), "h265", 0, 0},
      {video({{"frame_rate", "1e400"}}), "h265", 0, 0},
      {video({{"fps", 23.976}}), "h265", 24, 0},
  };
  for (const auto& c : cases) {
    auto r = read(reply(Json::array({c.stream})));
    EXPECT_EQ(r.videoCodec(), c.codec) << c.stream.dump();
    EXPECT_EQ(r.fps(), c.fps) << c.stream.dump();
    EXPECT_EQ(r.videoBitrate(), c.bitrate) << c.stream.dump();
  }
}

TEST(StreamFacts, HdrAndQualityScore) {
  // The type text is lower-cased, underscores become spaces, and "NONE" or a missing type reads as
  // "sdr". The HDR answer is worked out separately: the second row is HDR through its `hlg` flag
  // although its type is "sdr".
  struct Case {
    Json hdr;
    bool isHdr;
    std::string type;
  } cases[] = {
      {Json{{"hdr_type", "Dolby_Vision"}}, false, "dolby vision"},
      {Json{{"hdr_type", "NONE"}, {"hlg", true}}, true, "sdr"},
      {Json{{"hdr10", false}}, false, "sdr"},
      {Json{{"hdr_type", "hdr10"}, {"hdr10_plus", true}, {"dv_profile", 8}}, true, "hdr10"},
  };
  for (const auto& c : cases) {
    auto r = read(reply(Json::array({video({{"hdr_metadata", c.hdr}})})));
    EXPECT_EQ(r.isHDR(), c.isHdr) << c.hdr.dump();
    EXPECT_EQ(r.hdrType(), c.type) << c.hdr.dump();
  }
  // Each limit is tested on both sides. The score rises by 10 at heights of 720, 1080 and 2160,
  // and the limit itself already belongs to the higher step.
  for (auto [height, score] : std::vector<std::pair<int, int>>{
           {0, 50}, {719, 50}, {720, 60}, {1079, 60}, {1080, 70}, {2159, 70}, {2160, 80}}) {
    EXPECT_EQ(read(reply(Json::array({video({{"height", height}})}))).qualityScore(), score) << height;
  }
  // The parts add up: 50 as the base, 30 for a height of 2160, 10 for HDR and 10 for six channels
  // make 100.
  auto best = read(reply(Json::array({video({{"height", 2160}, {"hdr_metadata", Json{{"hdr10", true}}}}),
                                      audio({{"audio_metadata", facts("cze", 6)}})})));
  EXPECT_EQ(best.qualityScore(), 100);
  EXPECT_EQ(read(reply(Json::array({video({{"hdr_metadata", Json{{"dv_profile", 5}}}})}))).dolbyVisionProfile(), 5);
}

TEST(StreamFacts, FormatTagLines) {
  // A tag that is set but empty still gives a line, while unset tags give none. The lines use the
  // JSON key, `creation_time`, and not the field name.
  FormatTags tags;
  tags.title = "";
  tags.creationTime = "2024";
  EXPECT_EQ(tags.stringArray(), (std::vector<std::string>{"title: ", "creation_time: 2024"}));
}

}  // namespace
}  // namespace tavek::backend
