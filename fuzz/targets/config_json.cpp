// config.json as a user (or a damaged disk) may have written it.
#include <stdexcept>

#include "../fuzz_target.hpp"
#include "platform/config.hpp"

TAVEK_FUZZ_TARGET(config_json) {
  try {
    (void)tavek::platform::Config::fromJsonText(std::string(tavek::fuzz::text(data, size)));
  } catch (const std::runtime_error&) {
    // refused with a message: what a bad file gets
  }
  return 0;
}
