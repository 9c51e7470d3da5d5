#pragma once
// What the picture memory benchmarks share: textures kept as plain pixel copies, as a software
// renderer keeps them, and the process's RssAnon.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ui/image.hpp"

namespace tavek::bench {

class PixelTextures : public ui::TextureBackend {
 public:
  std::uintptr_t create(const ui::DecodedImage& image) override {
    auto copy = std::make_unique<std::vector<std::uint8_t>>(image.rgba);
    const auto id = reinterpret_cast<std::uintptr_t>(copy.get());
    live_.push_back(std::move(copy));
    return id;
  }
  void destroy(std::uintptr_t texture) override {
    std::erase_if(live_, [texture](const auto& p) { return reinterpret_cast<std::uintptr_t>(p.get()) == texture; });
  }

 private:
  std::vector<std::unique_ptr<std::vector<std::uint8_t>>> live_;
};

inline double rssAnonMb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("RssAnon:", 0) == 0) return std::strtod(line.c_str() + 8, nullptr) / 1024.0;
  }
  return -1;
}

}  // namespace tavek::bench
