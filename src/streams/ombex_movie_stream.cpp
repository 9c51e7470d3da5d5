/*
 * Turns the stream enums and StreamType into texts, numbers and providers, and decides when two
 * types match. The functions keep no state. The switches name each enumerator and have no default,
 * so a compiler can warn when a new one is left out; the return after a switch serves a value
 * outside the enumerators.
 */
#include "streams/ombex_movie_stream.hpp"

namespace tavek::streams {

// The logo's asset name is the case name itself, so changing a text in caseName also changes which
// asset is looked up.
std::string imageName(StreamSource source) { return caseName(source); }

StreamProvider streamProvider(StreamSource source) {
  switch (source) {
    case StreamSource::sosac: return StreamProvider::sosac;
    case StreamSource::webshare: return StreamProvider::webshare;
    case StreamSource::fastshare: return StreamProvider::fastshare;
    case StreamSource::hellspy: return StreamProvider::hellspy;
  }
  return StreamProvider::webshare;
}

std::string caseName(StreamSource source) {
  switch (source) {
    case StreamSource::sosac: return "sosac";
    case StreamSource::webshare: return "webshare";
    case StreamSource::fastshare: return "fastshare";
    case StreamSource::hellspy: return "hellspy";
  }
  return "unknown";
}

std::int64_t resolution(StreamQuality quality) {
  switch (quality) {
    case StreamQuality::unknown: return 0;
    case StreamQuality::SD: return 480;
    case StreamQuality::HD720p: return 720;
    case StreamQuality::HD1080p: return 1080;
    case StreamQuality::UHD2160p: return 2160;
  }
  return 0;
}

// Limits are tried from the lowest up and each is inclusive: 720 gives HD720p, 721 gives HD1080p.
// Zero and negative heights end as SD.
StreamQuality streamQualityFromHeight(std::int64_t height) {
  if (height <= 480) return StreamQuality::SD;
  if (height <= 720) return StreamQuality::HD720p;
  if (height <= 1080) return StreamQuality::HD1080p;
  return StreamQuality::UHD2160p;
}

std::string caseName(StreamQuality quality) {
  switch (quality) {
    case StreamQuality::unknown: return "unknown";
    case StreamQuality::SD: return "SD";
    case StreamQuality::HD720p: return "HD720p";
    case StreamQuality::HD1080p: return "HD1080p";
    case StreamQuality::UHD2160p: return "UHD2160p";
  }
  return "unknown";
}

bool operator==(const StreamType& lhs, const StreamType& rhs) {
  if (lhs.kind != rhs.kind) return false;
  if (!lhs.isEpisode()) return true;
  // Numbers are compared only where both sides have them. S1 E? equals S1 E2 through the season,
  // but S1 E? and S? E2 share no number and differ. S1 E? also equals S1 E3, though S1 E2 and S1
  // E3 are unequal.
  const bool bothSeasons = lhs.season && rhs.season;
  const bool bothEpisodes = lhs.episode && rhs.episode;
  if (bothSeasons && *lhs.season != *rhs.season) return false;
  if (bothEpisodes && *lhs.episode != *rhs.episode) return false;
  // A season alone is enough when both know it; without it the episode numbers must carry it.
  return bothSeasons || bothEpisodes;
}

namespace {
// An absent number prints as "?", which keeps it apart from a real 0.
std::string numberText(const std::optional<std::int64_t>& number) {
  return number ? std::to_string(*number) : std::string("?");
}
}  // namespace

std::string describe(const StreamType& type) {
  switch (type.kind) {
    case StreamType::Kind::episode:
      return "episode(S" + numberText(type.season) + ", E" + numberText(type.episode) + ")";
    case StreamType::Kind::trailer: return "trailer";
    case StreamType::Kind::movie: return "movie";
    case StreamType::Kind::other: return "other";
  }
  return "other";
}

std::ostream& operator<<(std::ostream& out, const StreamType& type) { return out << describe(type); }
std::ostream& operator<<(std::ostream& out, StreamSource source) { return out << caseName(source); }
std::ostream& operator<<(std::ostream& out, StreamQuality quality) { return out << caseName(quality); }

}  // namespace tavek::streams
