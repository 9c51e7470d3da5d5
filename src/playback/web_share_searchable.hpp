#pragma once
// The part of the detail view models' stream-link role that the results screen needs: a found
// file's playable link. The screen is given the detail module's wrapper of the view model
// (detail::AnyWebShareSearchable), which also holds the coordinator.
#include <optional>

#include "platform/url.hpp"
#include "streams/ombex_movie_stream.hpp"

namespace tavek::playback {

class WebShareSearchable {
 public:
  virtual ~WebShareSearchable() = default;
  // Blocks its background thread; absent when the file has nothing to play.
  virtual std::optional<platform::Url> getWebshareDownloadLink(const streams::OmbexMovieStream& stream) = 0;
};

}  // namespace tavek::playback
