#pragma once
// Work that was asked to stop is no failure: whatever reads a failure to tell the viewer asks this
// first, and a cancellation ends silently.
#include <exception>

namespace tavek::platform {

// Whether a failure is a cancellation: Cancelled (concurrency.hpp), or the transport's cancelled
// transfer (HttpError::Reason::cancelled). Every other failure, and what is no std::exception,
// is none.
bool isCancellation(const std::exception& error);
bool isCancellation(const std::exception_ptr& error);

}  // namespace tavek::platform
