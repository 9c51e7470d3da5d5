#!/usr/bin/env bash
# A console line built from a runtime string must not build, while the same line of fixed words
# and typed values does: the compiler is the guard, not the redactor behind it. Fixed words are
# a literal's: a char array filled at run time (static storage or not) is refused like a pointer,
# and nothing outside the console's own code can write a line's raw text.
set -u
compiler=$1
source_root=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/line.cpp" <<'CPP'
#include <cstring>
#include <string>
#include "platform/log.hpp"
namespace console = tavek::platform::console;
void say(const std::string& fromAReply, const char* pointer, int count) {
  static char buffer[40];
  std::strncpy(buffer, fromAReply.c_str(), sizeof buffer - 1);
#if defined(RUNTIME_STRING)
  tavek::platform::logLine("Stream error: ", fromAReply);
#elif defined(RUNTIME_POINTER)
  tavek::platform::logLine("Stream error: ", pointer);
#elif defined(JOINED)
  tavek::platform::logLine("Stream error: " + fromAReply);
#elif defined(STATIC_BUFFER)
  tavek::platform::logLine("Stream error: ", buffer);
#elif defined(STATIC_BUFFER_AS_WORDS)
  tavek::platform::logLine(console::Words(buffer));
#elif defined(STATIC_BUFFER_AS_SERVICE)
  tavek::platform::logLine("Stream error from ", console::Service(buffer));
#elif defined(STATIC_BUFFER_AS_ENDPOINT)
  console::Endpoint endpoint(buffer);
  (void)endpoint;
#elif defined(STATIC_BUFFER_AS_PURPOSE)
  tavek::platform::logLine(console::Purpose(buffer), ": the server could not be reached");
#elif defined(LOCAL_BUFFER)
  char local[40] = {};
  std::strncpy(local, pointer, sizeof local - 1);
  tavek::platform::logLine("Stream error: ", local);
#elif defined(RAW_WRITER)
  tavek::platform::writeConsoleLine("Stream error: " + fromAReply);
#elif defined(RAW_WRITER_OF_THE_CONSOLE)
  tavek::platform::ConsoleLineWriter::writeConsoleLine("Stream error: " + fromAReply);
#else
  (void)fromAReply; (void)pointer; (void)buffer;
  // An array the source wrote in full is fixed words as much as the literal it holds.
  static constexpr char kWords[] = "Stream error: ";
  tavek::platform::logLine(kWords, console::ReplyText(fromAReply), " ", count, " from ", console::Service("hellspy"),
                           console::Words("."));
  constexpr console::Endpoint endpoint("/video/{}/{}");
  (void)endpoint;
  tavek::platform::logLine(console::Purpose("a picture"), ": the server could not be reached");
#endif
}
CPP
compile() { "$compiler" -std=c++20 -fsyntax-only -I"$source_root/src" "$@" "$work/line.cpp" 2>"$work/errors"; }
if ! compile; then
  echo "the typed line does not build:"; cat "$work/errors"; exit 1
fi
# Each refusal must come from the console's types, not from a mistake of the snippet: its errors
# name the part that refused it.
for case in "RUNTIME_STRING:console::Part" "RUNTIME_POINTER:console::Part" "JOINED:console::Part" \
            "STATIC_BUFFER:buffer" "STATIC_BUFFER_AS_WORDS:buffer" "STATIC_BUFFER_AS_SERVICE:buffer" "STATIC_BUFFER_AS_ENDPOINT:buffer" \
            "STATIC_BUFFER_AS_PURPOSE:buffer" \
            "LOCAL_BUFFER:local" "RAW_WRITER:writeConsoleLine" "RAW_WRITER_OF_THE_CONSOLE:private"; do
  variant=${case%%:*}
  named=${case#*:}
  if compile -D"$variant"; then
    echo "a line with a $variant builds"; exit 1
  fi
  if ! grep -q "$named" "$work/errors"; then
    echo "a line with a $variant fails for another reason:"; cat "$work/errors"; exit 1
  fi
done
# The raw writer's one friend is the test support's seam: a file of the program that declared it
# would write raw text as well.
friends=$(grep -rl --exclude=console_refuses_text.sh "RawConsoleLineForTesting" "$source_root/src" "$source_root/tests" "$source_root/bench" |
          sed "s|^$source_root/||" | sort | tr '\n' ' ')
if [ "$friends" != "src/platform/console.hpp tests/support/raw_console_line.hpp " ]; then
  echo "the raw writer's friend is named outside the console and its test seam: $friends"; exit 1
fi
echo "a runtime string, a char pointer, a joined string, a char array filled at run time and the raw writer are refused"
