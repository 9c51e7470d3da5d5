/*
 * Rethrows a captured exception to pick its viewer text by type.
 */
#include "detail/error_text.hpp"

#include "platform/error_text.hpp"
#include "tmdb/models/errors.hpp"

namespace tavek::detail {

std::string describeError(const std::exception_ptr& error) {
  try {
    // `error` must hold an exception; rethrowing null is undefined.
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return platform::viewerText(e);
  } catch (...) {
    return tmdb::TMDbError::unknown().what();
  }
}

}  // namespace tavek::detail
