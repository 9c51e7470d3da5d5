#pragma once
// The one console-line helper. Every line passes through redaction: URL queries and
// values of known secret fields (password, token, session id, api key, ...) never print.
#include <string>
#include <string_view>

namespace tavek::platform {

// Writes one plain line to standard output (thread-safe), after redact(): cut to 8 KiB, with
// every control character (C0 and C1), bidirectional mark, override or isolate, and line or
// paragraph separator as a blank.
void logLine(std::string_view line);

// The same, for step-by-step traces: written only when the environment variable TAVEK_DEBUG is
// set to anything but "" or "0" (read once).
void logDebug(std::string_view line);
bool debugLogging();
// Turns the traces on or off for the rest of the process, whatever TAVEK_DEBUG says.
void setDebugLoggingForTesting(bool enabled);

// Returns the text with every URL query replaced by "?…" and the values of secret
// fields (key=value, "key": "value", key: value forms) replaced by "<redacted>".
std::string redact(std::string_view text);

// What a line may quote of outside text (a reply body, an address, a name from a file): the text
// redacted whole, then its first `limit` bytes (fewer when that would split a UTF-8 character),
// with "…" when cut, so that a hostile reply cannot flood the console. Redacted before it is cut:
// a cut could part a secret from what marks it as one. Every line that quotes part of such a text
// cuts it here.
std::string cutForLog(std::string_view text, std::size_t limit = 2048);

// Text in the quoted debug form ("\"abc\"", with escapes), for the few lines that want it.
std::string debugQuoted(std::string_view text);

}  // namespace tavek::platform
