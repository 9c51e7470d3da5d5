// Compiled translation catalogues (.mo files) found in the locale folder.
#include <string>

#include "../fuzz_target.hpp"
#include "platform/localization.hpp"

TAVEK_FUZZ_TARGET(translation_catalog) {
  const auto catalog = tavek::platform::parseMoCatalog(std::string(tavek::fuzz::text(data, size)));
  (void)catalog.size();
  return 0;
}
