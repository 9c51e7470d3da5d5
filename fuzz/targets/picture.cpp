// Pictures from servers we do not control, through the decode every card runs: the first four
// bytes are the size the card asks for (width and height, big-endian, 0 for the picture's own),
// so that the scaled DCT decode and the row reducer are reached; the rest is the picture.
#include <algorithm>
#include <cstdlib>

#include "../fuzz_target.hpp"
#include "ui/image.hpp"

TAVEK_FUZZ_TARGET(picture) {
  if (size < 4) return 0;
  // Up to 8191 on each side: past any picture's own size, so that every path is reachable.
  const int width = (data[0] << 8 | data[1]) & 0x1FFF;
  const int height = (data[2] << 8 | data[3]) & 0x1FFF;
  try {
    tavek::ui::PictureHeader header;
    const auto image = tavek::ui::decodeImage(tavek::fuzz::text(data + 4, size - 4), {}, width, height, &header);
    // A decoded picture is whole, never larger than the file's own, and covers what was asked.
    const bool whole = image.rgba.size() == static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4;
    const bool withinFile = image.width > 0 && image.height > 0 && image.width <= header.width && image.height <= header.height;
    const bool covers = (width == 0 || height == 0) ? image.width == header.width && image.height == header.height
                                                    : image.width >= std::min(width, header.width) &&
                                                          image.height >= std::min(height, header.height);
    if (!whole || !withinFile || !covers) std::abort();
  } catch (const tavek::ui::ImageError&) {
    // not a picture, or one too large: refused
  }
  return 0;
}
