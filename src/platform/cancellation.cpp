/*
 * Tells cancellations from real failures by dynamic type: the pointer overload rethrows what it
 * holds to reach the object and asks the reference overload, and an empty pointer counts as no
 * cancellation.
 */
#include "platform/cancellation.hpp"

#include "platform/concurrency.hpp"
#include "platform/http.hpp"

namespace tavek::platform {

bool isCancellation(const std::exception& error) {
  if (dynamic_cast<const Cancelled*>(&error)) return true;
  const auto* transport = dynamic_cast<const HttpError*>(&error);
  return transport && transport->reason() == HttpError::Reason::cancelled;
}

bool isCancellation(const std::exception_ptr& error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return isCancellation(e);
  } catch (...) {
  }
  return false;
}

}  // namespace tavek::platform
