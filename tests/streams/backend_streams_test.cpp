/*
 * Checks two conversions into stream data: movieStream turns a backend index row into a stream
 * record, and mediaStreams fetches one listing page over HTTP. The second takes no address or
 * client, so its test installs a shared configuration and a default HTTP client aimed at a local
 * fake server before the call, then puts both back.
 */
#include <gtest/gtest.h>

#include "platform/config.hpp"
#include "platform/http.hpp"
#include "streams/backend_streams.hpp"
#include "support/fake_server.hpp"

namespace tavek::streams {
namespace {

TEST(BackendStreams, IndexedStreamsBecomeWebshareRecordsTypedByTheirReply) {
  backend::IndexedStream stream;
  stream.id = "ws1";
  stream.name = "Hry";
  stream.size = 123;
  stream.videoHeight = 1080;
  stream.normalizedName = "Full HD";
  stream.description = "h264";
  stream.language = "cze, eng";
  auto movie = movieStream(stream);
  EXPECT_EQ(movie.id, "ws1");
  EXPECT_EQ(movie.source, StreamSource::webshare);
  EXPECT_EQ(movie.quality, StreamQuality::HD1080p);
  EXPECT_EQ(movie.type.kind, StreamType::Kind::movie);
  EXPECT_EQ(movie.language, "cze, eng");
  EXPECT_FALSE(movie.url || movie.fileHash);

  // The row is reused with a height of 0, and the quality drops to SD although normalizedName
  // still says "Full HD": the height decides, not the label.
  stream.videoHeight = 0;
  stream.isEpisode = true;
  stream.season = 2;
  stream.episode = 5;
  auto episode = movieStream(stream);
  EXPECT_EQ(episode.quality, StreamQuality::SD);
  EXPECT_TRUE(episode.type.isEpisode());
  EXPECT_EQ(episode.type.seasonNumber(), 2);
  EXPECT_EQ(episode.type.episodeNumber(), 5);
}

TEST(BackendStreams, MediaStreamsAskTheConfiguredLegacyFolderForMoviesAndPassFailuresOn) {
  test::FakeServer server;
  auto config = platform::Config::defaults();
  platform::ServiceConfig legacy;
  legacy.baseUrl = server.url("/legacy/");
  legacy.allowPlainHttp = true;
  config.setService("legacyStreams", legacy);
  platform::Config::setShared(config);
  platform::setDefaultHttpClient(platform::makeCurlHttpClient());

  const char* path = "/legacy/ombex_api_get_media_streams.php";
  server.on("GET", path, test::FakeReply::json(R"({"media": [{"id": 3, "streams": [], "tmdb_id": "603"}],
      "pagination": {"total": 1, "page": 1, "per_page": 20, "total_pages": 1}})"));
  const auto reply = mediaStreams(1, 20, 1);
  ASSERT_EQ(reply.media.size(), 1u);
  EXPECT_EQ(reply.media[0].tmdbId, "603");
  ASSERT_EQ(server.requestCount(), 1u);
  EXPECT_EQ(server.requests()[0].rawQuery, "page=1&per_page=20&provider_id=1&type=movie");

  // The listing call turns a refused status into an exception, so a caller cannot mistake it for
  // an empty page.
  server.on("GET", path, test::FakeReply::json("{}", 503));
  EXPECT_THROW(mediaStreams(2, 20, 1), MyStreamAPIError);

  // Both settings are process-wide; left in place, they would point later tests at a server that
  // ends with this one.
  platform::setDefaultHttpClient(nullptr);
  platform::Config::setShared(platform::Config::defaults());
}

}  // namespace
}  // namespace tavek::streams
