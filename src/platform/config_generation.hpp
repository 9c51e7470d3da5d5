#pragma once

#include <cstdint>

namespace tavek::platform {

// A number that moves whenever a configuration's services may have changed: the shared one loaded
// or replaced, or setService() on any configuration (the shared one may be changed in place). What
// derives something from the shared configuration on a busy path keeps it until this moves.
std::uint64_t configurationGeneration();

}  // namespace tavek::platform
