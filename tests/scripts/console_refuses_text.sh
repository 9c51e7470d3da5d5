#!/usr/bin/env bash
# A console line built from a runtime string must not build, while the same line of fixed words
# and typed values does: the compiler is the guard, not the redactor behind it.
set -u
compiler=$1
source_root=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/line.cpp" <<'CPP'
#include <string>
#include "platform/log.hpp"
void say(const std::string& fromAReply, const char* pointer, int count) {
#if defined(RUNTIME_STRING)
  tavek::platform::logLine("Stream error: ", fromAReply);
#elif defined(RUNTIME_POINTER)
  tavek::platform::logLine("Stream error: ", pointer);
#elif defined(JOINED)
  tavek::platform::logLine("Stream error: " + fromAReply);
#else
  (void)fromAReply; (void)pointer;
  tavek::platform::logLine("Stream error: ", tavek::platform::console::ReplyText(fromAReply), " ", count);
#endif
}
CPP
compile() { "$compiler" -std=c++20 -fsyntax-only -I"$source_root/src" "$@" "$work/line.cpp" 2>"$work/errors"; }
if ! compile; then
  echo "the typed line does not build:"; cat "$work/errors"; exit 1
fi
for variant in RUNTIME_STRING RUNTIME_POINTER JOINED; do
  if compile -D"$variant"; then
    echo "a line with a $variant builds"; exit 1
  fi
  if ! grep -q "console::Part" "$work/errors"; then
    echo "a line with a $variant fails for another reason:"; cat "$work/errors"; exit 1
  fi
done
echo "a runtime string, a char pointer or a joined string is refused as a console line's part"
