// Pictures from servers we do not control, through the decode every card runs: the first four
// bytes are the size the card asks for (width and height, big-endian, 0 for the picture's own),
// so that the scaled DCT decode and the row reducer are reached; the rest is the picture. What
// the download keeps of it (the slimmer, fed in pieces whose size the first byte tells) decodes to
// the same pixels whenever the whole does, and so does what it keeps of the whole followed by a few
// KiB (what follows a scan once decided how libjpeg-turbo decoded its last blocks). It may decode
// where the whole is refused: what it drops may be where the whole is damaged. A JPEG that decodes
// with many bytes before its end marker that no scan read (the rest of a scan whose damaged codes
// ended its blocks early looks so) is refused; with one spare byte more it decodes to the same
// pixels, or is refused (Huffman-coded ones: an arithmetic-coded scan never tells its damage); with
// one byte before a restart marker that the decoder takes as one (it refuses the picture when the
// marker's number is changed), it is refused: an encoder ends each interval where its codes end.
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

// Whether a JPEG's frame is Huffman-coded, read from its segments up to the first scan. An
// arithmetic-coded scan reports no damage at all: it reads zeros past its data's end.
bool huffmanCoded(std::string_view jpeg) {
  std::size_t at = 2;
  while (at + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[at]) == 0xFF) {
    const auto code = static_cast<unsigned char>(jpeg[at + 1]);
    if (code == 0xFF || code == 0x01 || (code >= 0xD0 && code <= 0xD7)) {
      at += code == 0xFF ? 1 : 2;
      continue;
    }
    if (code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC) return code < 0xC8;
    if (code == 0xDA) return false;
    at += 2 + (static_cast<std::size_t>(static_cast<unsigned char>(jpeg[at + 2])) << 8 | static_cast<unsigned char>(jpeg[at + 3]));
  }
  return false;
}

// Where the first restart marker inside a scan's data begins (its first 0xFF), read from the
// segments up to it; npos when there is none.
std::size_t firstRestartInAScan(std::string_view jpeg) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(jpeg[i]); };
  std::size_t at = 2;
  while (at + 4 <= jpeg.size() && byte(at) == 0xFF) {
    const unsigned char code = byte(at + 1);
    if (code == 0xFF || code == 0x01 || (code >= 0xD0 && code <= 0xD7)) {
      at += code == 0xFF ? 1 : 2;
      continue;
    }
    if (code == 0xD9) break;
    at += 2 + (static_cast<std::size_t>(byte(at + 2)) << 8 | byte(at + 3));
    if (code != 0xDA) continue;
    // The scan's data: a 0xFF (after any fill bytes) followed by 0 is data, by a restart marker
    // the scan goes on, by anything else the scan has ended.
    while (at < jpeg.size()) {
      if (byte(at) != 0xFF) {
        ++at;
        continue;
      }
      std::size_t next = at;
      while (next < jpeg.size() && byte(next) == 0xFF) ++next;
      if (next == jpeg.size()) return std::string_view::npos;
      if (byte(next) >= 0xD0 && byte(next) <= 0xD7) return at;
      if (byte(next) != 0x00) break;
      at = next + 1;
    }
  }
  return std::string_view::npos;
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
    // What the slimmer keeps of a JPEG ends at the end marker the decoder stopped at: the first one.
    const std::string_view end("\xFF\xD9", 2);
    if (decoded && tavek::ui::pictureFormat(kept) == tavek::ui::PictureFormat::jpeg && kept.find(end) + 2 == kept.size() &&
        huffmanCoded(kept)) {
      const std::string_view body = std::string_view(kept).substr(0, kept.size() - 2);
      if (pixels(std::string(body) + std::string(64, 'Z') + std::string(end), width, height)) std::abort();
      const auto spare = pixels(std::string(body) + "Z" + std::string(end), width, height);
      if (spare && spare != decoded) std::abort();
      const std::size_t restart = firstRestartInAScan(kept);
      if (restart != std::string_view::npos) {
        std::string renumbered = kept;
        const std::size_t code = renumbered.find_first_not_of('\xFF', restart);
        renumbered[code] = static_cast<char>(0xD0 + (static_cast<unsigned char>(renumbered[code]) - 0xD0 + 1) % 8);
        if (!pixels(renumbered, width, height) &&
            pixels(kept.substr(0, restart) + "Z" + kept.substr(restart), width, height)) {
          std::abort();
        }
      }
    }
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
