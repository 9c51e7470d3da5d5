/*
 * Encodes text as a QR symbol through libqrencode, then paints it as a square RGBA image. The
 * module grid already includes the light quiet zone, so the painter only scales it.
 */
#include "trakt/qr_code.hpp"

#include <qrencode.h>

#include <memory>

namespace tavek::trakt {

std::optional<QrModules> qrModules(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // Version 0 lets the library choose the smallest symbol that fits. The length is passed
  // explicitly, so the view needs no terminator; the pointer frees the symbol on every return.
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0,
                        QR_ECLEVEL_M),
      &QRcode_free);
  if (!code || code->width <= 0) return std::nullopt;
  QrModules modules;
  const int symbol = code->width;
  modules.size = symbol + 2 * kQrQuietZone;
  modules.dark.assign(static_cast<std::size_t>(modules.size * modules.size), false);
  for (int row = 0; row < symbol; ++row) {
    for (int column = 0; column < symbol; ++column) {
      // Only the lowest bit of a libqrencode module byte tells dark from light.
      const bool dark = (code->data[row * symbol + column] & 1) != 0;
      modules.dark[static_cast<std::size_t>((row + kQrQuietZone) * modules.size + column + kQrQuietZone)] = dark;
    }
  }
  return modules;
}

std::optional<ui::DecodedImage> makeQrCodeImage(std::string_view text, int side) {
  auto modules = qrModules(text);
  if (!modules || side <= 0) return std::nullopt;
  ui::DecodedImage image;
  image.width = side;
  image.height = side;
  image.rgba.assign(static_cast<std::size_t>(side) * static_cast<std::size_t>(side) * 4, 255);
  for (int y = 0; y < side; ++y) {
    // Nearest-module scaling: with 29 modules and side 290, y = 15 gives 435 / 290, row 1.
    const int row = y * modules->size / side;
    for (int x = 0; x < side; ++x) {
      if (!modules->isDark(x * modules->size / side, row)) continue;
      auto* pixel = &image.rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(side) + static_cast<std::size_t>(x)) * 4];
      pixel[0] = pixel[1] = pixel[2] = 0;
    }
  }
  return image;
}

}  // namespace tavek::trakt
