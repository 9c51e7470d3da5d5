#pragma once
// The console writer's own seam, for its tests and benchmarks only: a finished line's raw text,
// written as logLine() writes the line it joined, so that redaction, the cut and the cleaning can
// be fed what the typed parts would never let through. Nothing of the program includes this.
#include <string_view>

#include "platform/console.hpp"

namespace tavek::platform {

struct RawConsoleLineForTesting {
  static void write(std::string_view line) { ConsoleLineWriter::writeConsoleLine(line); }
};

}  // namespace tavek::platform

namespace tavek::test {

inline void writeRawConsoleLine(std::string_view line) { platform::RawConsoleLineForTesting::write(line); }

}  // namespace tavek::test
