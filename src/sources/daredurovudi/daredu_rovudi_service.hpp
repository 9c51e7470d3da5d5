#pragma once
// The application's face of the Daredu Rovudi client: the Kra token, the lookups of a movie, an
// episode or a title of a given type, the pick of one best video file, and filters over a title's
// files.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sources/daredurovudi/dare_du_rovudi_api.hpp"

namespace tavek::daredurovudi {

class DareduRovudiService {
 public:
  explicit DareduRovudiService(std::shared_ptr<platform::HttpClient> http = nullptr);

  DareduRovudiBaronService& baronService() { return baronService_; }

  std::optional<std::string> token() const { return baronService_.token(); }
  void setToken(std::optional<std::string> token) { baronService_.setToken(std::move(token)); }

  // Each is one lookup; the client's errors pass unchanged.
  DRMovieStreamInfo movieStreamInfo(const std::optional<std::string>& imdbID, const std::optional<std::string>& csfd,
                                    const std::optional<std::string>& trakt, const std::optional<std::string>& tmdb);
  DRMovieStreamInfo episodeStreamInfo(std::int64_t season, std::int64_t episode,
                                      const std::optional<std::string>& imdbID, const std::optional<std::string>& csfd,
                                      const std::optional<std::string>& trakt, const std::optional<std::string>& tmdb);
  DRMovieStreamInfo titleStreamInfo(DRType type, std::int64_t season, std::int64_t episode,
                                    const std::optional<std::string>& imdbID, const std::optional<std::string>& csfd,
                                    const std::optional<std::string>& trakt, const std::optional<std::string>& tmdb);

  // The first stream at least 3840 wide, else the first at least 1080 high, else the first.
  static std::optional<DRStream> bestStream(const DRMovieStreamInfo& info);
  // Streams with an audio track in that language (the reply names none, so none).
  static std::vector<DRStream> streams(const DRMovieStreamInfo& info, const std::string& audioLanguage);
  static std::vector<DRStream> hdrStreams(const DRMovieStreamInfo& info);
  static std::vector<DRStream> dolbyVisionStreams(const DRMovieStreamInfo& info);

  // One movie and one episode lookup on a fresh service, reported line by line; never throws.
  static void runSelfTest();

 private:
  DareduRovudiBaronService baronService_;
};

}  // namespace tavek::daredurovudi
