#pragma once
// The role of a stream source that the stream search drives: find the files of a movie or of one
// episode as common stream records, and resolve a chosen record's playable address. Every call
// blocks its background thread and throws the source's own error.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/url.hpp"
#include "streams/ombex_movie_stream.hpp"

namespace tavek::streams {

class SearchStreamServiceProtocol {
 public:
  virtual ~SearchStreamServiceProtocol() = default;

  // Whether a search would ask the source anything (false while signed out): the stream search
  // leaves out a source that would not, so that its empty answer counts neither way.
  virtual bool canSearch() { return true; }
  // Whether a search of this source, run under a closed platform::SendGate, makes its connection
  // and then waits for the gate before asking (HttpClient::connectsAheadOfGates): the stream
  // search may then start it before its turn.
  virtual bool connectsAhead() const { return false; }
  // Makes the connection of the source's next search now (HttpClient::preconnect) and blocks
  // until that search has used it or it is let go; asks nothing itself. A source that cannot
  // returns at once.
  virtual void readySearch() {}

  // Absent when nothing can be played.
  virtual std::optional<platform::Url> getDownloadLink(const OmbexMovieStream& stream) = 0;
  virtual std::vector<OmbexMovieStream> searchMovie(const std::string& title,
                                                    const std::optional<std::string>& year) = 0;
  virtual std::vector<OmbexMovieStream> searchEpisode(const std::string& title, std::int64_t season,
                                                      std::int64_t episode,
                                                      const std::optional<std::string>& year) = 0;
};

}  // namespace tavek::streams
