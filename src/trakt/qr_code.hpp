#pragma once
// QR codes drawn from libqrencode: the module grid of a text and a square bitmap of it.
#include <optional>
#include <string_view>
#include <vector>

#include "ui/image.hpp"

namespace tavek::trakt {

// The modules of a QR code with its quiet zone, row by row (true: dark).
struct QrModules {
  int size = 0;  // modules per side, quiet zone included
  std::vector<bool> dark;
  bool isDark(int column, int row) const { return dark[static_cast<std::size_t>(row * size + column)]; }
};

// Light modules around the symbol, as many as a reader needs to find it on any background.
inline constexpr int kQrQuietZone = 4;

// The text's bytes in byte mode at error correction level M; absent when the text does not fit a
// QR code (or is empty).
std::optional<QrModules> qrModules(std::string_view text);

// A `side` x `side` RGBA bitmap of the code (black on white), each pixel taking the module it
// falls in, one uniform scale taken from the width; absent when qrModules() gives nothing.
std::optional<ui::DecodedImage> makeQrCodeImage(std::string_view text, int side = 300);

}  // namespace tavek::trakt
