// Pictures from servers we do not control, through the decode every card runs: the first four
// bytes are the size the card asks for (width and height, big-endian, 0 for the picture's own),
// so that the scaled DCT decode and the row reducer are reached; the rest is the picture. What
// the download keeps of it (the slimmer, fed in pieces whose size the first byte tells) decodes to
// the same pixels whenever the whole does, and so does what it keeps of the whole followed by a few
// KiB (what follows a scan once decided how libjpeg-turbo decoded its last blocks). It may decode
// where the whole is refused: what it drops may be where the whole is damaged.
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../fuzz_target.hpp"
#include "ui/image.hpp"

namespace {

std::optional<std::vector<std::uint8_t>> pixels(std::string_view bytes, int width, int height) {
  try {
    return tavek::ui::decodeImage(bytes, {}, width, height).rgba;
  } catch (const tavek::ui::ImageError&) {
    return std::nullopt;
  }
}

}  // namespace

TAVEK_FUZZ_TARGET(picture) {
  if (size < 4) return 0;
  // Up to 8191 on each side: past any picture's own size, so that every path is reachable.
  const int width = (data[0] << 8 | data[1]) & 0x1FFF;
  const int height = (data[2] << 8 | data[3]) & 0x1FFF;
  const std::string_view bytes = tavek::fuzz::text(data + 4, size - 4);
  const std::string padded = std::string(bytes) + std::string(6144, '\0');
  for (const std::string_view whole : {bytes, std::string_view(padded)}) {
    tavek::ui::PictureSlimmer slimmer;
    const std::size_t piece = 1 + data[0] % 61;
    for (std::size_t at = 0; at < whole.size(); at += piece) slimmer.append(whole.substr(at, piece));
    const std::string kept = slimmer.finish();
    const auto decoded = pixels(whole, width, height);
    if (kept.size() > whole.size() || (decoded && pixels(kept, width, height) != decoded)) std::abort();
  }
  try {
    tavek::ui::PictureHeader header;
    const auto image = tavek::ui::decodeImage(bytes, {}, width, height, &header);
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
