#pragma once
// The one console-line helper. Every line passes through redaction: URL queries and
// values of known secret fields (password, token, session id, api key, ...) never print.
#include <string>
#include <string_view>

#include "platform/console.hpp"

namespace tavek::platform {

// logLine() and logDebug() take a line's parts (console.hpp): fixed words and typed values.

// Whether traces are written: TAVEK_DEBUG is set to anything but "" or "0" (read once).
bool debugLogging();
// Turns the traces on or off for the rest of the process, whatever TAVEK_DEBUG says.
void setDebugLoggingForTesting(bool enabled);

// Returns the text with every URL query replaced by "?…" and the values of secret
// fields (key=value, "key": "value", key: value forms) replaced by "<redacted>".
std::string redact(std::string_view text);

// What a line may quote of outside text (a reply body, an address, a name from a file): its first
// `limit` bytes once redacted (fewer when that would split a UTF-8 character), with "…" when cut,
// so that a hostile reply cannot flood the console. Redaction reads a few kilobytes past the cut,
// and no further: a secret that straddles the cut is recognised all the same, and a text of
// megabytes costs what its start does. A value that may go on past what was read (a tag not
// closed there, an address's user info) is hidden to the end. Every line that quotes part of
// such a text cuts it here.
std::string cutForLog(std::string_view text, std::size_t limit = 2048);
// How far past its cut a text is read.
inline constexpr std::size_t kRedactionReadsPastTheCut = 4096;

// Text in the quoted debug form ("\"abc\"", with escapes).
std::string debugQuoted(std::string_view text);

}  // namespace tavek::platform
