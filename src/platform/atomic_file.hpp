#pragma once
// Replacing a file so that readers (and a crash) see either the old or the new content, never a
// mix: a temporary file beside it, fsync, rename over it, fsync the folder.
#include <atomic>
#include <cstddef>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/console.hpp"
namespace tavek::platform {

// The folder part of a path ("." when there is none).
std::string directoryOf(const std::string& path);

// Writes `data` to `path` with mode 0600. The folder must exist: it is not created here. The
// temporary ("<name>.tavek-tmp-XXXXXX" beside it) is flock()ed until it has been renamed.
// On failure returns false with the reason in `error`; the old file is then untouched.
bool writeFileAtomically(const std::string& path, std::string_view data, std::string& error);
// How many writeFileAtomically() calls of this process are under way now: a program that is
// being ended lets them finish (see TerminationGuard).
int fileWritesUnderWay();

// Renames a damaged file to "<path>.corrupt-<seconds since 1970>" so that the next write does not
// destroy what may still be rescued. Returns the new name, or none with the reason in `error`.
std::optional<std::string> moveFileAside(const std::string& path, std::string& error);

// Removes the temporaries that writeFileAtomically left beside `path` when a process died
// mid-write. Only what that write makes goes: "<name>.tavek-tmp-XXXXXX", a regular file of this
// user with one name and mode 0600, older than this process's start, that no live writer holds
// locked. Anything else stays, whatever its name, age or kind: the folder of a link's target holds
// the user's and other programs' files. A synced folder would copy leftovers to every device.
// Returns how many went. Done once per path and process: later calls return 0 at once.
std::size_t removeStaleTemporaries(const std::string& path);

// Tests: this process counts as started now, and has looked beside no file yet.
void restartTemporaryCleanupForTesting();
// Tests: called by writeFileAtomically() with each temporary's path as soon as it is made, before
// it is locked. An empty function removes the hook.
void setTemporaryMadeHookForTesting(std::function<void(const std::string& temporary)> hook);
// Tests: called by writeFileAtomically() with its temporary's path once the data is in it, before
// it takes the file's name. An empty function removes the hook.
void setTemporaryWrittenHookForTesting(std::function<void(const std::string& temporary)> hook);

// How readJsonObjectFile() ended, for a store that must write nothing over a file it did not read.
enum class JsonFileRead {
  done,        // the object read, or empty: no file yet, or a damaged one moved aside
  unreadable,  // the file is there but cannot be read (no permission, a loop of links): left alone
  stopped,     // `stop` was set: nothing kept, nothing moved aside
};

// The JSON object a store keeps in `path`: an empty object when there is no file yet. A file
// that is too large, unreadable, not JSON (or whose parsed tree would pass `treeBudget` bytes)
// or not an object is moved aside (one console line that starts with `owner`) and reads as
// empty, so that the next write does not destroy what may still be rescued. A file that grows
// while it is read is read no further than one byte past `maxBytes`, and is then too large.
// The first read of a path also removes its stale temporaries.
// With `outcome`, a file that cannot be read is not taken for damaged: it stays where it is, with
// one line, and reads as empty with `unreadable`. `stop` is checked between chunks of the file
// and during the parse; once it is set the read ends early, without a line.
nlohmann::json readJsonObjectFile(const std::string& path, std::size_t maxBytes, console::Words owner,
                                  std::size_t treeBudget = std::numeric_limits<std::size_t>::max(),
                                  const std::atomic<bool>* stop = nullptr, JsonFileRead* outcome = nullptr);

}  // namespace tavek::platform
