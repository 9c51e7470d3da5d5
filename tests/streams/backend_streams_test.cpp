#include <gtest/gtest.h>

#include "streams/backend_streams.hpp"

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

}  // namespace
}  // namespace tavek::streams
