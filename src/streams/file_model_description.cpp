// Kept apart from the analysis: only this needs the localisation tables.
#include "platform/localization.hpp"
#include "streams/file_model.hpp"

namespace tavek::streams {

std::string OmbexFileModelProtocol::descripion(std::int64_t season, std::int64_t episode) const {
  return description() + ", " + platform::localized("season") + ": " + std::to_string(season) + " " +
         platform::localized("episode") + ": " + std::to_string(episode);
}

}  // namespace tavek::streams
