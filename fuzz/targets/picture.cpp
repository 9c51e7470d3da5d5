// Pictures from servers we do not control, through the decoder every poster goes through.
#include "../fuzz_target.hpp"
#include "ui/image.hpp"

TAVEK_FUZZ_TARGET(picture) {
  try {
    auto image = tavek::ui::decodeImage(tavek::fuzz::text(data, size));
    (void)tavek::ui::scaledToCover(std::move(image), 288, 162);
  } catch (const tavek::ui::ImageError&) {
    // not a picture, or one too large: refused
  }
  return 0;
}
