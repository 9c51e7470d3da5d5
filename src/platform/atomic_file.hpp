#pragma once
// Replacing a file so that readers (and a crash) see either the old or the new content, never a
// mix: a temporary file beside it, fsync, rename over it, fsync the folder.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tavek::platform {

// The folder part of a path ("." when there is none).
std::string directoryOf(const std::string& path);

// Writes `data` to `path` with mode 0600. The folder must exist: it is not created here.
// On failure returns false with the reason in `error`; the old file is then untouched.
bool writeFileAtomically(const std::string& path, std::string_view data, std::string& error);

// Renames a damaged file to "<path>.corrupt-<seconds since 1970>" so that the next write does not
// destroy what may still be rescued. Returns the new name, or none with the reason in `error`.
std::optional<std::string> moveFileAside(const std::string& path, std::string& error);

// The JSON object a store keeps in `path`: an empty object when there is no file yet. A file
// that is too large, unreadable, not JSON or not an object is moved aside (one console line that
// starts with `owner`) and reads as empty, so that the next write does not destroy what may
// still be rescued.
nlohmann::json readJsonObjectFile(const std::string& path, std::size_t maxBytes, const std::string& owner);

}  // namespace tavek::platform
