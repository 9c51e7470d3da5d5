#pragma once
// The numbers under which the backend and the legacy stream API know each file host.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/coding.hpp"

namespace tavek::streams {

enum class StreamProvider : std::int64_t {
  webshare = 1,
  hellspy = 2,
  fastshare = 3,
  sktorrent = 4,
  sosac = 5,
};

inline constexpr std::array<StreamProvider, 5> allStreamProviders{
    StreamProvider::webshare, StreamProvider::hellspy, StreamProvider::fastshare,
    StreamProvider::sktorrent, StreamProvider::sosac};

constexpr std::int64_t rawValue(StreamProvider provider) { return static_cast<std::int64_t>(provider); }
// 1 to 5 give a provider; any other number gives none.
std::optional<StreamProvider> streamProviderFromRawValue(std::int64_t raw);
// The case name ("webshare", ...), for console lines and test output.
std::string caseName(StreamProvider provider);

// Coded as the bare raw number; decoding any other number (or a non-number) fails.
TAVEK_ENUM_CODING(StreamProvider, {StreamProvider::webshare, 1}, {StreamProvider::hellspy, 2},
                  {StreamProvider::fastshare, 3}, {StreamProvider::sktorrent, 4}, {StreamProvider::sosac, 5})

}  // namespace tavek::streams
