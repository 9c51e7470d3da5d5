#pragma once
// One fuzz target per parser of outside input. A target file holds
//
//   TAVEK_FUZZ_TARGET(url) {
//     ... feed data/size to the parser; expected refusals are caught here ...
//     return 0;
//   }
//
// In the fuzzing build (scripts/fuzz, clang with -fsanitize=fuzzer) each target file is its own
// libFuzzer program. In the normal build every target is compiled into the one program
// fuzz_replay, which runs a target over its corpus (fuzz/corpus/<name>) as a test, so that every
// input ever found stays a test.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tavek::fuzz {

using Target = int (*)(const std::uint8_t* data, std::size_t size);
bool registerTarget(const char* name, Target target);

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace tavek::fuzz

#ifdef TAVEK_LIBFUZZER
#define TAVEK_FUZZ_TARGET(name) extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
#else
#define TAVEK_FUZZ_TARGET(name)                                                                         \
  static int fuzz_##name(const std::uint8_t* data, std::size_t size);                                  \
  [[maybe_unused]] static const bool registered_##name = ::tavek::fuzz::registerTarget(#name, fuzz_##name); \
  static int fuzz_##name(const std::uint8_t* data, std::size_t size)
#endif
